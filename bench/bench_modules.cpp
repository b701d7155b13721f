// The script modules: "compress" and "decompress" of 10 MB with the gzip
// wrapper against zlib on the whole buffer and in 1024-byte steps; "md5" and
// "crc32" from scripts against tool::md5_digest and zlib's crc32; a million
// "@path" joins and URL parses against node's path.join and new URL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "tool/md5.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/js_bytes.h"

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawnp so that
// node runs with this process's environment.
extern char** environ;

namespace {

// 10485760 bytes, small enough for the int32_t and uInt casts made on it below.
constexpr size_t data_size = 10u << 20;

// Text-like bytes: compressible, not trivially.
const std::vector<uint8_t>& sample() {
  // Built once from a fixed seed and never changed, so the script and native cases work on the
  // same bytes.
  static const std::vector<uint8_t> bytes = [] {
    std::mt19937 rng(7);
    std::vector<uint8_t> out(data_size);
    const char* words[] = {"vorlix ", "engine ", "script ", "module ", "path ", "url ", "\n", "0123 "};
    size_t i = 0;
    while (i < out.size()) {
      const char* w = words[rng() % 8];
      // The inner test on i cuts the last word short when the buffer is full, so the size is
      // exactly data_size.
      for (const char* p = w; *p && i < out.size(); ++p) out[i++] = uint8_t(*p);
    }
    return out;
  }();
  return bytes;
}

// A start-up context whose global `data` holds the sample as an ArrayBuffer.
class script_runner {
 public:
  // `data` has to be defined before load() runs the imports, because that module already
  // compresses it.
  script_runner() : context_(vjs::bootstrap_context::create()) {
    vjs::JSContext* ctx = context_->ctx;
    const vjs::script_value buffer = vjs::bytes_to_js(ctx, tool::bytes(sample().data(), int32_t(sample().size())));
    (void)vjs::define_property_value_named(ctx, ctx->global_object, "data", buffer, 3);
  }
  ~script_runner() { context_->shut_down(); }
  // Runs a module once (imports bind globals).
  bool load(const std::string& source) {
    return context_->eval_source(tool::chars(source.c_str(), int32_t(source.size())), "bench.mjs", true, 1);
  }
  // Evaluates a script that sees only globals, such as those the imports module set. A script
  // exception becomes false, so the caller can report it through the benchmark state.
  bool run(const char* source) {
    vjs::xcontext c(context_->ctx);
    try {
      vjs::hvalue r = c.eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
      return true;
    } catch (const vjs::exec_exception&) {
      return false;
    }
  }

 private:
  tool::handle<vjs::bootstrap_context> context_;
};

// Import names are local to their module, so sys and path are copied to globalThis for the scripts
// that run() evaluates later. `packed` is made here so that the decompress case does not time the
// compression.
const char* const imports =
    "import * as sys from '@vorlix'; import * as path from '@path';"
    "globalThis.sys = sys; globalThis.path = path;"
    "globalThis.packed = sys.compress(data, 'gz');";

// Each case gets a fresh context, and its set-up is outside the timed loop. With `bytes` at 0 no
// byte rate is set; the path and URL cases do this and report items instead.
void script_case(benchmark::State& state, const char* source, int64_t bytes) {
  script_runner s;
  if (!s.load(imports)) {
    state.SkipWithError("module set-up failed");
    return;
  }
  for (auto _ : state)
    if (!s.run(source)) state.SkipWithError("script failed");
  if (bytes) state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_script_compress_gz(benchmark::State& state) { script_case(state, "sys.compress(data, 'gz')", data_size); }
BENCHMARK(BM_script_compress_gz)->Unit(benchmark::kMillisecond);

void BM_script_decompress_gz(benchmark::State& state) {
  script_case(state, "sys.decompress(packed, 'gz')", data_size);
}
BENCHMARK(BM_script_decompress_gz)->Unit(benchmark::kMillisecond);

// zlib with the gzip wrapper: whole buffers, or input and output in steps.
std::vector<uint8_t> zlib_deflate(const std::vector<uint8_t>& in, size_t step) {
  z_stream zs{};
  // The window argument 31 is 15 + 16: a 32 KB window, with 16 added to ask for the gzip header
  // and trailer.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())));
  size_t fed = 0, produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // New input is handed over only when zlib has used up the last piece. With a step of 1024 the
    // sample goes in as 10240 pieces; with a step of data_size it is one.
    if (zs.avail_in == 0 && fed < in.size()) {
      const size_t piece = std::min(step, in.size() - fed);
      zs.next_in = const_cast<Bytef*>(in.data() + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    // next_out is worked out again from out.data() on every pass, so this resize may move the
    // buffer without leaving zlib a stale pointer.
    if (produced == out.size()) out.resize(out.size() * 2);
    const size_t room = std::min(step, out.size() - produced);
    zs.next_out = out.data() + produced;
    zs.avail_out = uInt(room);
    // Z_FINISH is passed only once all input has been consumed. Even a whole buffer therefore
    // takes at least two calls: one with Z_NO_FLUSH that takes the 10 MB, then one or more with
    // Z_FINISH and no input that write out the rest and the trailer.
    status = deflate(&zs, fed == in.size() && zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    produced += room - zs.avail_out;
    // Z_BUF_ERROR only means that this call could make no progress, so the loop goes on with fresh
    // room or input. Other errors end it, and what was produced so far is returned.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
  }
  deflateEnd(&zs);
  out.resize(produced);
  return out;
}

// `expected` must be the unpacked size: the output never grows, and the loop stops when it is full
// or the stream ends. If the input runs out early, inflate answers Z_BUF_ERROR, which also ends
// the loop here, unlike in zlib_deflate.
std::vector<uint8_t> zlib_inflate(const std::vector<uint8_t>& in, size_t step, size_t expected) {
  z_stream zs{};
  inflateInit2(&zs, 31);
  std::vector<uint8_t> out(expected);
  size_t fed = 0, produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END && produced < out.size()) {
    if (zs.avail_in == 0 && fed < in.size()) {
      const size_t piece = std::min(step, in.size() - fed);
      zs.next_in = const_cast<Bytef*>(in.data() + fed);
      zs.avail_in = uInt(piece);
      fed += piece;
    }
    const size_t room = std::min(step, out.size() - produced);
    zs.next_out = out.data() + produced;
    zs.avail_out = uInt(room);
    status = inflate(&zs, Z_NO_FLUSH);
    produced += room - zs.avail_out;
    if (status != Z_OK && status != Z_STREAM_END) break;
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

void BM_zlib_deflate_gz(benchmark::State& state) {
  // An argument of 0 stands for the whole buffer in one step; 1024 is the stepwise case.
  const size_t step = state.range(0) ? size_t(state.range(0)) : data_size;
  for (auto _ : state) benchmark::DoNotOptimize(zlib_deflate(sample(), step));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}
BENCHMARK(BM_zlib_deflate_gz)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_zlib_inflate_gz(benchmark::State& state) {
  // Packed before the loop so that only inflating is timed. The whole-buffer step is larger than
  // the packed data, and std::min in zlib_inflate trims it.
  const std::vector<uint8_t> packed = zlib_deflate(sample(), data_size);
  const size_t step = state.range(0) ? size_t(state.range(0)) : data_size;
  for (auto _ : state) benchmark::DoNotOptimize(zlib_inflate(packed, step, data_size));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}
BENCHMARK(BM_zlib_inflate_gz)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_script_md5(benchmark::State& state) { script_case(state, "sys.md5(data)", data_size); }
BENCHMARK(BM_script_md5)->Unit(benchmark::kMillisecond);

void BM_md5_digest(benchmark::State& state) {
  uint8_t digest[16];
  for (auto _ : state) {
    tool::md5_digest(sample().data(), sample().size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}
BENCHMARK(BM_md5_digest)->Unit(benchmark::kMillisecond);

void BM_script_crc32(benchmark::State& state) { script_case(state, "sys.crc32(data)", data_size); }
BENCHMARK(BM_script_crc32)->Unit(benchmark::kMillisecond);

void BM_zlib_crc32(benchmark::State& state) {
  // crc32_z is the variant of crc32 that takes a size_t length; 0 is the starting value of a new
  // checksum.
  for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, sample().data(), sample().size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data_size));
}
BENCHMARK(BM_zlib_crc32)->Unit(benchmark::kMillisecond);

// The two scripts below spell this count out as 1000000, so they must change with it or the item
// rates will be wrong. node gets it as an argument.
constexpr int loop_count = 1000000;

void BM_script_path_join(benchmark::State& state) {
  script_case(state,
              "var s = 0; for (var i = 0; i < 1000000; i++) s += path.join('a/b', '../c', 'd' + (i & 7)).length; s",
              0);
  state.SetItemsProcessed(int64_t(state.iterations()) * loop_count);
}
BENCHMARK(BM_script_path_join)->Unit(benchmark::kMillisecond);

// Adding up the lengths keeps each parse in use, and i & 7 varies the query over eight values.
// String() lets .length work whether port is a string or a number.
void BM_script_url_parse(benchmark::State& state) {
  script_case(state,
              "var s = 0; for (var i = 0; i < 1000000; i++)"
              " s += String(new URL('https://example.com:8080/a/b.txt?x=' + (i & 7) + '#top').port).length; s",
              0);
  state.SetItemsProcessed(int64_t(state.iterations()) * loop_count);
}
BENCHMARK(BM_script_url_parse)->Unit(benchmark::kMillisecond);

// node's own time for the loop (its start-up is not counted).
double node_loop_seconds(const char* kind) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const std::string script = VORLIX_SOURCE_DIR "/bench/modules_node.mjs";
  const std::string count = std::to_string(loop_count);
  char* args[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), const_cast<char*>(kind),
                  const_cast<char*>(count.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading. While it is open the read loop never
  // sees the end of the pipe and would hang, even after node has exited.
  close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  // When the spawn failed there is no child, and the first test keeps waitpid from being called
  // with a pid of 0.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  // Nanoseconds to seconds: the text "250000000" gives 0.25.
  return std::strtod(text.c_str(), nullptr) / 1e9;
}

void node_case(benchmark::State& state, const char* kind) {
  for (auto _ : state) {
    const double seconds = node_loop_seconds(kind);
    if (seconds < 0) {
      state.SkipWithError("node failed (is nodejs installed?)");
      // SkipWithError does not leave a range-based loop by itself, so the break is needed to avoid
      // starting node again.
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * loop_count);
}

void BM_node_path_join(benchmark::State& state) { node_case(state, "join"); }
// Manual time makes the benchmark use the seconds node reported and leave out process start-up.
// The count is fixed at 5 because every iteration starts a new process.
BENCHMARK(BM_node_path_join)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_node_url_parse(benchmark::State& state) { node_case(state, "url"); }
BENCHMARK(BM_node_url_parse)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
