/*
 * Switches an element's text in and out of its document's style set. Attaching, enabling,
 * activating and setting text end in apply, which parses the text and registers the document with
 * the view again; detaching, disabling and deactivating go through remove. A sheet key held for
 * the element guards both ends: attach skips an element that already has one, detach an element
 * that has none.
 */
#include "html/behavior/frames/style_bag.h"

#include "html/css/document_sheets.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/holders.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"

namespace html::behavior {

namespace {

constexpr uint32_t EVT_DISABLED_STATE_CHANGED = 18;

// A removed sheet's records are forgotten, so applying again parses the
// element's current text anew.
void apply_text(view* v, element* el, document* doc) {
  tool::ustring text = el->get_text_via_behaviors(v);
  (void)apply_style_element(*doc, el, text.chars());
  doc->register_with_view(v);
}

}  // namespace

bool style_bag_ctl::has_sheet_key(const element* el) {
  const line_no_holder* h = line_no_holder::of(el);
  return h && !h->sheet_id.is_empty();
}

void style_bag_ctl::apply(view* v, element* el) {
  if (document* doc = el->get_document()) apply_text(v, el, doc);
}

void style_bag_ctl::remove(element* el) {
  document* doc = el->get_document();
  if (!doc || !doc->styles) return;
  if (style_bag* bag = document_style_bag(doc)) bag->remove_sheet(el);
}

bool style_bag_ctl::attach(view* v, element* el) {
  document* doc = el->get_document();
  if (!doc || !v || el->get_view() != v || has_sheet_key(el)) return true;
  v->refresh_element(doc);
  apply(v, el);
  return true;
}

void style_bag_ctl::detach(view* v, element* el) {
  document* doc = el->get_document();
  if (!doc || !v || el->get_view() != v || !has_sheet_key(el)) return;
  v->refresh_element(doc);
  remove(el);
  doc->register_with_view(v);
}

bool style_bag_ctl::on_behavior_event(view* v, element* el, event& evt) {
  auto& be = static_cast<event_behavior&>(evt);
  if (evt.is_sinking() || evt.cmd() != EVT_DISABLED_STATE_CHANGED || be.target.ptr() != el || !v) return false;
  document* doc = el->get_document();
  if (!doc) return true;
  // Removing first serves both branches: a disabled element is left without its rules, and an
  // enabled one gets them afresh instead of a second time.
  remove(el);
  if (el->state.has_low(STATE_DISABLED)) {
    doc->register_with_view(v);
    // The layout was computed with the rules just removed, so it is dropped and built again.
    doc->drop_layout(v);
    (void)doc->ensure_layout(v);
  } else {
    apply(v, el);
  }
  v->refresh_element(doc);
  return true;
}

bool style_bag_ctl::on_script_call(view* v, element* el, method_params& params) {
  if (params.arguments.length() != 0 || !v) return false;
  document* doc = el->get_document();
  const tool::chars name = params.name.chars();
  if (name == tool::chars("activate")) {
    if (doc) {
      remove(el);
      apply(v, el);
    }
  } else if (name == tool::chars("deactivate")) {
    if (doc) {
      remove(el);
      doc->register_with_view(v);
      doc->drop_layout(v);
      v->refresh_element(doc);
    }
  } else {
    return false;
  }
  params.result = tool::value::from_bool(true);
  return true;
}

bool style_bag_ctl::set_text(view* v, element* el, tool::wchars text) {
  // The order matters: the old sheet goes first, and the new text node must be in place before
  // apply reads the element's text.
  remove(el);
  el->unload_children(v);
  el->append_child(text::create(text).ptr(), v);
  apply(v, el);
  return true;
}

bool style_bag_ctl::get_text(view*, element* el, tool::ustring& out) {
  // Only a lone text child is reported. With no children, several, or one that is not text, `out`
  // keeps the caller's value although the answer is still true.
  if (el->children.length() == 1 && el->children[0]->is_text()) out = tool::ustring(el->children[0]->text_chars());
  return true;
}

void register_style_bag_behavior() { register_one<style_bag_ctl>("style-bag"); }

}  // namespace html::behavior
