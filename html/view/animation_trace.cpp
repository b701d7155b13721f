#include "html/view/animation_trace.h"

#include <cstdio>
#include <vector>

#include "html/css/selector_query.h"
#include "html/css/sheet_host.h"
#include "html/css/style_animators.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/values/shadow_def.h"
#include "html/values/transform_functions.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"

namespace html {

namespace {

// The animated property ids of the element's style animators, first seen
// first.
std::vector<int32_t> animated_properties(element* el) {
  std::vector<int32_t> ids;
  auto add = [&](int32_t id) {
    for (int32_t known : ids)
      if (known == id) return;
    ids.push_back(id);
  };
  for (animation* a = animation::chain_of(el); a; a = a->next.ptr()) {
    property_records* records = nullptr;
    if (a->is_of_type(css_std_property_animator::type_tag()))
      records = &static_cast<css_std_property_animator*>(a)->records;
    else if (a->is_of_type(css_std_animate_animator::type_tag()))
      records = &static_cast<css_std_animate_animator*>(a)->records;
    if (!records) continue;
    for (int32_t i = 0; i < records->size(); ++i) add((*records)[i].property);
  }
  return ids;
}

tool::string value_text(const style& s, int32_t id) {
  if (id == 157) {
    // The transform list as CSS text, its arguments included.
    if (!s.transform) return tool::string("none");
    tool::ustring text;
    for (const auto& item : s.transform->items) {
      if (!text.is_empty()) text += u' ';
      text += item->to_css_text().chars();
    }
    return tool::to_utf8(text.c_str(), text.length());
  }
  tool::value v;
  s.get_property_value(v, id);
  if (id == 161 || id == 27) {
    // Shadow values leave the colour out; the trace shows it.
    const shadow_def* list = id == 161 ? s.box.box_shadow.ptr() : s.character.text_shadow.ptr();
    if (list) {
      tool::ustring text = v.to_string();
      text += u' ';
      text += list->color.to_value().to_string().chars();
      return tool::to_utf8(text.c_str(), text.length());
    }
  }
  tool::ustring text = v.is_undefined() ? tool::ustring(u"unset") : v.to_string();
  return tool::to_utf8(text.c_str(), text.length());
}

int32_t running_count(element* el) {
  int32_t n = 0;
  for (animation* a = animation::chain_of(el); a; a = a->next.ptr()) ++n;
  return n;
}

}  // namespace

tool::string trace_animation(const animation_trace_request& request) {
  tool::handle<test_view> v = test_view::create();
  v->clock_ms = 1000;
  tool::ustring url = tool::from_utf8(request.url.chars());
  tool::handle<document> doc = document::create(url.chars());
  doc->attach_view(v.ptr());
  v->root = doc;
  sheet_host host(doc.ptr());
  istream in(request.markup, request.url);
  parse_result result;
  parse_html_into(result, in, doc.ptr(), nullptr, nullptr, v.ptr(), &host);
  (void)doc->layout_to_size(v.ptr(), request.width, 600);
  tool::string out;
  tool::handle<element> target = find_first_element(v.ptr(), doc.ptr(), false, false, request.selector.chars());
  if (!target) {
    out += tool::string("no element matches the selector\n");
    doc->unload(v.ptr());
    return out;
  }
  // Toggle the class: add it when missing, else take it out.
  tool::ustring classes = target->get_class();
  tool::ustring next;
  bool had = false;
  const tool::wchars all = classes.chars();
  for (int32_t i = 0; i < all.size();) {
    while (i < all.size() && all[i] == u' ') ++i;
    const int32_t start = i;
    while (i < all.size() && all[i] != u' ') ++i;
    if (i == start) break;
    const tool::wchars word(all.start + start, i - start);
    if (word == request.class_name.chars()) {
      had = true;
      continue;
    }
    if (!next.is_empty()) next += u' ';
    next += word;
  }
  if (!had) {
    if (!next.is_empty()) next += u' ';
    next += request.class_name.chars();
  }
  (void)target->set_attribute(ATTR_CLASS, next.chars(), v.ptr());
  (void)v->process_updates();
  const std::vector<int32_t> ids = animated_properties(target.ptr());
  const int64_t origin = v->clock_ms;
  for (int32_t i = 0; i <= request.count; ++i) {
    if (i > 0) {
      v->clock_ms += request.step_ms;
      (void)v->animation_tick();
    }
    char head[32];
    std::snprintf(head, sizeof head, "t=%d", int(v->clock_ms - origin));
    out += tool::string(head);
    for (int32_t id : ids) {
      out += tool::string(" ");
      out += css_property_name(id);
      out += tool::string("=");
      out += value_text(*target->used_style_of(v.ptr()), id);
    }
    out += tool::string("\n");
  }
  char tail[48];
  std::snprintf(tail, sizeof tail, "running %d\n", int(running_count(target.ptr())));
  out += tool::string(tail);
  doc->unload(v.ptr());
  return out;
}

}  // namespace html
