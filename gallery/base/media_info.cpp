#include "base/media_info.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

// The header is used for its types only. Its own loader is not: it tries the
// bare library name, then the current folder and a list of folders, so what
// it loads depends on the environment and the working directory.
#include <MediaInfoDLL/MediaInfoDLL.h>

#ifndef MEDIAINFO_LIBRARY_PATH
#error "MEDIAINFO_LIBRARY_PATH (the absolute path of libmediainfo.so.0) must be defined"
#endif

namespace gallery {

struct MediaInfoLibrary::Functions {
  MEDIAINFO_New create = nullptr;
  MEDIAINFO_Delete destroy = nullptr;
  MEDIAINFO_Open_Buffer_Init buffer_init = nullptr;
  MEDIAINFO_Open_Buffer_Continue buffer_continue = nullptr;
  MEDIAINFO_Open_Buffer_Continue_GoTo_Get buffer_goto = nullptr;
  MEDIAINFO_Open_Buffer_Finalize buffer_finalize = nullptr;
  MEDIAINFO_Close close = nullptr;
  MEDIAINFO_Option option = nullptr;
  MEDIAINFO_Count_Get count = nullptr;
  MEDIAINFO_Get get = nullptr;
};

namespace {

template <typename Fn>
bool look_up(void* module, const char* name, Fn* fn) {
  *fn = reinterpret_cast<Fn>(dlsym(module, name));
  return *fn != nullptr;
}

// The leading number of a MediaInfo value ("1000", "90.000"), truncated
// towards zero; 0 for an empty or non-numeric text.
int64_t leading_number(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value) || std::fabs(value) > 9.0e18) return 0;
  return static_cast<int64_t>(value);
}

int to_int(int64_t value) {
  return (value > 0x7fffffff || value < -0x7fffffff) ? 0 : static_cast<int>(value);
}

}  // namespace

MediaInfoLibrary::MediaInfoLibrary(const std::string& library_path) {
  if (library_path.empty() || library_path[0] != '/') return;
  // Kept mapped for the life of the process: MediaInfo keeps global state,
  // and unmapping it would also hide its allocations from leak checkers.
  module_ = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module_ == nullptr) return;
  auto* functions = new Functions;
  const bool complete =
      look_up(module_, "MediaInfoA_New", &functions->create) &&
      look_up(module_, "MediaInfoA_Delete", &functions->destroy) &&
      look_up(module_, "MediaInfoA_Open_Buffer_Init", &functions->buffer_init) &&
      look_up(module_, "MediaInfoA_Open_Buffer_Continue", &functions->buffer_continue) &&
      look_up(module_, "MediaInfoA_Open_Buffer_Continue_GoTo_Get", &functions->buffer_goto) &&
      look_up(module_, "MediaInfoA_Open_Buffer_Finalize", &functions->buffer_finalize) &&
      look_up(module_, "MediaInfoA_Close", &functions->close) &&
      look_up(module_, "MediaInfoA_Option", &functions->option) &&
      look_up(module_, "MediaInfoA_Count_Get", &functions->count) &&
      look_up(module_, "MediaInfoA_Get", &functions->get);
  if (!complete) {
    delete functions;
    return;
  }
  functions_ = functions;
}

MediaInfoLibrary::~MediaInfoLibrary() {
  delete functions_;
  if (module_ != nullptr) dlclose(module_);
}

// Hands the bytes of the open file `fd` of `size` bytes to the handle, at
// the offsets the library asks for, until it has what it needs.
bool MediaInfoLibrary::feed(void* handle, int fd, uint64_t size) const {
  const Functions& fn = *functions_;
  constexpr size_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(kChunk);
  // MediaInfo reads headers and skips most of a file; the cap only ends a
  // loop of seeks that would never finish.
  const uint64_t budget = 4 * size + 64 * kChunk;
  uint64_t fed = 0;
  fn.buffer_init(handle, size, 0);
  while (fed <= budget) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    fed += static_cast<uint64_t>(got);
    const size_t status = fn.buffer_continue(handle, buffer.data(), static_cast<size_t>(got));
    if ((status & 0x08) != 0) break;  // finished
    const uint64_t next = fn.buffer_goto(handle);
    if (next != static_cast<uint64_t>(-1)) {
      if (next > size || lseek(fd, static_cast<off_t>(next), SEEK_SET) < 0) break;
      fn.buffer_init(handle, size, next);
    }
  }
  fn.buffer_finalize(handle);
  return true;
}

int MediaInfoLibrary::read(const std::string& media_path, MediaStream stream,
                           MediaFacts* facts) const {
  *facts = MediaFacts();
  if (functions_ == nullptr) return kMediaInfoUnavailable;
  // The file is read here and its bytes handed over: given a name, the
  // library would open it with the process's C locale (so a UTF-8 name
  // fails), follow a name with "://" over the network, and look for
  // numbered sibling files.
  const int fd = open(media_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kMediaInfoCannotOpen;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kMediaInfoCannotOpen;
  }
  const Functions& fn = *functions_;
  void* handle = fn.create();
  if (handle == nullptr) {
    close(fd);
    return kMediaInfoUnavailable;
  }
  // Parameter names and answers pass as UTF-8. (Set on the handle: the
  // same option without one leaves an allocation behind.)
  fn.option(handle, "CharSet", "UTF-8");
  int rc = kMediaInfoCannotOpen;
  if (feed(handle, fd, static_cast<uint64_t>(st.st_size))) {
    const MediaInfo_stream_C kind =
        stream == MediaStream::kVideo ? MediaInfo_Stream_Video : MediaInfo_Stream_Audio;
    if (fn.count(handle, kind, static_cast<size_t>(-1)) == 0) {
      rc = kMediaInfoNoStream;
    } else {
      // Each answer lives in a buffer that the next call reuses: read it at once.
      auto value = [&](const char* parameter) {
        return leading_number(
            fn.get(handle, kind, 0, parameter, MediaInfo_Info_Text, MediaInfo_Info_Name));
      };
      facts->duration_ms = value("Duration");
      if (stream == MediaStream::kVideo) {
        facts->width = to_int(value("Width"));
        facts->height = to_int(value("Height"));
        facts->rotation = to_int(value("Rotation"));
      }
      rc = kMediaInfoOk;
    }
  }
  fn.close(handle);
  fn.destroy(handle);
  close(fd);
  return rc;
}

const MediaInfoLibrary& media_info_library() {
  static const MediaInfoLibrary library(MEDIAINFO_LIBRARY_PATH);
  return library;
}

int read_media_facts(const std::string& media_path, MediaStream stream, MediaFacts* facts) {
  return media_info_library().read(media_path, stream, facts);
}

}  // namespace gallery
