#include "support/loaded_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace gallery_test {

LoadedLibrary::LoadedLibrary() {
  if (folder_.path().empty()) {
    error_ = "mkdtemp failed";
    return;
  }
  copy_dir_ = folder_.path();
  // A copy has its own inode, so the loader maps a fresh instance; placed in
  // <tmp>/bin/, it takes <tmp> as its root folder. Its per-user folder is
  // <tmp>/home/moorview.
  std::string copy = copy_dir_ + "/bin/libgallery.so";
  std::error_code ec;
  std::filesystem::create_directories(copy_dir_ + "/bin", ec);
  std::filesystem::create_directories(copy_dir_ + "/home", ec);
  data_home_.set((copy_dir_ + "/home").c_str());
  std::filesystem::copy_file(GALLERY_LIBRARY_PATH, copy, ec);
  if (ec) {
    error_ = "copy failed: " + ec.message();
    return;
  }
  // The library runs its media worker from its own folder.
  std::filesystem::create_symlink(MEDIA_WORKER_PATH, copy_dir_ + "/bin/moorview-media", ec);
  if (ec) {
    error_ = "worker link failed: " + ec.message();
    return;
  }
  handle_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return;
  }
  select_gallery = reinterpret_cast<SelectFn>(symbol("select_gallery"));
  mygetfunc = reinterpret_cast<GetFn>(symbol("mygetfunc"));
  mypostfunc = reinterpret_cast<PostFn>(symbol("mypostfunc"));
}

LoadedLibrary::~LoadedLibrary() {
  // Then data_home_ puts the variable back and folder_ goes.
  if (handle_) dlclose(handle_);
}

void* LoadedLibrary::symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

namespace {

// The reply of one export call, its strings (the library's malloc) freed.
LoadedLibrary::Reply take_reply(long result, char* body, char* type) {
  LoadedLibrary::Reply reply;
  reply.result = result;
  reply.has_body = body != nullptr;
  if (body) reply.body = body;
  if (type) reply.type = type;
  free(body);
  free(type);
  return reply;
}

}  // namespace

LoadedLibrary::Reply LoadedLibrary::get(const std::string& url,
                                        const std::string& caller_tag) const {
  char* body = nullptr;
  char* type = nullptr;
  const long result = mygetfunc(url.c_str(), caller_tag.c_str(), &body, &type);
  return take_reply(result, body, type);
}

LoadedLibrary::Reply LoadedLibrary::post(const std::string& url, const std::string& body_text,
                                         const std::wstring& file_path) const {
  char* body = nullptr;
  char* type = nullptr;
  const long result = mypostfunc(url.c_str(), body_text.c_str(), file_path.c_str(), &body, &type);
  return take_reply(result, body, type);
}

}  // namespace gallery_test
