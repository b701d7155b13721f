#pragma once
// What the rich-text fuzz targets share: a focused editor on a fuzz page, its
// content as markup and the check that undoing every step gives the start
// and redoing every step the end.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_behaviors.h"
#include "fuzz/fuzz_view_page.h"
#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/view.h"

namespace richtext_fuzz {

// The content's markup. Layout adds no caret anchor to the editor's
// content (the editor records its own), so blank texts must come back too.
inline std::string markup_of(html::behavior::richtext_ctl* ed) {
  html::ostream_8 out;
  if (html::element* r = ed->root_of()) html::emit_children(out, r);
  const tool::string s = out.text();
  return std::string(s.c_str(), size_t(s.length()));
}

// The rich-text editor of the page's element "#e", or null.
inline html::behavior::richtext_ctl* editor_of(fuzz_fixture::viewed_page& page, html::element*& el) {
  el = html::find_first_element(page.view.ptr(), page.doc.ptr(), false, false, tool::wchars(u"#e", 2));
  if (!el) return nullptr;
  for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
    if (auto* ed = dynamic_cast<html::behavior::richtext_ctl*>(b)) return ed;
  return nullptr;
}

// A laid-out page with `<htmlarea id=e>` around the given content and its
// editor focused; `ed` is null when the page made no editor.
struct editing_page {
  explicit editing_page(const std::string& content)
      : markup(wrap(content)), page(reinterpret_cast<const uint8_t*>(markup.data()), markup.size()) {
    (void)page.view->process_updates();
    ed = editor_of(page, el);
    if (!ed) return;
    hold = el;
    v = page.view.ptr();
    (void)v->set_focus(el, 0, false);
    original = markup_of(ed);
  }

  std::string markup;
  fuzz_fixture::viewed_page page;
  html::element* el = nullptr;
  tool::handle<html::element> hold;
  html::behavior::richtext_ctl* ed = nullptr;
  html::view* v = nullptr;
  std::string original;  // the content's markup before any edit

 private:
  static std::string wrap(const std::string& content) {
    fuzz_fixture::install_behaviors();
    return "<htmlarea id=e>" + content + "</htmlarea>";
  }
};

inline void check_same(const char* what, const std::string& got, const std::string& expected) {
  if (got == expected) return;
  std::fprintf(stderr, "%s gave\n%s\ninstead of\n%s\n", what, got.c_str(), expected.c_str());
  std::abort();
}

// Undo everything must give `original`, redo everything the last state of
// the history (steps undone at the end come back first).
inline void check_history(html::behavior::richtext_ctl* ed, html::view* v, const std::string& original) {
  (void)v->process_updates();
  while (ed->redo(v)) {
  }
  const std::string final_markup = markup_of(ed);
  while (ed->undo(v)) {
  }
  check_same("undo all", markup_of(ed), original);
  while (ed->redo(v)) {
  }
  check_same("redo all", markup_of(ed), final_markup);
}

}  // namespace richtext_fuzz
