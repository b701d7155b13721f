/*
 * Reduces a whole script run to one line of text that tests can compare. The run helper compiles
 * the text into a new conduit, executes it on a machine and passes the result to describe, or
 * formats the parse or runtime error it caught. While it runs, the script reaches fake_env through
 * the virtual methods of tool::object. Tests therefore fill its maps before a run and read its
 * attributes and call counter after it.
 */
#pragma once
// A host environment and a run helper for the expression-language tests.

#include <cstdio>
#include <map>
#include <string>

#include "html/values/eval_compiler.h"
#include "html/values/eval_vm.h"
#include "tool/utf8.h"

namespace test_eval {

inline std::string narrow(tool::wchars w) {
  tool::string s = tool::to_utf8(w);
  // The copy goes by length, so a zero character inside the text does not cut it short.
  return std::string(s.c_str(), size_t(s.length()));
}

// Type and content of a value, for comparing results.
inline std::string describe(const tool::value& v) {
  char buf[64];
  switch (v.tag()) {
    case tool::value::t_undefined: return "undefined";
    // A cancel is a null whose units field holds null_cancel, so the tag alone cannot tell the two
    // apart.
    case tool::value::t_null: return v.units() == tool::value::null_cancel ? "cancel" : "null";
    case tool::value::t_bool: return v.get_int(0) ? "true" : "false";
    case tool::value::t_int: return "int " + std::to_string(v.get_int(0));
    case tool::value::t_float: std::snprintf(buf, sizeof buf, "float %g", v.get_double()); return buf;
    case tool::value::t_string: return "string " + narrow(v.get_string().chars());
    case tool::value::t_length:
      // Prints the stored payload and unit code without conversion. The payload counts
      // thousandths: 15 shows as 15000.
      std::snprintf(buf, sizeof buf, "length %d/%d", int(v.payload_int64()), int(v.units()));
      return buf;
    case tool::value::t_color:
      std::snprintf(buf, sizeof buf, "color %08x", unsigned(v.get_color()));
      return buf;
    case tool::value::t_range: return "range " + std::to_string(v.range_first()) + ".." + std::to_string(v.range_last());
    default: return "tag " + std::to_string(v.tag());
  }
}

// Named values, attributes, pixel conversion (px as is, em as 10 px) and a
// method `list()` giving the array [1, 2, 3]; records set attributes.
class fake_env final : public tool::object {
 public:
  std::map<std::u16string, tool::value> props;
  std::map<std::u16string, tool::value> attrs;
  // When set, get_attr reports success for every name and leaves out untouched, imitating a host
  // that answers without a value.
  bool attr_answers_without_value = false;
  // Counts failed lookups too, because get_prop increments it before searching.
  int get_prop_calls = 0;

  bool get_prop(tool::wchars name, tool::value& out) override {
    ++get_prop_calls;
    auto it = props.find(std::u16string(name.start, size_t(name.size())));
    if (it == props.end()) return false;
    out = it->second;
    return true;
  }
  bool get_attr(tool::wchars name, tool::value& out) override {
    if (attr_answers_without_value) return true;
    auto it = attrs.find(std::u16string(name.start, size_t(name.size())));
    if (it == attrs.end()) return false;
    out = it->second;
    return true;
  }
  bool set_attr(tool::wchars name, const tool::value& v) override {
    attrs[std::u16string(name.start, size_t(name.size()))] = v;
    return true;
  }
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override {
    (void)argc, (void)argv;
    // Any other name is refused, which a script sees as runtime error 6, function not found.
    if (!name.equals(u"list")) return false;
    out = tool::value::make_array(3);
    for (int32_t i = 0; i < 3; ++i) out.get_array()->items[i] = tool::value::from_int(i + 1);
    return true;
  }
  bool to_pixels(const tool::value& v, int32_t& out) override {
    // Returning false for a value that is no length, or for a unit other than px, ppx and em, is
    // what makes "length(\"5in\") + 1" end in runtime error 7.
    if (!v.is_length()) return false;
    if (v.units() == tool::value::unit_px || v.units() == tool::value::unit_ppx) out = v.length_as_int();
    else if (v.units() == tool::value::unit_em) out = v.length_as_int() * 10;
    else return false;
    return true;
  }
};

// Compiles `text` as a script and runs it with `env` as environment and
// self (on `path`, with a step limit when `step_limit` > 0): the result
// described, or "error <code>: <message> @<line>".
inline std::string run(const char16_t* text, tool::object* env, tool::eval::const_resolver* resolver = nullptr,
                       tool::eval::vm::path path = tool::eval::vm::path::fast_first, int64_t step_limit = 0) {
  // The machine below is given a raw pointer, so this handle has to stay in scope until the result
  // has been described.
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  try {
    tool::eval::compiler comp(c.ptr(), tool::string("test.css"), 0, resolver);
    tool::wchars t = tool::wchars::from_cstr(text);
    comp.compile_script(t.start, t.size());
    tool::eval::vm machine(c.ptr(), env, env);
    machine.set_path(path);
    // With the default of 0 the machine keeps its own limit, which the endless range test relies
    // on.
    if (step_limit > 0) machine.set_step_limit(step_limit);
    // Reached without an exception when run() returns false, as it does for empty or cut-off code.
    if (!machine.run()) return "not run";
    return describe(machine.result());
  } catch (const tool::eval::parse_error& e) {
    return "error " + std::to_string(e.code) + ": " + e.message.c_str() + " @" + std::to_string(e.line);
  } catch (const tool::eval::eval_runtime_error& e) {
    // The prefix differs from that of a parse error, so an expected text also fixes the phase in
    // which the script fails.
    return "runtime " + std::to_string(e.code) + ": " + e.message.c_str() + " @" + std::to_string(e.line);
  }
}

}  // namespace test_eval
