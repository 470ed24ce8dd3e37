// Short clips made with ffmpeg in a temporary folder, for the tests of the
// frame grabber and of the MediaInfo binding.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace gallery_test {

class ClipFolder {
 public:
  ClipFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/clips-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ClipFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ClipFolder(const ClipFolder&) = delete;
  ClipFolder& operator=(const ClipFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Runs ffmpeg quietly with `args` (inputs, options, output names relative
  // to the folder need file() first); true when it exits with 0.
  static bool ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg",    "-nostdin", "-hide_banner",
                                    "-loglevel", "error",    "-y"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // An H.264 clip of `filter` (a lavfi source graph) in the folder.
  bool video(const std::string& name, const std::string& filter,
             const std::string& pixel_format = "yuv420p") const {
    return ffmpeg({"-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset", "veryfast",
                   "-pix_fmt", pixel_format, file(name)});
  }

  // Writes `bytes` as a file of the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }

 private:
  std::string path_;
};

}  // namespace gallery_test
