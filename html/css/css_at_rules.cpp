// The conditional and structural at-rules of the sheet reader: @media,
// @supports, @import, @include and @set.

#include "html/css/apply_style_property.h"
#include "html/css/css_parser.h"
#include "html/css/declaration_values.h"
#include "html/css/element_context.h"
#include "html/css/master_style.h"
#include "html/css/sheet_encoding.h"
#include "html/css/style_bag.h"
#include "html/css/style_def.h"
#include "html/css/style_objects.h"
#include "html/css/style_prop_list.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "tool/format.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

bool starts_selector(int t) {
  return t == '(' || t == '*' || t == '[' || t == T_NAME || t == T_HASH_NAME || t == T_PSEUDO ||
         t == T_PSEUDO_ELEMENT || t == T_CLASS_NAME;
}

bool is_blank(tool::wchars text) {
  for (char16_t c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f') return false;
  return true;
}

// The URLs of the sheets this thread is reading, outermost first: importing
// one of them again would never end.
thread_local tool::array<tool::string> sheets_in_reading;
// Sheets imported since the outermost read began.
thread_local int32_t imports_read = 0;

// Adds one to the last key character. Keys stay below 0x80 (they compare as
// signed bytes): "~" steps to "\x7F" + "A", which still sorts after it.
void step_key(tool::string& key) {
  if (key.is_empty()) return;
  int32_t last = key.length() - 1;
  char c = key.c_str()[last];
  tool::string head(key.c_str(), last);
  if (c == '~') {
    head += '\x7F';
    head += 'A';
  } else {
    head += char(c + 1);
  }
  key = head;
}

// Evaluates an @supports condition from declaration tokens. Every group is
// evaluated (no short cut); a failure leaves its message in `message`.
class supports_reader {
 public:
  supports_reader(css_parser& parser, style_bag* bag, element* owner) : p_(parser), bag_(bag), owner_(owner) {}

  bool condition(bool& out) {
    bool value = false;
    if (!and_group(value)) return false;
    while (token_ == t_or) {
      bool next = false;
      if (!and_group(next)) return false;
      value = value || next;
    }
    out = value;
    return true;
  }
  int current() const { return token_; }
  const char* message = "";

  static constexpr int t_or = -10, t_and = -11, t_not = -12, t_feature = -13, t_other = -14;

  void advance() {
    int t = p_.declaration_token();
    switch (t) {
      case T_END:
      case '(':
      case ')':
      case ':':
      case '{':
        token_ = t;
        return;
      case T_NAME: {
        tool::wchars text = p_.token_text();
        if (text == tool::wchars(u"or")) token_ = t_or;
        else if (text == tool::wchars(u"and")) token_ = t_and;
        else if (text == tool::wchars(u"not")) token_ = t_not;
        else {
          token_ = t_feature;
          feature_ = tool::to_utf8(text);
        }
        return;
      }
      default:
        token_ = t_other;
    }
  }

 private:
  bool fail(const char* text) {
    message = text;
    return false;
  }
  bool and_group(bool& out) {
    advance();
    bool value = false;
    if (!term(value)) return false;
    while (token_ == t_and) {
      advance();
      bool next = false;
      if (!term(next)) return false;
      value = value && next;
    }
    out = value;
    return true;
  }
  bool term(bool& out) {
    if (token_ == t_other) return fail("unrecognized token");
    if (token_ == t_not) {
      advance();
      bool value = false;
      if (!primary(value)) return false;
      out = !value;
      return true;
    }
    return primary(out);
  }
  // "(" inner ")", then the token after it.
  bool primary(bool& out) {
    if (token_ == t_other) return fail("unrecognized token");
    if (token_ != '(') return fail("expecting (");
    if (++depth_ > css_parser::max_nesting) return fail("bad paren expression");
    advance();
    bool ok = inner(out);
    --depth_;
    if (!ok) return false;
    if (token_ != ')') return fail("missing ')'");
    advance();
    return true;
  }
  bool inner(bool& out) {
    if (token_ == t_other) return fail("unrecognized token");
    if (token_ == t_feature) {
      if (!feature(out)) return false;
    } else if (token_ == '(' || token_ == t_not) {
      if (!term(out)) return false;
    } else {
      return fail("bad paren expression");
    }
    if (token_ != ')') return fail("expecting ')'");
    return true;
  }
  bool feature(bool& out) {
    tool::string name = feature_;
    advance();
    if (token_ != ':') return fail("expecting ':'");
    tool::value v;
    out = false;
    if (parse_attribute_value(bag_, p_.source_url(), p_, v)) {
      tool::handle<style> scratch(new style());
      element_context context(owner_);
      int32_t id = css_property_find(name.chars());
      const tool::value* values = &v;
      int32_t count = 1;
      if (const tool::array_value* a = v.get_array(); a && v.units() == 0) {
        values = a->items.begin();
        count = a->items.length();
      }
      out = id >= 0 && apply_style_property(owner_ ? &context : nullptr, *scratch, id, bag_, values, count);
    }
    advance();
    return true;
  }

  css_parser& p_;
  style_bag* bag_;
  element* owner_;
  int token_ = T_END;
  tool::string feature_;
  int32_t depth_ = 0;
};

}  // namespace

void css_parser::read_media(style_bag* bag) {
  int32_t at_line = line();
  tool::wchars text = scan_until(tool::wchars(u"{"));
  if (at_end() && !text.size()) {
    warn(at_line, "invalid @media declaration at (%s(%d))\n", source_url().c_str(), at_line);
    return;
  }
  if (!enter_nesting(at_line)) {
    (void)skip_block(1);
    return;
  }
  tool::ustring condition = is_blank(text) ? tool::ustring(u"false") : tool::ustring(text);
  // A condition that does not compile was reported; its block never
  // applies and reading goes on after it.
  if (!parse(condition.chars(), true, bag)) (void)skip_block(1);
  leave_nesting();
}

void css_parser::read_supports(rule_context& context) {
  int32_t at_line = line();
  supports_reader reader(*this, context.bag, owner_);
  bool holds = false;
  bool ok = reader.condition(holds);
  if (ok && reader.current() != '{') {
    ok = false;
    reader.message = "expecting '{'";
  }
  if (!ok) {
    warn(at_line, "@supports: %s at (%s(%d))\n", reader.message, source_url().c_str(), at_line);
    (void)skip_block(reader.current() == '{' ? 1 : 0);
    return;
  }
  if (!holds) {
    (void)skip_block(1);
    return;
  }
  if (!enter_nesting(at_line)) {
    (void)skip_block(1);
    return;
  }
  (void)read_rules(context);
  leave_nesting();
}

bool css_parser::eval_supports(bool& holds) {
  supports_reader reader(*this, bag_, owner_);
  holds = false;
  bool value = false;
  if (!reader.condition(value) || reader.current() != T_END) return false;
  holds = value;
  return true;
}

void css_parser::read_import(tool::string& key) {
  int32_t at_line = line();
  int t = value_token();
  if (t != T_STRING && t != T_URL) {
    error(at_line, "in @import statement at (%s(%d))\n", source_url().c_str(), line());
    if (t != ';') (void)skip_declaration();
    return;
  }
  tool::string url = tool::combine_url(source_url().chars(), tool::to_utf8(token_text()).chars());
  tool::ustring media(scan_until(tool::wchars(u";")).trim());
  if (at_end() && !media.length() && *(position() - 1) != ';') {
    error(at_line, "in @import statement at (%s(%d))\n", source_url().c_str(), line());
    return;
  }
  tool::string saved = key;
  import_sheet(key, url, media.chars());
  key = saved;
  step_key(key);
}

void css_parser::import_sheet(const tool::string& key, const tool::string& given_url, tool::wchars media) {
  tool::string url = tool::combine_url(source_url().chars(), given_url.chars());
  bool in_reading = url == source_url();
  for (const tool::string& reading : sheets_in_reading) in_reading = in_reading || reading == url;
  if (in_reading) {
    warn(line(), "@import of %s refused: the sheet is being read at (%s(%d))\n", url.c_str(), source_url().c_str(),
         line());
    return;
  }
  if (sheets_in_reading.is_empty()) imports_read = 0;
  if (sheets_in_reading.length() >= max_import_depth || imports_read >= max_imports) {
    warn(line(), "@import of %s refused: too many imports at (%s(%d))\n", url.c_str(), source_url().c_str(), line());
    return;
  }
  tool::handle<request> rq = request::create(tool::from_utf8(url.chars()).chars(), 2);
  if (owner_) rq->requester = owner_;
  if (!load_engine_resource(rq.ptr(), owner_view(), false) || rq->data.is_empty()) return;
  ++imports_read;
  tool::ustring text = decode_sheet_bytes(tool::bytes(rq->data.begin(), rq->data.length()), rq->charset.chars());
  bool outermost = sheets_in_reading.is_empty();
  if (outermost) sheets_in_reading.push(source_url());
  sheets_in_reading.push(url);
  {
    css_parser imported(key, owner_, url, 1, text.c_str(), text.length());
    if (!owner_) imported.bag_ = default_bag();
    (void)imported.parse(media, false);
  }
  sheets_in_reading.pop();
  if (outermost) sheets_in_reading.pop();
}

void css_parser::read_include() {
  int32_t at_line = line();
  auto fail = [&] {
    error(at_line, "in @include statement at (%s(%d)):\n", source_url().c_str(), line());
    (void)skip_declaration();
  };
  if (value_token() != T_STRING) return fail();
  tool::string type = tool::to_utf8(token_text());
  int t = value_token();
  if (t != T_STRING && t != T_URL) return fail();
  tool::string url = tool::combine_url(source_url().chars(), tool::to_utf8(token_text()).chars());
  for (;;) {
    t = value_token();
    if (t == ';' || t == T_END) break;
    if (t != T_NAME) return fail();
  }
  (void)include_script(url, type);
}

bool css_parser::include_script(const tool::string& url, const tool::string& type) {
  (void)tool::combine_url(source_url().chars(), url.chars());
  (void)type;
  // Views decline script includes from style sheets.
  return false;
}

tool::handle<style_bag> css_parser::read_set(style_bag* enclosing) {
  int32_t at_line = line();
  int t = selector_token(true, false);
  tool::string name, parent_name;
  if (t == T_NAME) {
    name = tool::to_utf8(token_text());
    t = selector_token(true, false);
    if (t == '<') {
      t = selector_token(true, false);
      if (t == T_NAME) {
        parent_name = tool::to_utf8(token_text());
        t = selector_token(true, false);
      } else {
        t = T_ERROR;
      }
    }
  }
  if (t != '{' || name.is_empty()) {
    error(at_line, "in @set statement at (%s(%d))\n", source_url().c_str(), at_line);
    if (t == '{') push_back();
    (void)skip_block(0);
    return nullptr;
  }
  if (!enter_nesting(at_line)) {
    (void)skip_block(1);
    return nullptr;
  }
  tool::handle<style_bag> set = style_bag::create();
  set->parent = enclosing;
  if (!parent_name.is_empty()) {
    style_bag* base = enclosing ? enclosing->find_child_set(parent_name) : nullptr;
    if (!base) {
      style_bag* master = master_style_bag();
      if (master != enclosing) base = master->find_child_set(parent_name);
    }
    if (base) {
      set->copy_from(*base);
    } else {
      error(at_line, "in @set statement, parent set %s not found at (%s(%d)) \n", parent_name.c_str(),
            source_url().c_str(), at_line);
    }
  }
  bool complete = read_set_block(set.ptr(), at_line, false);
  leave_nesting();
  if (!complete) return nullptr;
  set->sort_rules();
  if (enclosing) enclosing->add_child_set(name, set.ptr());
  return set;
}

bool css_parser::read_set_block(style_bag* set, int32_t start_line, bool top_level) {
  style_bag* saved_bag = bag_;
  bag_ = set;
  tool::array<tool::handle<style_def>> selectors;
  int32_t last_rule_line = start_line;
  bool complete = false;
  for (;;) {
    int32_t at_line = line();
    int t = selector_token(true, false);
    if (starts_selector(t)) {
      push_back();
      last_rule_line = at_line = line();
      bool ok = style_def::parse_selector_list(*this, selectors, &selector_texts_) && selectors.length();
      if (ok && selector_token(true, false) == '{') {
        read_rule_block(selectors, set);
        continue;
      }
      selectors.size(0);
      warn(at_line, "unrecognized css selector at (%s(%d))\n", source_url().c_str(), at_line);
      (void)skip_block(0);
      continue;
    }
    if (t == '}') {
      if (top_level) {
        warn(at_line, "unexpected token in style block at (%s(%d))\n", source_url().c_str(), at_line);
        complete = false;
      } else {
        complete = true;
      }
      break;
    }
    if (t == T_END) {
      if (top_level) {
        complete = true;
      } else {
        warn(last_rule_line, "premature end of style block at (%s(%d))\n", source_url().c_str(), last_rule_line);
      }
      break;
    }
    if (t == T_AT_NAME) {
      tool::ustring name(token_text());
      if (name == u"set") {
        (void)read_set(set);
      } else if (name == u"media") {
        read_media(set);
      } else if (name == u"const") {
        read_const(set);
      } else if (name == u"mixin") {
        read_mixin(set);
      } else if (name == u"keyframes") {
        read_keyframes(set);
      } else {
        error(at_line, "AT-rule is not acceptable in this context, at (%s(%d))\n", source_url().c_str(), at_line);
        (void)skip_block(0);
      }
      continue;
    }
    if (t == '{') push_back();
    warn(at_line, "unrecognized css selector at (%s(%d))\n", source_url().c_str(), at_line);
    (void)skip_block(0);
  }
  bag_ = saved_bag;
  return complete;
}

tool::handle<style_bag> css_parser::read_set_text() {
  tool::handle<style_bag> set = style_bag::create();
  if (!read_set_block(set.ptr(), line(), true)) return nullptr;
  set->sort_rules();
  return set;
}

}  // namespace html
