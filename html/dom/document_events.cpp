// The document's default event handling: what the page as a whole does
// with events no widget or script consumed. Followed links navigate,
// "command" attributes run commands, close and unload requests are re-sent
// under the document's own codes, keys scroll, and a resting mouse shows
// tooltips.

#include <string>

#include "html/dom/command_routes.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/dom/known_names.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/utf8.h"

namespace html {

namespace {

enum : uint32_t {
  BEHAVIOR_CLICK_OTHER = 11,
  BEHAVIOR_NAVIGATE = 127,
  BEHAVIOR_HYPERLINK_CLICK = 128,
  BEHAVIOR_ACTIVATE = 146,
  BEHAVIOR_TOOLTIP_REQUEST = 159,
  BEHAVIOR_DOCUMENT_CLOSE_REQUEST_OWN = 199,
  BEHAVIOR_DOCUMENT_BEFORE_UNLOAD_OWN = 200,
};

// Tooltips stand this far from the mouse (device-independent pixels).
constexpr int32_t tooltip_offset_dips = 24;
// The popup placements tooltips use.
constexpr uint32_t placement_at_point = 32;

tool::wchars literal(const char16_t* s) { return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s))); }

tool::ustring attr(const element* el, int32_t id) {
  tool::ustring out;
  (void)el->attributes.try_get(id, out);
  return out;
}

// Sends a document-own event to the document's subtree; answers whether it
// came back with the cancelled flag.
bool broadcast_own(view* v, document* doc, uint32_t code) {
  event_behavior own(doc, doc, code, 0);
  (void)doc->on_event_to_target(v, own);
  return (own.type & event_cancelled) != 0;
}

// The text of an element that overflows its box: 0 none, 1 on one line,
// 2 over several lines. Scrolling boxes show their overflow themselves.
int32_t text_overflow(view* v, element* el) {
  style* s = el->used_style_of(v);
  if (!s || s->is_null() || s->box.is_scrollable_x() || s->box.is_scrollable_y()) return 0;
  bool has_text = false;
  for (const auto& n : el->children)
    if (!n->is_element() && !n->is_comment() && !n->text_content().is_empty()) has_text = true;
  if (!has_text) return 0;
  const layout_data* ld = el->layout_record();
  auto known = [](int32_t x) { return x != layout_data::unset && x != layout_data::unset_zero; };
  if (known(ld->height_for_last_width) && ld->height_for_last_width > ld->content_height) return 2;
  if (known(ld->max_content_width) && ld->max_content_width > ld->content_width) return 1;
  return 0;
}

bool show_tooltip(view* v, element* tip, element* anchor, uint32_t placement, gool::point at) {
  v->tooltip_owner = anchor;
  (void)v->show_popup(tip, anchor, 1, placement, at.x, at.y, 1);
  return true;
}

}  // namespace

bool document::on_behavior_event_default(view* v, event_behavior& evt) {
  if (element::on_behavior_event_default(v, evt)) return true;
  // The page's reactions are the last resort: not while the event sinks
  // and not once a handler took it.
  if (evt.is_sinking() || evt.is_handled()) return false;
  tool::handle<document> hold(this);
  switch (evt.cmd()) {
    case BEHAVIOR_DOCUMENT_CLOSE_REQUEST:
      if (evt.target.ptr() != this) return false;
      if (!broadcast_own(v, this, BEHAVIOR_DOCUMENT_CLOSE_REQUEST_OWN)) return false;
      evt.type |= event_cancelled;
      return true;
    case BEHAVIOR_DOCUMENT_BEFORE_UNLOAD:
      if (evt.target.ptr() == this) (void)broadcast_own(v, this, BEHAVIOR_DOCUMENT_BEFORE_UNLOAD_OWN);
      return false;
    case BEHAVIOR_HYPERLINK_CLICK: {
      element* link = evt.target.ptr();
      if (!evt.source() || !link || !v) return false;
      tool::ustring href = attr(link, ATTR_HREF);
      // A fragment stays a fragment: resolving it would name the document
      // itself and reload the page.
      tool::ustring url = href;
      if (!href.is_empty() && href[0] != u'#')
        url = tool::from_utf8(resolve_url(tool::to_utf8(href.chars()).chars()).chars());
      tool::value data = tool::value::from_map();
      data.set_item_by_name("url", tool::value::from_string(url, tool::value::string_url));
      data.set_item_by_name("target", tool::value::from_string(attr(link, known::attr_target)));
      event_behavior navigate(link, link, BEHAVIOR_NAVIGATE, evt.reason());
      navigate.data = data;
      return v->send_event(navigate);
    }
    case BEHAVIOR_NAVIGATE: {
      tool::value url = evt.data.get_item("url");
      tool::value target = evt.data.get_item("target");
      tool::ustring url_text = url.is_string() ? url.get_string() : tool::ustring();
      tool::ustring target_text = target.is_string() ? target.get_string() : tool::ustring();
      return navigate(v, url_text.chars(), target_text.chars());
    }
    case BEHAVIOR_BUTTON_CLICK:
    case BEHAVIOR_CLICK_OTHER: {
      element* source = evt.source();
      element* clicked = evt.target.ptr();
      if (!source || !clicked) return false;
      tool::ustring command = attr(clicked, known::attr_command);
      if (command.is_empty()) return false;
      return execute_command(v, source, command.chars(), tool::value());
    }
    case BEHAVIOR_ACTIVATE:
      if (!evt.target || !v) return false;
      v->queue_update(evt.target.ptr(), 1, 3);
      return true;
    default: return false;
  }
}

bool document::on_key_default(view* v, event_key& evt) {
  if (element::on_key_default(v, evt)) return true;
  if (!v || evt.type != 0 || parent_element()) return false;
  v->close_tooltips();
  int32_t command = 0;
  bool vertical = true;
  if (!scroll_command_for_key(evt.key, command, vertical)) return false;
  tool::handle<element> target(v->get_focus());
  if (!target) target = this;
  event_scroll scroll(target.ptr(), uint32_t(command));
  scroll.pos = 0;
  scroll.vertical = vertical;
  scroll.source_kind = 1;
  scroll.extra = int16_t(evt.key);
  return scroll_route(*v).send(target.ptr(), scroll);
}

bool document::on_mouse_default(view* v, event_mouse& evt) {
  if (!v) return element::on_mouse_default(v, evt);
  tool::handle<document> hold(this);
  // Leaving the anchor (and its descendants) closes its tooltip.
  if (element* owner = v->tooltip_owner.ptr())
    if (evt.type == (event_sinking | MOUSE_LEAVE) || evt.type == (event_sinking | MOUSE_MOVE)) {
      element* under = v->element_at(evt.view_pos);
      if (!under || !under->is_logical_descendant_of(v, owner, true)) {
        v->tooltip_owner = nullptr;
        v->close_tooltips();
      }
    }
  if (!evt.is_handled() && !v->tooltip_owner.ptr() && evt.type == MOUSE_IDLE && evt.buttons() == 0) {
    gool::point dpi = v->get_resolution();
    gool::point offset(tooltip_offset_dips * (dpi.x > 0 ? dpi.x : 96) / 96,
                       tooltip_offset_dips * (dpi.y > 0 ? dpi.y : 96) / 96);
    gool::point at(evt.pos.x + offset.x, evt.pos.y + offset.y);
    for (tool::handle<element> el(v->element_at(evt.view_pos)); el; el = el->parent_element()) {
      if (el->state.has_low(STATE_POPUP | STATE_OWNS_POPUP)) break;
      tool::ustring title = attr(el.ptr(), known::attr_title);
      event_behavior request(evt.target.ptr(), nullptr, BEHAVIOR_TOOLTIP_REQUEST, 0);
      if (v->element_behavior_event(el.ptr(), request) || request.is_handled()) {
        if (element* given = request.source()) {
          tool::handle<element> tip(given);
          (void)tip->set_attribute(known::attr_role, literal(u"tooltip"), v);
          return show_tooltip(v, tip.ptr(), el.ptr(), placement_at_point, at);
        }
        if (!request.data.is_string()) return false;
        title = request.data.get_string();
      }
      struct source {
        tool::ustring text;
        int32_t kind;
      };
      const source sources[] = {{title, tooltip_text},
                                {attr(el.ptr(), known::attr_tooltip), tooltip_markup},
                                {attr(el.ptr(), known::attr_titleid), tooltip_by_id}};
      for (const source& s : sources) {
        if (s.text.is_empty()) continue;
        if (tool::handle<element> tip = make_tooltip(v, s.text.chars(), s.kind, el.ptr()))
          return show_tooltip(v, tip.ptr(), el.ptr(), placement_at_point, at);
      }
      if (int32_t overflow = text_overflow(v, el.ptr())) {
        tool::handle<element> tip = make_tooltip(v, tool::wchars(), tooltip_overflow, el.ptr());
        if (!tip) continue;
        bool multiline = overflow == 2;
        (void)tip->set_attribute(
            known::attr_role, literal(multiline ? u"overflow-multiline-tooltip" : u"overflow-tooltip"), v);
        style* s = el->used_style_of(v);
        bool rtl = s && !s->is_null() && effective(s->character.direction) != 0;
        uint32_t placement = multiline ? (rtl ? 9 : 7) : (rtl ? 6 : 4);
        return show_tooltip(v, tip.ptr(), el.ptr(), placement, evt.pos);
      }
    }
  }
  return element::on_mouse_default(v, evt);
}

tool::handle<element> document::make_tooltip(view* v, tool::wchars text, int32_t kind, element* anchor) {
  tool::handle<element> tip;
  switch (kind) {
    case tooltip_by_id:
      if (text.empty()) return tip;
      tip = get_element_by_id(text);
      break;
    case tooltip_text:
    case tooltip_markup:
    case tooltip_overflow: {
      tool::ustring own = kind == tooltip_overflow && anchor ? anchor->text_content() : tool::ustring(text);
      if (own.is_empty()) return tip;
      tip = element::create(known::tag_popup);
      adopt_detached_root(tip.ptr());
      if (anchor) (void)tip->set_owner_element(anchor);
      if (kind == tooltip_markup) {
        tool::string utf8 = tool::to_utf8(own.chars());
        istream markup(tool::bytes(reinterpret_cast<const uint8_t*>(utf8.c_str()), utf8.length()), tool::string());
        (void)parse_html_at(v, nullptr, markup, tip.ptr(), 0, 0);
      } else {
        tip->append_child(html::text::create(own.chars()).ptr(), v);
      }
      break;
    }
    default: return tip;
  }
  if (tip) (void)tip->set_attribute(known::attr_role, literal(u"tooltip"), v);
  return tip;
}

void document::data_arrived_step(view* v, request* rq) {
  on_request_complete(rq);
  element::data_arrived_step(v, rq);
}

}  // namespace html
