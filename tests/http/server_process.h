#pragma once
// Starts tests/http/test_server.py on 127.0.0.1 (a port the OS picks) and
// stops it by its process id; makes the TLS tests' certificates.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace http_test {

inline std::string source_dir() { return VORLIX_HTTP_TEST_DIR; }

// Runs a program to its end; true when it exited with 0.
inline bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 127.0.0.1 port that nothing listens on (bound, noted, closed).
inline int unused_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

class server_process {
 public:
  // The plain server, or a TLS one with the certificate and key given;
  // `script` names another server of the folder (ws_server.py).
  explicit server_process(const std::string& cert = "", const std::string& key = "", bool http11 = false,
                          const char* script = "test_server.py") {
    std::vector<std::string> args = {"python3", source_dir() + "/" + script};
    if (http11) args.push_back("--http11");
    if (!cert.empty()) args.insert(args.end(), {"--cert", cert, "--key", key});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~server_process() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  server_process(const server_process&) = delete;
  server_process& operator=(const server_process&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const char* scheme = "http") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// The certificates of tests/http/make_certs.sh in a fresh folder, made once
// per program: ca.pem, right.pem, wrong.pem, expired.pem, stranger.pem and
// server.key. Empty when openssl failed.
inline const std::string& certificate_dir() {
  struct folder {
    std::string path;
    ~folder() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  };
  static folder made;
  static const bool ready = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorlix-certs-XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return false;
    made.path = name.data();
    if (run({"sh", source_dir() + "/make_certs.sh", made.path})) return true;
    std::filesystem::remove_all(made.path);
    made.path.clear();
    return false;
  }();
  (void)ready;
  return made.path;
}

}  // namespace http_test
