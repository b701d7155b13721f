#include "html/layout/scroll_ctx.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"

namespace html {

scroll_ctx* scroll_ctx::of(element* el, bool create) {
  if (!el) return nullptr;
  layout_data* d = el->layout_record();
  if (d == layout_data::empty_instance()) return nullptr;
  if (auto* own = dynamic_cast<scroll_ctx*>(d->scroll_context.ptr())) return own;
  if (!create) return nullptr;
  d->scroll_context = new scroll_ctx();
  return static_cast<scroll_ctx*>(d->scroll_context.ptr());
}

bool scroll_ctx::set_bar(element& el, bar& b, bool shown, int32_t mode) {
  const bar before = b;
  b.shown = shown;
  b.mode = shown ? mode : 0;
  publish(el);
  return before.shown != b.shown || before.room() != b.room();
}

bool scroll_ctx::show_hscrollbar(element& el, const scroll_info& info, int32_t mode) {
  const bool needed = mode == 2 || info.content.width() > info.page.width;
  return set_bar(el, h_, needed, mode);
}

bool scroll_ctx::remove_hscrollbar(element& el) { return set_bar(el, h_, false, 0); }

bool scroll_ctx::show_vscrollbar(element& el, const scroll_info& info, int32_t mode) {
  const bool needed = mode == 2 || info.content.height() > info.page.height;
  return set_bar(el, v_, needed, mode);
}

bool scroll_ctx::remove_vscrollbar(element& el) { return set_bar(el, v_, false, 0); }

gool::rect scroll_ctx::content_rect(const element& el) const {
  const layout_data* d = el.layout_record();
  return gool::rect(0, 0, std::max(0, d->content_width - v_.room()), std::max(0, d->content_height - h_.room()));
}

void scroll_ctx::publish(element& el) const {
  layout_data* d = el.layout_record();
  if (d == layout_data::empty_instance()) return;
  d->scroll.exists = true;
  d->scroll.has_hscrollbar = h_.shown;
  d->scroll.has_vscrollbar = v_.shown;
  d->scroll.extent = content_rect(el);
}

}  // namespace html
