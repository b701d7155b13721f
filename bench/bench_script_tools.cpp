// The script tool classes against the libraries underneath them or beside
// them:
// - a 50 MB archive opened with Zip.openData and every item's data read,
//   against a bare minizip loop over the same bytes in memory;
// - Tokenizer over 1 MB of script and of CSS, against pygments' lexers
//   (bench/scripts/tokenize_pygments.py, timed inside python);
// - decoding a 60 s MP3 through the audio stand-in's decoder, against bare
//   sf_readf_float over the same bytes;
// - a tight script loop with a breakpoint handler set and no breakpoints,
//   against the same loop without one.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unzip.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/script_bench.h"
#include "html/dom/node.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/property.h"
#include "tool/utf8.h"
#include "platform/audio/audio_device.h"
#include "xdomjs/js_bytes.h"

namespace {

std::string script_path(const char* file) { return std::string(VORLIX_SOURCE_DIR) + "/bench/scripts/" + file; }

std::string temp_path(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// A file that cannot be opened gives an empty vector, not an error, so callers have to check for
// that themselves.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- the archive ----

// 400 deflated entries of 128 KB of varied text: 50 MB unpacked.
const std::vector<uint8_t>& archive_bytes() {
  // Built on first use and kept for the whole run, so both zip benchmarks read identical bytes and
  // neither times the packing.
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = temp_path("vorlix_bench_50mb.zip");
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    std::string data(128 * 1024, ' ');
    // The seed is fixed and runs on from one entry to the next, so the text differs between
    // entries but is the same in every run.
    uint32_t seed = 12345;
    for (int entry = 0; entry < 400 && zf; ++entry) {
      for (char& ch : data) {
        // A linear congruential step modulo 2^32. Its low bits repeat after short cycles, so the
        // character is picked from bit 16 upward.
        seed = seed * 1103515245u + 12345u;
        ch = "etaoin shrdlu\n{}();=+-0123456789"[(seed >> 16) % 33];
      }
      // Entry 37 becomes "dir7/file37.txt", so the 400 entries fall into ten directories of 40.
      const std::string name = "dir" + std::to_string(entry % 10) + "/file" + std::to_string(entry) + ".txt";
      zip_fileinfo info{};
      zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION);
      zipWriteInFileInZip(zf, data.data(), unsigned(data.size()));
      zipCloseFileInZip(zf);
    }
    // Closing writes the central directory at the end of the archive, so the file can be read back
    // only after this.
    if (zf) zipClose(zf, nullptr);
    std::vector<uint8_t> out = read_bytes(path);
    std::remove(path.c_str());
    return out;
  }();
  return bytes;
}

void zip_open_and_read_50mb_vorlix(benchmark::State& state) {
  script_bench::page p;
  const std::vector<uint8_t>& bytes = archive_bytes();
  const vjs::script_value buffer =
      vjs::bytes_to_js(p.context->ctx, tool::bytes(bytes.data(), int32_t(bytes.size())));
  (void)vjs::set_property_named(p.context->ctx, p.context->ctx->global_object, "archive", buffer);
  const char* round = "var n = 0; for (const item of Zip.openData(archive)) n += item.data.byteLength; n";
  // One untimed round proves that every item was really unpacked: 400 * 128 * 1024 is 52428800
  // bytes, compared as text because the page's eval gives its result as a string.
  if (p.eval(round) != std::to_string(400 * 128 * 1024)) {
    state.SkipWithError("unexpected unpacked size");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.eval(round));
  // Counts unpacked bytes, as the minizip benchmark does, so the two rates can be compared
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * 400 * 128 * 1024);
}
BENCHMARK(zip_open_and_read_50mb_vorlix)->Unit(benchmark::kMillisecond);

// minizip over memory: the same open, walk and read of every entry.
struct memory_file {
  // Borrowed, not owned: the vector has to outlive the reader. Here it is the static archive.
  const std::vector<uint8_t>* bytes;
  long position = 0;
};

void zip_open_and_read_50mb_minizip(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = archive_bytes();
  zlib_filefunc_def io{};
  memory_file file{&bytes};
  io.opaque = &file;
  // What open returns is the stream passed as the second argument to the other callbacks.
  // Returning opaque therefore hands each of them the memory_file, and the file name is ignored.
  io.zopen_file = [](voidpf opaque, const char*, int) -> voidpf { return opaque; };
  io.zread_file = [](voidpf, voidpf s, void* buf, uLong size) -> uLong {
    auto* f = static_cast<memory_file*>(s);
    // Signed on purpose: a position beyond the end gives a negative count, which the next line
    // turns into a read of 0 bytes. With 100 bytes, position 90 and a request for 64, n is 10.
    const long left = long(f->bytes->size()) - f->position;
    const uLong n = left <= 0 ? 0 : std::min<uLong>(size, uLong(left));
    std::memcpy(buf, f->bytes->data() + f->position, n);
    f->position += long(n);
    return n;
  };
  io.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
  io.ztell_file = [](voidpf, voidpf s) -> long { return static_cast<memory_file*>(s)->position; };
  // The new position is not clamped; the read callback deals with one past the end. Returning 0
  // means success to minizip, it is not the position.
  io.zseek_file = [](voidpf, voidpf s, uLong offset, int origin) -> long {
    auto* f = static_cast<memory_file*>(s);
    const long base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                      : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->position
                                                         : long(f->bytes->size());
    f->position = base + long(offset);
    return 0;
  };
  // Nothing to release, since the bytes and the memory_file belong to the benchmark.
  io.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  io.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  for (auto _ : state) {
    // The same memory_file serves every pass and the open callback does not rewind it, so it is
    // rewound here.
    file.position = 0;
    unzFile zip = unzOpen2("memory", &io);
    int64_t total = 0;
    // The walk stops at the first code other than UNZ_OK, which includes the normal end of the
    // list. A null archive handle also ends it at once, with a total of 0.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
      unz_file_info info{};
      char name[260];
      unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
      std::vector<uint8_t> data(info.uncompressed_size);
      unzOpenCurrentFile(zip);
      int got = 0;
      size_t at = 0;
      // One read may return less than was asked for, so reading goes on from "at" until the entry
      // is full. A result of 0 is the end of the data and a negative one an error; both stop the
      // loop.
      while (at < data.size() && (got = unzReadCurrentFile(zip, data.data() + at, unsigned(data.size() - at))) > 0)
        at += size_t(got);
      unzCloseCurrentFile(zip);
      total += int64_t(at);
      benchmark::DoNotOptimize(data.data());
    }
    unzClose(zip);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 400 * 128 * 1024);
}
BENCHMARK(zip_open_and_read_50mb_minizip)->Unit(benchmark::kMillisecond);

// ---- the tokenizer ----

// About 1 MB of script or CSS, written to a file the peer reads too.
std::string token_text(bool css) {
  const char* script_piece =
      "function area(shape, scale) {\n"
      "  // the area of a shape, scaled\n"
      "  const kinds = { circle: 3.14159, square: 1 };\n"
      "  let total = 0;\n"
      "  for (let i = 0; i < shape.sides.length; i++) total += shape.sides[i] * scale;\n"
      "  return kinds[shape.kind] ? total * kinds[shape.kind] : \"unknown\" + shape.kind;\n"
      "}\n";
  const char* css_piece =
      "body > div.card:hover, #main .item[data-x='1'] {\n"
      "  margin: 0 auto; padding: 4px 8px 12px; color: #336699;\n"
      "  background: url(img/back.png) no-repeat; font: bold 12px/1.5 sans-serif;\n"
      "  /* a comment */ transition: opacity 200ms ease-in;\n"
      "}\n";
  // Whole pieces are appended until the size is reached, so the text ends slightly above 1 MiB and
  // no token is cut in half.
  std::string text;
  while (text.size() < 1024 * 1024) text += css ? css_piece : script_piece;
  return text;
}

void tokenize_vorlix(benchmark::State& state, bool css) {
  script_bench::page p;
  const std::string text = token_text(css);
  tool::handle<html::element> pre = html::element::create(html::TAG_PRE);
  // The script finds this element as document.body.firstElementChild, so no other element may come
  // before it in the body.
  p.body->append_child(pre.ptr(), p.view.ptr());
  const tool::ustring wide = tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
  pre->append_child(html::text::create(wide.chars()).ptr(), p.view.ptr());
  // A tokenizer is used up once nextToken answers something falsy, so each round makes a new one.
  // The count n is the value of the script.
  const std::string round = std::string("var t = new Tokenizer(document.body.firstElementChild, '") +
                            (css ? "text/css" : "text/javascript") +
                            "'); var n = 0; while (t.nextToken()) ++n; n";
  // An untimed trial run. The catch turns an exception into text starting with "error", so a
  // failed round and one without tokens can both be told from a real count and shown as the skip
  // message.
  const std::string first = p.eval("try { " + round + " } catch (e) { 'error: ' + e }");
  if (first == "0" || first.rfind("error", 0) == 0) {
    state.SkipWithError(first.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.eval(round));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
void tokenize_script_1mb_vorlix(benchmark::State& state) { tokenize_vorlix(state, false); }
void tokenize_css_1mb_vorlix(benchmark::State& state) { tokenize_vorlix(state, true); }
BENCHMARK(tokenize_script_1mb_vorlix)->Unit(benchmark::kMillisecond);
BENCHMARK(tokenize_css_1mb_vorlix)->Unit(benchmark::kMillisecond);

void tokenize_pygments(benchmark::State& state, bool css) {
  const std::string path = temp_path(css ? "vorlix_bench_tokens.css" : "vorlix_bench_tokens.js");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the python process opens the file.
  std::ofstream(path, std::ios::binary) << token_text(css);
  // run_node is handed a complete command line, so it serves for python as well; the last argument
  // is the message for a missing tool.
  script_bench::run_node(state,
                         "python3 " + script_path("tokenize_pygments.py") + " " + path + (css ? " css" : " js") +
                             " 2>/dev/null",
                         "python3 or pygments is missing");
  std::remove(path.c_str());
}
void tokenize_script_1mb_pygments(benchmark::State& state) { tokenize_pygments(state, false); }
void tokenize_css_1mb_pygments(benchmark::State& state) { tokenize_pygments(state, true); }
// The reported time comes from the peer and not from this process's clock, and the pass count is
// fixed at two instead of being calibrated.
BENCHMARK(tokenize_script_1mb_pygments)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(tokenize_css_1mb_pygments)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// ---- decoding ----

// 60 s of a stereo 44.1 kHz tone as MP3, encoded once through libsndfile.
const std::vector<uint8_t>& mp3_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = temp_path("vorlix_bench_60s.mp3");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // An empty vector marks a libsndfile that cannot write MP3. It is cached like a real result,
    // and both decoding benchmarks test for it and skip.
    if (!f) return std::vector<uint8_t>();
    // One second of interleaved stereo, reused for each of the 60 writes.
    std::vector<float> frames(44100 * 2);
    for (int second = 0; second < 60; ++second) {
      for (int i = 0; i < 44100; ++i) {
        // Time is taken from the index within the whole tone, so the sine runs on smoothly from
        // one second to the next. The highest index, 2645999, is below 2^24 and so still exact as
        // a float.
        const float t = float(second * 44100 + i) / 44100.0f;
        frames[size_t(2 * i)] = frames[size_t(2 * i + 1)] = 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * t);
      }
      sf_writef_float(f, frames.data(), 44100);
    }
    // Closing lets the encoder write out what it still holds, so the file is complete only after
    // this.
    sf_close(f);
    std::vector<uint8_t> out = read_bytes(path);
    std::remove(path.c_str());
    return out;
  }();
  return bytes;
}

void decode_mp3_60s_vorlix(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = mp3_bytes();
  if (bytes.empty()) {
    state.SkipWithError("libsndfile cannot write MP3 here");
    return;
  }
  // Room for 4096 stereo frames of float samples, the number of frames each read below asks for.
  std::vector<float> buffer(4096 * 2);
  for (auto _ : state) {
    // Decoding runs the decoder to its end, so each pass sets up a new one, and that setup is part
    // of the measured time.
    ma_decoder decoder;
    const ma_decoder_config config = ma_decoder_config_init_default();
    if (ma_decoder_init_memory(bytes.data(), bytes.size(), &config, &decoder) != MA_SUCCESS) {
      state.SkipWithError("the decoder refused the MP3");
      return;
    }
    // Both count frames, not samples: one stereo frame adds 1 to the total although it fills two
    // floats.
    ma_uint64 total = 0, got = 0;
    while (ma_decoder_read_pcm_frames(&decoder, buffer.data(), 4096, &got) == MA_SUCCESS && got > 0) total += got;
    ma_decoder_uninit(&decoder);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(decode_mp3_60s_vorlix)->Unit(benchmark::kMillisecond);

struct sound_bytes {
  const std::vector<uint8_t>* bytes;
  sf_count_t position = 0;
};

void decode_mp3_60s_sndfile(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = mp3_bytes();
  if (bytes.empty()) {
    state.SkipWithError("libsndfile cannot write MP3 here");
    return;
  }
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* u) -> sf_count_t { return sf_count_t(static_cast<sound_bytes*>(u)->bytes->size()); };
  // Unlike minizip's seek, which reports success as 0, libsndfile expects the new position back.
  io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
    auto* s = static_cast<sound_bytes*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : sf_count_t(s->bytes->size());
    s->position = base + offset;
    return s->position;
  };
  io.read = [](void* out, sf_count_t count, void* u) -> sf_count_t {
    auto* s = static_cast<sound_bytes*>(u);
    // Signed, so a position past the end yields a read of 0 bytes and not a huge count.
    const sf_count_t left = sf_count_t(s->bytes->size()) - s->position;
    const sf_count_t n = left <= 0 ? 0 : std::min(count, left);
    std::memcpy(out, s->bytes->data() + s->position, size_t(n));
    s->position += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* u) -> sf_count_t { return static_cast<sound_bytes*>(u)->position; };
  std::vector<float> buffer(4096 * 2);
  for (auto _ : state) {
    // Starts each pass at position 0. The open file keeps a pointer to it, so sf_close has to come
    // before the end of this scope.
    sound_bytes source{&bytes};
    // libsndfile wants the format field to be zero when it opens a file for reading and fills in
    // the rest itself.
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &source);
    if (!f) {
      state.SkipWithError("libsndfile refused the MP3");
      return;
    }
    sf_count_t total = 0, got = 0;
    while ((got = sf_readf_float(f, buffer.data(), 4096)) > 0) total += got;
    sf_close(f);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(decode_mp3_60s_sndfile)->Unit(benchmark::kMillisecond);

// ---- the debugger hook ----

constexpr const char* tight_loop = "var s = 0; for (var i = 0; i < 1000000; ++i) s += i & 7; s";

void loop_with_breakpoint_handler(benchmark::State& state) {
  script_bench::page p;
  const char* setup = "import * as d from '@debug'; d.setBreakpointHandler(() => 0);";
  // The setup contains an import statement, which is legal only in module code, so it goes through
  // eval_source and not the plain eval used for the loop.
  if (!p.context->eval_source(tool::chars::from_cstr(setup), "<bench>", true, 1)) {
    state.SkipWithError("no @debug module");
    return;
  }
  // Set before the loop is evaluated for the first time, so that every timed pass runs under it.
  p.context->ctx->keep_line_markers = true;
  for (auto _ : state) benchmark::DoNotOptimize(p.eval(tight_loop));
}
BENCHMARK(loop_with_breakpoint_handler)->Unit(benchmark::kMillisecond);

// The baseline: the same source on a page where the @debug module is not imported and the line
// marker flag is left as it was.
void loop_plain(benchmark::State& state) {
  script_bench::page p;
  for (auto _ : state) benchmark::DoNotOptimize(p.eval(tight_loop));
}
BENCHMARK(loop_plain)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so this source cannot be linked into one program with another that does the same,
// such as the queries benchmark.
BENCHMARK_MAIN();
