/*
 * Turns style text into rules and declaration lists held by a style bag. The free functions at the
 * end build a parser on the stack and enter it through parse, read_declarations or read_set_text.
 * parse sets up a section and runs read_rules, which passes selectors with their blocks to
 * read_rule_block and at-rules to their own readers; the blocks then go through read_declarations.
 * bag_, key_ and condition_ are shared along that path: parse sets them for its section and puts
 * them back before it returns. Readers must agree on who uses up a "}", so helpers either report
 * it as their stop or push it back for the enclosing loop.
 */
#include "html/css/css_parser.h"

#include <cstdarg>

#include "html/css/declaration_values.h"
#include "html/css/media_condition.h"
#include "html/css/media_query.h"
#include "html/css/style_bag.h"
#include "html/css/style_def.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/values/eval_compiler.h"
#include "html/values/eval_conduit.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Splits the work in read_rules: a token accepted here is pushed back and read as a selector list,
// while the rest goes to the switch over at-rules, block ends and errors.
bool starts_selector(int t) {
  switch (t) {
    case '(':
    case '*':
    case '[':
    case T_NAME:
    case T_HASH_NAME:
    case T_PSEUDO:
    case T_PSEUDO_ELEMENT:
    case T_CLASS_NAME:
      return true;
    default:
      return false;
  }
}

tool::string narrow(tool::wchars w) { return tool::to_utf8(w); }

}  // namespace

css_parser::css_parser(const tool::string& order_key, element* owner, const tool::string& source_url, int32_t first_line,
                       const char16_t* text, int32_t length)
    : css_scanner(text, length, source_url, first_line), owner_(owner), key_(order_key) {
  // bag_ is still null at this point, so an owner without a document leaves the parser without a
  // bag, and parse then returns false unless it is given one.
  bag_ = default_bag();
}

css_parser::css_parser(const tool::string& order_key, const char16_t* text, int32_t length, style_bag* bag,
                       const tool::string& source_url)
    : css_scanner(text, length, source_url, 1), key_(order_key), bag_(bag) {}

// The document's bag wins whenever there is a document. Without one the result is the current
// bag_, which changes while parse has another target set.
style_bag* css_parser::default_bag() const {
  if (!owner_) return bag_;
  document* doc = owner_->get_document();
  return doc ? document_style_bag(doc) : bag_;
}

view* css_parser::owner_view() const { return owner_ ? owner_->get_view() : nullptr; }

// The line is not added to the text by itself: callers put the URL and line into the format and
// its arguments. error differs from this method in the second number passed to debug_output.
void css_parser::warn(int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tool::string text = tool::format_v(format, args);
  va_end(args);
  (void)line;
  tool::ustring wide = tool::from_utf8(text.chars());
  tool::debug_output(2, 1, wide.c_str(), wide.length());
}

void css_parser::error(int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tool::string text = tool::format_v(format, args);
  va_end(args);
  (void)line;
  tool::ustring wide = tool::from_utf8(text.chars());
  tool::debug_output(2, 2, wide.c_str(), wide.length());
}

// With max_nesting at 64, the call made at nesting_ 63 succeeds and the one made at 64 is refused.
// A refusal leaves the counter as it was, so leave_nesting may be paired with a true result only.
bool css_parser::enter_nesting(int32_t line) {
  if (nesting_ >= max_nesting) {
    warn(line, "style block nested too deep at (%s(%d))\n", source_url().c_str(), line);
    return false;
  }
  ++nesting_;
  return true;
}

bool css_parser::parse(tool::wchars condition, bool nested, style_bag* bag) {
  // An explicit bag takes precedence over the parser's own. All the false returns come before
  // bag_, key_ and condition_ are changed, so those paths have nothing to restore.
  style_bag* target = bag ? bag : bag_;
  if (!target) return false;
  // Constants as they were before the section, kept while its condition
  // is false at parse time.
  tool::array<tool::handle<style_bag::const_def>> snapshot;
  tool::hash_table<tool::ustring, int32_t> snapshot_names{style_bag::name_buckets};
  bool take_snapshot = false;
  tool::handle<tool::eval::conduit> section;
  if (condition.size()) {
    int32_t at_line = line();
    // The new conduit is built from the enclosing condition. condition_ itself is replaced further
    // down, so a condition that does not compile leaves the enclosing one in force.
    section = tool::handle<tool::eval::conduit>(new tool::eval::conduit(condition_.ptr()));
    tool::eval::compiler compiler(section.ptr(), source_url(), at_line > 0 ? at_line - 1 : 0, target);
    try {
      tool::ustring text = media_list_for_compiler(std::u16string_view(condition.start, size_t(condition.size())));
      (void)compiler.compile_condition_list(text.c_str(), text.length());
    } catch (const tool::eval::parse_error&) {
      warn(at_line, "error parsing media section at (%s(%d))\n", source_url().c_str(), at_line);
      return false;
    }
    bool holds = media_eval(owner_, owner_view(), section.ptr());
    // A whole sheet stops here. A nested section is read even though its condition is false, so
    // its rules enter the bag with the condition attached to them.
    if (!holds && !nested) return false;
    if (!holds) {
      snapshot = target->constants;
      snapshot_names = target->constant_names;
      take_snapshot = true;
    }
  }
  tool::handle<tool::eval::conduit> saved_condition = condition_;
  if (section) condition_ = section;
  tool::string saved_key = key_;
  // A whole sheet started with key "x" stamps its rules with "xA", while a nested section keeps
  // the key of the sheet around it.
  if (!nested) key_ += 'A';
  style_bag* saved_bag = bag_;
  bag_ = target;
  // The context points at key_ itself, not at a copy, so a change made through it shows in the
  // rules that read_rule_block stamps afterwards.
  rule_context context{saved_key, &key_, nested ? 'A' : 'B', target};
  bool read = read_rules(context);
  if (read && nested && take_snapshot && snapshot.length()) {
    target->constants = snapshot;
    target->constant_names = snapshot_names;
  }
  // Sorting must come before bag_ is restored: without an owner document default_bag returns bag_,
  // which is still the target here. The second test then keeps the same bag from being sorted
  // twice.
  if (style_bag* own = default_bag()) own->sort_rules();
  if (target != default_bag()) target->sort_rules();
  bag_ = saved_bag;
  key_ = saved_key;
  condition_ = saved_condition;
  return true;
}

// Expects the "{" to be consumed already. All selectors of the list share one declaration list, so
// "a, b { ... }" gives two rules that hold the same style_prop_list.
void css_parser::read_rule_block(tool::array<tool::handle<style_def>>& selectors, style_bag* bag) {
  auto* made = new style_prop_list();
  made->take_first_reference();
  tool::handle<style_prop_list> list = tool::handle<style_prop_list>::adopt(made);
  // The weak link is made anew only when the bag changes, so successive rules of one bag share it.
  if (bag_link_.ptr() != bag) bag_link_ = bag;
  // The link has to be set before the declarations are read, because read_declarations prefers the
  // list's bag to bag_.
  list->bag = bag_links_.copy_of(bag_link_);
  (void)read_declarations(*list);
  // The last selector takes the list's reference.
  const int32_t n = selectors.length();
  // The result of reading the block is ignored, so the rules are added with whatever was read
  // before an error. With three selectors, the first two get a copy of the handle and the third
  // gets the original.
  for (int32_t i = 0; i < n; ++i) {
    style_def& rule = *selectors[i];
    rule.source_url = url_copies_.copy_of(source_url());
    // The bag stamps the same key again, which then changes nothing.
    rule.order_key = key_copies_.copy_of(key_);
    // Outside any conditional section this is an empty handle.
    rule.media = condition_;
    // The selector's handle is moved away here, so the fields of the rule have to be filled in
    // before this call.
    bag->add_rule(key_, std::move(selectors[i]),
                  i + 1 < n ? tool::handle<style_prop_list>(list) : std::move(list));
  }
  // read_rules uses the same array for its next rule, which must start without selectors.
  selectors.size(0);
}

bool css_parser::read_rules(rule_context& context) {
  tool::array<tool::handle<style_def>> selectors;
  for (;;) {
    int32_t start_line = line();
    int t = selector_token(true, false);
    if (starts_selector(t)) {
      // The selector parser needs the first token again. The line is then taken afresh, since
      // blank lines may lie between the previous rule and this token.
      push_back();
      start_line = line();
      // A list that parses but yields no selector counts as an error too, so read_rule_block gets
      // at least one.
      bool ok = style_def::parse_selector_list(*this, selectors, &selector_texts_) && selectors.length();
      if (ok) t = selector_token(true, false);
      if (ok && t == '{') {
        read_rule_block(selectors, context.bag);
        continue;
      }
      selectors.size(0);
      warn(start_line, "unrecognized css selector at (%s(%d))\n", source_url().c_str(), start_line);
      (void)skip_block(0);
      continue;
    }
    switch (t) {
      // The closing "}" is used up here, so whoever started a nested section continues right after
      // its block.
      case '}':
      case T_END:
        return true;
      case T_AT_NAME: {
        tool::ustring name(token_text());
        style_bag* bag = context.bag;
        if (name == u"media") {
          read_media(bag);
        } else if (name == u"import") {
          read_import(*context.key);
        } else if (name == u"set") {
          (void)read_set(bag);
        } else if (name == u"const") {
          read_const(bag);
        } else if (name == u"mixin") {
          read_mixin(bag);
        } else if (name == u"keyframes") {
          read_keyframes(bag);
        } else if (name == u"include") {
          read_include();
        } else if (name == u"font-face") {
          read_font_face();
        } else if (name == u"image-map") {
          read_image_map();
        } else if (name == u"supports") {
          read_supports(context);
        } else {
          // Any other at-rule is dropped silently, whole.
          skip_at_rule();
        }
        continue;
      }
      default:
        // A "{" without selectors is read again by the skip.
        if (t == '{') push_back();
        selectors.size(0);
        warn(start_line, "unrecognized css selector at (%s(%d))\n", source_url().c_str(), start_line);
        (void)skip_block(0);
        continue;
    }
  }
}

int css_parser::skip_declaration() {
  for (;;) {
    int t = value_token();
    if (t == ';' || t == '}' || t == T_END) return t;
    // An error token at the end of the text counts as the end, so the loop cannot go round on
    // repeated errors. An earlier one is passed over like any other token.
    if (t == T_ERROR && at_end()) return T_END;
  }
}

void css_parser::skip_at_rule() {
  for (;;) {
    // Value tokens: a ";" or brace inside a string does not end the rule.
    int t = value_token();
    if (t == ';' || t == T_END || t == '}') {
      // A "}" closes the enclosing block, which its reader must see.
      if (t == '}') push_back();
      return;
    }
    // The brace is already consumed, hence a starting depth of 1. The skip ends just after the
    // matching "}".
    if (t == '{') {
      (void)skip_block(1);
      return;
    }
    if (t == T_ERROR && at_end()) return;
  }
}

// Pass 0 when the block's "{" is still to come and 1 when it has been read. From 0, "x { a { } }"
// counts 1, 2, then 1 at the first "}", and returns at the second. A "}" met at depth 0 also ends
// the skip.
int css_parser::skip_block(int32_t depth) {
  for (;;) {
    int t = declaration_token();
    if (t == T_END) return t;
    if (t == '{') {
      ++depth;
    } else if (t == '}') {
      if (depth <= 1) return t;
      --depth;
    } else if (t == T_ERROR && at_end()) {
      return T_END;
    }
  }
}

bool css_parser::read_declarations(style_prop_list& list) {
  style_bag* bag = list.bag.ptr() ? list.bag.ptr() : bag_;
  // Reused by every declaration, and by the next block.
  struct value_room {
    tool::array<tool::value>& spare;
    tool::array<tool::value> values;
    explicit value_room(tool::array<tool::value>& s) : spare(s), values(std::move(s)) {}
    // Runs on every return from the loop, so the array goes back to spare_values_ whichever way
    // the block ends. It is emptied first, so no value outlives its block there.
    ~value_room() {
      values.size(0);
      spare = std::move(values);
    }
  } room(spare_values_);
  tool::array<tool::value>& values = room.values;
  for (;;) {
    int32_t start_line = line();
    int t = declaration_token();
    start_line = line();
    switch (t) {
      case ';':
        continue;
      case '}':
        return true;
      case T_END:
        return false;
      case T_NAME:
      case T_VARIABLE:
      case T_ATTRIBUTE: {
        // A known property is looked up as read and named by its id later;
        // the text is copied only for variables, attributes and unknown
        // names.
        int32_t id = t == T_NAME ? css_property_find(token_text()) : -1;
        tool::ustring wide;
        // The copy is taken before the colon is read, because the scanner then moves on to another
        // token.
        if (id < 0) wide = tool::ustring(token_text());
        auto name_of = [&] { return id >= 0 ? css_property_name(id) : narrow(wide.chars()); };
        int colon = declaration_token();
        // A missing colon gives up the rest of the block, not just this declaration: in "top: 1;
        // color red; left: 2" only the first is kept. The skip starts at depth 1 because the
        // block's own "{" was consumed before this method was called.
        if (colon != ':') {
          tool::string name = name_of();
          // The stop is read again so that a "}" closes the block.
          if (colon == '}' || colon == T_END) push_back();
          (void)skip_block(1);
          const char* what = t == T_NAME       ? "bad property declaration syntax of '%s' at (%s(%d))\n"
                             : t == T_VARIABLE ? "bad variable declaration syntax of '%s' at (%s(%d))\n"
                                               : "bad attribute declaration syntax of '%s' at (%s(%d))\n";
          error(start_line, what, name.c_str(), source_url().c_str(), start_line);
          return false;
        }
        bool ok = false;
        if (t == T_NAME) {
          bool important = false;
          ok = parse_property_value(bag, source_url(), *this, values, important);
          // The list is changed after a successful parse only, so a bad declaration leaves an
          // earlier value of the same property in place.
          if (ok) list.take_values(id, values, important);
        } else {
          tool::value v;
          ok = t == T_VARIABLE ? parse_value_expr(bag, source_url(), *this, v)
                               : parse_attribute_value(bag, source_url(), *this, v);
          if (ok && t == T_VARIABLE) (void)list.set_variable(narrow(wide.chars()), v);
          if (ok && t == T_ATTRIBUTE) list.set_attribute(narrow(wide.chars()), v);
        }
        // Nothing is skipped after this warning: the loop goes on from where the value reader left
        // the scanner.
        if (!ok) warn(start_line, "unrecognized property syntax of '%s' at (%s(%d))\n", name_of().c_str(),
                      source_url().c_str(), start_line);
        continue;
      }
      case T_AT_NAME:
        apply_mixin(list);
        continue;
      default: {
        warn(start_line, "unrecognized property name syntax at (%s(%d))\n", source_url().c_str(), start_line);
        int stop = skip_declaration();
        // The skip may take the block's own "}": the block ends there.
        if (stop == '}') return true;
        if (stop == T_END) return false;
        continue;
      }
    }
  }
}

// Pairs arguments with parameters by position, after the "(" has been read. The length of
// values_out serves as the index of the next parameter. On failure the pairs already read stay in
// both arrays, and apply_mixin still uses them.
bool css_parser::read_mixin_arguments(tool::array<tool::string>& parameters, tool::array<tool::value>& names_out,
                                      tool::array<tool::value>& values_out, bool& bound) {
  bound = false;
  for (;;) {
    int32_t at_line = line();
    int t = value_token();
    if (t == ')' || t == T_END) return true;
    // Commas merely separate, so an empty place takes no parameter: "(1,,2)" gives 1 to the first
    // parameter and 2 to the second.
    if (t == ',') continue;
    push_back();
    if (values_out.length() >= parameters.length()) {
      warn(at_line, "too many mixin parameters at (%s(%d))\n", source_url().c_str(), at_line);
      return false;
    }
    tool::value v;
    if (!read_argument(v)) {
      warn(at_line, "unrecognized mixin parameter syntax at (%s(%d))\n", source_url().c_str(), at_line);
      return false;
    }
    // The name must be pushed before the value, because pushing the value moves the index on to
    // the next parameter.
    names_out.push(tool::value::from_string(tool::from_utf8(parameters[values_out.length()].chars())));
    values_out.push(v);
    bound = true;
  }
}

// Finds the end of the argument by scanning characters, then parses that stretch on its own. In
// "rgb(1,2), 3" the first comma lies at depth 1 and is passed over, so the argument is "rgb(1,2)".
bool css_parser::read_argument(tool::value& out) {
  // One argument ends at a "," or ")" outside brackets and strings; the
  // value reader sees only its text.
  skip_space();
  const char16_t* start = position();
  const char16_t* p = start;
  int32_t depth = 0;
  char16_t quote = 0;
  for (; p < text_end() && *p; ++p) {
    char16_t c = *p;
    if (quote) {
      // The character after a backslash is stepped over, so an escaped quote does not end the
      // string.
      if (c == u'\\' && p + 1 < text_end()) ++p;
      else if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'(' || c == u'[') {
      ++depth;
    } else if ((c == u')' || c == u']') && depth > 0) {
      --depth;
    } else if (depth == 0 && (c == u',' || c == u')' || c == u';' || c == u'}')) {
      break;
    }
  }
  // This second scanner covers just the argument and takes over the URL and line for messages. The
  // parser's own scanner is still at the start, and the loop below brings it up to the argument's
  // end whether or not the value parsed. Empty text fails without being parsed.
  css_scanner argument(start, int32_t(p - start), source_url(), line());
  bool ok = p > start && parse_value_expr(bag_, source_url(), argument, out);
  while (position() < p && !at_end()) (void)value_token();
  return ok;
}

// Copies the declarations of a mixin into the list, replacing parameters by the arguments given.
// An unknown name, or having no bag to search, costs a warning and leaves the list unchanged.
void css_parser::apply_mixin(style_prop_list& list) {
  int32_t at_line = line();
  tool::ustring name(token_text());
  style_bag* bag = list.bag.ptr() ? list.bag.ptr() : bag_;
  mixin* m = bag ? bag->find_mixin(name.chars()) : nullptr;
  if (!m) {
    warn(at_line, "unknown mixin '%S' at (%s(%d))\n", name.c_str(), source_url().c_str(), at_line);
    return;
  }
  // Keeps the mixin alive while its arguments are read and its values are set.
  tool::handle<mixin> held(m);
  tool::array<tool::value> names, values;
  bool bound = false;
  // A token other than the ones handled below is used up here, such as the ";" of a use without
  // arguments.
  int t = declaration_token();
  if (t == '(') {
    (void)read_mixin_arguments(m->parameters, names, values, bound);
  } else if (t == '}' || t == T_END) {
    push_back();  // the block's end stays for the declaration loop
  }
  tool::dictionary<tool::value, tool::value> arguments;
  for (int32_t i = 0; i < names.length(); ++i) arguments.set(names[i], values[i]);
  for (const mixin::declaration& d : held->declarations) {
    // The arguments are put into a copy, so the mixin keeps its parameters for the next use. With
    // "()" or no brackets at all, bound is false and the values go in as they were stored.
    tool::array<tool::value> given = d.values;
    if (bound)
      for (tool::value& v : given) v = tool::value::resolve_constants(v, arguments);
    list.set_values(css_property_find(d.name.chars()), given.begin(), given.length(), false);
  }
}

// ---- entry points ----

void parse_style_sheet(element* owner, const tool::string& order_key, const tool::string& url, tool::wchars text,
                       tool::wchars media, int32_t first_line) {
  // The result of parse is dropped: a media text that does not compile or does not hold simply
  // adds no rules.
  css_parser parser(order_key, owner, url, first_line, text.start, text.size());
  (void)parser.parse(media, false);
}

// The result tells only whether there was an owner, not whether the sheet was read.
bool parse_style_sheet(document* owner, tool::chars order_key, tool::wchars url, tool::wchars text,
                       tool::wchars media_text) {
  if (!owner) return false;
  parse_style_sheet(owner, tool::string(order_key), tool::to_utf8(url), text, media_text);
  return true;
}

void load_style_text(element* owner, tool::wchars text, const tool::string& url) {
  if (!owner) return;
  document* doc = owner->get_document();
  if (!doc) return;
  // Clearing comes before reading, so an empty text leaves the bag empty.
  document_style_bag(doc)->clear();
  css_parser parser(tool::string(" "), owner, url, 1, text.start, text.size());
  (void)parser.parse(tool::wchars(), false);
}

void parse_style_attribute(style_prop_list* list, document* owner, tool::wchars text) {
  if (!list) return;
  tool::handle<style_prop_list> held(list);
  // Without an owner the URL is empty and the parser has no bag, so names are looked up through
  // the list's own bag, if it has one.
  tool::string url = owner ? tool::to_utf8(owner->url().chars()) : tool::string();
  // The declaration reader is called directly, as no rule is made. The end of the text is its
  // normal stop here, so its false result is not an error.
  css_parser parser(tool::string(""), owner, url, 1, text.start, text.size());
  (void)parser.read_declarations(*list);
}

// The parser starts with neither an owner nor a bag; the bag returned is the one read_set_text
// makes.
tool::handle<style_bag> parse_style_set_text(tool::wchars text, const tool::string& url) {
  css_parser parser(tool::string(" "), text.start, text.size(), nullptr, url);
  return parser.read_set_text();
}

}  // namespace html
