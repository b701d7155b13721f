// Rich-text paste and block formatting: the first byte picks the editor's
// content; the rest is a list of edits separated by NUL bytes. An edit's
// first byte chooses a command (a paste, a list, block, indent or
// preformatting command, undo or redo), the next two place the caret or a
// selection, and for a paste the remaining bytes are the markup, fragment
// marks and all. Undoing everything must give the original markup and
// redoing everything the final one; no exception may escape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "fuzz/richtext_fuzz.h"
#include "html/behavior/behavior.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/command_routes.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/view.h"

namespace {

// Inputs beyond these only repeat the same paths slower.
constexpr size_t max_input = fuzz_fixture::bound(1024, 4096);
constexpr int max_edits = int(fuzz_fixture::bound(12, 48));

const char* const documents[] = {
    "<p>one two</p><p>three</p><p></p>",
    "<ul><li>a</li><li>b<ul><li>inner</li></ul></li><li></li></ul><p>after</p>",
    "<dl><dt>t</dt><dd>d</dd></dl><blockquote><p>q</p><p>r</p></blockquote>",
    "<pre>x\n\ny</pre><pre></pre><h1>title</h1><div><p>in div</p></div>",
    "<table><tr><td>c1</td><td>c2</td></tr><tr><td>c3</td><td></td></tr></table><p>z</p>",
};

const char16_t* const commands[] = {
    u"format:toggle-list:ul", u"format:toggle-list:ol",       u"format:toggle-list:dl", u"format:indent",
    u"format:unindent",       u"format:toggle-pre",           u"format:morph-block:h2", u"format:morph-block:p",
    u"format:toggle-block:blockquote", u"format:toggle-block:div",
};
constexpr int command_count = int(sizeof(commands) / sizeof(commands[0]));


// A position among the editing root's nodes: the n-th node (texts and
// elements), at an offset within it.
html::bookmark position(html::element* root, uint8_t n, uint8_t at) {
  tool::array<html::node*> stack, nodes;
  stack.push(root);
  while (!stack.is_empty() && nodes.length() < 128) {
    html::node* node = stack.pop();
    nodes.push(node);
    if (node->is_element())
      for (int32_t i = static_cast<html::element*>(node)->children.length() - 1; i >= 0; --i)
        stack.push(static_cast<html::element*>(node)->children[i].ptr());
  }
  html::node* t = nodes[int32_t(n % uint8_t(nodes.length()))];
  const int32_t length = t->is_element() ? static_cast<html::element*>(t)->children.length() : t->text_chars().length;
  return html::bookmark(t, int32_t(at % uint32_t(length + 1)), false);
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string content = documents[uint8_t(input[0]) % (sizeof(documents) / sizeof(documents[0]))];
  richtext_fuzz::editing_page session(content);
  if (!session.ed) return 0;
  fuzz_fixture::viewed_page& page = session.page;
  html::element* el = session.el;
  html::behavior::richtext_ctl* ed = session.ed;
  html::view* v = session.v;
  const std::string& original = session.original;
  size_t at = 1;
  for (int edit = 0; edit < max_edits && at < input.size(); ++edit) {
    size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    const std::string chunk = input.substr(at, end - at);
    at = end + 1;
    if (chunk.size() < 3) continue;
    const uint8_t op = uint8_t(chunk[0]), a = uint8_t(chunk[1]), b = uint8_t(chunk[2]);
    html::element* root = ed->root_of();
    if (!root) break;
    const html::bookmark caret = position(root, a, b);
    const html::bookmark anchor = (op & 0x80) ? position(root, b, a) : html::bookmark();
    (void)ed->select_range(v, caret, anchor);
    const int kind = op & 0x7F;
    if (kind < 64) {
      const std::string body = chunk.substr(3);
      (void)ed->insert_html(v, tool::bytes(reinterpret_cast<const uint8_t*>(body.data()), int32_t(body.size())),
                            (op & 0x20) ? position(root, b, a) : html::bookmark(), nullptr);
    } else if (kind < 64 + command_count) {
      (void)html::execute_command(v, el, tool::wchars::from_cstr(commands[kind - 64]), tool::value());
    } else if (kind & 1) {
      (void)ed->undo(v);
    } else {
      (void)ed->redo(v);
    }
    (void)v->process_updates();
  }
  richtext_fuzz::check_history(ed, v, original);
  page.doc->unload(v);
  return 0;
}
