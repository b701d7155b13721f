// The Audio class over the null device: loading from files and mounted
// archives, playing to the end, pause and resume, volume, stop, restarts,
// refusals, and a document that goes away while its sound plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_libraries.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "tests/xdomjs/zip_fixture.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::script_page;

// A mono 16-bit WAV of `frames` samples at 8000 Hz (a square wave).
std::vector<uint8_t> make_wav(uint32_t frames) {
  const uint32_t data_bytes = frames * 2;
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(data_bytes, 4);
  for (uint32_t i = 0; i < frames; ++i) put((i / 20) % 2 ? 0x2000 : 0xE000, 2);
  return out;
}

struct audio_page : script_page {
  audio_page() {
    setenv("VORLIX_AUDIO", "null", 1);
    (void)eval("globalThis.log = []; globalThis.note = x => log.push(String(x));");
  }
  // Runs posted calls and jobs until `condition` holds (at most 5 s).
  bool wait_for(const std::string& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      view->process_posted(true);
      drain();
      if (eval(condition) == "true") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

std::string write_temp(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

TEST(audio_class, loading_and_refusals) {
  audio_page page;
  const std::string wav = write_temp("tone.wav", make_wav(800));
  const std::string junk = write_temp("junk.wav", std::vector<uint8_t>(64, 'x'));
  xdomjs_test::set_global_bytes(page, "archive", xdomjs_test::make_zip({{"tone.wav", [] {
                                                                           auto b = make_wav(800);
                                                                           return std::string(b.begin(), b.end());
                                                                         }()}}));
  (void)page.eval("Zip.openData(archive).mountTo('snd://a');"
                  "Audio.load('file:///no/such.wav').then(note, e => note('rejected ' + e));"
                  "Audio.load('snd://a/none.wav').then(note, e => note('rejected ' + e));"
                  "Audio.load('snd://a/tone.wav').then(a => { note(a); note(a.progress); note(a.volume); });"
                  "Audio.load('file://" + junk + "').then(a => a.play()).then(note, e => note('play ' + e));");
  ASSERT_TRUE(page.wait_for("log.length == 6")) << page.eval("log.join()");
  EXPECT_EQ(page.eval("log.sort().join()"), "0,[object Audio],play -1,rejected 404,rejected 404,undefined");
  const eval_case cases[] = {
      {"constructor", "[new Audio(), Audio()].map(String).join()", "undefined,undefined"},
      {"wrong receivers", "var p = Audio.prototype; [p.play.call({}), p.stop.call(1), p.pause.call(null),"
                          " Object.getOwnPropertyDescriptor(p, 'volume').get.call({})].join()",
       "false,false,false,0"},
      {"volume must be a number", "Object.getOwnPropertyDescriptor(Audio.prototype, 'volume').set.call({}, {})",
       "throws: TypeError: number expected"},
  };
  xdomjs_test::expect_evals(page, cases);
  (void)page.eval("Audio.load('file://" + wav + "').then(a => globalThis.tone = a)");
  ASSERT_TRUE(page.wait_for("typeof tone == 'object'"));
  EXPECT_EQ(page.eval("tone.stop() && tone.pause() && tone.resume()"), "true");  // idle: harmless
  for (const auto& p : {wav, junk}) std::remove(p.c_str());
}

TEST(audio_class, plays_to_the_end_with_progress_pause_and_volume) {
  audio_page page;
  const std::string wav = write_temp("half.wav", make_wav(4000));  // half a second
  (void)page.eval("Audio.load('file://" + wav + "').then(a => globalThis.tone = a)");
  ASSERT_TRUE(page.wait_for("typeof tone == 'object'"));
  EXPECT_EQ(page.eval("tone.volume = 0.5; [tone.volume, String(tone.progress)].join()"), "0,undefined");
  (void)page.eval("globalThis.ended = tone.play().then(a => note(a === tone))");
  EXPECT_EQ(page.eval("tone.volume"), "0.5");
  ASSERT_TRUE(page.wait_for("tone.progress > 0.1"));
  (void)page.eval("tone.pause(); globalThis.held = tone.progress");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(page.eval("tone.progress === held"), "true");
  (void)page.eval("tone.resume()");
  ASSERT_TRUE(page.wait_for("log.length == 1"));
  EXPECT_EQ(page.eval("[log[0], tone.progress >= 1].join()"), "true,true");
  // The finished sound plays again from the start.
  (void)page.eval("tone.play().then(() => note('again'))");
  ASSERT_TRUE(page.wait_for("log.length == 2"));
  std::remove(wav.c_str());
}

TEST(audio_class, stop_and_restart_settle_the_pending_play) {
  audio_page page;
  const std::string wav = write_temp("long.wav", make_wav(80000));  // ten seconds
  (void)page.eval("Audio.load('file://" + wav + "').then(a => globalThis.tone = a)");
  ASSERT_TRUE(page.wait_for("typeof tone == 'object'"));
  (void)page.eval("tone.play().then(() => note('first'));");
  ASSERT_TRUE(page.wait_for("tone.progress > 0"));
  (void)page.eval("tone.play().then(() => note('second'));");  // a restart settles the first
  ASSERT_TRUE(page.wait_for("log.join() == 'first'"));
  EXPECT_EQ(page.eval("tone.stop()"), "true");
  ASSERT_TRUE(page.wait_for("log.join() == 'first,second'"));
  EXPECT_EQ(page.eval("[tone.volume, tone.stop()].join()"), "0,true");
  // Late notices of the stopped plays settle nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  page.view->process_posted(true);
  page.drain();
  EXPECT_EQ(page.eval("log.join()"), "first,second");
  std::remove(wav.c_str());
}

TEST(audio_class, a_document_gone_mid_play_stops_its_sound) {
  const std::string wav = write_temp("gone.wav", make_wav(80000));
  {
    audio_page page;
    (void)page.eval("Audio.load('file://" + wav + "').then(a => { a.play(); globalThis.tone = a; })");
    ASSERT_TRUE(page.wait_for("typeof tone == 'object' && tone.progress > 0"));
    // The page's end unloads the document with the sound still playing: the
    // realm's end stops the device and lets the sound and its promise go.
  }
  std::remove(wav.c_str());
}

// An MPEG sound plays through the decoder's own quiet MPEG path; bad MPEG
// data, bare or inside a WAVE file, is refused with one diagnostic each
// and nothing of the libraries on standard error; a stream whose rate
// changes plays up to the change, and layer II frames whose stereo bound
// passes their subband limit play, quietly too.
TEST(audio_class, mpeg_sounds_play_and_bad_ones_get_one_line_each) {
  audio_page page;
  std::vector<uint8_t> bare = {0xFF, 0xFB, 0x90, 0x00};  // a frame header, then no frame
  bare.resize(3004, 0);
  std::vector<uint8_t> wave = make_wav(0);
  wave[20] = 0x55;  // MPEG layer 3 as the format tag
  wave.insert(wave.end(), bare.begin(), bare.end());
  const std::string files[] = {write_temp("bad.mp3", bare), write_temp("bad-mpeg.wav", wave)};
  // Four silent 128 kb/s layer 3 frames at 44,100 Hz, then four at 32,000.
  std::vector<uint8_t> changing;
  for (int i = 0; i < 8; ++i) {
    const std::vector<uint8_t> header = {0xFF, 0xFB, uint8_t(i < 4 ? 0x90 : 0x98), 0x00};
    changing.insert(changing.end(), header.begin(), header.end());
    changing.resize(changing.size() + (i < 4 ? 413 : 572), 0);
  }
  const std::string rate_change = write_temp("rate-change.mp3", changing);
  // Eight 64 kb/s joint-stereo layer II frames at 48,000 Hz whose bound is
  // 16 subbands, past the 8 they have.
  std::vector<uint8_t> bound;
  for (int i = 0; i < 8; ++i) {
    const std::vector<uint8_t> header = {0xFF, 0xFD, 0x44, 0x70};
    bound.insert(bound.end(), header.begin(), header.end());
    bound.resize(bound.size() + 188, 0);
  }
  const std::string past_limit = write_temp("bound.mp2", bound);
  std::vector<std::string> lines;
  const tool::debug_output_handler old = tool::set_debug_output(
      {[](void* to, int, int, const char16_t* text, int32_t length) {
         static_cast<std::vector<std::string>*>(to)->push_back(tool::to_utf8(tool::wchars(text, length)).c_str());
       },
       &lines});
  testing::internal::CaptureStderr();
  (void)page.eval(std::string("Audio.load('file://") + VORLIX_AUDIO_DATA_DIR +
                  "/tone.mp3').then(a => a.play()).then(a => note(a.progress >= 1), e => note('tone ' + e));");
  for (const std::string& f : files)
    (void)page.eval("Audio.load('file://" + f + "').then(a => a.play()).then(note, e => note('play ' + e));");
  (void)page.eval("Audio.load('file://" + rate_change +
                  "').then(a => a.play()).then(a => note('changed'), e => note('changed ' + e));");
  (void)page.eval("Audio.load('file://" + past_limit +
                  "').then(a => a.play()).then(a => note('bound'), e => note('bound ' + e));");
  const bool settled = page.wait_for("log.length == 5");
  const std::string err = testing::internal::GetCapturedStderr();
  (void)tool::set_debug_output(old);
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove(rate_change.c_str());
  std::remove(past_limit.c_str());
  ASSERT_TRUE(settled) << page.eval("log.join()");
  EXPECT_EQ(page.eval("log.sort().join()"), "bound,changed,play -1,play -1,true");
  EXPECT_EQ(err, "");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("audio: not a playable sound (", 0), 0u) << line;
}

}  // namespace

// The sound libraries are loaded on first use; a missing library or function
// is named in the error, and nothing is left half-filled.
namespace {

TEST(audio_libraries, a_missing_library_or_function_is_named) {
  void* a = nullptr;
  void* b = nullptr;
  const tool::symbol_slot slots[] = {{"sf_close", &a}, {"no_such_function_here", &b}};
  std::string error;
  EXPECT_FALSE(tool::load_library("libvorlix-no-such-library.so.9", slots, 1, error));
  EXPECT_NE(error.find("libvorlix-no-such-library.so.9 could not be loaded"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(tool::load_library("libsndfile.so.1", slots, 2, error));
  EXPECT_EQ(error, "libsndfile.so.1 has no function no_such_function_here");
  EXPECT_FALSE(b);
  ASSERT_TRUE(platform::audio::sndfile());  // the real one decodes the tests' sounds
  EXPECT_TRUE(platform::audio::sndfile()->readf_float);
  EXPECT_EQ(platform::audio::load_error(), "");
}

}  // namespace
