// Fuzz target of the declaration value readers: the bytes after the first
// (Latin-1 widened) are read as a property value, a variable value and an
// attribute value; the property value is then applied to a fresh style
// record for the property the first byte names.
#include <cstdint>
#include <vector>

#include "html/css/cascade_hook.h"
#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/function_values.h"
#include "html/dom/style.h"
#include "html/values/style_value_context.h"
#include "tool/format.h"

namespace {

class fuzz_context final : public html::style_value_context {
 public:
  bool get_css_variable(tool::wchars name, tool::value& out) override {
    if (name.size() != 1) return false;
    // --a refers to --b and back: a cycle the evaluation must stop.
    out = tool::value::from_function(new tool::function_value(tool::ustring(u"var")));
    out.get_function()->params.push(tool::value::from_chars(tool::wchars(name[0] == u'a' ? u"--b" : u"--a")));
    return true;
  }
  bool current_color(html::color_value& out) override {
    out = html::color_value::literal(0x123456);
    return true;
  }
  tool::value eval_style_value(const tool::value& v) override { return html::eval_style_value(*this, v); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  // Diagnostics are silenced: every input would repeat them.
  tool::set_debug_output({});
  if (size == 0 || size > 8192) return 0;
  std::vector<char16_t> text(size - 1);
  for (size_t i = 1; i < size; ++i) text[i - 1] = char16_t(data[i]);
  int32_t length = int32_t(text.size());
  fuzz_context context;
  {
    html::css_scanner s(text.data(), length, tool::string("fuzz.css"), 1);
    tool::array<tool::value> values;
    bool important = false;
    html::value_list_mode mode = data[0] & 0x80 ? html::value_list_mode::list : html::value_list_mode::normal;
    if (html::parse_property_value(nullptr, tool::string("http://fuzz/"), s, values, important, mode)) {
      tool::handle<html::style> record(new html::style());
      int32_t id = data[0] % 242;
      (void)html::apply_style_property(&context, *record, id, nullptr, values.begin(), values.length());
      for (const tool::value& v : values) (void)v.to_string();
    }
  }
  {
    html::css_scanner s(text.data(), length, tool::string("fuzz.css"), 1);
    tool::value v;
    if (html::parse_value_expr(nullptr, tool::string(), s, v)) (void)html::eval_style_value(context, v);
  }
  {
    html::css_scanner s(text.data(), length, tool::string("fuzz.css"), 1);
    tool::value v;
    (void)html::parse_attribute_value(nullptr, tool::string(), s, v);
  }
  return 0;
}
