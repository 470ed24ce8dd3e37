#include "base/media_info.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace gallery {
namespace {

// The char interface of the library, with UTF-8 as its character set.
struct MediaInfoLibrary {
  using NewFn = void* (*)();
  using DeleteFn = void (*)(void*);
  using OpenFn = size_t (*)(void*, const char*);
  using CloseFn = void (*)(void*);
  using GetFn = const char* (*)(void*, int, size_t, const char*, int, int);
  using OptionFn = const char* (*)(void*, const char*, const char*);

  void* module = nullptr;
  NewFn create = nullptr;
  DeleteFn destroy = nullptr;
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  GetFn get = nullptr;
  OptionFn option = nullptr;

  MediaInfoLibrary() {
    module = dlopen("libmediainfo.so.0", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return;
    create = reinterpret_cast<NewFn>(dlsym(module, "MediaInfoA_New"));
    destroy = reinterpret_cast<DeleteFn>(dlsym(module, "MediaInfoA_Delete"));
    open = reinterpret_cast<OpenFn>(dlsym(module, "MediaInfoA_Open"));
    close = reinterpret_cast<CloseFn>(dlsym(module, "MediaInfoA_Close"));
    get = reinterpret_cast<GetFn>(dlsym(module, "MediaInfoA_Get"));
    option = reinterpret_cast<OptionFn>(dlsym(module, "MediaInfoA_Option"));
  }
  ~MediaInfoLibrary() {
    if (module != nullptr) dlclose(module);
  }
  bool usable() const { return create && destroy && open && close && get && option; }
};

MediaInfoLibrary& library() {
  static MediaInfoLibrary loaded;
  return loaded;
}

int64_t number(const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  return strtoll(text, nullptr, 10);
}

constexpr int kStreamVideo = 1;
constexpr int kStreamAudio = 2;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

}  // namespace

bool read_media_info(const std::string& path, MediaInfoFacts* facts) {
  *facts = MediaInfoFacts();
  MediaInfoLibrary& lib = library();
  if (!lib.usable()) return false;
  void* handle = lib.create();
  if (handle == nullptr) return false;
  lib.option(handle, "CharSet", "UTF-8");
  bool opened = lib.open(handle, path.c_str()) != 0;
  if (opened) {
    auto get = [&](int kind, const char* field) {
      return number(lib.get(handle, kind, 0, field, kInfoText, kInfoName));
    };
    facts->audio_duration_ms = get(kStreamAudio, "Duration");
    facts->video_duration_ms = get(kStreamVideo, "Duration");
    facts->width = static_cast<int>(get(kStreamVideo, "Width"));
    facts->height = static_cast<int>(get(kStreamVideo, "Height"));
    facts->rotation = static_cast<int>(get(kStreamVideo, "Rotation"));
    lib.close(handle);
  }
  lib.destroy(handle);
  return opened;
}

}  // namespace gallery
