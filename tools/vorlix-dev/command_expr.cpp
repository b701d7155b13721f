// `expr`: compiles a style expression, prints its bytecode and constants and
// runs it; `css-value`: applies a property value to a fresh style record.
#include <cstdio>
#include <cstring>

#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/function_values.h"
#include "html/css/interaction_properties.h"
#include "html/css/keyword_converters.h"
#include "html/css/style_objects.h"
#include "html/css/transition_def.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/eval_compiler.h"
#include "html/values/eval_vm.h"
#include "tools/vorlix-dev/command.h"
#include "tool/utf8.h"

namespace {

// Exercises the style expression engine and the property parser from the command line. The
// expression command compiles its text into a conduit, lists the bytecode and constants, then runs
// that same conduit on a virtual machine with dev_env as its environment. The property command
// scans a value, applies it to an empty style record and prints the record back in several ways,
// ending with the fields and transitions that the general read forms do not cover. Values pass
// through JSON-style notation and this UTF-8 helper on their way to the output.
std::string narrow_text(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

// The built-in functions answer on the environment; lengths in px, dip and
// ppx convert to pixels as they are.
class dev_env final : public tool::object {
 public:
  // Succeeds for a length in one of three pixel units, so 12px gives 12. For other values, or a
  // relative unit such as em, it returns false and leaves out untouched.
  bool to_pixels(const tool::value& v, int32_t& out) override {
    if (!v.is_length()) return false;
    int32_t unit = v.units();
    if (unit != tool::value::unit_px && unit != tool::value::unit_dip && unit != tool::value::unit_ppx) return false;
    out = v.length_as_int();
    return true;
  }
};

int expr(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev expr 'TEXT'\n");
    return 2;
  }
  tool::ustring text = tool::from_utf8(tool::chars::from_cstr(argv[0]));
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  // A parse error is reported on standard output and ends the command before any listing, so the
  // code below sees a conduit that compiled.
  try {
    tool::eval::compiler comp(c.ptr(), tool::string("expr"), 0, nullptr);
    (void)comp.compile_script(text.c_str(), text.length());
  } catch (const tool::eval::parse_error& e) {
    std::printf("error %d: %s at line %d\n", e.code, e.message.c_str(), e.line);
    return 1;
  }
  // Code and constants are printed before the run, so they can still be read when the expression
  // fails at run time.
  std::printf("code\n%s", c->disassemble().c_str());
  std::printf("constants\n");
  for (int32_t i = 0; i < c->constants.length(); ++i)
    std::printf("  #%d %s\n", i, narrow_text(c->constants[i].to_json(tool::value::value_notation)).c_str());
  tool::handle<dev_env> env(new dev_env());
  try {
    tool::eval::vm machine(c.ptr(), env.ptr(), env.ptr());
    if (!machine.run()) {
      std::printf("not run\n");
      return 1;
    }
    std::printf("result %s\n", narrow_text(machine.result().to_json(tool::value::value_notation)).c_str());
  } catch (const tool::eval::eval_runtime_error& e) {
    std::printf("runtime error %d: %s at line %d\n", e.code, e.message.c_str(), e.line);
    return 1;
  }
  return 0;
}

// Prints the fields the record's read forms leave out (they have no text
// form of their own there), each when set.
void print_unread_fields(const html::style& s) {
  // Undefined marks a field that was not set, and such fields are skipped.
  auto print = [](const char* name, const tool::value& v) {
    if (!v.is_undefined()) std::printf("field %s %s\n", name, narrow_text(v.to_json(tool::value::value_notation)).c_str());
  };
  // Turns a null object into an undefined value, which print then leaves out; the calls below need
  // no null checks of their own.
  auto object = [](const html::style_object* o) { return o ? o->to_value() : tool::value(); };
  print("font-variant-caps", html::read_keyword(s.character.font_variant_caps, html::font_variant_caps_keywords()));
  print("draggable", html::draggable_value(s.box.draggable));
  print("drop", html::drop_value(s.box.drop));
  // Tested here because an integer 0 is a defined value and print would show it as if it had been
  // set.
  if (s.character.mapping) print("mapping", tool::value::from_int(int32_t(s.character.mapping)));
  // The second point is read as a position keyword only while the first one is unset.
  if (s.box.popup_point_first == html::style_unset)
    print("popup-position", html::read_keyword(s.box.popup_point_second, html::popup_position_keywords()));
  print("filter", object(s.box.filter.ptr()));
  print("backdrop-filter", object(s.box.backdrop_filter.ptr()));
  print("background-gradient", object(s.box.background_gradient.ptr()));
  print("foreground-gradient", object(s.box.foreground_gradient.ptr()));
}

int css_value(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorlix-dev css-value PROPERTY 'VALUE'\n");
    return 2;
  }
  // An unknown property gives a negative id; the value is still parsed and printed, and the read
  // back below is skipped for it.
  int32_t id = html::css_property_find(tool::chars::from_cstr(argv[0]));
  tool::ustring text = tool::from_utf8(tool::chars::from_cstr(argv[1]));
  html::css_scanner s(text.c_str(), text.length(), tool::string("css-value"), 1);
  tool::array<tool::value> values;
  bool important = false;
  if (!html::parse_property_value(nullptr, tool::string(), s, values, important)) {
    std::printf("%s: the value does not read\n", argv[1]);
    return 1;
  }
  std::printf("property %s (id %d)\n", argv[0], id);
  for (int32_t i = 0; i < values.length(); ++i)
    std::printf("value %d  %s\n", i, narrow_text(values[i].to_json(tool::value::value_notation)).c_str());
  if (important) std::printf("important\n");
  tool::handle<html::style> record(new html::style());
  // A single value goes through the declared-value path; any other number goes to the property
  // function as an array with its length.
  bool ok = values.length() == 1
                ? html::apply_declared_value(nullptr, *record, id, nullptr, values[0])
                : html::apply_style_property(nullptr, *record, id, nullptr, values.begin(), values.length());
  std::printf("applied %s\n", ok ? "true" : "false");
  tool::value back;
  // With a negative id nothing is read, and the line below prints an undefined value.
  if (id >= 0) record->get_property_value(back, id);
  std::printf("read back %s\n", narrow_text(back.to_json(tool::value::value_notation)).c_str());
  // Every field the value set, by property, and the transition items by
  // the longhand they are stored under.
  tool::value fields;
  record->describe(fields);
  std::printf("fields %s\n", narrow_text(fields.to_json(tool::value::value_notation)).c_str());
  print_unread_fields(*record);
  // The record has no transition object until a value creates one, so the pointer is checked
  // first.
  if (const html::transition_def* d = record->transitions.ptr()) {
    for (const auto& entry : d->items.items()) {
      const html::transition_item& item = entry.val;
      // A null name means the easing function has no known keyword, and "none" is printed in its
      // place.
      const char* easing = html::ease::name_of(item.easing.fn);
      std::printf("transition %s: duration %d ms, delay %d ms, easing %s\n",
                  html::css_property_name(item.property).c_str(), item.duration, item.delay,
                  easing ? easing : "none");
    }
  }
  if (const html::animated_effect* e = record->content_transition.ptr())
    std::printf("content effect %d: duration %d ms\n", e->effect, e->item.duration);
  // The exit status follows whether the value was applied; the record is printed in either case,
  // so a refused value can still be inspected.
  return ok ? 0 : 1;
}

// The constant exists for the side effect of its initialiser, which adds the commands to the
// tool's table.
const bool registered =
    vorlix_dev::register_command("expr", "'TEXT': compile and run a style expression", &expr) &&
    vorlix_dev::register_command("css-value", "PROPERTY 'VALUE': apply a value to a fresh style record", &css_value);

}  // namespace
