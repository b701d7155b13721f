// Table editing: the first byte picks a table (spans of 0, negative,
// 20001 and beyond the table, header cells, several row groups, ragged
// rows); every three bytes after it are one edit: a command (a row or
// column inserted or deleted, a merge, a split, undo or redo) over the
// cells from the one the second byte picks to the one the third picks.
// Undoing everything must give the original markup and redoing
// everything the final one; no exception may escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "fuzz/richtext_fuzz.h"
#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richtext.h"
#include "html/dom/command_routes.h"
#include "html/dom/element.h"
#include "html/dom/view.h"

namespace {

constexpr size_t max_input = 1024;
// Each command lays the table out again: a few make every kind of change.
constexpr size_t max_commands = fuzz_fixture::bound(12, 341);
// The wide column span: past the reader's limit of 20000 in the replay.
// Splitting such a cell makes one cell per column and lays them all out,
// seconds of work; while fuzzing a span of a few hundred, still far wider
// than the table, takes the same paths.
constexpr size_t wide_span = fuzz_fixture::bound(301, 20001);

// "W" in a table stands for the wide column span.
const char* const tables[] = {
    "<table><tr><td>a</td><td colspan=0>b</td><td colspan=-3>c</td></tr><tr><td rowspan=20001>d</td><td>e</td></tr>"
    "<tr><td colspan=2>f</td></tr></table><p>z</p>",
    "<table><thead><tr><th rowspan=2 colspan=2>h</th><th>i</th></tr><tr><th>j</th></tr></thead>"
    "<tbody><tr><td>1</td><td rowspan=5>2</td></tr><tr><td colspan=3>3</td></tr></tbody>"
    "<tfoot><tr><td>x</td></tr></tfoot></table>",
    "<table><tr><td>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr><tr></tr><tr><td colspan=W>e</td></tr>"
    "</table>",
    "<p>before</p><table><tr><td><table><tr><td>in</td><td>ner</td></tr></table></td><td>o</td></tr></table>",
};

const char16_t* const commands[] = {
    u"edit:delete-table-rows",          u"edit:delete-table-columns",       u"edit:insert-table-row:before",
    u"edit:insert-table-row:after",     u"edit:insert-table-column:before", u"edit:insert-table-column:after",
    u"edit:merge-table-cells",          u"edit:split-table-cells",
};
constexpr int command_count = int(sizeof(commands) / sizeof(commands[0]));

// The n-th table cell below the root (in document order), or null.
html::element* nth_cell(html::element* root, uint8_t n) {
  tool::array<html::element*> cells, stack;
  stack.push(root);
  while (!stack.is_empty()) {
    html::element* el = stack.pop();
    if (el != root && (el->tag_id() == html::TAG_TD || el->tag_id() == html::TAG_TH)) cells.push(el);
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(static_cast<html::element*>(el->children[i].ptr()));
  }
  return cells.is_empty() ? nullptr : cells[int32_t(n % uint32_t(cells.length()))];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  std::string content = tables[data[0] % (sizeof(tables) / sizeof(tables[0]))];
  if (const size_t w = content.find("=W>"); w != std::string::npos) content.replace(w + 1, 1, std::to_string(wide_span));
  richtext_fuzz::editing_page session(content);
  if (!session.ed) return 0;
  fuzz_fixture::viewed_page& page = session.page;
  html::element* el = session.el;
  html::behavior::richtext_ctl* ed = session.ed;
  html::view* v = session.v;
  const std::string& original = session.original;
  for (size_t at = 1; at + 3 <= size && at / 3 < max_commands; at += 3) {
    const uint8_t op = data[at];
    html::element* root = ed->root_of();
    if (!root) break;
    html::element* from = nth_cell(root, data[at + 1]);
    html::element* to = nth_cell(root, data[at + 2]);
    if (from && to)
      (void)ed->select_range(v, to->last_caret_position(v), from->first_caret_position(v));
    const int kind = op % (command_count + 2);
    if (kind < command_count)
      (void)html::execute_command(v, el, tool::wchars::from_cstr(commands[kind]), tool::value());
    else if (kind == command_count)
      (void)ed->undo(v);
    else
      (void)ed->redo(v);
    (void)v->process_updates();
  }
  richtext_fuzz::check_history(ed, v, original);
  page.doc->unload(v);
  return 0;
}
