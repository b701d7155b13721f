#pragma once
// A page in the headless view for the video behaviors: the view plays the
// application (answering bind requests, optionally keeping the
// destination) and records the behavior events delivered on its thread.

#include <string>
#include <vector>

#include "html/behavior/media/video.h"
#include "html/view/posted_event.h"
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

struct video_page {
  tool::handle<host_view> host = host_view::make();
  tool::handle<html::document> doc;
  tool::handle<paint_test::dump_graphics> surface{new paint_test::dump_graphics()};

  // `given`: a view of the caller's own (a derived host view).
  explicit video_page(const std::string& markup, bool answer = false, bool keep = false,
                      tool::handle<host_view> given = nullptr) {
    if (given) host = given;
    html::init_engine();
    html::behavior::install_behaviors();
    host->answer_bind = answer;
    host->keep = keep;
    host->surface = surface.ptr();
    host->client_width = 800;
    host->client_height = 600;
    doc = html::document::create(tool::wchars(u"test://video.htm", 16));
    doc->attach_view(host.ptr());
    host->root = doc;
    html::sheet_host sheets(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("test://video.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, host.ptr(), &sheets);
    update();
  }
  ~video_page() {
    host->drop();
    host->surface = nullptr;
    doc->unload(host.ptr());
    host->root = nullptr;
  }
  void update() {
    host->pump();
    host->render_document(nullptr, false);
    host->pump();
  }
  html::element* find(const char* selector) {
    tool::ustring text = tool::from_utf8(tool::chars::from_cstr(selector));
    return html::find_first_element(host.ptr(), doc.ptr(), false, false, text.chars());
  }
};

}  // namespace video_test
