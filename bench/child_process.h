#pragma once
// Child processes for whole-process peers in benchmarks: started with their
// output thrown away, waited for with wait4 (peak resident size), or killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

inline std::string scratch_folder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp");
}

// A child process started with `args` and `env`, its output thrown away.
struct child {
  pid_t pid = 0;
  rusage usage{};
  int status = 0;

  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const bool ok = posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    return ok;
  }
  // Waits for the end; true when the process exited with 0.
  bool wait() { return wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  void stop() {
    (void)kill(pid, SIGKILL);
    (void)wait4(pid, &status, 0, &usage);
  }
  double peak_mb() const { return double(usage.ru_maxrss) / 1024.0; }
  double cpu_seconds() const {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
};

inline std::vector<std::string> environment_without(const char* name) {
  std::vector<std::string> out;
  const std::string prefix = std::string(name) + "=";
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind(prefix, 0) != 0) out.push_back(*e);
  return out;
}

}  // namespace bench_process
