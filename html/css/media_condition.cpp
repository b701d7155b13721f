#include "html/css/media_condition.h"

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/view.h"
#include "html/values/eval_conduit.h"
#include "html/values/eval_vm.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Names of a media condition are the document's media variables, then the
// view's ("all" is true, unknown names false); its functions go to the
// view's behaviors. The view may be null for a document with media
// variables of its own (the master document).
class media_object final : public tool::object {
 public:
  media_object(view* v, document* d) : view_(v), doc_(d) {}
  bool get_prop(tool::wchars name, tool::value& out) override {
    if (name.equals(tool::wchars(u"all"))) {
      out = tool::value::from_bool(true);
      return true;
    }
    if (doc_ && doc_->get_media_var(name, out)) return true;
    if (!view_ || !view_->media_vars.get(tool::ustring(name), out)) out = tool::value::from_bool(false);
    return true;
  }
  bool call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) override {
    // Functions are answered by the view's behaviors: none without a view.
    out = tool::value::from_bool(false);
    if (!view_) return true;
    media_var_query q;
    int32_t n = 0;
    for (char16_t c : name) {
      if (n == media_var_query::max_name) break;
      q.name[n++] = char(c & 0xFF);
    }
    q.argc = argc;
    q.argv = argv;
    out = view_->behaviors_media_var(q) ? q.result : tool::value::from_bool(false);
    return true;
  }

 private:
  view* view_;
  document* doc_;
};

// The generation media results are kept for: the owner's document's.
int32_t generation_of(document* doc) { return doc ? doc->media_generation() : 0; }
int32_t uid_of(document* doc) { return doc ? doc->uid() : 0; }

bool is_current(const tool::eval::conduit* c, document* doc) {
  return c->media_generation == generation_of(doc) && c->media_document == uid_of(doc);
}

// A document without a view can answer a condition only from variables of
// its own: the master document reads the process-wide ones.
bool can_evaluate(element* owner, document* doc, view* v) {
  return owner && (v || (doc && doc->media_source));
}

bool evaluate(document* doc, view* v, tool::eval::conduit* c) {
  c->media_generation = generation_of(doc);
  c->media_document = uid_of(doc);
  tool::handle<media_object> env(new media_object(v, doc));
  try {
    tool::eval::vm machine(c, env.ptr(), nullptr);
    bool ran = machine.run();
    c->media_result = ran && machine.result() == tool::value::from_bool(true) ? 1 : 0;
  } catch (const tool::eval::eval_runtime_error& e) {
    tool::debug_printf(2, 2, "%s while media expression evaluation at (%s(%d))\n", e.message.c_str(), e.url.c_str(), e.line);
    c->media_result = 0;
  }
  return c->media_result != 0;
}

}  // namespace

bool media_eval(element* owner, view* v, tool::eval::conduit* condition) {
  return media_eval(owner, owner ? owner->get_document() : nullptr, v, condition);
}

bool media_eval(element* owner, document* doc, view* v, tool::eval::conduit* condition) {
  bool result = true;
  // The chain of enclosing conditions is walked, not recursed: blocks nest
  // as deep as a sheet makes them.
  for (tool::eval::conduit* c = condition; c; c = c->next.ptr()) {
    if (can_evaluate(owner, doc, v) && !is_current(c, doc)) evaluate(doc, v, c);
    if (!c->media_result) result = false;
  }
  return result;
}

bool media_reevaluate(element* owner, view* v, tool::eval::conduit* condition) {
  document* doc = owner ? owner->get_document() : nullptr;
  if (!condition || !can_evaluate(owner, doc, v)) return false;
  uint8_t before = condition->media_result;
  evaluate(doc, v, condition);
  return condition->media_result != before;
}

}  // namespace html
