// Fuzz target of the style expression language: the bytes (Latin-1 widened,
// the first byte choosing script or condition list) are compiled and, when
// they compile, run against a small host environment and printed. Each run
// is made twice, from the fast path and on the general machine alone; the
// two must give the same result or error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/values/eval_compiler.h"
#include "html/values/eval_vm.h"
#include "tool/utf8.h"

namespace {

class fuzz_env final : public tool::object {
 public:
  bool get_prop(tool::wchars name, tool::value& out) override {
    if (name.size() != 1) return false;
    out = tool::value::from_int(name[0]);
    return true;
  }
  bool get_attr(tool::wchars name, tool::value& out) override {
    out = tool::value::from_chars(name);
    return true;
  }
  bool set_attr(tool::wchars, const tool::value&) override { return true; }
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override {
    if (!name.equals(u"list")) return false;
    out = tool::value::make_array(argc);
    for (int32_t i = 0; i < argc; ++i) out.get_array()->items[i] = argv[i];
    return true;
  }
  bool to_pixels(const tool::value& v, int32_t& out) override {
    out = v.length_as_int();
    return v.is_length();
  }
  void enumerate(item_visitor& visitor) override {
    for (int32_t i = 0; i < 3; ++i)
      if (!visitor.visit(tool::value::from_int(i))) return;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  std::vector<char16_t> text(size - 1);
  for (size_t i = 1; i < size; ++i) text[i - 1] = char16_t(data[i]);
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::handle<fuzz_env> env(new fuzz_env());
  try {
    tool::eval::compiler comp(c.ptr(), tool::string("fuzz"), 0, nullptr);
    if (data[0] & 1) (void)comp.compile_condition_list(text.data(), int32_t(text.size()));
    else (void)comp.compile_script(text.data(), int32_t(text.size()));
  } catch (const tool::eval::parse_error&) {
    return 0;
  }
  (void)c->disassemble();
  std::string outcome[2];
  const tool::eval::vm::path paths[2] = {tool::eval::vm::path::fast_first, tool::eval::vm::path::general_only};
  for (int k = 0; k < 2; ++k) {
    try {
      tool::eval::vm machine(c.ptr(), env.ptr(), env.ptr());
      machine.set_path(paths[k]);
      machine.set_step_limit(20000);  // only slow inputs stop here
      bool ran = machine.run();
      const tool::value& r = machine.result();
      outcome[k] = std::to_string(ran) + " " + std::to_string(r.tag());
      // Objects and closures print their identity, which differs per run.
      if (ran && r.tag() != tool::value::t_resource && r.tag() != tool::value::t_resource_vbase) {
        tool::string text = tool::to_utf8(r.to_string().chars());
        outcome[k] += " " + std::string(text.c_str(), size_t(text.length()));
      }
    } catch (const tool::eval::eval_runtime_error& e) {
      outcome[k] = "error " + std::to_string(e.code) + " " + e.message.c_str() + " " + std::to_string(e.line);
    }
  }
  if (outcome[0] != outcome[1]) {
    std::fprintf(stderr, "fast path: %s\ngeneral machine: %s\n", outcome[0].c_str(), outcome[1].c_str());
    std::abort();
  }
  return 0;
}
