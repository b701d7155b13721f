// The debug peer of a debug-mode page against an inspector end of the test's
// own: a Unix-domain socket listening as "inspector-js" in a private pipe
// folder made for the test. Messages are BJSON frames.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "html/dom/document.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "tests/temp_folder.h"
#include "tool/async_dispatch.h"
#include "tool/utf8.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/uv/pipe_names.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/host/document_context.h"

namespace {

// The text of a global expression evaluated in `ctx`; nothing when it throws.
std::optional<std::string> eval_text(vjs::JSContext* ctx, const std::string& source, const char* name) {
  vjs::xcontext x(ctx);
  try {
    vjs::hvalue r = x.eval(vjs::value_undefined, tool::chars(source.c_str(), int32_t(source.size())), name);
    return std::string(vjs::js_to_string(ctx, r.get()).c_str());
  } catch (const vjs::exec_exception&) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
    return std::nullopt;
  }
}

// BJSON frames to JSON text and back, through a script context of the
// thread that made it: the tests read and write messages as JSON. Bigints
// become their digits; an ArrayBuffer becomes "<bytes HEX>" of its first
// eight bytes.
class bjson_codec {
 public:
  bjson_codec() : context_(vjs::bootstrap_context::create()) {}
  ~bjson_codec() { context_->shut_down(); }

  std::string to_json(const std::string& payload) {
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[size_t(i)] = char(payload.size() >> (24 - 8 * i));
    frame += payload;
    std::string source = "(() => { const bytes = new Uint8Array([";
    for (const char ch : frame) source += std::to_string(uint8_t(ch)) + ",";
    source +=
        "]); let out; new BJSON().unpack(bytes.buffer, (m) => { out = m; });"
        " const hex = (b) => Array.from(new Uint8Array(b.slice(0, 8)), (x) => x.toString(16).padStart(2, '0')).join('');"
        " return JSON.stringify(out, (k, v) => typeof v == 'bigint' ? String(v)"
        " : v instanceof ArrayBuffer ? '<bytes ' + hex(v) + '>' : v); })()";
    return eval(source);
  }

  // A whole frame, length first.
  std::string to_frame(const std::string& json) {
    const std::string numbers = eval("Array.from(new Uint8Array(new BJSON().pack(" + json + "))).join()");
    std::string frame;
    for (size_t at = 0; at < numbers.size();) {
      size_t end = numbers.find(',', at);
      if (end == std::string::npos) end = numbers.size();
      frame += char(std::stoi(numbers.substr(at, end - at)));
      at = end + 1;
    }
    return frame;
  }

 private:
  std::string eval(const std::string& source) {
    const std::optional<std::string> text = eval_text(context_->ctx, source, "<codec>");
    if (!text) ADD_FAILURE() << "the codec failed on " << source.substr(0, 200);
    return text.value_or(std::string());
  }

  tool::handle<vjs::bootstrap_context> context_;
};

// The inspector's end, served on a thread of its own: a page paused at a
// breakpoint blocks the test's thread until the inspector answers. Messages
// are handled as JSON text; sending and hanging up are queued to that
// thread, which owns the codec.
class inspector_end {
 public:
  // Called on the inspector's thread with each whole message (its JSON);
  // may answer through `send`.
  using reaction = std::function<void(inspector_end&, const std::string&)>;

  inspector_end(const std::string& path, reaction react) : react_(std::move(react)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~inspector_end() {
    stop_ = true;
    thread_.join();
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  void send(const std::string& json) {
    std::lock_guard<std::mutex> guard(lock_);
    outbox_.push_back(json);
  }
  // Hangs up once what was sent before has gone out.
  void hang_up() {
    std::lock_guard<std::mutex> guard(lock_);
    outbox_.push_back(std::string());
  }
  bool has(const std::string& part) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& m : received_)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  // The messages' beginnings, for failure reports.
  std::string summary() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string out;
    for (const auto& m : received_) out += m.substr(0, 120) + "\n";
    return out;
  }
  // The first message containing `part`; empty when none.
  std::string find(const std::string& part) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& m : received_)
      if (m.find(part) != std::string::npos) return m;
    return std::string();
  }

 private:
  void close_peer() {
    std::lock_guard<std::mutex> guard(lock_);
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

  // Writes the queued messages; an empty one hangs up.
  void flush(bjson_codec& codec) {
    std::vector<std::string> queued;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (peer_ < 0) return;
      queued.swap(outbox_);
    }
    for (const std::string& json : queued) {
      if (json.empty()) {
        close_peer();
        return;
      }
      const std::string frame = codec.to_frame(json);
      std::lock_guard<std::mutex> guard(lock_);
      if (peer_ >= 0) {
        EXPECT_EQ(write(peer_, frame.data(), frame.size()), ssize_t(frame.size()));
      }
    }
  }

  void serve() {
    bjson_codec codec;
    std::string bytes;
    while (!stop_) {
      int fd;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (peer_ < 0 && !hung_up_) {
          peer_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
          hung_up_ = peer_ >= 0;  // one connection only
        }
        fd = peer_;
      }
      if (fd < 0) {
        usleep(2000);
        continue;
      }
      flush(codec);
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0) continue;
      char buffer[65536];
      ssize_t n;
      {
        std::lock_guard<std::mutex> guard(lock_);
        n = peer_ == fd ? read(fd, buffer, sizeof buffer) : 0;
      }
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) close_peer();
        continue;
      }
      bytes.append(buffer, size_t(n));
      while (bytes.size() >= 4) {
        const uint32_t length = uint32_t(uint8_t(bytes[0])) << 24 | uint32_t(uint8_t(bytes[1])) << 16 |
                                uint32_t(uint8_t(bytes[2])) << 8 | uint8_t(bytes[3]);
        if (bytes.size() - 4 < length) break;
        const std::string message = codec.to_json(bytes.substr(4, length));
        bytes.erase(0, 4 + length);
        {
          std::lock_guard<std::mutex> guard(lock_);
          received_.push_back(message);
        }
        if (react_) react_(*this, message);
      }
    }
  }

  int listener_ = -1;
  int peer_ = -1;
  bool hung_up_ = false;
  std::atomic<bool> stop_{false};
  reaction react_;
  std::mutex lock_;
  std::vector<std::string> received_;
  std::vector<std::string> outbox_;
  std::thread thread_;
};

// A private pipe folder for the test, the "@sys" features the peer needs,
// and a page written there. The folder's name is short: a socket's path in
// it must fit a socket address (108 bytes) below the build folder.
struct peer_setup {
  std::string runtime = test_support::make_temp_folder("peer");
  std::string socket_path;
  peer_setup() {
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(vjs::sys::pipe_socket_path("inspector-js", socket_path), 0);
    vjs::install_sys_module();
    vjs::sys::feature_mask = vjs::sys::feature_fs | vjs::sys::feature_net;
  }
  ~peer_setup() {
    vjs::sys::feature_mask = 0;
    std::filesystem::remove_all(runtime);
  }
  std::string write_page(const std::string& markup) {
    const std::string page = runtime + "/page.htm";
    std::ofstream(page) << markup;
    return "file://" + page;
  }
};

struct debug_peer_page {
  tool::handle<vjs::headless_view> view = vjs::headless_view::create();
  explicit debug_peer_page(const std::string& url) {
    view->set_debug_mode(1);
    (void)view->load_url(tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size()))).chars());
  }
  ~debug_peer_page() {
    view->shutdown();
    for (int i = 0; i < 64 && tool::async::dispatch::current()->process(); ++i) {
    }
  }

  // The text of a global expression in the page's context.
  std::string eval(const std::string& source) {
    html::document* d = view->root.ptr();
    auto* c = vjs::script_context_of(d);
    if (!c || !c->ctx) return "no context";
    return eval_text(c->ctx, source, "<test>").value_or("throws");
  }

  // Runs the page's loop until `done` holds (20 s of real time). The
  // view's clock moves on by up to `step_ms` a turn, so the peer's one-second
  // timers fire.
  template <typename F>
  bool run_until(F done, int64_t step_ms = 100) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      (void)view->run_until_idle(step_ms);
      vjs::run_idle_tasks();
      uv_run(tool::async::dispatch::current()->loop(), UV_RUN_NOWAIT);
      if (done()) return true;
      usleep(2000);
    }
    return false;
  }
};

TEST(debug_peer, serves_an_inspector_and_lets_go_when_it_hangs_up) {
  peer_setup setup;
  inspector_end inspector(setup.socket_path, nullptr);
  debug_peer_page p(setup.write_page(
      "<html><body><ul id=list><li>a</li><li>b</li></ul>"
      "<script>console.log('from %s', 'page'); var x = 7;</script></body></html>"));

  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"hello\"") && inspector.has("from page"); }));
  inspector.send("[\"contentOf\",true,\"html>body:nth-child(1)>ul#list:nth-child(1)\"]");
  inspector.send("[\"toeval\",false,\"return x * 6\"]");
  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"resp\"") && inspector.has("42"); }));
  EXPECT_TRUE(inspector.has("\"tag\":\"li\""));
  // An unknown command is only printed; then the inspector goes away and
  // the page goes on without it.
  inspector.send("[\"nonsense\",false,null]");
  inspector.hang_up();
  int rounds = 0;
  EXPECT_TRUE(p.run_until([&] { return ++rounds == 20; }));
}

// A second after connecting, and after a resource arrived, the peer sends
// the files that arrived and a thumbnail; details of an element name its true states and its boxes.
TEST(debug_peer, sends_files_snapshot_and_details) {
  peer_setup setup;
  std::ofstream(setup.runtime + "/look.css") << "li { color: red }";
  inspector_end inspector(setup.socket_path, nullptr);
  debug_peer_page p(setup.write_page(
      "<html><body style='width:200px'><ul id=list><li>a</li><li>b</li></ul>"
      "<script>setTimeout(() => fetch('look.css'), 500)</script></body></html>"));
  p.view->resize(300, 200);

  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"hello\""); }));
  ASSERT_TRUE(p.run_until([&] { return inspector.has("look.css") && inspector.has("[\"snapshot\""); }, 1100))
      << inspector.summary();
  EXPECT_TRUE(inspector.has("li { color: red }"));  // a text file's data
  EXPECT_TRUE(inspector.has("[\"snapshot\",false,\"<bytes 89504e470d0a1a0a>\"]"));  // a PNG's signature

  inspector.send("[\"detailsOf\",true,\"html>body:nth-child(1)>ul#list:nth-child(1)>li:nth-child(1)\"]");
  ASSERT_TRUE(p.run_until([&] { return inspector.has("\"metrics\""); }));
  const std::string details = inspector.find("\"metrics\"");
  for (const char* part : {"\"states\":[", "\"inner\":[", "\"padding\":[", "\"border\":[", "\"margin\":[",
                           "\"content\":[", "\"dppx\":"})
    EXPECT_NE(details.find(part), std::string::npos) << part << " in " << details;
  // The states that hold, and only those: no other members of the state object.
  EXPECT_NE(details.find("\"states\":[\"ready\"]"), std::string::npos) << details;
  inspector.send("[\"detailsOf\",true,\"html>nowhere\"]");
  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"resp\",false,null]"); }));
}

// At a breakpoint the page waits, running only I/O, while the inspector
// reads the frame's variables; a step answer lets it go on.
TEST(debug_peer, pauses_at_a_breakpoint_until_the_inspector_answers) {
  peer_setup setup;
  const std::string url = setup.write_page(
      "<html><body><script>\n"
      "var result = 0;\n"
      "function work() {\n"
      "  var local = 41;\n"
      "  result = local + 1;\n"  // line 5
      "}\n"
      "setTimeout(work, 3000);\n"
      "</script></body></html>");
  std::atomic<int> stops{0};
  inspector_end inspector(setup.socket_path, [&](inspector_end& end, const std::string& message) {
    if (message.rfind("[\"hello\"", 0) == 0)
      end.send("[\"breakpoints\",true,[{\"filename\":\"" + url + "\",\"lineno\":5}]]");
    if (message.rfind("[\"atBreakpoint\"", 0) == 0) {
      ++stops;
      end.send("[\"atBreakpointResponse\",false,[\"variables\",0]]");
    }
    if (message.rfind("[\"frameVariables\"", 0) == 0) {
      end.send("[\"breakpoints\",false,[]]");
      end.send("[\"atBreakpointResponse\",false,[\"step\",0]]");
    }
  });
  debug_peer_page p(url);
  // The breakpoints are set before the page's timer is due; then the clock
  // runs on to it.
  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"resp\""); }));
  ASSERT_TRUE(p.run_until([&] { return stops.load() > 0; }, 5000)) << inspector.summary();
  EXPECT_EQ(stops.load(), 1);
  const std::string at = inspector.find("[\"atBreakpoint\"");
  EXPECT_NE(at.find("page.htm\",5"), std::string::npos) << at;
  const std::string variables = inspector.find("[\"frameVariables\"");
  EXPECT_NE(variables.find("\"local\""), std::string::npos) << variables;
  inspector.send("[\"toeval\",false,\"return 'result ' + result\"]");
  EXPECT_TRUE(p.run_until([&] { return inspector.has("result 42"); }));
}

// An inspector that hangs up while the page is paused lets it go on.
TEST(debug_peer, a_pause_ends_when_the_inspector_hangs_up) {
  peer_setup setup;
  const std::string url = setup.write_page(
      "<html><body><script>\n"
      "var result = 0;\n"
      "function work() {\n"
      "  result = 42;\n"  // line 4
      "  document.body.setAttribute('done', document.state.disabled ? 'disabled' : 'enabled');\n"
      "}\n"
      "setTimeout(work, 3000);\n"
      "</script></body></html>");
  inspector_end inspector(setup.socket_path, [&](inspector_end& end, const std::string& message) {
    if (message.rfind("[\"hello\"", 0) == 0)
      end.send("[\"breakpoints\",true,[{\"filename\":\"" + url + "\",\"lineno\":4}]]");
    if (message.rfind("[\"atBreakpoint\"", 0) == 0) end.hang_up();
  });
  debug_peer_page p(url);
  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"resp\""); }));
  ASSERT_TRUE(p.run_until([&] { return inspector.has("[\"atBreakpoint\""); }, 5000));
  // The timer's function ran to its end, with the document enabled again.
  EXPECT_TRUE(p.run_until([&] { return p.eval("result") == "42"; }));
  EXPECT_EQ(p.eval("document.body.getAttribute('done')"), "enabled");
}

}  // namespace
