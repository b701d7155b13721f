// The installer's costs against the tools a user would compare it with:
// downloading a 50 MB package over TLS from a local server (the view's HTTP
// client against curl), and the time from process start to the first screen
// and the memory by then (quent-installer-demo headless against chromium
// --headless --screenshot of the same page at 640x380). Whole processes run
// as child processes; their peak resident size comes from wait4.
// Counters separate what the measuring adds: delivery_ms (the view's loop
// handing a finished download to the benchmark's thread), curl's
// transfer_ms (without its start-up), and for the first screen frame_ms
// (the window's first frame painted), resident_MB (the demo's resident size
// then), found_ms (when the demo's recorder, polling every 10 ms, found the
// screen), png_ms (drawing and encoding its picture) and peak_MB (the largest
// resident size until the picture was written, the picture included).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "html/css/master_style.h"
#include "html/dom/request.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "http/install.h"
#include "platform/wininet/wininet.h"
#include "tests/http/server_process.h"
#include "tool/async_dispatch.h"
#include "bench/child_process.h"
#include "tool/utf8.h"

extern char** environ;

namespace {

using bench_process::child;
using bench_process::environment_without;
using bench_process::scratch_folder;

constexpr size_t package_size = 50u * 1000 * 1000;

// ---- 50 MB over TLS from a local server ----

struct tls_server {
  std::unique_ptr<http_test::server_process> process;
  std::string ca;
  std::string url;
};

tls_server& server() {
  static tls_server s = [] {
    tls_server made;
    const std::string& dir = http_test::certificate_dir();
    if (dir.empty()) return made;
    made.process = std::make_unique<http_test::server_process>(dir + "/right.pem", dir + "/server.key");
    if (made.process->port() <= 0) return made;
    made.ca = dir + "/ca.pem";
    made.url = made.process->url("/bytes/" + std::to_string(package_size), "https");
    return made;
  }();
  return s;
}

// The view's HTTP client (the one the installer's fetch uses), the body
// collected in the request as the installer's download does.
void BM_download_view_client(benchmark::State& state) {
  tls_server& s = server();
  if (s.url.empty()) {
    state.SkipWithError("no TLS server");
    return;
  }
  static const bool started = (html::init_engine(), http::install_http(), true);
  (void)started;
  html::set_extra_ca_file(tool::chars(s.ca.c_str(), int32_t(s.ca.size())));
  tool::handle<html::test_view> v = html::test_view::create();
  const tool::ustring wide = tool::from_utf8(tool::chars(s.url.c_str(), int32_t(s.url.size())));
  double delivery_ms = 0;
  for (auto _ : state) {
    tool::handle<html::request> rq = html::request::create(wide.chars(), 5);
    auto completed = std::make_shared<bool>(false);
    html::add_request_callback(rq.ptr(), [completed](html::request*) {
      *completed = true;
      return true;
    });
    // The client's time ends when the body is complete (`done`, set on its
    // worker thread). Until then this thread only watches the flag: running
    // the view's loop as well took as much processor time as the transfer.
    // Handing the completion over afterwards is counted apart.
    const auto start = std::chrono::steady_clock::now();
    if (!v->request_data(rq.ptr(), false)) {
      state.SkipWithError("not started");
      break;
    }
    while (!rq->done.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const auto received = std::chrono::steady_clock::now();
    while (!*completed) {
      (void)v->dispatcher->process();
      (void)v->pump();
      if (!*completed) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(received - start).count());
    delivery_ms += std::chrono::duration<double, std::milli>(end - received).count();
    if (rq->status != 200 || size_t(rq->data.length()) != package_size) {
      state.SkipWithError("download failed");
      break;
    }
  }
  v->shutdown();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package_size));
  state.counters["delivery_ms"] = benchmark::Counter(delivery_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_download_view_client)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_download_curl(benchmark::State& state) {
  tls_server& s = server();
  if (s.url.empty()) {
    state.SkipWithError("no TLS server");
    return;
  }
  // curl's own transfer time (without its start-up) as a counter.
  const std::string timing = scratch_folder() + "/vorlix-bench-curl-" + std::to_string(getpid()) + ".txt";
  double transfer_ms = 0;
  for (auto _ : state) {
    child c;
    if (!c.start({"curl", "-s", "-f", "--http1.0", "--cacert", s.ca, "-o", "/dev/null", "-w", "%{stderr}%{time_total}",
                  s.url},
                 environment_without("LD_PRELOAD"), timing) ||
        !c.wait()) {
      state.SkipWithError("curl failed");
      break;
    }
    std::ifstream in(timing);
    double seconds = 0;
    in >> seconds;
    transfer_ms += seconds * 1e3;
  }
  std::filesystem::remove(timing);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(package_size));
  state.counters["transfer_ms"] = benchmark::Counter(transfer_ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_download_curl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- start to the first screen ----

// A fresh empty folder under the scratch folder.
std::string fresh_folder(const char* name) {
  const std::string path = scratch_folder() + "/vorlix-bench-" + name + "-" + std::to_string(getpid());
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

bool has_png(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".png" && entry.file_size(error) > 0) return true;
  return false;
}

// True when the demo's log names a recorded screen.
bool names_a_screen(const std::string& log) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("screen: ", 0) == 0) return true;
  return false;
}

// From the demo's lines "first frame: painted at T ms, resident R kB" and
// "screen: PATH (found at T ms, saved in S ms, resident R kB)" (T on the
// monotonic clock, counted here from `start`): when the window's first frame
// was painted and the resident size then, when the recorder found the first
// screen and how long drawing and encoding its picture took.
struct screen_times {
  double frame_ms = 0;
  double resident_mb = 0;
  double found_ms = 0;
  double saved_ms = 0;
};
screen_times first_screen_times(const std::string& log, std::chrono::steady_clock::time_point start) {
  const double start_ms = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
  std::ifstream in(log);
  std::string line;
  screen_times t;
  while (std::getline(in, line)) {
    double at_ms = 0, saved = 0, resident_kb = 0;
    const size_t found_at = line.find(" (found at ");
    if (t.frame_ms == 0 &&
        std::sscanf(line.c_str(), "first frame: painted at %lf ms, resident %lf kB", &at_ms, &resident_kb) == 2) {
      t.frame_ms = at_ms - start_ms;
      t.resident_mb = resident_kb / 1024.0;
    } else if (line.rfind("screen: ", 0) == 0 && found_at != std::string::npos &&
               std::sscanf(line.c_str() + found_at, " (found at %lf ms, saved in %lf ms", &at_ms, &saved) == 2) {
      t.found_ms = at_ms - start_ms;
      t.saved_ms = saved;
      break;
    }
  }
  return t;
}

// A port that takes connections and never answers: the installer's versions
// list stays pending, so its first screen is the main window, not the
// failure dialog a refused connection brings up at once.
struct silent_listener {
  int fd = -1;
  int port = 0;
  silent_listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 16) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port = ntohs(a.sin_port);
  }
  ~silent_listener() {
    if (fd >= 0) close(fd);
  }
};

// The installer without a display, its versions list on a silent port: the
// time until the first screen's picture is written (the page loaded, laid
// out and drawn once, plus the PNG's encoding), then the process is ended.
// Its first frame, its resident size then and its peak by the end of the
// picture as counters.
void BM_first_screen_installer(benchmark::State& state) {
  const std::string shots = fresh_folder("shots");
  const std::string data = fresh_folder("data");
  std::vector<std::string> env = environment_without("DISPLAY");
  // The first frame's picture: the demo's screens wait for the intro.
  env.push_back("QUENT_DEMO_FIRST_FRAME=" + shots + "/first.png");
  silent_listener versions;
  if (versions.port == 0) {
    state.SkipWithError("no listening socket");
    return;
  }
  env.push_back("QUENT_DEMO_ENDPOINT=https://127.0.0.1:" + std::to_string(versions.port));
  env.push_back("XDG_DATA_HOME=" + data);
  env.push_back("VORLIX_ELEVATED=grant");
  const std::string log = shots + ".log";
  double peak = 0, resident = 0, frame_ms = 0, found_ms = 0, saved_ms = 0;
  for (auto _ : state) {
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    const auto start = std::chrono::steady_clock::now();
    child c;
    if (!c.start({QUENT_INSTALLER_DEMO}, env, log)) {
      state.SkipWithError("the installer did not start");
      break;
    }
    // The demo names the picture after writing it: waiting for the line
    // (not the file) keeps its times in the log.
    while (!names_a_screen(log) && waitpid(c.pid, nullptr, WNOHANG) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    const auto end = std::chrono::steady_clock::now();
    peak = std::max(peak, c.peak_mb_of_running());
    c.stop();
    if (!has_png(shots)) {
      state.SkipWithError("no screen was written");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    const screen_times t = first_screen_times(log, start);
    frame_ms += t.frame_ms;
    found_ms += t.found_ms;
    saved_ms += t.saved_ms;
    resident = std::max(resident, t.resident_mb);
  }
  state.counters["resident_MB"] = resident;
  state.counters["peak_MB"] = peak;
  state.counters["frame_ms"] = benchmark::Counter(frame_ms, benchmark::Counter::kAvgIterations);
  state.counters["found_ms"] = benchmark::Counter(found_ms, benchmark::Counter::kAvgIterations);
  state.counters["png_ms"] = benchmark::Counter(saved_ms, benchmark::Counter::kAvgIterations);
  std::filesystem::remove(log);
  std::filesystem::remove_all(shots);
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_first_screen_installer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// chromium drawing the same staged page at the same size into a PNG.
void BM_first_screen_chromium(benchmark::State& state) {
  if (access("/usr/bin/chromium", X_OK) != 0) {
    state.SkipWithError("skipped: chromium is not installed (tools/layout-compare/setup.sh installs Debian's)");
    return;
  }
  const std::string out = fresh_folder("chromium");
  const std::string profile = fresh_folder("chromium-profile");
  // GNU time starts chromium from its own small process, so the peak it
  // reports is chromium's alone (see child::peak_mb).
  const bool timed = access("/usr/bin/time", X_OK) == 0;
  const std::string peak_file = out + "/peak.txt";
  std::vector<std::string> prefix;
  if (timed) prefix = {"/usr/bin/time", "-f", "%M", "-o", peak_file};
  double peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    child c;
    std::vector<std::string> args = prefix;
    const std::vector<std::string> command = {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                              "--hide-scrollbars", "--user-data-dir=" + profile,
                                              "--window-size=640,380", "--screenshot=" + out + "/shot.png",
                                              std::string("file://") + QUENT_APP_FILES + "/main.htm"};
    args.insert(args.end(), command.begin(), command.end());
    if (!c.start(args, environment_without("DISPLAY")) || !c.wait() || !has_png(out)) {
      state.SkipWithError("chromium failed (is Debian's chromium installed?)");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    double kilobytes = 0;
    if (timed) std::ifstream(peak_file) >> kilobytes;
    peak = std::max(peak, timed ? kilobytes / 1024.0 : c.peak_mb());
  }
  state.counters["peak_MB"] = peak;
  std::filesystem::remove_all(out);
  std::filesystem::remove_all(profile);
}
BENCHMARK(BM_first_screen_chromium)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
