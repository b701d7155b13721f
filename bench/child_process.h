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
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

inline std::string scratch_folder() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp");
}

// A child process started with `args` and `env`, its output thrown away
// (standard error kept in a file on request).
struct child {
  pid_t pid = 0;
  rusage usage{};
  int status = 0;

  // `error_file`, when given, receives the standard error stream.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& error_file = "") {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, error_file.empty() ? "/dev/null" : error_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
  // Peak resident size from wait4. Linux keeps the largest size a process
  // had before exec in it, and a spawned child starts as a view of the
  // benchmark's memory: this counts the benchmark too, unless the child was
  // started from a small process (see peak_mb_of_running).
  double peak_mb() const { return double(usage.ru_maxrss) / 1024.0; }
  // The child's own peak since exec (VmHWM), read while it still runs; 0
  // when it cannot be read.
  double peak_mb_of_running() const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
  }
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
