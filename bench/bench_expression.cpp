// Style expressions against muparser on the same arithmetic with named
// variables (evaluating a compiled expression; compiling plus the first
// evaluation), and the property dispatcher on parsed keyword, length and
// colour declarations.
#include <benchmark/benchmark.h>

#include <muParser.h>

#include "html/css/cascade_hook.h"
#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/eval_compiler.h"
#include "html/values/eval_vm.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::install_cascade_hooks(), true);

const char16_t* const expression_text = u"(a + b) * c - d * 0.5 + a * b";
const char* const expression_narrow = "(a + b) * c - d * 0.5 + a * b";

// Four named doubles.
class variables final : public tool::object {
 public:
  double a = 1.5, b = 2.25, c = 3, d = 4;
  bool get_prop(tool::wchars name, tool::value& out) override {
    if (name.size() != 1) return false;
    switch (name[0]) {
      case u'a': out = tool::value::from_float(a); return true;
      case u'b': out = tool::value::from_float(b); return true;
      case u'c': out = tool::value::from_float(c); return true;
      case u'd': out = tool::value::from_float(d); return true;
      default: return false;
    }
  }
};

tool::handle<tool::eval::conduit> compile(const char16_t* text) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("bench"), 0, nullptr);
  tool::wchars t = tool::wchars::from_cstr(text);
  (void)comp.compile_script(t.start, t.size());
  return c;
}

// One machine run per evaluation, as muparser's parser object is evaluated
// again: the like-for-like peer of muparser_eval.
void vorlix_eval(benchmark::State& state) {
  tool::handle<tool::eval::conduit> c = compile(expression_text);
  tool::handle<variables> env(new variables());
  tool::eval::vm machine(c.ptr(), env.ptr(), env.ptr());
  for (auto _ : state) {
    env->a += 1e-9;
    (void)machine.run();
    benchmark::DoNotOptimize(machine.result().payload_double());
  }
}
BENCHMARK(vorlix_eval);

// A machine built per evaluation (it takes references on the conduit and
// both objects), as a style evaluation does.
void vorlix_eval_new_machine(benchmark::State& state) {
  tool::handle<tool::eval::conduit> c = compile(expression_text);
  tool::handle<variables> env(new variables());
  for (auto _ : state) {
    env->a += 1e-9;
    tool::eval::vm machine(c.ptr(), env.ptr(), env.ptr());
    (void)machine.run();
    benchmark::DoNotOptimize(machine.result().payload_double());
  }
}
BENCHMARK(vorlix_eval_new_machine);

// The general machine alone on the same expression (the fast path's gain).
void vorlix_eval_general_machine(benchmark::State& state) {
  tool::handle<tool::eval::conduit> c = compile(expression_text);
  tool::handle<variables> env(new variables());
  tool::eval::vm machine(c.ptr(), env.ptr(), env.ptr());
  machine.set_path(tool::eval::vm::path::general_only);
  for (auto _ : state) {
    env->a += 1e-9;
    (void)machine.run();
    benchmark::DoNotOptimize(machine.result().payload_double());
  }
}
BENCHMARK(vorlix_eval_general_machine);

void muparser_eval(benchmark::State& state) {
  double a = 1.5, b = 2.25, c = 3, d = 4;
  mu::Parser p;
  p.DefineVar("a", &a);
  p.DefineVar("b", &b);
  p.DefineVar("c", &c);
  p.DefineVar("d", &d);
  p.SetExpr(expression_narrow);
  for (auto _ : state) {
    a += 1e-9;
    benchmark::DoNotOptimize(p.Eval());
  }
}
BENCHMARK(muparser_eval);

void vorlix_compile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(compile(expression_text).ptr());
}
BENCHMARK(vorlix_compile);

void muparser_set_expr_and_first_eval(benchmark::State& state) {
  double a = 1.5, b = 2.25, c = 3, d = 4;
  for (auto _ : state) {
    mu::Parser p;
    p.DefineVar("a", &a);
    p.DefineVar("b", &b);
    p.DefineVar("c", &c);
    p.DefineVar("d", &d);
    p.SetExpr(expression_narrow);
    benchmark::DoNotOptimize(p.Eval());
  }
}
BENCHMARK(muparser_set_expr_and_first_eval);

tool::array<tool::value> parsed(const char16_t* text) {
  tool::ustring t(text);
  html::css_scanner s(t.c_str(), t.length(), tool::string("bench"), 1);
  tool::array<tool::value> values;
  bool important = false;
  (void)html::parse_property_value(nullptr, tool::string(), s, values, important);
  return values;
}

void dispatch(benchmark::State& state, const char* property, const char16_t* text) {
  int32_t id = html::css_property_find(tool::chars::from_cstr(property));
  tool::array<tool::value> values = parsed(text);
  tool::handle<html::style> record(new html::style());
  for (auto _ : state)
    benchmark::DoNotOptimize(html::apply_style_property(nullptr, *record, id, nullptr, values.begin(), values.length()));
}
BENCHMARK_CAPTURE(dispatch, keyword, "display", u"block");
BENCHMARK_CAPTURE(dispatch, length, "width", u"10px");
BENCHMARK_CAPTURE(dispatch, colour, "color", u"#336699");

}  // namespace
