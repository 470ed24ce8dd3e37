#include "media/image_thumbnails.h"

#include <errno.h>

#include "core/gallery_state.h"
#include "media/gallery_files.h"
#include "media/image_probe.h"
#include "media/storage_names.h"

namespace gallery {

std::string data_path_of(const std::string& stored_path) {
  const std::string base = gallery_data_folder(gallery_state().gallery);
  const std::string upload = base + "/_upload/";
  if (base.empty() || stored_path.rfind(upload, 0) != 0) return "";
  return base + "/_data/" + stored_path.substr(upload.size());
}

int fit_and_save_jpeg(const std::string& source, const std::string& destination, int orientation,
                      float box_width, float box_height) {
  std::string jpeg;
  if (!fit_jpeg_file(source, orientation, box_width, box_height, &jpeg)) return 0;
  return write_gallery_file(destination, jpeg) == 0 ? 1 : 0;
}

int make_image_thumbnails(ThumbJob job) {
  const std::string thumb = data_path_of(job.target_path);
  if (thumb.empty()) return -1;
  std::string first;
  std::string second;
  std::string source;
  if (job.format == kJpegFormat && read_whole_file(job.source_path, &source) != 0) source.clear();
  if (make_thumbnail_jpegs(job, source, &first, &second)) {
    return store_image_thumbnails(job.target_path, first, second);
  }
  // No thumbnail: the source itself stands in; the small one then only
  // exists when the source is a JPEG after all.
  if (store_media_file(job.source_path, thumb) != 0) return -1;
  if (job.format == kJpegFormat && !source.empty() && make_small_thumbnail(job, source, &second)) {
    // Best effort: a small thumbnail may be missing, as when it cannot be made.
    (void)write_gallery_file(thumb + "_2.jpg", second);
  }
  return 0;
}

int store_image_thumbnails(const std::string& target_path, std::string_view first,
                           std::string_view second) {
  const std::string thumb = data_path_of(target_path);
  if (thumb.empty() || first.empty()) return EINVAL;
  if (const int rc = write_gallery_file(thumb, first); rc != 0) return rc;
  // Best effort: a small thumbnail may be missing, as when it cannot be made.
  if (!second.empty()) (void)write_gallery_file(thumb + "_2.jpg", second);
  return 0;
}

}  // namespace gallery
