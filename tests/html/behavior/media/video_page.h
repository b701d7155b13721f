#pragma once
// A page in the headless view for the video behaviors: the view plays the
// application (answering bind requests, optionally keeping the
// destination) and records the behavior events delivered on its thread.

#include <string>
#include <vector>

#include "html/behavior/media/video.h"
#include "html/view/posted_event.h"
#include "platform/ole32.h"
#include "tool/om_asset.h"
#include "tests/html/behavior/widget_page.h"

namespace video_test {

// The application side: answers bind requests and may keep the destination.
class host_view : public widget_test::logging_view {
 public:
  bool answer_bind = false;
  bool keep = false;
  vom_asset_t* kept = nullptr;
  int32_t frame_requests = 0;

  static tool::handle<host_view> make() { return tool::handle<host_view>(new host_view()); }
  bool on_behavior_event_default(html::element* el, html::event_behavior& evt) override {
    if (evt.cmd() == html::behavior::EVT_VIDEO_BIND_REQUEST && answer_bind) {
      if (evt.reason() == 1 && keep && evt.data.is_asset()) {
        kept = evt.data.get_asset();
        kept->isa->add_ref(kept);
      }
      return true;
    }
    if (evt.cmd() == html::behavior::EVT_VIDEO_FRAME_REQUEST) ++frame_requests;
    return widget_test::logging_view::on_behavior_event_default(el, evt);
  }
  // Delivered posted events as "cmd reason", in order (UI thread only:
  // frames post from other threads).
  std::vector<std::string> delivered;
  void deliver_posted_event(tool::handle<html::posted_event> evt) override {
    if (evt) delivered.push_back(std::to_string(evt->cmd()) + " r" + std::to_string(evt->reason()));
    widget_test::logging_view::deliver_posted_event(evt);
  }
  void drop() {
    if (kept) kept->isa->release(kept);
    kept = nullptr;
  }

 protected:
  host_view() = default;
  ~host_view() override { drop(); }
};

// The widget page over a host view (or a view of the caller's own that
// derives from it).
// OLE on the test's thread for the page's life, as an application's UI
// thread has it: a player then never starts COM of its own there, which
// would stay and refuse OLE to the tests after.
struct ole_thread {
  ole_thread() { (void)OleInitialize(nullptr); }
  ~ole_thread() { OleUninitialize(); }
  ole_thread(const ole_thread&) = delete;
  ole_thread& operator=(const ole_thread&) = delete;
};

struct video_page : ole_thread, widget_test::widget_page {
  tool::handle<host_view> host;

  explicit video_page(const std::string& markup, bool answer = false, bool keep = false,
                      tool::handle<host_view> given = nullptr)
      : widget_page(markup, 800, 600, configured(given, answer, keep)),
        host(static_cast<host_view*>(view.ptr())) {}
  ~video_page() { host->drop(); }

  static tool::handle<widget_test::logging_view> configured(tool::handle<host_view> given, bool answer, bool keep) {
    tool::handle<host_view> h = given ? given : host_view::make();
    h->answer_bind = answer;
    h->keep = keep;
    return tool::handle<widget_test::logging_view>(h.ptr());
  }
};

}  // namespace video_test
