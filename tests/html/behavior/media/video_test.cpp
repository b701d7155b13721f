/*
 * Exercises the video behaviors and the frame coordinator in a headless page whose host may answer
 * bind requests. Controls are reached through script calls, as a page would, or directly through
 * the destination interface, as a frame producer would. Posted events wait until the host is
 * pumped, so checks on what their delivery causes come after the pump. Frames are refused before a
 * stream starts and again after it stops.
 */
#include "html/behavior/media/video.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "html/behavior/media/ds_video.h"
#include "html/behavior/media/host_video.h"
#include "tests/html/behavior/media/video_page.h"

namespace {

using html::behavior::custom_video_ctl;
using html::behavior::ds_video_ctl;
using html::behavior::video_coordinator_ctl;
using html::behavior::video_ctl;
using html::behavior::zero_video_ctl;
using video_test::video_page;
using widget_test::behavior_of;

// A feed that counts its calls.
class test_feed : public vorlix::video_feed {
 public:
  int32_t plays = 0, pauses = 0;
  double position = 2.5, volume = 0.75;
  bool play() override { return ++plays, true; }
  void pause() override { ++pauses; }
  void stop() override {}
  bool is_ended(bool& out) override { return out = false, true; }
  bool get_position(double& s) override { return s = position, true; }
  bool set_position(double s) override { return position = s, true; }
  bool get_duration(double& s) override { return s = 10, true; }
  bool get_volume(double& out) override { return out = volume, true; }
  bool set_volume(double v) override { return volume = v, true; }
  bool get_balance(double&) override { return false; }
  bool set_balance(double) override { return false; }
};

// Offers the call to the element's behaviors in chain order and returns the first accepted result.
// The string "unhandled" stands for a call that none took, so tests can tell it from an empty
// result.
tool::value call(html::element* el, const char* name, std::vector<tool::value> args = {}) {
  html::method_params p;
  p.name = tool::string(name);
  for (const tool::value& a : args) p.arguments.push(a);
  for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
    if (b->on_script_call(el->get_view(), el, p)) return p.result;
  return tool::value::from_string(tool::ustring(u"unhandled"));
}

}  // namespace

TEST(video_coordinator, period_from_fps_and_idle_stop) {
  struct fps_case { const char* attr; int32_t period; };
  // Periods are milliseconds: 50 fps gives 1000 / 50 = 20, and 5000 fps, which would fall below
  // one, is held at 1. Zero and negative rates give 32, not the 33 of a missing attribute.
  const fps_case cases[] = {{"", 33}, {"video-fps=0", 32}, {"video-fps=-5", 32}, {"video-fps=50", 20},
                            {"video-fps=5000", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    video_page page(std::string("<div id=c style='behavior:video-coordinator' ") + c.attr + "></div>");
    auto* co = behavior_of<video_coordinator_ctl>(page.find("#c"));
    ASSERT_TRUE(co);
    EXPECT_EQ(co->period, c.period);
  }
  video_page page("<div id=c style='behavior:video-coordinator'></div>");
  html::element* el = page.find("#c");
  auto* co = behavior_of<video_coordinator_ctl>(el);
  EXPECT_NEAR(call(el, "FPS").get_double(), 1000.0 / 33, 1e-9);
  call(el, "FPS", {tool::value::from_float(-1)});
  EXPECT_EQ(co->period, 32);
  // A frame starts the timer; the eleventh idle tick ends it.
  html::event_behavior ready(el, el, html::behavior::EVT_VIDEO_FRAME_READY, 0);
  EXPECT_TRUE(co->on_behavior_event(page.host.ptr(), el, ready));
  EXPECT_TRUE(co->running);
  // This first step takes the frame, so ten more idle ones still return the period of 32; the next
  // returns 0, which ends the timer.
  EXPECT_EQ(co->step(page.host.ptr(), el, 0), 32);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(co->step(page.host.ptr(), el, 0), 32) << i;
  EXPECT_EQ(co->step(page.host.ptr(), el, 0), 0);
  EXPECT_FALSE(co->running);
}

TEST(video, factory_binds_only_a_kept_destination) {
  {
    // The host accepts the request but takes no reference to the destination, so the file player
    // is chosen.
    video_page page("<video id=v></video>", true, false);
    EXPECT_TRUE(behavior_of<ds_video_ctl>(page.find("#v")));
  }
  {
    video_page page("<video id=v></video>", true, true);
    auto* host_fed = behavior_of<zero_video_ctl>(page.find("#v"));
    ASSERT_TRUE(host_fed);
    // The host kept a record pointer; mapped back, it must be the very object attached to the
    // element.
    EXPECT_EQ(static_cast<vorlix::om::asset_base*>(host_fed), vorlix::om::asset_base::from_record(page.host->kept));
    EXPECT_EQ(host_fed->control_type(), 39);
  }
}

TEST(video, unloaded_file_player_answers) {
  video_page page("<video id=v></video>");
  html::element* el = page.find("#v");
  ASSERT_TRUE(behavior_of<ds_video_ctl>(el));
  EXPECT_EQ(call(el, "videoPosition").get_double(), -1.0);
  EXPECT_EQ(call(el, "duration").get_double(), 0.0);
  EXPECT_FALSE(call(el, "videoStop") == tool::value::from_bool(true));
  EXPECT_FALSE(call(el, "videoLoad", {tool::value::from_string(tool::ustring(u"clip.ogv"))}) == tool::value::from_bool(true));
  EXPECT_EQ(call(el, "videoLoad", {tool::value::from_int(3)}).get_string(), tool::ustring(u"unhandled"));
}

TEST(custom_video, streams_frames_and_parts) {
  video_page page("<div id=c style='behavior:video-coordinator'><div id=v style='behavior:custom-video; width:640px; height:480px'></div></div>");
  html::element* el = page.find("#v");
  auto* cv = behavior_of<custom_video_ctl>(el);
  ASSERT_TRUE(cv);
  vorlix::fragmented_video_destination& dest = *cv;
  const uint8_t pixel[4] = {10, 20, 30, 40};
  EXPECT_FALSE(dest.render_frame(pixel, 4));  // no stream yet
  test_feed* f = new test_feed();
  // The test's own reference, held until the release at the end, keeps the counters readable
  // whatever the control does with the feed.
  f->add_ref();
  ASSERT_TRUE(dest.start_streaming(320, 240, vorlix::COLOR_SPACE_RGB32, f));
  EXPECT_TRUE(cv->frame()->has_alpha());
  ASSERT_TRUE(dest.start_streaming(320, 240, vorlix::COLOR_SPACE_IYUV, f));
  EXPECT_FALSE(cv->frame()->has_alpha());
  // The second start came while the stream was running and posts nothing more, so the filtered log
  // holds exactly one entry.
  EXPECT_EQ(page.host->take("post 210"), "post 210 v<v r0");  // "start" once
  // Playback goes to the feed; the "start" delivered links the coordinator.
  EXPECT_EQ(cv->position(), 2.5);
  EXPECT_TRUE(cv->play());
  EXPECT_EQ(f->plays, 1);
  page.host->pump();
  EXPECT_EQ(cv->coordinator_element(), page.find("#c"));
  // A part at (10, 20) of 30 x 40 shown 640 wide repaints {20, 40, 80, 120}.
  ASSERT_TRUE(dest.start_streaming(320, 240, vorlix::COLOR_SPACE_RGB32, f));
  std::vector<uint8_t> part(30 * 40 * 4, 0xFF);
  EXPECT_TRUE(dest.render_frame_part(part.data(), int64_t(part.size()), 10, 20, 30, 40));
  EXPECT_TRUE(dest.render_frame_part(part.data(), int64_t(part.size()), -1, -1, -1, -1));
  // The rectangle holds edges, not sizes: 10 + 30 = 40 and 20 + 40 = 60. The part with -1 for all
  // four numbers is accepted yet leaves it unchanged.
  EXPECT_EQ(cv->dirty_rect(), gool::rect(10, 20, 40, 60));
  // The step turns the dirty part into view coordinates: the 320-wide frame is shown 640 wide, so
  // each edge doubles, and then the content box's origin is added.
  cv->step(page.host.ptr(), el, 0);
  const gool::rect box = el->content_box(page.host.ptr(), html::element::space_view);
  EXPECT_EQ(cv->last_refresh, gool::rect(20, 40, 80, 120).moved(box.left, box.top));
  EXPECT_EQ(page.host->frame_requests, 1);
  // Frames reach the coordinator.
  EXPECT_NE(page.host->take("post 215"), "");
  // Rows: planar formats are refused but answer true.
  ASSERT_TRUE(dest.start_streaming(2, 2, vorlix::COLOR_SPACE_NV12, nullptr));
  EXPECT_TRUE(dest.render_frame_rows(pixel, 4, 4));
  EXPECT_TRUE(dest.stop_streaming());
  EXPECT_EQ(page.host->take("post 211"), "post 211 v<v r1");
  EXPECT_FALSE(dest.render_frame(pixel, 4));
  // Sizes beyond the limits give no stream.
  EXPECT_FALSE(dest.start_streaming(0, 5, vorlix::COLOR_SPACE_RGB32, nullptr));
  EXPECT_FALSE(dest.start_streaming(-1, -1, vorlix::COLOR_SPACE_RGB32, nullptr));
  f->release();
}

TEST(custom_video, frames_from_threads_during_detach) {
  video_page page("<div id=v style='behavior:custom-video'></div>");
  html::element* el = page.find("#v");
  auto* cv = behavior_of<custom_video_ctl>(el);
  ASSERT_TRUE(cv);
  // Detaching takes the control off the element; this handle keeps it alive for the threads and
  // the later checks.
  tool::handle<custom_video_ctl> hold(cv);
  ASSERT_TRUE(cv->start_streaming(64, 48, vorlix::COLOR_SPACE_YUY2, nullptr));
  std::atomic<bool> go{true};
  std::vector<uint8_t> frame(64 * 48 * 2, 128);
  auto push = [&] {
    while (go) {
      (void)cv->render_frame(frame.data(), int64_t(frame.size()));
      (void)cv->render_frame_part(frame.data(), 64, 3, 3, 4, 4);
    }
  };
  std::thread a(push), b(push);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  el->detach_behavior_named(page.host.ptr(), tool::chars("custom-video"));
  // Checks from here to the joins must be EXPECT: an ASSERT would return early and destroy threads
  // that are still joinable, which terminates the process.
  EXPECT_FALSE(cv->is_alive());
  EXPECT_FALSE(cv->render_frame(frame.data(), int64_t(frame.size())));
  // The threads use go, frame and cv by reference, so they must end before the test's locals do.
  go = false;
  a.join();
  b.join();
}
