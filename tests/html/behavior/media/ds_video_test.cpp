/*
 * Plays a generated clip through the video behavior of a page and checks the events, size, levels,
 * rewind and unload. Two shorter tests cover a source that cannot be opened and the renderer's
 * media type checks, called directly without a page. The clip is encoded on the first call of
 * test_clip(), so a missing encoder fails the playing test at its first assertion. Playback runs
 * in real time while run_until() turns the page, and the events are read from the list the page's
 * host keeps.
 */
#include "html/behavior/media/ds_video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/html/behavior/media/video_page.h"
#include "tests/temp_folder.h"

namespace {

using html::behavior::ds_video_ctl;
using html::behavior::VideoRenderer;
using widget_test::behavior_of;
using video_test::video_page;

// A 64 x 48 Theora clip of 10 frames at 10 per second, made once.
const std::string& test_clip() {
  // Initialised once per process. A failed encoding is kept too, as an empty path, so later calls
  // do not try again.
  static const std::string path = [] {
    struct clip_folder;
    const std::string file = test_support::program_temp_folder<clip_folder>("vorlix-clip") + "/clip.ogv";
    // 10 buffers at 10 frames per second last 1.0 s, which the duration check relies on, as the
    // size check does on 64 x 48.
    const std::string command =
        "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,format=I420,width=64,height=48,framerate=10/1 ! "
        "theoraenc ! oggmux ! filesink location=" + file;
    return std::system(command.c_str()) == 0 ? file : std::string();
  }();
  return path;
}

// Turns the view's clock and pump until `done` or 60 s passed (a real
// pipeline plays the clip: a loaded machine under the sanitizers is slow).
template <typename Done>
bool run_until(video_page& page, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    // The view's clock gains 16 ms a turn whatever the real time is; the 60 s limit is measured on
    // the steady clock, so a slow machine simply makes fewer turns.
    page.host->clock_ms += 16;
    page.host->run_animations(uint32_t(page.host->clock_ms));
    page.update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

TEST(ds_video, plays_a_clip_with_events) {
  ASSERT_FALSE(test_clip().empty()) << "gst-launch-1.0 could not make the clip";
  video_page page("<html><body><video id=v></video></body></html>");
  html::element* el = page.find("#v");
  auto* player = behavior_of<ds_video_ctl>(el);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->position(), -1.0);  // nothing loaded yet
  ASSERT_TRUE(player->load(tool::string(("file://" + test_clip()).c_str())));
  EXPECT_TRUE(player->play());
  std::string log;
  ASSERT_TRUE(run_until(page, [&] {
    // The host's list keeps earlier events, so the log is rebuilt from the whole list on each
    // turn; without the clear, every event would be repeated.
    log.clear();
    for (const std::string& e : page.host->delivered)
      if (e.rfind("209 ", 0) == 0 || e.rfind("210 ", 0) == 0 || e.rfind("211 ", 0) == 0) log += e + "; ";
    return log.find("211 ") != std::string::npos;
  })) << log << " ended " << player->is_ended() << " playing " << player->is_playing() << " frame "
         << bool(player->frame()) << " pos " << player->position();
  // "ready" (209), "start" (210), then "stop" (211) with reason 1 at the end.
  EXPECT_EQ(log, "209 r1; 210 r0; 211 r1; ");
  EXPECT_EQ(player->video_size(), gool::size(64, 48));
  ASSERT_TRUE(player->frame());
  EXPECT_EQ(player->frame()->width(), 64);
  EXPECT_TRUE(player->is_ended());
  EXPECT_NEAR(player->duration(), 1.0, 0.05);
  // Volume and balance in hundredths of a decibel, read back.
  struct level_case { double set, volume; };
  // Out of range levels are clamped: -3 reads back as 0 and 2 as 1.0.
  for (const level_case& c : {level_case{1.0, 1.0}, level_case{0.5, 0.5}, level_case{-3, 0}, level_case{2, 1.0}}) {
    EXPECT_TRUE(player->set_volume(c.set));
    EXPECT_DOUBLE_EQ(player->volume(), c.volume) << c.set;
  }
  EXPECT_TRUE(player->set_balance(0.25));
  EXPECT_DOUBLE_EQ(player->balance(), 0.25);
  EXPECT_TRUE(player->set_balance(2.0));
  EXPECT_DOUBLE_EQ(player->balance(), 1.0);
  // Rewinding moves back to the start. Stopped first (paused), so the
  // position stays there however slowly the test polls.
  player->stop();
  player->rewind();
  EXPECT_TRUE(run_until(page, [&] { return std::abs(player->position()) < 0.05; }));
  player->unload();
  EXPECT_FALSE(player->is_loaded());
  EXPECT_EQ(player->position(), -1.0);
  EXPECT_FALSE(player->frame());
}

TEST(ds_video, unplayable_sources_fail_to_load) {
  video_page page("<html><body><video id=v src='file:///no/such/clip.ogv'></video></body></html>");
  auto* player = behavior_of<ds_video_ctl>(page.find("#v"));
  ASSERT_TRUE(player);
  EXPECT_FALSE(player->is_loaded());
  EXPECT_EQ(player->position(), -1.0);
  EXPECT_EQ(player->duration(), 0.0);
  EXPECT_EQ(player->video_size(), gool::size(0, 0));
}

TEST(ds_video, renderer_checks_media_types) {
  VideoRenderer* r = new VideoRenderer(nullptr);
  EXPECT_EQ(r->CheckMediaType(nullptr), E_POINTER);
  EXPECT_EQ(r->SetMediaType(nullptr), E_POINTER);
  // Zeroed, so the format block is null with size 0 until it is filled in below; the first
  // E_INVALIDARG check depends on that.
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  type.subtype = MEDIASUBTYPE_NV12;
  type.formattype = FORMAT_VideoInfo2;
  EXPECT_EQ(r->CheckMediaType(&type), S_OK);
  type.subtype = fourcc_subtype(make_fourcc('H', '2', '6', '4'));
  EXPECT_EQ(r->CheckMediaType(&type), E_FAIL);
  type.subtype = MEDIASUBTYPE_RGB32;
  type.formattype = GUID{};
  EXPECT_EQ(r->CheckMediaType(&type), E_FAIL);
  // A missing block or a header of another size.
  type.formattype = FORMAT_VideoInfo;
  EXPECT_EQ(r->SetMediaType(&type), E_INVALIDARG);
  BYTE block[88] = {};
  // In a VIDEOINFOHEADER the BITMAPINFOHEADER starts at byte 48 with its own size, normally 40.
  // With 41 there the block has the right length, 88 bytes, but is still refused.
  block[48] = 41;
  type.pbFormat = block;
  type.cbFormat = sizeof block;
  EXPECT_EQ(r->SetMediaType(&type), E_INVALIDARG);
  r->Release();
}
