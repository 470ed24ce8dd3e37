// The gallery library as the host sees it: loaded by absolute path, its
// exports bound by name, and every buffer it hands back copied and freed.
#pragma once

#include <cstdint>
#include <string>

namespace gallery::host {

// Body and content type of one answered request.
struct LibraryReply {
  std::string body;
  std::string type;
};

// Owns the dlopen handle of libgallery.so. Not copyable; the exports
// serialise requests themselves, so calls may come from any thread.
class GalleryLibrary {
 public:
  GalleryLibrary() = default;
  ~GalleryLibrary();
  GalleryLibrary(const GalleryLibrary&) = delete;
  GalleryLibrary& operator=(const GalleryLibrary&) = delete;

  // Loads the library at `path` (absolute) and binds select_gallery,
  // mygetfunc and mypostfunc (all required), close_gallery and the private
  // media readers (optional). Returns 0, or -1 with a message in *error.
  int open(const std::string& path, std::string* error);
  // Lets the library close its database (close_gallery), then unloads it.
  // Every way out of the host passes here, also the destructor, so that no
  // database is left for the process's exit to close.
  void close();

  long select_gallery(const std::string& name);
  // 0: answered, *reply filled; 1: declined.
  long get(const std::string& url, const std::string& caller_tag, LibraryReply* reply);
  // Always answered by the library; the result is its return value.
  long post(const std::string& url, const std::string& body, const std::wstring& file_path,
            LibraryReply* reply);

  bool has_private_media_reader() const { return read_private_media_ != nullptr; }
  // Plain bytes of a private media file, named by its path below
  // data/private/ ("_data/2019/a.jpg"). 0: *data filled; -1 when the export is absent; otherwise
  // the library's refusal code.
  long read_private_media(const std::string& path, std::string* data);
  bool has_private_range_reader() const { return read_private_range_ != nullptr; }
  // The plain bytes [offset, offset + length) of the same file (cut at its
  // end) and its plain size; length 0 asks only for the size. -1 when the
  // export is absent.
  long read_private_media_range(const std::string& path, uint64_t offset, uint64_t length,
                                std::string* data, uint64_t* total);

 private:
  using SelectFn = long (*)(const char*);
  using CloseFn = long (*)();
  using GetFn = long (*)(const char*, const char*, char**, char**);
  using PostFn = long (*)(const char*, const char*, const wchar_t*, char**, char**);
  using PrivateMediaFn = long (*)(const char*, char**, size_t*);
  using PrivateRangeFn = long (*)(const char*, uint64_t, uint64_t, char**, size_t*, uint64_t*);

  void* handle_ = nullptr;
  SelectFn select_gallery_ = nullptr;
  CloseFn close_gallery_ = nullptr;
  GetFn mygetfunc_ = nullptr;
  PostFn mypostfunc_ = nullptr;
  PrivateMediaFn read_private_media_ = nullptr;
  PrivateRangeFn read_private_range_ = nullptr;
};

}  // namespace gallery::host
