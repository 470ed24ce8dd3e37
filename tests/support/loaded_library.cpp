#include "support/loaded_library.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace gallery_test {

LoadedLibrary::LoadedLibrary() {
  char pattern[] = "/tmp/gallery-lib-XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "mkdtemp failed";
    return;
  }
  copy_dir_ = pattern;
  // A copy has its own inode, so the loader maps a fresh instance; placed in
  // <tmp>/bin/, it takes <tmp> as its root folder. Its per-user folder is
  // <tmp>/home/moorview.
  std::string copy = copy_dir_ + "/bin/libgallery.so";
  std::error_code ec;
  std::filesystem::create_directories(copy_dir_ + "/bin", ec);
  std::filesystem::create_directories(copy_dir_ + "/home", ec);
  const char* saved = getenv("XDG_DATA_HOME");
  had_data_home_ = saved != nullptr;
  if (saved) saved_data_home_ = saved;
  setenv("XDG_DATA_HOME", (copy_dir_ + "/home").c_str(), 1);
  std::filesystem::copy_file(GALLERY_LIBRARY_PATH, copy, ec);
  if (ec) {
    error_ = "copy failed: " + ec.message();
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
  if (handle_) dlclose(handle_);
  if (had_data_home_) setenv("XDG_DATA_HOME", saved_data_home_.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  if (!copy_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(copy_dir_, ec);
  }
}

void* LoadedLibrary::symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

LoadedLibrary::Reply LoadedLibrary::get(const std::string& url, const std::string& caller_tag) const {
  Reply reply;
  char* body = nullptr;
  char* type = nullptr;
  reply.result = mygetfunc(url.c_str(), caller_tag.c_str(), &body, &type);
  reply.has_body = body != nullptr;
  if (body) reply.body = body;
  if (type) reply.type = type;
  free(body);
  free(type);
  return reply;
}

LoadedLibrary::Reply LoadedLibrary::post(const std::string& url, const std::string& body_text,
                                         const std::wstring& file_path) const {
  Reply reply;
  char* body = nullptr;
  char* type = nullptr;
  reply.result = mypostfunc(url.c_str(), body_text.c_str(), file_path.c_str(), &body, &type);
  reply.has_body = body != nullptr;
  if (body) reply.body = body;
  if (type) reply.type = type;
  free(body);
  free(type);
  return reply;
}

}  // namespace gallery_test
