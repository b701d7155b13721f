#include "html/css/media_condition.h"

#include "html/css/media_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/markup_diagnostics.h"
#include "html/dom/view.h"
#include "html/values/eval_compiler.h"
#include "html/values/eval_conduit.h"
#include "html/values/eval_vm.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Enclosing conditions followed at most; a longer chain (or a cycle) is cut
// there.
constexpr int32_t max_media_nesting = 256;

// The generation media results are kept for: the owner's document's.
int32_t generation_of(document* doc) { return doc ? doc->media_generation() : 0; }
int32_t uid_of(document* doc) { return doc ? doc->uid() : 0; }

bool is_current(const tool::eval::conduit* c, document* doc) {
  return c->media_generation == generation_of(doc) && c->media_document == uid_of(doc);
}

// A document without a view can answer a condition only from variables of
// its own: the master document reads the process-wide ones.
bool can_evaluate(document* doc, view* v) { return v || (doc && doc->media_source); }

// Runs one compiled condition; the result is read as a bool (a true value
// holds, anything else does not). False when the run failed (reported).
bool run(tool::eval::conduit* c, media_environment* env, bool& result) {
  try {
    tool::eval::vm machine(c, env, nullptr);
    result = machine.run() && tool::eval::is_true(machine.result());
    return true;
  } catch (const tool::eval::eval_runtime_error& e) {
    tool::debug_printf(debug_channel_css, 2, "%s while media expression evaluation at (%s(%d))\n", e.message.c_str(),
                       e.url.c_str(), e.line);
    return false;
  }
}

// Evaluates one link for the document's current generation; a failed run
// keeps the link's previous result.
void evaluate(document* doc, view* v, tool::eval::conduit* c) {
  c->media_generation = generation_of(doc);
  c->media_document = uid_of(doc);
  tool::handle<media_environment> env(new media_environment(v, doc));
  bool result = false;
  if (run(c, env.ptr(), result)) c->media_result = result ? 1 : 0;
}

}  // namespace

bool media_environment::get_prop(tool::wchars name, tool::value& out) {
  if (name.equals(tool::wchars(u"all"))) {
    out = tool::value::from_bool(true);
    return true;
  }
  out = tool::value();
  if (doc_ && doc_->get_media_var(name, out)) return true;
  if (view_ && view_->media_vars.get(tool::ustring(name), out)) return true;
  out = tool::value::from_bool(false);
  return true;
}

namespace {

double number_of(const tool::value& v) { return v.is_length() ? v.length_as_double() : v.get_double(0); }

bool text_is(const tool::value& v, std::u16string_view text) {
  if (!v.is_string()) return false;
  tool::ustring s = v.get_string();
  return std::u16string_view(s.c_str(), size_t(s.length())) == text;
}

}  // namespace

bool media_environment::standard_query(tool::wchars text) {
  auto read = [this](std::u16string_view name) {
    tool::value v;
    (void)get_prop(tool::wchars(name.data(), int32_t(name.size())), v);
    return v;
  };
  media_facts facts;
  facts.width = number_of(read(u"width"));
  facts.height = number_of(read(u"height"));
  if (view_) {
    gool::point dpi = view_->get_resolution();
    if (dpi.x > 0) facts.dots_per_px = dpi.x / 96.0;
  }
  facts.dark = text_is(read(u"prefers-color-scheme"), u"dark");
  facts.reduced_motion = text_is(read(u"prefers-reduced-motion"), u"reduce");
  facts.hover = !text_is(read(u"hover"), u"none");
  facts.coarse_pointer = text_is(read(u"pointer"), u"coarse");
  facts.variable = [&read](std::u16string_view name) { return tool::eval::is_true(read(name)); };
  bool result = false;
  return evaluate_media_query(std::u16string_view(text.start, size_t(text.size())), &facts, result) && result;
}

bool media_environment::call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) {
  out = tool::value::from_bool(false);
  if (name.equals(tool::wchars(media_query_function)) && argc == 1 && argv[0].is_string()) {
    tool::ustring text = argv[0].get_string();
    out = tool::value::from_bool(standard_query(text.chars()));
    return true;
  }
  if (!view_) return true;
  media_var_query q;
  int32_t n = 0;
  for (char16_t c : name) {
    if (n == media_var_query::max_name) break;
    q.name[n++] = char(c & 0xFF);
  }
  q.argc = argc;
  q.argv = argv;
  if (view_->behaviors_media_var(q)) out = q.result;
  return true;
}

bool media_eval(element* owner, view* v, tool::eval::conduit* condition) {
  return media_eval(owner, owner ? owner->get_document() : nullptr, v, condition);
}

bool media_eval(element* owner, document* doc, view* v, tool::eval::conduit* condition) {
  if (!condition) return true;
  // The chain of enclosing conditions is walked, not recursed: blocks nest
  // as deep as a sheet makes them.
  tool::eval::conduit* chain[max_media_nesting];
  int32_t length = 0;
  for (tool::eval::conduit* c = condition; c && length < max_media_nesting; c = c->next.ptr()) chain[length++] = c;
  if (owner && can_evaluate(doc, v)) {
    bool evaluated = false;
    for (int32_t i = 0; i < length; ++i)
      if (!is_current(chain[i], doc)) {
        evaluate(doc, v, chain[i]);
        evaluated = true;
      }
    // Each link keeps its result and-ed with its enclosing link's, from the
    // outermost in.
    if (evaluated)
      for (int32_t i = length - 2; i >= 0; --i)
        if (!chain[i + 1]->media_result) chain[i]->media_result = 0;
  }
  for (int32_t i = 0; i < length; ++i)
    if (!chain[i]->media_result) return false;
  return true;
}

bool media_reevaluate(element* owner, view* v, tool::eval::conduit* condition) {
  document* doc = owner ? owner->get_document() : nullptr;
  if (!condition || !owner || !can_evaluate(doc, v)) return false;
  uint8_t before = condition->media_result;
  evaluate(doc, v, condition);
  return condition->media_result != before;
}

namespace {

// The condition compiled from `media`; null when it does not compile.
tool::handle<tool::eval::conduit> compile_media(tool::wchars media, tool::chars url, int32_t line) {
  tool::handle<tool::eval::conduit> condition(new tool::eval::conduit());
  try {
    // Lines of the compiler are 0-based.
    tool::eval::compiler c(condition.ptr(), tool::string(url), line > 0 ? line - 1 : 0, nullptr);
    tool::ustring text = media_list_for_compiler(std::u16string_view(media.start, size_t(media.size())));
    (void)c.compile_condition_list(text.c_str(), text.length());
  } catch (const tool::eval::parse_error&) {
    return nullptr;
  }
  return condition;
}

bool run_media(document* doc, view* v, tool::eval::conduit* condition) {
  tool::handle<media_environment> env(new media_environment(v, doc));
  bool result = false;
  return run(condition, env.ptr(), result) && result;
}

}  // namespace

bool media_text_matches(document* doc, view* v, tool::wchars media, tool::chars url, int32_t line) {
  if (!can_evaluate(doc, v)) return true;
  tool::handle<tool::eval::conduit> condition = compile_media(media, url, line);
  if (!condition) {
    tool::string u(url);
    markup_warning(debug_channel_css, "error parsing media section at (%s(%d))\n", u.c_str(), line);
    return true;
  }
  return run_media(doc, v, condition.ptr());
}

bool media_query_matches(document* doc, view* v, tool::wchars media, tool::chars url) {
  tool::handle<tool::eval::conduit> condition = compile_media(media, url, 0);
  if (!condition) return false;
  return !can_evaluate(doc, v) || run_media(doc, v, condition.ptr());
}

}  // namespace html
