#include "gallery_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace gallery::host {
namespace {

// Takes over a buffer from the library: copies it and frees it.
std::string adopt(char* buffer) {
  if (!buffer) return {};
  std::string text(buffer);
  free(buffer);
  return text;
}

}  // namespace

GalleryLibrary::~GalleryLibrary() { close(); }

int GalleryLibrary::open(const std::string& path, std::string* error) {
  close();
  if (path.empty() || path.front() != '/') {
    *error = "the library path is not absolute: " + path;
    return -1;
  }
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    *error = why ? why : ("cannot load " + path);
    return -1;
  }
  select_gallery_ = reinterpret_cast<select_gallery_fn>(dlsym(handle_, "select_gallery"));
  close_gallery_ = reinterpret_cast<close_gallery_fn>(dlsym(handle_, "close_gallery"));
  mygetfunc_ = reinterpret_cast<mygetfunc_fn>(dlsym(handle_, "mygetfunc"));
  mypostfunc_ = reinterpret_cast<mypostfunc_fn>(dlsym(handle_, "mypostfunc"));
  read_private_range_ =
      reinterpret_cast<read_private_media_range_fn>(dlsym(handle_, "read_private_media_range"));
  if (!select_gallery_ || !mygetfunc_ || !mypostfunc_) {
    *error = path + " lacks one of select_gallery, mygetfunc, mypostfunc";
    close_gallery_ = nullptr;  // nothing was opened through it
    close();
    return -1;
  }
  return 0;
}

void GalleryLibrary::close() {
  if (close_gallery_) close_gallery_();
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  select_gallery_ = nullptr;
  close_gallery_ = nullptr;
  mygetfunc_ = nullptr;
  mypostfunc_ = nullptr;
  read_private_range_ = nullptr;
}

long GalleryLibrary::select_gallery(const std::string& name) {
  return select_gallery_(name.c_str());
}

long GalleryLibrary::get(const std::string& url, const std::string& caller_tag,
                         LibraryReply* reply) {
  char* body = nullptr;
  char* type = nullptr;
  long rc = mygetfunc_(url.c_str(), caller_tag.c_str(), &body, &type);
  // Whatever the result, anything handed over is ours to free.
  reply->body = adopt(body);
  reply->type = adopt(type);
  return rc;
}

long GalleryLibrary::post(const std::string& url, const std::string& body,
                          const std::wstring& file_path, LibraryReply* reply) {
  char* out_body = nullptr;
  char* out_type = nullptr;
  long rc = mypostfunc_(url.c_str(), body.c_str(), file_path.c_str(), &out_body, &out_type);
  reply->body = adopt(out_body);
  reply->type = adopt(out_type);
  return rc;
}

long GalleryLibrary::read_private_media_range(const std::string& path, uint64_t offset,
                                              uint64_t length, PrivateMediaPart* part) {
  if (!read_private_range_) return -1;
  char* bytes = nullptr;
  size_t size = 0;
  uint64_t total = 0;
  // The library names the file as the pages link it: "/_data/...".
  std::string linked = "/" + path;
  long rc = read_private_range_(linked.c_str(), offset, length, &bytes, &size, &total);
  part->data.reset(bytes);  // whatever the result, a block handed over is ours to free
  if (rc != 0) return rc;
  if (!bytes && size != 0) return -1;  // a size without bytes: treat as a refusal
  part->size = size;
  part->total = total;
  return 0;
}

}  // namespace gallery::host
