// The gallery library as the host sees it: loaded by absolute path, its
// exports bound by name, and every buffer it hands back freed (page
// replies copied first, private media blocks sent as they are).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "entry/exports.h"

namespace gallery::host {

// Body and content type of one answered request.
struct LibraryReply {
  std::string body;
  std::string type;
};

// Plain bytes of a private media file as the library hands them over: its
// own block, freed with this record, never copied.
struct PrivateMediaPart {
  struct Free {
    void operator()(char* block) const { free(block); }
  };
  std::unique_ptr<char, Free> data;
  size_t size = 0;
  uint64_t total = 0;  // the plain size of the whole file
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
  // mygetfunc and mypostfunc (all required), close_gallery and
  // read_private_media_range (optional). Returns 0, or -1 with a message in
  // *error.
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

  // Part of a private media file, named by its path below data/private/
  // ("_data/2019/a.jpg"): the plain bytes [offset, offset + length), cut at
  // its end and to the library's largest read (1 MB), and its plain size;
  // length 0 asks only for the size. 0: *part filled; -1 when the export is
  // absent; otherwise the library's refusal code.
  long read_private_media_range(const std::string& path, uint64_t offset, uint64_t length,
                                PrivateMediaPart* part);

 private:
  void* handle_ = nullptr;
  select_gallery_fn select_gallery_ = nullptr;
  close_gallery_fn close_gallery_ = nullptr;
  mygetfunc_fn mygetfunc_ = nullptr;
  mypostfunc_fn mypostfunc_ = nullptr;
  read_private_media_range_fn read_private_range_ = nullptr;
};

}  // namespace gallery::host
