// One multipart/form-data request taken apart for the library: the file part
// is written to a private temporary folder under its own base name, every
// other field is joined into a form-encoded body. The folder and the file
// are removed when the object goes away, after the library has read them.
#pragma once

#include <string>
#include <string_view>

namespace gallery::host {

// The base name of an uploaded file as it is saved: the text after the last
// "/" or "\", control bytes dropped, invalid UTF-8 bytes replaced by "_";
// "upload" when nothing usable is left ("", "." or "..").
std::string upload_file_name(std::string_view client_name);

// Form encoding of one name or value: everything but A-Z a-z 0-9 "-._~"
// written as "%XX" (a blank too, so the library's decoding gives it back).
std::string form_encode(std::string_view text);

// Collects the parts of one request. Not copyable.
class UploadForm {
 public:
  UploadForm() = default;
  ~UploadForm();
  UploadForm(const UploadForm&) = delete;
  UploadForm& operator=(const UploadForm&) = delete;

  // Starts a part. A part with a file name is a file; the library takes one
  // file per request, so a second file part is refused. Returns 0, 1 when
  // refused, -1 when the file cannot be created.
  int begin_part(std::string_view field_name, std::string_view file_name);
  // Adds bytes to the current part. Returns 0 or -1 (write failure).
  int append(const char* data, size_t size);
  // Finishes the last part. Returns 0 or -1.
  int finish();

  // "name=value&..." of the non-file fields, in the order received.
  const std::string& body() const { return body_; }
  // The saved file's path, "" when the request had no file.
  const std::string& file_path() const { return file_path_; }

 private:
  int close_file();

  std::string folder_;
  std::string file_path_;
  int fd_ = -1;
  bool in_file_ = false;
  bool in_field_ = false;
  std::string body_;
};

}  // namespace gallery::host
