// Loads a private copy of the built gallery library, so that every test
// starts from a library that has seen no call yet.
#pragma once

#include <string>

#include "entry/exports.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace gallery_test {

class LoadedLibrary {
 public:
  using SelectFn = select_gallery_fn;
  using GetFn = mygetfunc_fn;
  using PostFn = mypostfunc_fn;

  LoadedLibrary();
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const;
  const std::string& error() const { return error_; }
  // The root folder of the loaded copy (a temporary run tree).
  const std::string& root() const { return copy_dir_; }

  SelectFn select_gallery = nullptr;
  GetFn mygetfunc = nullptr;
  PostFn mypostfunc = nullptr;

  // A reply as the host sees it; the buffers are freed by the call.
  struct Reply {
    long result = -1;
    bool has_body = false;
    std::string body;
    std::string type;
  };
  Reply get(const std::string& url, const std::string& caller_tag = "") const;
  Reply post(const std::string& url, const std::string& body,
             const std::wstring& file_path = L"") const;

 private:
  TempFolder folder_{"gallery-lib-"};
  ScopedEnv data_home_{"XDG_DATA_HOME"};
  void* handle_ = nullptr;
  std::string copy_dir_;
  std::string error_;
};

}  // namespace gallery_test
