// "@sys" from scripts against the system calls and bare libuv below it:
// 100 KiB writes through promises against write(2), readFile of 100 MB
// against read(2), spawn and wait of /bin/true against posix_spawn and
// waitpid, TCP echoes on 127.0.0.1 against a bare libuv echo, and the road
// demonstration against the same road under node (same libuv).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "tool/async_dispatch.h"
#include "tool/format.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/uv/sys.h"

// POSIX leaves this declaration to the program. The spawn benchmarks pass it on so that children
// inherit our environment.
extern char** environ;

namespace {

constexpr size_t slice_size = 100 * 1024;
constexpr int slices = 100;  // 10 MB a run
// 104,857,600 bytes, a whole multiple of the 1 MiB block that big_file() writes.
constexpr size_t big_file_size = 100u * 1024 * 1024;

std::string scratch_folder() {
  // An empty TMPDIR counts as unset; otherwise the scratch paths would start at the file system
  // root.
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp");
}

// A start-up context with every "@sys" group, running module source to its
// end (the script sets globalThis.done).
class script_runner {
 public:
  // The feature mask and the module are set up before the context is created, so keep this order.
  script_runner() {
    vjs::sys::feature_mask = 15;
    vjs::install_sys_module();
    context_ = vjs::bootstrap_context::create();
  }
  ~script_runner() { context_->shut_down(); }

  // Loads a module that defines globalThis.step (an async function).
  void load(const std::string& source) {
    (void)context_->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "bench.mjs", true, 1);
  }
  // Runs `globalThis.step()` and the idle step until it has finished.
  bool step() {
    // The evaluated line only starts the step. Its promise settles later, while the loop below
    // alternates idle tasks with libuv events, and the then-callback raises the `done` flag that
    // is_done() polls.
    vjs::xcontext c(context_->ctx);
    try {
      vjs::hvalue r = c.eval(vjs::value_undefined, "globalThis.done = false; step().then(() => { done = true; })",
                             "<step>");
    } catch (const vjs::exec_exception&) {
      // An exception while starting the step, such as a missing globalThis.step after a failed
      // load, becomes false, which the benchmarks report as an error.
      return false;
    }
    tool::handle<tool::async::dispatch> d = tool::async::dispatch::current();
    for (;;) {
      // Idle tasks come first and the flag is checked before libuv is entered, because the step
      // may finish in them. UV_RUN_ONCE may block, and then there might be no further event to
      // wake it.
      vjs::run_idle_tasks();
      if (is_done()) return true;
      uv_run(d->loop(), UV_RUN_ONCE);
    }
  }

 private:
  // A `done` that is missing or not a boolean counts as unfinished. The property value is owned
  // here, so it is read first and then released.
  bool is_done() {
    vjs::JSContext* ctx = context_->ctx;
    const vjs::script_value v = vjs::get_property_named(ctx, ctx->global_object, "done");
    const bool done = vjs::value_is_bool(v) && vjs::value_to_bool(v);
    vjs::release_value(ctx, v);
    return done;
  }
  tool::handle<vjs::bootstrap_context> context_;
};

void BM_sys_write_slices(benchmark::State& state) {
  script_runner s;
  const std::string path = scratch_folder() + "/bench-sys-write.bin";
  // The slice is allocated once, when the module loads. A timed step covers opening the file, 100
  // writes that each wait for the one before, and the close.
  s.load("import { fs } from '@sys';"
         "const slice = new Uint8Array(" + std::to_string(slice_size) + ");"
         "globalThis.step = async () => {"
         "  const f = await fs.open('" + path + "', 'w+', 0o666);"
         "  for (let i = 0; i < " + std::to_string(slices) + "; ++i) await f.write(slice.buffer);"
         "  await f.close();"
         "};");
  for (auto _ : state)
    if (!s.step()) state.SkipWithError("script failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * slices * int64_t(slice_size));
  unlink(path.c_str());
}
BENCHMARK(BM_sys_write_slices)->Unit(benchmark::kMillisecond);

void BM_write_syscalls(benchmark::State& state) {
  const std::string path = scratch_folder() + "/bench-sys-write.bin";
  std::vector<uint8_t> slice(slice_size);
  for (auto _ : state) {
    // Truncating on every pass makes each run write the file from empty. The open and close are
    // timed, as in the script version.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    for (int i = 0; i < slices; ++i)
      if (write(fd, slice.data(), slice.size()) != ssize_t(slice.size())) state.SkipWithError("write failed");
    close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * slices * int64_t(slice_size));
  unlink(path.c_str());
}
BENCHMARK(BM_write_syscalls)->Unit(benchmark::kMillisecond);

// A 100 MB file for the whole-file reads.
std::string big_file() {
  const std::string path = scratch_folder() + "/bench-sys-read.bin";
  struct stat st;
  // The file is left on disk and reused by later calls and runs. One with any other size, for
  // instance after an interrupted write, is written again.
  if (stat(path.c_str(), &st) == 0 && size_t(st.st_size) == big_file_size) return path;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  std::vector<uint8_t> block(1 << 20, 7);
  // 100 blocks of 1 MiB land exactly on big_file_size. A failed write leaves a short file, which
  // the size check above catches on the next call.
  for (size_t done = 0; done < big_file_size; done += block.size())
    if (write(fd, block.data(), block.size()) < 0) break;
  close(fd);
  return path;
}

void BM_sys_read_file(benchmark::State& state) {
  const std::string path = big_file();
  script_runner s;
  s.load("import { fs } from '@sys';"
         "globalThis.step = async () => { globalThis.size = (await fs.readFile('" + path + "')).byteLength; };");
  for (auto _ : state)
    if (!s.step()) state.SkipWithError("script failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_file_size));
}
BENCHMARK(BM_sys_read_file)->Unit(benchmark::kMillisecond);

void BM_read_syscalls(benchmark::State& state) {
  const std::string path = big_file();
  for (auto _ : state) {
    // A buffer that doubles as it fills, read(2) straight into its tail.
    size_t capacity = 65536, size = 0;
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    const int fd = open(path.c_str(), O_RDONLY);
    for (;;) {
      // Keeps at least 65536 bytes free before each read. After a first full read size equals
      // capacity, so 65536 grows to 131072. One doubling is always enough, since capacity never
      // falls below 65536; the 100 MB file ends in a buffer of 134,217,728 bytes.
      if (capacity - size < 65536) data = static_cast<uint8_t*>(std::realloc(data, capacity *= 2));
      const ssize_t n = read(fd, data + size, 65536);
      if (n <= 0) break;
      size += size_t(n);
    }
    close(fd);
    benchmark::DoNotOptimize(data);
    std::free(data);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(big_file_size));
}
BENCHMARK(BM_read_syscalls)->Unit(benchmark::kMillisecond);

void BM_sys_spawn_wait(benchmark::State& state) {
  script_runner s;
  s.load("import { spawn } from '@sys';"
         "globalThis.step = async () => { if ((await spawn(['/bin/true']).wait()).exitCode !== 0) throw 1; };");
  for (auto _ : state)
    if (!s.step()) state.SkipWithError("script failed");
}
BENCHMARK(BM_sys_spawn_wait)->Unit(benchmark::kMicrosecond);

void BM_posix_spawn_waitpid(benchmark::State& state) {
  // posix_spawn wants a null-terminated array of non-const pointers; the strings themselves are
  // not modified.
  char* args[] = {const_cast<char*>("/bin/true"), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args, environ) != 0) state.SkipWithError("spawn failed");
    int status = 0;
    // Waiting reaps the child, so the time covers its whole life and no zombies pile up over the
    // iterations.
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_posix_spawn_waitpid)->Unit(benchmark::kMicrosecond);

constexpr int echoes = 1000;

void BM_sys_tcp_echo(benchmark::State& state) {
  script_runner s;
  // The server is set up once at load, on a port the system picks (port 0) and getsockname
  // reports. Each step opens a new connection: accept is requested before connect and awaited
  // after it. Only one 64-byte message is under way at a time, so each echo is a full round trip.
  s.load("import { TCP } from '@sys';"
         "const server = new TCP(); server.bind({ ip: '127.0.0.1', port: 0 }); server.listen();"
         "const { port } = server.getsockname();"
         "const message = new Uint8Array(64);"
         "globalThis.step = async () => {"
         "  const client = new TCP(); const accepted = server.accept();"
         "  await client.connect({ ip: '127.0.0.1', port }); const peer = await accepted;"
         "  for (let i = 0; i < " + std::to_string(echoes) + "; ++i) {"
         "    await client.write(message); await peer.write(await peer.read()); await client.read();"
         "  }"
         "  client.close(); peer.close();"
         "};");
  for (auto _ : state)
    if (!s.step()) state.SkipWithError("script failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * echoes);
}
BENCHMARK(BM_sys_tcp_echo)->Unit(benchmark::kMillisecond);

// The same echoes written against libuv directly.
struct bare_echo {
  uv_loop_t* loop;
  uv_tcp_t server, client, peer;
  int remaining = echoes;
  // Client and peer both read into this one buffer; the exchange is strictly back and forth.
  char buffer[65536];
  uint8_t message[64] = {};
  bool done = false;

  // libuv asks for memory before each read. The suggested size is ignored, and the handle's data
  // pointer leads back to the struct, as in the other callbacks.
  static void alloc(uv_handle_t* h, size_t, uv_buf_t* b) {
    auto* e = static_cast<bare_echo*>(h->data);
    *b = uv_buf_init(e->buffer, sizeof e->buffer);
  }
  static void written(uv_write_t* w, int) { delete w; }
  void send(uv_tcp_t* on, const void* data, size_t n) {
    uv_buf_t b = uv_buf_init(static_cast<char*>(const_cast<void*>(data)), unsigned(n));
    // When the socket takes the whole message at once, no request needs to be allocated.
    if (uv_try_write(reinterpret_cast<uv_stream_t*>(on), &b, 1) == int(n)) return;
    auto* w = new uv_write_t;
    // libuv copies the uv_buf_t but not the bytes behind it, so these must outlive the write; both
    // callers pass members of the struct. The request belongs to libuv until `written` deletes it.
    uv_write(w, reinterpret_cast<uv_stream_t*>(on), &b, 1, written);
  }
  static void peer_read(uv_stream_t* s, ssize_t n, const uv_buf_t* b) {
    auto* e = static_cast<bare_echo*>(s->data);
    // Zero means nothing to read and a negative count means end of stream or an error. Neither is
    // echoed; the benchmark loop closes the peer itself.
    if (n > 0) e->send(&e->peer, b->base, size_t(n));
  }
  static void client_read(uv_stream_t* s, ssize_t n, const uv_buf_t*) {
    auto* e = static_cast<bare_echo*>(s->data);
    if (n <= 0) return;
    // Each read counts as one echo. The connect callback sends the first message and the first 999
    // reads send the next ones, so the 1000th read ends the run with 1000 messages sent.
    if (--e->remaining == 0) {
      e->done = true;
      return;
    }
    e->send(&e->client, e->message, sizeof e->message);
  }
};

void BM_libuv_tcp_echo(benchmark::State& state) {
  // The same dispatch loop that script_runner::step() drives, so both echoes run on equal ground.
  uv_loop_t* loop = tool::async::dispatch::current()->loop();
  bare_echo e;
  e.loop = loop;
  uv_tcp_init(loop, &e.server);
  e.server.data = &e;
  sockaddr_in address;
  uv_ip4_addr("127.0.0.1", 0, &address);
  uv_tcp_bind(&e.server, reinterpret_cast<const sockaddr*>(&address), 0);
  // libuv takes plain function pointers, so the lambda captures nothing and finds its state
  // through `data`. There is a single peer slot, which allows one connection at a time; it must be
  // initialised before uv_accept.
  uv_listen(reinterpret_cast<uv_stream_t*>(&e.server), 16, [](uv_stream_t* s, int) {
    auto* echo = static_cast<bare_echo*>(s->data);
    uv_tcp_init(echo->loop, &echo->peer);
    echo->peer.data = echo;
    uv_accept(s, reinterpret_cast<uv_stream_t*>(&echo->peer));
    uv_read_start(reinterpret_cast<uv_stream_t*>(&echo->peer), bare_echo::alloc, bare_echo::peer_read);
  });
  int length = sizeof address;
  // Overwrites the address bound with port 0 by the real one, which the client then connects to.
  uv_tcp_getsockname(&e.server, reinterpret_cast<sockaddr*>(&address), &length);
  for (auto _ : state) {
    e.remaining = echoes;
    e.done = false;
    uv_tcp_init(loop, &e.client);
    e.client.data = &e;
    // The request may live on the stack because the loop below runs until the echoes are done,
    // long after the connect callback has used it.
    uv_connect_t connect;
    connect.data = &e;
    uv_tcp_connect(&connect, &e.client, reinterpret_cast<const sockaddr*>(&address), [](uv_connect_t* c, int) {
      auto* echo = static_cast<bare_echo*>(c->data);
      uv_read_start(reinterpret_cast<uv_stream_t*>(&echo->client), bare_echo::alloc, bare_echo::client_read);
      echo->send(&echo->client, echo->message, sizeof echo->message);
    });
    while (!e.done) uv_run(loop, UV_RUN_ONCE);
    uv_close(reinterpret_cast<uv_handle_t*>(&e.client), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&e.peer), nullptr);
    // uv_close only finishes inside a loop run. This pass completes it, so the next iteration can
    // initialise the same client and peer handles again.
    uv_run(loop, UV_RUN_NOWAIT);
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&e.server), nullptr);
  // The server handle lives on this stack frame while the loop lives on, so its close must
  // complete before returning.
  uv_run(loop, UV_RUN_NOWAIT);
  state.SetItemsProcessed(int64_t(state.iterations()) * echoes);
}
BENCHMARK(BM_libuv_tcp_echo)->Unit(benchmark::kMillisecond);

// The road demonstration in one context: its module with `road` as the step.
void BM_sys_road(benchmark::State& state) {
  std::ifstream in(VORLIX_SOURCE_DIR "/tests/xdomjs/uv/demo/road.mjs");
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  // Cuts the module at its last "road().catch", so loading it defines `road` without running it. A
  // file that can't be opened gives empty text and ends in the same error.
  const size_t call = source.rfind("road().catch");
  if (call == std::string::npos) {
    state.SkipWithError("road.mjs not found");
    return;
  }
  source = source.substr(0, call) + "globalThis.step = road;";
  // The road's console lines go nowhere.
  const tool::debug_output_handler before = tool::set_debug_output({});
  script_runner s;
  s.load(source);
  for (auto _ : state)
    if (!s.step()) state.SkipWithError("script failed");
  tool::set_debug_output(before);
}
BENCHMARK(BM_sys_road)->Unit(benchmark::kMillisecond);

// node running the same road 20 times; the time is per road, node's start
// shared among the 20.
void BM_node_road(benchmark::State& state) {
  // Passed to the script as its argument and used as the divisor below, so the two always agree.
  constexpr int roads = 20;
  const std::string script = VORLIX_SOURCE_DIR "/bench/sys_road_node.mjs";
  const std::string count = std::to_string(roads);
  char* args[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), const_cast<char*>(count.c_str()),
                  nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Sends the child's standard output and error to /dev/null; our own descriptors stay as they
  // are.
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    // The order matters: waitpid runs only after a successful spawn, and the status is examined
    // only once the child has been reaped. posix_spawnp finds node through PATH.
    if (posix_spawnp(&pid, "node", &quiet, nullptr, args, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("node failed (is nodejs installed?)");
      break;
    }
    // Reports the share of one road: a process that takes 2 s counts as 0.1 s.
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / roads);
  }
  posix_spawn_file_actions_destroy(&quiet);
}
// Manual time makes the library use the value set above instead of its own clock. Three iterations
// mean three node processes and 60 roads.
BENCHMARK(BM_node_road)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
