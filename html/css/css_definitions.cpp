#include <cstring>

// The definition at-rules of the sheet reader: @const, @mixin, @keyframes,
// @font-face and @image-map.

#include "html/css/css_parser.h"
#include "html/css/declaration_values.h"
#include "html/css/function_values.h"
#include "html/css/master_style.h"
#include "html/css/media_condition.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "tool/format.h"
#include "tool/scan_float.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

tool::value as_one(const tool::array<tool::value>& values) {
  if (values.length() == 1) return values[0];
  tool::value out;
  for (const tool::value& v : values) append_value(out, v);
  return out;
}

// ASCII letters compared without case.
bool same_word(tool::wchars a, const char* b) {
  int32_t n = int32_t(std::strlen(b));
  if (a.size() != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != char16_t(b[i])) return false;
  }
  return true;
}

constexpr int32_t unset_value = int32_t(0x80000000);

int32_t font_weight_of(const tool::value& v) {
  if (v.is_number()) return v.get_int();
  tool::ustring s = v.get_string();
  if (same_word(s.chars(), "normal")) return 400;
  if (same_word(s.chars(), "bold")) return 700;
  return unset_value;
}

}  // namespace

void css_parser::read_const(style_bag* bag) {
  int32_t at_line = line();
  tool::ustring name;
  for (;;) {
    int t = declaration_token();
    if (t == ',') continue;
    if (t == ';' || t == T_END) return;
    if (t == '}') {
      push_back();
      return;
    }
    if (t == T_NAME) name = tool::ustring(token_text());
    tool::array<tool::value> values;
    bool important = false;
    if (t != T_NAME || declaration_token() != ':' ||
        !parse_property_value(bag, source_url(), *this, values, important) || values.is_empty()) {
      warn(at_line, "wrong @const declaration at (%s(%d))\n", source_url().c_str(), at_line);
      if (skip_declaration() == '}') push_back();
      return;
    }
    bag->add_const(name, as_one(values), key_);
  }
}

void css_parser::read_mixin(style_bag* bag) {
  int32_t item_line = line();
  const char* detail = nullptr;
  tool::handle<mixin> m(new mixin());
  int t = declaration_token();
  if (t != T_NAME) {
    detail = "name expected";
  } else {
    m->name = tool::ustring(token_text());
    t = declaration_token();
    if (t == '(') {
      for (;;) {
        t = declaration_token();
        if (t == ')' || t == T_END) break;
        if (t == ',') {
          detail = "'{' expected";
          break;
        }
        if (t != T_NAME) {
          detail = "name expected";
          break;
        }
        m->parameters.push(tool::to_utf8(token_text()));
      }
      if (!detail) t = declaration_token();
    }
    if (!detail && t != '{') detail = "'{' expected";
  }
  bool in_body = !detail;
  while (!detail) {
    item_line = line();
    t = declaration_token();
    if (t == ';') continue;
    if (t == '}' || t == T_END) break;
    if (t == T_NAME) {
      mixin::declaration d;
      d.name = tool::to_utf8(token_text());
      t = declaration_token();
      if (t != ':') {
        detail = "':' expected";
        break;
      }
      bool important = false;
      if (!parse_property_value(bag, source_url(), *this, d.values, important)) {
        detail = "mixin property value";
        break;
      }
      m->declarations.push(d);
    } else if (t == T_AT_NAME) {
      tool::ustring other_name(token_text());
      mixin* other = bag_ ? bag_->find_mixin(other_name.chars()) : nullptr;
      if (!other) {
        warn(item_line, "unknown mixin '%S' at (%s(%d))\n", other_name.c_str(), source_url().c_str(), item_line);
        continue;
      }
      tool::handle<mixin> held(other);
      tool::array<tool::value> names, values;
      bool bound = false;
      int next = declaration_token();
      if (next == '(') (void)read_mixin_arguments(held->parameters, names, values, bound);
      else if (next == '}' || next == T_END) push_back();
      tool::dictionary<tool::value, tool::value> arguments;
      for (int32_t i = 0; i < names.length(); ++i) arguments.set(names[i], values[i]);
      for (const mixin::declaration& d : held->declarations) {
        mixin::declaration copy = d;
        if (bound)
          for (tool::value& v : copy.values) v = tool::value::resolve_constants(v, arguments);
        m->declarations.push(copy);
      }
    } else {
      detail = "name expected";
    }
  }
  if (detail) {
    warn(item_line, "wrong @mixin declaration: %s at (%s(%d))\n", detail, source_url().c_str(), item_line);
    // Inside the body the whole body goes, so that its rest is not read as
    // rules; a "}" already read closed it.
    if (in_body) {
      if (t != '}' && t != T_END) (void)skip_block(1);
    } else if (skip_declaration() == '}') {
      push_back();
    }
    return;
  }
  if (!condition_ || media_eval(owner_, owner_view(), condition_.ptr())) bag->add_mixin(m.ptr());
}

void css_parser::read_keyframes(style_bag* bag) {
  int32_t at_line = line();
  const char* detail = nullptr;
  tool::handle<keyframes> k(new keyframes());
  bool bad = false;
  int t = declaration_token();
  if (t != T_NAME) detail = "name expected";
  else k->name = tool::ustring(token_text());
  if (!detail && declaration_token() != '{') detail = "'{' expected";
  int32_t depth = detail ? 0 : 1;  // 1 in the body, 2 in a frame's block
  while (!detail) {
    // A position list.
    tool::array<float> positions;
    at_line = line();
    t = value_token();
    if (t == ';') continue;
    if (t == '}' || t == T_END) break;
    for (;;) {
      float position = 1;
      tool::wchars text = token_text();
      if (t == T_DIMENSION && text.size() && text[text.size() - 1] == u'%') {
        position = tool::scan_float(text, 0) / 100.0f;
        if (position < 0) position = 0;
        if (position > 1) position = 1;
      } else if (t == T_NAME && text == tool::wchars(u"from")) {
        position = 0;
      } else if (t == T_NAME && text == tool::wchars(u"to")) {
        position = 1;
      } else {
        warn(line(), "keyframes: unrecognized position value at (%s(%d))\n", source_url().c_str(), line());
        bad = true;
      }
      positions.push(position);
      t = value_token();
      if (t != ',') break;
      t = value_token();
    }
    if (t != '{') {
      warn(line(), "keyframes: expecting '{' at (%s(%d))\n", source_url().c_str(), line());
      while (t != '}' && t != T_END) t = declaration_token();
      continue;
    }
    tool::array<keyframes::declaration> declarations;
    depth = 2;
    for (;;) {
      int32_t item_line = line();
      t = declaration_token();
      if (t == ';') continue;
      if (t == '}' || t == T_END) {
        depth = 1;
        break;
      }
      if (t != T_NAME) {
        detail = "unknown property";
      } else {
        keyframes::declaration d;
        d.id = css_property_find(tool::to_utf8(token_text()).chars());
        bool important = false;
        if (d.id < 0) {
          detail = "unknown property";
        } else if ((t = declaration_token()) != ':') {
          detail = "':' expected";
          if (t == '}') depth = 1;
        }
        else if (!parse_property_value(bag, source_url(), *this, d.values, important)) detail = "property value";
        else declarations.push(d);
      }
      if (detail) {
        at_line = item_line;
        break;
      }
    }
    if (detail) break;
    for (float p : positions) {
      keyframes::frame f;
      f.position = p;
      f.declarations = declarations;
      k->frames.push(f);
    }
    if (t == T_END) break;
  }
  if (detail) {
    warn(at_line, "keyframes: %s at (%s(%d))\n", detail, source_url().c_str(), at_line);
    // The rest of the rule goes with it, so that it is not read as rules.
    if (depth > 0) (void)skip_block(depth);
    else if (skip_declaration() == '}') push_back();
    return;
  }
  if (!bad) bag->add_keyframes(k.ptr());
}

void css_parser::read_font_face() {
  int32_t at_line = line();
  tool::ustring family;
  tool::string src;
  int32_t weight = unset_value;
  int32_t font_style = unset_value;
  auto fail = [&] {
    error(line(), "in @font-face statement at (%s(%d))\n", source_url().c_str(), line());
    return skip_declaration();
  };
  int t = declaration_token();
  if (t != '{') {
    if (fail() != '}') return;
    return;
  }
  for (;;) {
    t = declaration_token();
    if (t == ';') continue;
    if (t == '}' || t == T_END) break;
    if (t != T_NAME) {
      if (fail() == '}') break;
      continue;
    }
    tool::ustring name(token_text());
    tool::value v;
    if (declaration_token() != ':' || !value_from_token(bag_, source_url(), *this, v)) {
      if (fail() == '}') break;
      continue;
    }
    bool ok = true;
    if (name == u"font-family") {
      ok = v.is_string();
      if (ok) family = v.get_string();
    } else if (name == u"src") {
      ok = v.is_string();
      if (ok) src = v.is_url() ? tool::to_utf8(v.get_string().chars())
                               : tool::combine_url(source_url().chars(), tool::to_utf8(v.get_string().chars()).chars());
    } else if (name == u"font-weight") {
      weight = font_weight_of(v);
      ok = weight != unset_value;
    } else if (name == u"font-style") {
      tool::ustring s = v.is_string() ? v.get_string() : tool::ustring();
      if (s == u"inherit") font_style = int32_t(0x80000001);
      else if (same_word(s.chars(), "normal")) font_style = 0;
      else if (same_word(s.chars(), "italic")) font_style = 1;
      else if (same_word(s.chars(), "oblique")) font_style = 2;
      else if (v.is_number()) font_style = v.get_int();
      else ok = false;
    }
    if (!ok && fail() == '}') break;
  }
  if (family.is_empty() || src.is_empty()) {
    error(at_line, "in @font-face statement, declaration is not complete at (%s(%d))\n", source_url().c_str(),
          at_line);
    return;
  }
  view* v = owner_view();
  tool::handle<request> rq = request::create(tool::from_utf8(src.chars()).chars(), 6);
  if (owner_) rq->requester = owner_;
  tool::string sheet = source_url();
  add_request_callback(rq.ptr(), [v, src, sheet, at_line, family, weight, font_style](request* done) {
    if (done->data.is_empty()) {
      tool::debug_printf(2, 1, "in @font-face statement font resource, %s is not available at (%s(%d))\n", src.c_str(),
                         sheet.c_str(), at_line);
      return true;
    }
    resource_loader* loader = installed_resource_loader();
    bool italic = font_style != 0 && font_style != unset_value;
    bool installed = loader && loader->install_font(v, family.chars(), weight == unset_value ? 400 : weight, italic,
                                                    tool::bytes(done->data.begin(), done->data.length()));
    if (!installed)
      tool::debug_printf(2, 1, "in @font-face statement, failed to install font at (%s(%d))\n", sheet.c_str(), at_line);
    return true;
  });
  // Without a view the request is answered at once: complete it here.
  bool served = load_engine_resource(rq.ptr(), v, true);
  if (!v || !served) (void)run_request_callbacks(rq.ptr());
}

void css_parser::read_image_map() {
  int32_t at_line = line();
  auto fail = [&] {
    error(line(), "in @image-map statement at (%s(%d))\n", source_url().c_str(), line());
    return skip_declaration();
  };
  if (declaration_token() != T_NAME) {
    (void)fail();
    return;
  }
  image_map_definition map;
  map.name = tool::ustring(token_text());
  if (declaration_token() != '{') {
    (void)fail();
    return;
  }
  for (;;) {
    int t = declaration_token();
    if (t == ';') continue;
    if (t == '}' || t == T_END) break;
    if (t != T_NAME) {
      if (fail() == '}') break;
      continue;
    }
    tool::ustring name(token_text());
    bool list_mode = name == u"items" || name == u"src";
    tool::array<tool::value> values;
    bool important = false;
    if (declaration_token() != ':' ||
        !parse_property_value(bag_, source_url(), *this, values, important,
                              list_mode ? value_list_mode::list : value_list_mode::normal)) {
      if (fail() == '}') break;
      continue;
    }
    // List mode gives one group array; its items are the values.
    tool::array<tool::value> items;
    for (const tool::value& v : values) {
      if (const tool::array_value* a = v.get_array()) items.append(a->items.begin(), a->items.length());
      else items.push(v);
    }
    bool ok = true;
    if (name == u"cells") {
      ok = items.length() == 2 && items[0].is_int() && items[1].is_int();
      if (ok) {
        map.columns = items[0].get_int();
        map.rows = items[1].get_int();
      }
    } else if (name == u"src") {
      for (const tool::value& item : values.length() == 1 && values[0].get_array() ? values[0].get_array()->items : values) {
        image_map_definition::source s;
        tool::array<tool::value> pair;
        if (const tool::array_value* a = item.get_array()) pair = a->items;
        else pair.push(item);
        for (const tool::value& part : pair) {
          if (part.is_string()) s.url = tool::combine_url(source_url().chars(), tool::to_utf8(part.get_string().chars()).chars());
          else if (part.is_int()) s.resolution = part.get_int();
          else ok = false;
        }
        if (s.url.is_empty() || pair.length() > 2) ok = false;
        if (ok) map.sources.push(s);
      }
    } else if (name == u"items") {
      map.items = items;
    } else {
      ok = false;
    }
    if (!ok && fail() == '}') break;
  }
  if (map.name.is_empty() || map.sources.is_empty()) {
    error(at_line, "in @image-map statement, declaration is not complete at (%s(%d))\n", source_url().c_str(), at_line);
    return;
  }
  resource_loader* loader = installed_resource_loader();
  document* doc = owner_ ? owner_->get_document() : nullptr;
  // Without a loader there is no image store to hand the map to.
  if (loader && !loader->define_image_map(doc, map))
    warn(at_line, "in @image-map statement, failed to parse items at (%s(%d))\n", source_url().c_str(), at_line);
}

}  // namespace html
