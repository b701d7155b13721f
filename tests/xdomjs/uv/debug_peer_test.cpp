// The debug peer of a debug-mode page against an inspector end of the test's
// own: a Unix-domain socket listening as "inspector-js" in a private pipe
// folder made for the test. Frames: 4-byte big-endian length, UTF-8 JSON.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tool/async_dispatch.h"
#include "tool/utf8.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/uv/pipe_names.h"
#include "xdomjs/uv/sys.h"

namespace {

class inspector_end {
 public:
  explicit inspector_end(const std::string& path) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
  }
  ~inspector_end() {
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  bool accept_peer() {
    if (peer_ < 0) peer_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    return peer_ >= 0;
  }
  // Whole messages received so far (their JSON texts).
  std::vector<std::string> take_messages() {
    char buffer[65536];
    for (ssize_t n; peer_ >= 0 && (n = read(peer_, buffer, sizeof buffer)) > 0;) bytes_.append(buffer, size_t(n));
    std::vector<std::string> out;
    while (bytes_.size() >= 4) {
      const uint32_t length = uint32_t(uint8_t(bytes_[0])) << 24 | uint32_t(uint8_t(bytes_[1])) << 16 |
                              uint32_t(uint8_t(bytes_[2])) << 8 | uint8_t(bytes_[3]);
      if (bytes_.size() - 4 < length) break;
      out.push_back(bytes_.substr(4, length));
      bytes_.erase(0, 4 + length);
    }
    return out;
  }
  void send(const std::string& json) {
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[size_t(i)] = char(json.size() >> (24 - 8 * i));
    frame += json;
    EXPECT_EQ(write(peer_, frame.data(), frame.size()), ssize_t(frame.size()));
  }
  void hang_up() {
    close(peer_);
    peer_ = -1;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::string bytes_;
};

struct debug_peer_page {
  tool::handle<vjs::headless_view> view = vjs::headless_view::create();
  std::vector<std::string> received;
  ~debug_peer_page() {
    view->shutdown();
    for (int i = 0; i < 64 && tool::async::dispatch::current()->process(); ++i) {
    }
  }

  // Runs the page's loop until `done` holds for the messages so far (5 s).
  template <typename F>
  bool run_until(inspector_end& inspector, F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      (void)view->run_until_idle(100);
      vjs::run_idle_tasks();
      uv_run(tool::async::dispatch::current()->loop(), UV_RUN_NOWAIT);
      if (inspector.accept_peer())
        for (auto& m : inspector.take_messages()) received.push_back(m);
      if (done()) return true;
      usleep(2000);
    }
    return false;
  }
  bool has(const std::string& part) {
    for (const auto& m : received)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST(debug_peer, serves_an_inspector_and_lets_go_when_it_hangs_up) {
  const std::string runtime = (std::filesystem::temp_directory_path() /
                               ("vorlix_peer_" + std::to_string(getpid())))
                                  .string();
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::string socket_path;
  ASSERT_EQ(vjs::sys::pipe_socket_path("inspector-js", socket_path), 0);
  inspector_end inspector(socket_path);

  vjs::install_sys_module();
  vjs::sys::feature_mask = vjs::sys::feature_fs | vjs::sys::feature_net;
  const std::string page = runtime + "/page.htm";
  std::ofstream(page) << "<html><body><ul id=list><li>a</li><li>b</li></ul>"
                         "<script>console.log('from %s', 'page'); var x = 7;</script></body></html>";
  debug_peer_page p;
  p.view->set_debug_mode(1);
  const std::string url = "file://" + page;
  (void)p.view->load_url(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))).chars());

  ASSERT_TRUE(p.run_until(inspector, [&] { return p.has("[\"hello\"") && p.has("from page"); }));
  inspector.send("[\"contentOf\",true,\"html>body:nth-child(1)>ul#list:nth-child(1)\"]");
  inspector.send("[\"toeval\",false,\"return x * 6\"]");
  ASSERT_TRUE(p.run_until(inspector, [&] { return p.has("[\"resp\"") && p.has("42"); }));
  EXPECT_TRUE(p.has("\"tag\":\"li\""));
  // An unknown command is only printed; then the inspector goes away and
  // the page goes on without it.
  inspector.send("[\"nonsense\",false,null]");
  inspector.hang_up();
  int rounds = 0;
  EXPECT_TRUE(p.run_until(inspector, [&] { return ++rounds == 20; }));
  vjs::sys::feature_mask = 0;
  std::filesystem::remove_all(runtime);
}

}  // namespace
