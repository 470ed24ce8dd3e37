// One multipart/form-data request taken apart for the library: the file part
// is written to a private temporary folder under its own base name, every
// other field is joined into a form-encoded body. A field "lastModified"
// (milliseconds since 1970, as a page's File object gives it) becomes the
// saved file's modification time, so that the import dates the photo and
// knows it again as it would the original file. The folder and the file
// are removed when the object goes away, after the library has read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gallery::host {

// The base name of an uploaded file as it is saved: the text after the last
// "/" or "\", control bytes dropped, invalid UTF-8 bytes replaced by "_";
// "upload" when nothing usable is left ("", "." or "..").
std::string upload_file_name(std::string_view client_name);

// Results of the UploadForm calls.
enum class UploadResult : int {
  kUploadOk = 0,
  kUploadRefused = 1,      // a second file part (the library takes one per request)
  kUploadNameTooLong = 2,  // the file name is longer than the file system allows
  kUploadTooLarge = 3,     // the non-file fields exceed the form limit
  kUploadFailed = -1,      // the file cannot be created or written
};

// Removes the upload folders of earlier runs that were killed before they
// could clean up: "moorview-upload-<pid>-*" in the temporary folder, owned by
// this user, whose process is gone. Returns how many were removed.
int remove_abandoned_uploads();

// Collects the parts of one request. Not copyable.
class UploadForm {
 public:
  // `max_field_bytes`: the most bytes all non-file fields may hold together.
  explicit UploadForm(uint64_t max_field_bytes) : max_field_bytes_(max_field_bytes) {}
  ~UploadForm();
  UploadForm(const UploadForm&) = delete;
  UploadForm& operator=(const UploadForm&) = delete;

  // Starts a part. A part with a file name is a file, saved in a fresh 0700
  // folder. An UploadResult.
  [[nodiscard]] UploadResult begin_part(std::string_view field_name, std::string_view file_name);
  // Adds bytes to the current part. An UploadResult.
  [[nodiscard]] UploadResult append(const char* data, size_t size);
  // Finishes the last part and dates the file. kUploadOk or kUploadFailed.
  [[nodiscard]] UploadResult finish();

  // "name=value&..." of the non-file fields, in the order received, each
  // name and value URL-escaped (escape_url_component), a blank as "%20" too.
  const std::string& body() const { return body_; }
  // The saved file's path, "" when the request had no file.
  const std::string& file_path() const { return file_path_; }
  // The errno of the failed create or write behind kUploadFailed (0: none).
  int error() const { return error_; }

 private:
  int close_file();
  UploadResult apply_last_modified();

  std::string folder_;
  std::string file_path_;
  int fd_ = -1;
  int error_ = 0;
  bool in_file_ = false;
  bool in_field_ = false;
  bool in_last_modified_ = false;
  std::string last_modified_;  // the value of the lastModified field
  uint64_t max_field_bytes_;
  uint64_t field_bytes_ = 0;
  std::string body_;
};

}  // namespace gallery::host
