// The script class Element: identity, content, values, states, geometry,
// painting hooks, the owner element, Element.create, and the members that
// change the subtree (appendChild and its kin, the content setters).

#include <cstring>
#include <mutex>

#include "html/dom/ctl.h"
#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/subscription.h"
#include "html/dom/view.h"
#include "html/view/popup.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/class_list.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/element_content.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/element_motion.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/om_asset_object.h"
#include "xdomjs/host/style_bindings.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/query_members.h"
#include "xdomjs/reactor.h"
#include "xdomjs/signal_class.h"
#include "xdomjs/web_element_members.h"
#include "xdomjs/style_class.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

// The placeholder behind Element.prototype: an element of tag 0 that
// belongs to no document.
struct element_placeholder {
  tool::handle<html::element> el = html::element::create(0);
};
element_placeholder* element_placeholder_node = nullptr;

html::element* ensure_element_proto() {
  static std::once_flag once;
  std::call_once(once, [] {
    element_placeholder_node = new element_placeholder();
    std::atexit([] {
      delete element_placeholder_node;
      element_placeholder_node = nullptr;
    });
  });
  return element_placeholder_node->el.ptr();
}

int32_t src_attribute() {
  static const int32_t id = html::attribute_id("src");
  return id;
}

tool::ustring attribute_text(html::element* el, int32_t id) {
  tool::ustring text;
  (void)el->attributes.try_get(id, text);
  return text;
}

void set_attribute_text(xcontext& c, html::element* el, int32_t id, script_value v) {
  const tool::ustring text = js_to_wstring(c.ctx, v);
  el->set_attribute(id, text.chars(), c.get_view());
}

tool::wchars document_url(xcontext& c) {
  html::document* d = c.get_document();
  return d ? d->url().chars() : tool::wchars();
}

// ---- identity ----

script_value element_tag_text(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  if (el == element_placeholder_node->el.ptr()) return string_to_js(c.ctx, tool::chars::from_cstr("Element(prototype of)"));
  return wstring_to_js(c.ctx, el->debug_name().chars());
}

script_value element_get_class_name(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, attribute_text(this_element(c.ctx, this_value), html::ATTR_CLASS).chars());
}
script_value element_set_class_name(xcontext& c, script_value this_value, script_value v) {
  set_attribute_text(c, this_element_to_change(c.ctx, this_value), html::ATTR_CLASS, v);
  return value_undefined;
}
script_value element_get_id(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, attribute_text(this_element(c.ctx, this_value), html::ATTR_ID).chars());
}
script_value element_set_id(xcontext& c, script_value this_value, script_value v) {
  set_attribute_text(c, this_element_to_change(c.ctx, this_value), html::ATTR_ID, v);
  return value_undefined;
}
script_value element_get_name(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, attribute_text(this_element(c.ctx, this_value), html::ATTR_NAME).chars());
}
script_value element_set_name(xcontext& c, script_value this_value, script_value v) {
  set_attribute_text(c, this_element_to_change(c.ctx, this_value), html::ATTR_NAME, v);
  return value_undefined;
}

script_value element_tag(xcontext& c, script_value this_value) {
  return string_to_js(c.ctx, html::tag_name(this_element(c.ctx, this_value)->tag_id()).chars());
}

script_value element_tag_name(xcontext& c, script_value this_value) {
  tool::string name = html::tag_name(this_element(c.ctx, this_value)->tag_id());
  tool::string upper;
  for (char ch : name) upper.append(ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch);
  return string_to_js(c.ctx, upper.chars());
}

script_value element_lang(xcontext& c, script_value this_value) {
  tool::ustring lang = this_element(c.ctx, this_value)->get_lang(c.get_view());
  tool::wchars chars = lang.chars();
  for (int32_t i = 0; i < chars.length; ++i)
    if (chars[i] == u'-') return wstring_to_js(c.ctx, chars.substr(0, i));
  return wstring_to_js(c.ctx, chars);
}

script_value element_element_index(xcontext& c, script_value this_value) {
  return value_from_int32(this_element(c.ctx, this_value)->element_index());
}

// ---- markup and text ----

script_value element_get_inner_html(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  html::ostream_8 out;
  html::emit_children(out, el);
  return string_to_js(c.ctx, out.text().chars());
}

script_value element_set_inner_html(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* content = content_element_of(el);
  const tool::string markup = js_to_string(c.ctx, v);
  update_scope scope(c.get_view(), content);
  replace_with_markup(c, content, markup.chars());
  return value_undefined;
}

script_value element_get_outer_html(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  html::ostream_8 out;
  html::emit_html(out, el);
  return string_to_js(c.ctx, out.text().chars());
}

script_value element_set_outer_html(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const tool::string markup = js_to_string(c.ctx, v);
  tool::handle<html::element> hold(el);
  if (html::view* view = c.get_view())
    (void)view->insert_html(el, 3, document_url(c), tool::bytes(reinterpret_cast<const uint8_t*>(markup.c_str()), markup.length()));
  return value_undefined;
}

script_value element_get_inner_text(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, this_element(c.ctx, this_value)->get_text_via_behaviors(c.get_view()).chars());
}

script_value element_set_inner_text(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* content = content_element_of(el);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  update_scope scope(c.get_view(), content);
  content->set_text_via_behaviors(c.get_view(), text.chars());
  return value_undefined;
}

script_value element_get_value(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  if (is_checkable_input(el)) {
    tool::ustring text;
    return el->attributes.try_get(html::attribute_id("value"), text) ? wstring_to_js(c.ctx, text.chars())
                                                                     : string_to_js(c.ctx, tool::chars("on"));
  }
  tool::value out;
  native_value_scope native(el);
  if (!el->get_value_via_view(c.get_view(), out, false)) return value_undefined;
  return value_to_js(c.ctx, std::move(out));
}

script_value element_set_value(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  if (is_checkable_input(el)) {
    (void)el->set_attribute(html::attribute_id("value"), js_to_wstring(c.ctx, v).chars(), c.get_view());
    return value_undefined;
  }
  (void)native_set_value(c, c.get_view(), el, js_to_element_value(c.ctx, v));
  return value_undefined;
}

script_value element_get_src(xcontext& c, script_value this_value) {
  const tool::ustring src = attribute_text(this_element(c.ctx, this_value), src_attribute());
  if (src.is_empty() || src.chars()[0] == u'#') return wstring_to_js(c.ctx, src.chars());
  const tool::string base = tool::to_utf8(document_url(c));
  const tool::string combined = tool::combine_url(base.chars(), tool::to_utf8(src.chars()).chars());
  return string_to_js(c.ctx, combined.chars());
}

script_value element_set_src(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const tool::string src = js_to_string(c.ctx, v);
  // Dropped first without notice: the same value again still reloads.
  el->attributes.remove(src_attribute());
  el->set_attribute(src_attribute(), tool::from_utf8(src.chars()).chars(), c.get_view());
  return value_undefined;
}

// ---- navigation ----

script_value element_first_element_child(xcontext& c, script_value this_value) {
  return element_to_js(c.ctx, content_element_of(this_element(c.ctx, this_value))->first_element_child());
}
script_value element_last_element_child(xcontext& c, script_value this_value) {
  return element_to_js(c.ctx, content_element_of(this_element(c.ctx, this_value))->last_element_child());
}
script_value element_next_element_sibling(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  return element_to_js(c.ctx, el->is_attached() ? el->next_element_sibling() : nullptr);
}
script_value element_previous_element_sibling(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  return element_to_js(c.ctx, el->is_attached() ? el->prev_element_sibling() : nullptr);
}
script_value element_child_element_count(xcontext& c, script_value this_value) {
  return value_from_int32(content_element_of(this_element(c.ctx, this_value))->element_child_count());
}
script_value element_child_element(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* content = content_element_of(this_element(c.ctx, this_value));
  const int32_t index = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  if (index < 0 || index >= content->element_child_count()) return value_null;
  return element_to_js(c.ctx, content->nth_element_child(index));
}

// ---- states ----

template <uint32_t Bit, bool Effective>
script_value element_get_state(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  const html::ui_state s = Effective ? el->effective_state() : el->state;
  return value_from_bool(s.has_low(Bit));
}

template <uint32_t Bit>
script_value element_set_state(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  if (to_boolean(c.ctx, v) > 0) {
    (void)el->set_state(c.get_view(), Bit);
    if constexpr (Bit == html::STATE_CHECKED) uncheck_radio_group(c.get_view(), el);
  } else {
    (void)el->clear_state(c.get_view(), Bit);
  }
  return value_undefined;
}

script_value element_click(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::view* v = c.get_view();
  if (!v) return value_false;
  tool::handle<html::element> hold(el);
  // The default action first (as the accessibility one), then "click".
  // Only a behavior or a handler that took the action stops the "click":
  // the document scrolling an element without one into view does not.
  if (auto* script_view = dynamic_cast<xview*>(v)) {
    if (script_view->send_default_action(el)) return value_true;
  } else {
    html::event_behavior action(el, el, 146, 0);
    if (v->send_event(action)) return value_true;
  }
  html::event_behavior click(el, el, 22, 0);
  return value_from_bool(v->send_event(click));
}

script_value element_focus(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::view* v = c.get_view();
  if (!v) return value_false;
  (void)el->offset_size(v);  // brings the layout up to date
  return value_from_bool(v->set_focus(el, 0, true));
}

// ---- geometry ----

double resolution_x(html::view* v) { return v ? double(v->pixels_per_inch().x) : 96.0; }
double resolution_y(html::view* v) { return v ? double(v->pixels_per_inch().y) : 96.0; }

// A geometry read: styles and layout are brought up to date first. False
// when the element has no box to read (not shown in this view, or
// display:none on it or an ancestor): its geometry then reads as zeros.
bool has_box_to_read(html::view* v, html::element* el) {
  if (!v) return false;
  v->update_layout_now();
  return el->get_view() == v && el->is_rendered_chain(v, nullptr);
}

script_value element_bounding_rect(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element(c.ctx, this_value);
  html::view* v = c.get_view();
  const gool::rect r = has_box_to_read(v, el) ? el->border_box(v, html::element::space_view) : gool::rect();
  const double sx = 96.0 / resolution_x(v), sy = 96.0 / resolution_y(v);
  return rect_to_js(c.ctx, gool::rectf(float(r.left * sx), float(r.top * sy), float(r.right * sx), float(r.bottom * sy)));
}

enum metric {
  m_offset_left, m_offset_top, m_offset_width, m_offset_height,
  m_client_left, m_client_top, m_client_width, m_client_height,
  m_scroll_left, m_scroll_top, m_scroll_width, m_scroll_height,
};

template <int Metric>
script_value element_metric(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  html::view* v = c.get_view();
  if (!has_box_to_read(v, el)) return value_from_int32(0);
  switch (Metric) {
    case m_offset_left: return value_from_int32(el->offset_position(v).x);
    case m_offset_top: return value_from_int32(el->offset_position(v).y);
    case m_offset_width: return value_from_int32(el->offset_size(v).width);
    case m_offset_height: return value_from_int32(el->offset_size(v).height);
    case m_client_left: return value_from_int32(el->client_position(v).x);
    case m_client_top: return value_from_int32(el->client_position(v).y);
    case m_client_width: return value_from_int32(el->client_size(v).width);
    case m_client_height: return value_from_int32(el->client_size(v).height);
    case m_scroll_left: return value_from_int32(el->scroll_position(v).x);
    case m_scroll_top: return value_from_int32(el->scroll_position(v).y);
    case m_scroll_width: return value_from_int32(el->scroll_size(v).width);
    default: return value_from_int32(el->scroll_size(v).height);
  }
}

void scroll_element_to(xcontext& c, html::element* el, gool::point dips) {
  html::view* v = c.get_view();
  if (!v) return;
  (void)el->set_scroll_position(v, dips);
  el->refresh_area(v);
}

template <bool Top>
script_value element_set_scroll(xcontext& c, script_value this_value, script_value value) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const double d = js_to_double(c.ctx, value);
  html::view* v = c.get_view();
  gool::point p = v ? el->scroll_position(v) : gool::point();
  (Top ? p.y : p.x) = saturate_to_int32(d);
  scroll_element_to(c, el, p);
  return value_undefined;
}

script_value element_get_scroll_position(xcontext& c, script_value this_value) {
  html::element* el = this_element(c.ctx, this_value);
  html::view* v = c.get_view();
  if (v) v->update_layout_now();
  const gool::point p = v ? el->scroll_position(v) : gool::point();
  return point_to_js(c.ctx, gool::pointf(float(p.x), float(p.y)));
}

script_value element_set_scroll_position(xcontext& c, script_value this_value, script_value value) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const gool::pointf p = js_to_point(c.ctx, value);
  scroll_element_to(c, el, gool::point(saturate_to_int32(p.x), saturate_to_int32(p.y)));
  return value_undefined;
}

// ---- painting ----

script_value element_request_paint(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element(c.ctx, this_value);
  if (html::view* v = c.get_view()) v->refresh_element(el);
  return value_true;
}

script_value element_flush_paint(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element(c.ctx, this_value);
  html::view* v = c.get_view();
  if (!v) return value_false;
  v->refresh_now(el);
  return value_from_bool(v->has_native_window());
}

// The paint hooks: the flag records whether a painter is set; the value
// becomes an own property that later reads and writes reach directly.
struct paint_hook {
  const char* name;
  bool second_word;
  uint32_t bit;
};
constexpr paint_hook paint_hooks[] = {
    {"paintBackground", false, html::EF_DRAW_BACKGROUND_HOOK},
    {"paintContent", false, html::EF_DRAW_CONTENT_HOOK},
    {"paintForeground", true, html::DRAW_FOREGROUND_HOOK},
    {"paintOutline", true, html::DRAW_OUTLINE_HOOK},
};

script_value element_get_paint(xcontext& c, script_value this_value) {
  this_element(c.ctx, this_value);
  return value_null;
}

template <int Hook>
script_value element_set_paint(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const paint_hook& hook = paint_hooks[Hook];
  uint32_t& word = hook.second_word ? el->ensure_rare().draw_hooks : el->flags;
  if (is_callable(c.ctx, v))
    word |= hook.bit;
  else
    word &= ~hook.bit;
  if (define_property_value_named(c.ctx, this_value, hook.name, retain_value(v),
                                  property_writable | property_enumerable | property_configurable) < 0)
    throw exec_exception();
  return value_undefined;
}

script_value element_window(xcontext& c, script_value this_value) {
  return view_to_window_object(c.ctx, this_element(c.ctx, this_value)->get_view());
}

script_value element_get_owner(xcontext& c, script_value this_value) {
  return element_to_js(c.ctx, this_element(c.ctx, this_value)->owner_element());
}

script_value element_set_owner(xcontext& c, script_value this_value, script_value v) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* owner = js_to_element(c.ctx, v);
  if (!owner) return value_undefined;
  html::view* view = c.get_view();
  if (owner->is_logical_descendant_of(view, el, true) || el->is_logical_descendant_of(view, owner, true))
    throw om::type_error("is already owned");
  if (!el->set_owner_element(owner)) throw om::type_error("failure to set owner");
  return value_undefined;
}

// ---- Element.create ----

script_value element_create(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value definition = arg(argc, argv, 0);
  html::node* target_doc = js_to_node_or_null(arg(argc, argv, 1));
  if (target_doc && target_doc->is_document()) {
    auto* d = static_cast<html::document*>(target_doc);
    context* other = script_context_of(d);
    if (other && other->ctx && other->ctx != c.ctx) {
      xcontext oc(other->ctx);
      script_value argv2[1] = {definition};
      return element_create(oc, value_undefined, 1, argv2);
    }
  }
  tool::handle<html::node> made;
  if (is_virtual_node(definition)) {
    made = build_virtual_node(c, definition, nullptr);
  } else if (value_is_string(definition)) {
    const tool::string name = js_to_string(c.ctx, definition);
    const int32_t tag = html::tag_id(name, true);
    if (tag <= 0) return value_null;
    made = html::element::create(tag).ptr();
  } else {
    return value_null;
  }
  if (!made) return value_null;
  c.adopt_detached_node(made.ptr());
  return node_to_js(c.ctx, made.ptr());
}

script_value element_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, dom_ids().element, nullptr, new_target);
}

constexpr uint8_t accessor = property_enumerable | property_configurable;

const function_list_entry element_members[] = {
    list_entry_getset("[Symbol.toStringTag]", getter_entry<element_tag_text>, nullptr, property_configurable),
    list_entry_getset("className", getter_entry<element_get_class_name>, setter_entry<element_set_class_name>, accessor),
    list_entry_function("getBoundingClientRect", native_entry<element_bounding_rect>, 0),
    list_entry_getset("offsetHeight", getter_entry<element_metric<m_offset_height>>, nullptr, accessor),
    list_entry_getset("offsetLeft", getter_entry<element_metric<m_offset_left>>, nullptr, accessor),
    list_entry_getset("offsetTop", getter_entry<element_metric<m_offset_top>>, nullptr, accessor),
    list_entry_getset("offsetWidth", getter_entry<element_metric<m_offset_width>>, nullptr, accessor),
    list_entry_getset("clientHeight", getter_entry<element_metric<m_client_height>>, nullptr, accessor),
    list_entry_getset("clientLeft", getter_entry<element_metric<m_client_left>>, nullptr, accessor),
    list_entry_getset("clientTop", getter_entry<element_metric<m_client_top>>, nullptr, accessor),
    list_entry_getset("clientWidth", getter_entry<element_metric<m_client_width>>, nullptr, accessor),
    list_entry_getset("scrollLeft", getter_entry<element_metric<m_scroll_left>>, setter_entry<element_set_scroll<false>>,
                      accessor),
    list_entry_getset("scrollTop", getter_entry<element_metric<m_scroll_top>>, setter_entry<element_set_scroll<true>>,
                      accessor),
    list_entry_getset("scrollHeight", getter_entry<element_metric<m_scroll_height>>, nullptr, accessor),
    list_entry_getset("scrollWidth", getter_entry<element_metric<m_scroll_width>>, nullptr, accessor),
    list_entry_getset("scrollPosition", getter_entry<element_get_scroll_position>,
                      setter_entry<element_set_scroll_position>, accessor),
    list_entry_getset("id", getter_entry<element_get_id>, setter_entry<element_set_id>, accessor),
    list_entry_getset("name", getter_entry<element_get_name>, setter_entry<element_set_name>, accessor),
    list_entry_getset("tag", getter_entry<element_tag>, nullptr, accessor),
    list_entry_getset("tagName", getter_entry<element_tag_name>, nullptr, accessor),
    list_entry_getset("innerHTML", getter_entry<element_get_inner_html>, setter_entry<element_set_inner_html>, accessor),
    list_entry_getset("outerHTML", getter_entry<element_get_outer_html>, setter_entry<element_set_outer_html>, accessor),
    list_entry_getset("innerText", getter_entry<element_get_inner_text>, setter_entry<element_set_inner_text>, accessor),
    list_entry_getset("elementIndex", getter_entry<element_element_index>, nullptr, accessor),
    list_entry_getset("lang", getter_entry<element_lang>, nullptr, accessor),
    list_entry_getset("value", getter_entry<element_get_value>, setter_entry<element_set_value>, accessor),
    list_entry_getset("firstElementChild", getter_entry<element_first_element_child>, nullptr, accessor),
    list_entry_getset("lastElementChild", getter_entry<element_last_element_child>, nullptr, accessor),
    list_entry_getset("nextElementSibling", getter_entry<element_next_element_sibling>, nullptr, accessor),
    list_entry_getset("previousElementSibling", getter_entry<element_previous_element_sibling>, nullptr, accessor),
    list_entry_getset("childElementCount", getter_entry<element_child_element_count>, nullptr, accessor),
    list_entry_function("childElement", native_entry<element_child_element>, 1),
    list_entry_getset("style", getter_entry<element_style_object>, nullptr, accessor),
    list_entry_getset("elementStyle", getter_entry<element_style_object>, nullptr, accessor),
    list_entry_function("appendChild", native_entry<element_append_child>, 1),
    list_entry_function_magic("insertBefore", native_entry_magic<element_insert_relative>, 2, 0),
    list_entry_function_magic("insertAfter", native_entry_magic<element_insert_relative>, 2, 1),
    list_entry_function("swapWith", native_entry<element_swap_with>, 1),
    list_entry_function("unwrapElement", native_entry<element_unwrap>, 0),
    list_entry_function("wrapNodes", native_entry<element_wrap_nodes>, 3),
    list_entry_function("removeChild", native_entry<element_remove_child>, 1),
    list_entry_function("replaceChild", native_entry<element_replace_child>, 2),
    list_entry_function("replaceChildren", native_entry<element_replace_children>, 1),
    list_entry_function("replaceWith", native_entry<element_replace_with>, 1),
    list_entry_function("requestPaint", native_entry<element_request_paint>, 0),
    list_entry_function("insertAdjacentHTML", native_entry<element_insert_adjacent_html>, 2),
    list_entry_getset("classList", getter_entry<element_class_list>, nullptr, accessor),
    list_entry_getset("disabled", getter_entry<element_get_state<html::STATE_DISABLED, true>>,
                      setter_entry<element_set_state<html::STATE_DISABLED>>, accessor),
    list_entry_getset("readonly", getter_entry<element_get_state<html::STATE_READONLY, true>>,
                      setter_entry<element_set_state<html::STATE_READONLY>>, accessor),
    list_entry_getset("checked", getter_entry<element_get_state<html::STATE_CHECKED, false>>,
                      setter_entry<element_set_state<html::STATE_CHECKED>>, accessor),
    list_entry_function("click", native_entry<element_click>, 0),
    list_entry_function("focus", native_entry<element_focus>, 0),
    list_entry_getset("src", getter_entry<element_get_src>, setter_entry<element_set_src>, accessor),
    list_entry_function("clear", native_entry<element_clear>, 0),
    list_entry_function_magic("content", native_entry_magic<element_set_content>, 1, content_replace),
    list_entry_function_magic("prepend", native_entry_magic<element_set_content>, 1, content_prepend),
    list_entry_function_magic("append", native_entry_magic<element_set_content>, 2, content_append),
    list_entry_function("patch", native_entry<element_patch>, 2),
    list_entry_function("componentUpdate", native_entry<element_component_update>, 1),
    list_entry_getset("paintBackground", getter_entry<element_get_paint>, setter_entry<element_set_paint<0>>, accessor),
    list_entry_getset("paintContent", getter_entry<element_get_paint>, setter_entry<element_set_paint<1>>, accessor),
    list_entry_getset("paintForeground", getter_entry<element_get_paint>, setter_entry<element_set_paint<2>>, accessor),
    list_entry_getset("paintOutline", getter_entry<element_get_paint>, setter_entry<element_set_paint<3>>, accessor),
    list_entry_getset("window", getter_entry<element_window>, nullptr, accessor),
    list_entry_function("flushPaint", native_entry<element_flush_paint>, 0),
    list_entry_getset("ownerElement", getter_entry<element_get_owner>, setter_entry<element_set_owner>, accessor),
};

const function_list_entry element_statics[] = {
    list_entry_function("create", native_entry<element_create>, 2),
};

// Defining "onsizechange", "onvisibilitychange" or "oncontentchange" asks
// the view to call it; the definition then proceeds as usual.
int element_define_own_property(JSContext* ctx, script_value object, atom prop, script_value value, script_value,
                                script_value, int) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  if (!opaque) return exotic_continue;
  auto* el = static_cast<html::element*>(opaque);
  // An index writes the item of the first behavior whose class takes items.
  if (atom_is_int(prop)) {
    for (tool::handle<html::ctl> b = el->behaviors, after = html::next_of(b); b; b = after, after = html::next_of(b)) {
      if (!b->om_describe()) continue;
      const int written = asset_set_item(ctx, b->as_vom_asset(), atom_to_uint32(prop), value);
      if (written != 0) return written;
    }
    return exotic_continue;
  }
  if (prop == thread_runtime::current().name_atom(name::onsizechange)) el->flags |= html::EF_SIZE_LISTENER;
  else if (prop == thread_runtime::current().name_atom(name::onvisibilitychange))
    el->flags |= html::EF_VISUAL_STATE_LISTENER;
  else if (prop == thread_runtime::current().name_atom(name::oncontentchange))
    el->flags2 |= html::EF2_CONTENT_CHANGE_LISTENER;
  (void)ctx;
  return exotic_continue;
}

// `"on" + event in element` holds for every event name of the engine.
int element_has_property(JSContext* ctx, script_value, atom prop) {
  char buffer[64];
  const char* name = atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop);
  if (!name || std::strlen(name) <= 2 || name[0] != 'o' || name[1] != 'n') return exotic_continue;
  const tool::ustring event = tool::from_utf8(tool::chars::from_cstr(name + 2));
  return html::is_event_name(event.chars()) ? 1 : exotic_continue;
}

// An element shown in a popup window of its own: "window" is that
// window's script object rather than the view's Window.
int popup_window_property(JSContext* ctx, property_descriptor* desc, html::element* el, atom prop) {
  if (prop != thread_runtime::current().name_atom(name::window)) return 0;
  html::view* v = el->get_view();
  auto* p = v ? dynamic_cast<html::popup*>(v->owned_window_of(el)) : nullptr;
  if (!p) return 0;
  return desc ? describe_asset_property(ctx, p->script_object(), desc) : 1;
}

// ---- behaviour members (script graphics) ----
// The members of an element's canvas behaviour read as its own properties.
int element_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  void* opaque = nullptr;
  get_opaque_any(object, &opaque);
  auto* el = static_cast<html::element*>(opaque);
  if (!el) return 0;
  if (el->behaviors) {
    const script_value members = canvas_members(ctx, el);
    if (value_is_exception(members)) return -1;
    if (value_is_object(members)) {
      const int found = get_own_property_value(ctx, desc, members, prop);
      release_value(ctx, members);
      if (found != 0) return found;
    }
  }
  // An index reads the item of the first behavior whose class has items
  // (a plain-text editor's lines).
  if (atom_is_int(prop)) {
    for (tool::handle<html::ctl> b = el->behaviors, after = html::next_of(b); b; b = after, after = html::next_of(b)) {
      if (!b->om_describe()) continue;
      const int found = asset_item_property(ctx, b->as_vom_asset(), atom_to_uint32(prop), desc);
      if (found != 0) return found;
    }
    return 0;
  }
  // The script classes of the element's behaviors, in chain order, for
  // names the Element class does not know: its own members win. A class's
  // name gives the behavior's own object, whose members are all reachable
  // there, those the Element class hides too (el.plaintext.content).
  for (tool::handle<html::ctl> b = el->behaviors, after = html::next_of(b); b; b = after, after = html::next_of(b)) {
    const vom_passport_t* passport = b->om_describe();
    if (!passport) continue;
    const bool named = atom(passport->name_atom) == prop;
    if (!named && asset_member_property(ctx, b->as_vom_asset(), prop, nullptr) != 1) continue;
    const script_value proto = get_prototype(ctx, object);
    const int known = value_is_object(proto) ? has_property(ctx, proto, prop) : 0;
    release_value(ctx, proto);
    if (known < 0) return -1;
    if (known) break;
    if (named) return desc ? describe_asset_property(ctx, b->as_vom_asset(), desc) : 1;
    return asset_member_property(ctx, b->as_vom_asset(), prop, desc);
  }
  return popup_window_property(ctx, desc, el, prop);
}
// ---- end of behaviour members ----

// ---- SVGElement: an ordinary object over the Element members ----

script_value svg_element_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, dom_ids().svg_element, nullptr, new_target);
}

// A new "rect" in no document, kept by the context until inserted.
script_value svg_create_rect(xcontext& c, script_value this_value, int, script_value*) {
  (void)this_element_to_change(c.ctx, this_value);
  tool::handle<html::element> rect = html::element::create(html::tag_id(tool::string("rect"), true));
  c.adopt_detached_node(rect.ptr());
  return node_to_js(c.ctx, rect.ptr());
}

const function_list_entry svg_members[] = {
    list_entry_string("[Symbol.toStringTag]", "SVGElement", property_configurable),
    list_entry_function("createSVGRect", native_entry<svg_create_rect>, 0),
};

const exotic_methods element_exotic = {element_get_own_property, nullptr, nullptr, element_define_own_property,
                                       element_has_property, nullptr, nullptr};

}  // namespace

html::element* element_proto() { return ensure_element_proto(); }

html::element* this_element(JSContext* ctx, script_value this_value) {
  if (value_is_object(this_value) && dom_ids().element) {
    const script_value proto = get_class_prototype(ctx, dom_ids().element);
    const bool is_proto = proto == this_value;
    release_value(ctx, proto);
    if (is_proto) return ensure_element_proto();
  }
  html::element* el = js_to_element(ctx, this_value);
  if (!el) throw om::type_error("Element expected");
  return el;
}

html::element* this_element_to_change(JSContext* ctx, script_value this_value) {
  html::element* el = this_element(ctx, this_value);
  if (el == element_placeholder_node->el.ptr()) throw om::type_error("Element was deleted");
  return el;
}


void register_element_class(xcontext& c) {
  ensure_element_proto();
  dom_class_ids& ids = dom_ids();
  register_dom_class(c,
               {&ids.element, "Element", finalize_node_object, element_members, int(std::size(element_members)),
                element_constructor, 2, element_statics, int(std::size(element_statics)), call_kind_constructor,
                &element_exotic},
               ids.node);
  register_class_list_class(c);
  register_element_motion(c);  // scrolling, popups and animation
  define_element_query_members(c);
  register_dom_class(c,
               {&ids.svg_element, "SVGElement", finalize_node_object, svg_members, int(std::size(svg_members)),
                svg_element_constructor, 2, nullptr, 0},
               ids.element);
}

}  // namespace vjs
