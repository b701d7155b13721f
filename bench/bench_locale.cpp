// Locale formatting: toLocaleString and Intl.Collator from script, the same
// calls from native code (the binding without a script loop), the script
// loops and the native call with a method that does nothing, and the
// engine's kept formatters and collators, against ICU's unum_formatDouble
// and ucol_strcoll with kept objects; the month-view markup and a
// calendar's full render, recorded.
#include <benchmark/benchmark.h>

#include <unicode/ucol.h>
#include <unicode/unum.h>

#include <string>

#include "html/behavior/behavior.h"
#include "html/behavior/dates/calendar.h"
#include "html/dom/document.h"
#include "html/css/selector_query.h"
#include "html/view/init_engine.h"
#include "html/view/month_view.h"
#include "html/view/test_view.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/gc.h"
#include "tool/locale_numbers.h"
#include "xdomjs/host/context.h"

namespace {

constexpr int calls = 100000;

struct page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///bench/page.htm"));
  tool::handle<vjs::context> context;
  page() {
    html::init_engine();
    view->set_document(doc.ptr());
    context = vjs::context::set_up_for_document(view.ptr(), doc.ptr());
    doc->set_script_context(context.ptr());
  }
  ~page() {
    context = nullptr;
    doc->unload(view.ptr());
    view->set_document(nullptr);
  }
  void eval(const char* source) {
    vjs::xcontext c(context->ctx);
    (void)c.eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
  }
  vjs::hvalue value_of(const char* source) {
    vjs::xcontext c(context->ctx);
    return c.eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
  }
  // `calls` calls of `fn` from native code, the receiver and arguments
  // made by `args` for each index: the binding without a script loop.
  template <class Args>
  void call_each(benchmark::State& state, const vjs::hvalue& fn, Args args) {
    vjs::JSContext* ctx = context->ctx;
    for (auto _ : state) {
      for (int i = 0; i < calls; ++i) {
        vjs::script_value self = vjs::value_undefined, argv[2];
        const int argc = args(i, self, argv);
        const vjs::script_value r = vjs::call_function(ctx, fn.get(), self, argc, argv);
        if (vjs::value_is_exception(r)) {
          state.SkipWithError("the call threw");
          return;
        }
        vjs::release_value(ctx, r);
      }
    }
    state.SetItemsProcessed(state.iterations() * calls);
  }
};

// Evaluates `setup`, then `loop` (a script loop of `calls` iterations) for
// each benchmark iteration.
void script_loop(benchmark::State& state, const char* setup, const char* loop) {
  page p;
  if (setup) p.eval(setup);
  for (auto _ : state) p.eval(loop);
  state.SetItemsProcessed(state.iterations() * calls);
}

// ---- numbers ----

void to_locale_string_script(benchmark::State& state) {
  script_loop(state, nullptr,
              "var s; for (var i = 0; i < 100000; i++) s = (1234.5 + i).toLocaleString('en-US'); s");
}
BENCHMARK(to_locale_string_script)->Unit(benchmark::kMillisecond);

// The same loop calling a native method that does nothing (valueOf with the
// same argument): what the script row spends outside the binding.
void to_locale_string_loop_floor(benchmark::State& state) {
  script_loop(state, nullptr,
              "var s; for (var i = 0; i < 100000; i++) s = (1234.5 + i).valueOf('en-US'); s");
}
BENCHMARK(to_locale_string_loop_floor)->Unit(benchmark::kMillisecond);

// toLocaleString called from native code: the binding and the formatter.
void to_locale_string_binding(benchmark::State& state) {
  page p;
  const vjs::hvalue fn = p.value_of("Number.prototype.toLocaleString");
  const vjs::hvalue locale = p.value_of("'en-US'");
  p.call_each(state, fn, [&](int i, vjs::script_value& self, vjs::script_value* argv) {
    self = vjs::value_from_float64(1234.5 + i);
    argv[0] = locale.get();
    return 1;
  });
}
BENCHMARK(to_locale_string_binding)->Unit(benchmark::kMillisecond);

void format_number_engine(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i < calls; ++i) {
      const tool::ustring text = tool::fixed_number_text(1234.5 + i, 6);
      benchmark::DoNotOptimize(tool::format_number(u"en-US", text.chars()));
    }
  }
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(format_number_engine)->Unit(benchmark::kMillisecond);

void unum_format_double_peer(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, "en_US", nullptr, &status);
  unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, 2);
  unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 2);
  UChar out[64];
  for (auto _ : state) {
    for (int i = 0; i < calls; ++i) {
      status = U_ZERO_ERROR;
      benchmark::DoNotOptimize(unum_formatDouble(format, 1234.5 + i, out, 64, nullptr, &status));
    }
  }
  unum_close(format);
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(unum_format_double_peer)->Unit(benchmark::kMillisecond);

// ---- comparisons ----

void collator_compare_script(benchmark::State& state) {
  script_loop(state, "var c = new Intl.Collator('de-DE', {sensitivity: 'accent'}), a = ['Apfel', '\u00c4pfel', 'apfel', 'Birne'];",
              "var r = 0; for (var i = 0; i < 100000; i++) r += c.compare(a[i & 3], a[(i + 1) & 3]); r");
}
BENCHMARK(collator_compare_script)->Unit(benchmark::kMillisecond);

// The script loop and a native call with the same arguments, without the
// comparison: what the two script rows spend outside the locale services.
void script_loop_floor(benchmark::State& state) {
  script_loop(state, "var a = ['Apfel', '\u00c4pfel', 'apfel', 'Birne'];",
              "var r = 0; for (var i = 0; i < 100000; i++) r += a[i & 3].localeCompare(a[(i + 1) & 3]) & 0; r");
}
BENCHMARK(script_loop_floor)->Unit(benchmark::kMillisecond);

// The compare loop's shape with a native method that does nothing with its
// arguments (valueOf, found on the prototype as compare is; Object.is would
// compare the two strings).
void collator_loop_floor(benchmark::State& state) {
  script_loop(state, "var c = Object.create({compare: Object.prototype.valueOf}), a = ['Apfel', '\u00c4pfel', 'apfel', 'Birne'];",
              "var r = 0; for (var i = 0; i < 100000; i++) r += c.compare(a[i & 3], a[(i + 1) & 3]) ? 1 : 0; r");
}
BENCHMARK(collator_loop_floor)->Unit(benchmark::kMillisecond);

// `fn` called from native code on a de-DE collator (accent sensitivity)
// with pairs of the four words.
void call_on_word_pairs(benchmark::State& state, const char* fn_source) {
  page p;
  const vjs::hvalue collator = p.value_of("new Intl.Collator('de-DE', {sensitivity: 'accent'})");
  const vjs::hvalue fn = p.value_of(fn_source);
  const vjs::hvalue list[] = {p.value_of("'Apfel'"), p.value_of("'\u00c4pfel'"), p.value_of("'apfel'"), p.value_of("'Birne'")};
  p.call_each(state, fn, [&](int i, vjs::script_value& self, vjs::script_value* argv) {
    self = collator.get();
    argv[0] = list[i & 3].get();
    argv[1] = list[(i + 1) & 3].get();
    return 2;
  });
}

// Collator.compare called from native code: the binding and the comparison.
void collator_compare_binding(benchmark::State& state) { call_on_word_pairs(state, "Intl.Collator.prototype.compare"); }
BENCHMARK(collator_compare_binding)->Unit(benchmark::kMillisecond);

// The same call to a native method that does nothing with its arguments
// (valueOf answers its receiver): what the binding row spends in the
// engine's call itself.
void native_call_floor(benchmark::State& state) { call_on_word_pairs(state, "Object.prototype.valueOf"); }
BENCHMARK(native_call_floor)->Unit(benchmark::kMillisecond);

const char16_t* const words[] = {u"Apfel", u"\u00c4pfel", u"apfel", u"Birne"};

void compare_locale_engine(benchmark::State& state) {
  for (auto _ : state) {
    int r = 0;
    for (int i = 0; i < calls; ++i)
      r += tool::compare_locale_preset(u"de-DE", 1, tool::wchars::from_cstr(words[i & 3]), tool::wchars::from_cstr(words[(i + 1) & 3]));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(compare_locale_engine)->Unit(benchmark::kMillisecond);

// A collator kept by its owner, as Intl.Collator keeps it.
void locale_collator_engine(benchmark::State& state) {
  const tool::locale_collator collator(u"de-DE", tool::compare_preset_flags(1));
  for (auto _ : state) {
    int r = 0;
    for (int i = 0; i < calls; ++i)
      r += collator.compare(tool::wchars::from_cstr(words[i & 3]), tool::wchars::from_cstr(words[(i + 1) & 3]));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(locale_collator_engine)->Unit(benchmark::kMillisecond);

void ucol_strcoll_peer(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("de_DE", &status);
  ucol_setStrength(collator, UCOL_SECONDARY);
  for (auto _ : state) {
    int r = 0;
    for (int i = 0; i < calls; ++i) r += ucol_strcoll(collator, words[i & 3], -1, words[(i + 1) & 3], -1);
    benchmark::DoNotOptimize(r);
  }
  ucol_close(collator);
  state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(ucol_strcoll_peer)->Unit(benchmark::kMillisecond);

// ---- calendars ----

void month_view_markup(benchmark::State& state) {
  html::month_view_options o;
  o.year = 2024;
  o.month = 3;
  o.locale = u"de-DE";
  o.show_month = o.show_year = o.show_week_days = 1;
  o.today_year = 2024;
  o.today_month = 3;
  o.today_day = 5;
  for (auto _ : state) benchmark::DoNotOptimize(html::month_view_markup(o));
}
BENCHMARK(month_view_markup)->Unit(benchmark::kMicrosecond);

void calendar_full_render(benchmark::State& state) {
  html::init_engine();
  html::behavior::install_behaviors();
  tool::handle<html::test_view> v = html::test_view::create();
  v->client_width = 400;
  v->client_height = 300;
  const std::string markup = "<html lang=en-US><widget id=c type=calendar value=2024-03-05></widget></html>";
  if (!v->load_pushed(u"file:///bench/calendar.htm", tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())))) {
    state.SkipWithError("page did not load");
    return;
  }
  (void)v->pump();
  html::element* el = html::find_first_element(v.ptr(), v->root.ptr(), false, false, u"#c");
  html::behavior::calendar_ctl* cal = nullptr;
  for (html::ctl* b = el ? el->behaviors.ptr() : nullptr; b && !cal; b = b->next.ptr())
    cal = dynamic_cast<html::behavior::calendar_ctl*>(b);
  if (!cal) {
    state.SkipWithError("no calendar");
    return;
  }
  html::calendar_date d = cal->current;
  for (auto _ : state) {
    d.month = d.month % 12 + 1;
    cal->full_render(v.ptr(), el, d);
  }
}
BENCHMARK(calendar_full_render)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
