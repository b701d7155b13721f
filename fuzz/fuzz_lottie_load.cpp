// Fuzz target of the lottie behavior's load completion: the bytes are a
// Lottie document handed to a "lottie" element of a 32 x 32 box (contained,
// so frames stay small). When it loads, frames 0, the middle and the last
// are rendered, a fill colour override applied and rendered, and one
// asynchronous step taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html/behavior/behavior.h"
#include "html/behavior/media/lottie.h"
#include "html/css/sheet_host.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/request.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"

namespace {

class quiet_view : public html::test_view {
 public:
  static tool::handle<quiet_view> create() { return tool::handle<quiet_view>(new quiet_view()); }
  void output_debug(int32_t, int32_t, const char16_t*, int32_t) override {}
};

// One page for the whole run: its element gets every document in turn.
struct page {
  tool::handle<quiet_view> view = quiet_view::create();
  tool::handle<html::document> doc;
  html::behavior::lottie_ctl* lottie = nullptr;

  page() {
    html::init_engine();
    html::behavior::install_behaviors();
    view->client_width = 64;
    view->client_height = 64;
    doc = html::document::create(tool::wchars(u"fuzz://lottie.htm"));
    doc->attach_view(view.ptr());
    view->root = doc;
    const std::string markup =
        "<html><body><lottie id=a style='display:block;width:32px;height:32px;foreground-size:contain'>"
        "</lottie></body></html>";
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("fuzz://lottie.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    // Styling attaches the behavior; layout gives the element its box.
    view->pump();
    (void)view->process_updates();
    view->layout_document();
    view->pump();
    html::element* found = html::find_first_element(view.ptr(), doc.ptr(), false, false, tool::wchars(u"#a"));
    lottie = found ? static_cast<html::behavior::lottie_ctl*>(found->find_behavior(tool::chars("lottie"))) : nullptr;
    // Without the behavior every input would test nothing.
    if (!lottie) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs beyond this only make the renderer slow.
  if (size > 64 * 1024) return 0;
  // Never destroyed: the page must not outlive the engine at exit.
  static page& p = *new page();
  html::behavior::lottie_ctl* l = p.lottie;
  // Each input gets its own key: the renderer keeps parsed documents by key.
  static uint32_t serial = 0;
  const std::string key = "fuzz://doc/" + std::to_string(serial++);
  const std::u16string url(key.begin(), key.end());
  tool::handle<html::request> rq = html::request::create(tool::wchars(url.data(), int32_t(url.size())), 5);
  rq->data.assign(tool::bytes(data, int32_t(size)));
  l->on_loaded(rq.ptr());
  if (!l->has_animation()) return 0;
  (void)l->render_frame_now(0);
  (void)l->render_frame_now(l->frame_count / 2);
  (void)l->render_frame_now(l->frame_count - 1);
  tool::value red = tool::value::from_color(0xFF0000FFu);
  if (l->apply_property(tool::chars("**"), tool::chars("fillcolor"), red)) (void)l->render_frame_now(1);
  if (l->start_playing()) {
    p.view->clock_ms += 40;
    p.view->run_animations(uint32_t(p.view->clock_ms));
    (void)l->stop();
  }
  return 0;
}
