#pragma once
// A folder of the run's own for fuzz targets whose readers name files: made
// once per process in the temporary folder ($TMPDIR, else /tmp), removed
// with its contents at exit. A target
// whose reader resolves names against the working folder enters it for each
// input and goes back to the starting folder after it, so the fuzzer's
// relative corpus and artifact paths keep their meaning between inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz_fixture {

class work_folder {
 public:
  // `stem` names the folder: vorlix-fuzz-<stem>-XXXXXX.
  explicit work_folder(const char* stem) {
    std::error_code unknown;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(unknown);
    if (unknown) temporary = "/tmp";
    std::string name = (temporary / (std::string("vorlix-fuzz-") + stem + "-XXXXXX")).string();
    home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!mkdtemp(name.data()) || home_ < 0) std::abort();
    path_ = name;
  }
  ~work_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    if (home_ >= 0) close(home_);
  }
  work_folder(const work_folder&) = delete;
  work_folder& operator=(const work_folder&) = delete;

  const std::string& path() const { return path_; }

  // Makes the folder the working one; an input may have removed it, so it
  // is made again.
  void enter() const {
    if (chdir(path_.c_str()) != 0 && (mkdir(path_.c_str(), 0700) != 0 || chdir(path_.c_str()) != 0)) std::abort();
  }
  // Back to the folder the program was started in.
  void leave() const {
    if (fchdir(home_) != 0) std::abort();
  }
  // Removes everything inside the folder, so that no input sees what an
  // earlier one left.
  void empty() const {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }

 private:
  std::string path_;
  int home_ = -1;
};

}  // namespace fuzz_fixture

#ifndef VORLIX_FUZZ_REPLAY
// A crash, time-out or memory report is written while an input runs in the
// work folder, which goes away: a relative or absent artifact prefix is
// made absolute, so the input lands where the fuzzer was started. (Each
// fuzz target is a program of its own, so the one including this header
// defines the hook.)
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string flag = "-artifact_prefix=";
  const std::string here = std::filesystem::current_path().string() + "/";
  bool given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (arg.rfind(flag, 0) == 0) {
      given = true;
      if (arg.size() == flag.size() || arg[flag.size()] != '/') arg = flag + here + arg.substr(flag.size());
    }
    args.push_back(std::move(arg));
  }
  if (!given) args.push_back(flag + here);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = int(args.size());
  *argv = pointers.data();
  return 0;
}
#endif
