// Rich-text editing: the first line is the editor's content (or, when it
// does not start with '<', a choice among small awkward documents); each
// byte after it is one edit: a typed character, Enter and its variants,
// Delete, Backspace, a caret move or a selection, undo, redo, a multi-line
// insertion, a script transaction or a span command. Undoing everything
// must give the original markup and redoing everything the final one; no
// exception may escape.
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
#include "html/behavior/richtext/transact.h"
#include "html/css/selector_query.h"
#include "html/dom/command_routes.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/view.h"
#include "tool/native_functor.h"
#include "tool/utf8.h"

namespace {

// Inputs beyond these only repeat the same paths slower.
constexpr size_t max_markup = fuzz_fixture::bound(512, 1024);
constexpr size_t max_edits = fuzz_fixture::bound(32, 256);

const char* const documents[] = {
    "<p>one two</p><p>three</p>",
    "<div><div><div><p>deep <b>bold <i>both</i></b> end</p></div></div></div>",
    "<p>a<!-- note -->b</p><p><br></p><p>c<br>d</p>",
    "<ul><li>one</li><li> </li><li>three<ul><li>inner</li><li></li></ul></li></ul>",
    "<h1>title</h1><pre>line\nnext</pre><p>x  <span></span>  y</p>",
    "<table><tr><td>cell</td><td>other</td></tr></table><p>after</p>",
};


// A bookmark at the n-th text of the editing root, at offset `at`.
html::bookmark text_position(html::element* root, uint32_t n, uint32_t at) {
  tool::array<html::node*> stack;
  tool::array<html::node*> texts;
  stack.push(root);
  while (!stack.is_empty() && texts.length() < 64) {
    html::node* node = stack.pop();
    if (node->is_text()) texts.push(node);
    if (node->is_element())
      for (int32_t i = static_cast<html::element*>(node)->children.length() - 1; i >= 0; --i)
        stack.push(static_cast<html::element*>(node)->children[i].ptr());
  }
  if (texts.is_empty()) return html::bookmark();
  html::node* t = texts[int32_t(n % uint32_t(texts.length()))];
  const int32_t length = t->text_chars().length;
  return html::bookmark(t, length ? int32_t(at % uint32_t(length + 1)) : 0, false);
}

void key(fuzz_fixture::viewed_page& page, html::element* el, uint32_t cmd, int32_t code, int32_t mods = 0) {
  tool::handle<html::event_key> evt(new html::event_key(el, cmd, code, mods));
  for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr()) (void)b->on_key(page.view.ptr(), el, *evt);
}

// A script function stand-in for "update": one transaction call.
class mutator : public tool::value_object {
 public:
  mutator(html::element* root, uint8_t op, uint8_t a, uint8_t b) : root_(root), op_(op), a_(a), b_(b) {}
  tool::value invoke(const tool::value&, tool::slice<tool::value> args) override {
    if (args.length == 0) return tool::value();
    const tool::value& tx = args.start[0];
    const html::bookmark p = text_position(root_, a_, b_), q = text_position(root_, b_, a_);
    auto node_value = [](html::node* n) {
      tool::value v;
      if (n) v.set_object(n, 0);
      return v;
    };
    const char* name = html::behavior::transaction_methods[op_ % uint8_t(html::behavior::transaction_method_count)];
    tool::value argv[5] = {node_value(p.target.ptr()), tool::value::from_int(p.pos), node_value(q.target.ptr()),
                           tool::value::from_int(q.pos), tool::value::from_string(tool::ustring(u"x\ny"))};
    if (tool::native_functor_holder* f = tx.get_item(tool::chars::from_cstr(name)).get_object<tool::native_functor_holder>()) {
      tool::value out;
      (void)f->call(out, 5, argv);
    }
    return tool::value::from_bool((a_ & 1) != 0);
  }

 private:
  html::element* root_;
  uint8_t op_, a_, b_;
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  std::string first = input.substr(0, line_end);
  if (first.size() > max_markup) return 0;
  const std::string edits = line_end == std::string::npos ? "" : input.substr(line_end + 1, max_edits);
  if (first.empty() || first[0] != '<')
    first = documents[(first.empty() ? 0 : uint8_t(first[0])) % (sizeof(documents) / sizeof(documents[0]))];
  const std::string& content = first;
  richtext_fuzz::editing_page session(content);
  if (!session.ed) return 0;
  fuzz_fixture::viewed_page& page = session.page;
  html::element* el = session.el;
  html::behavior::richtext_ctl* ed = session.ed;
  html::view* v = session.v;
  const std::string& original = session.original;
  const html::bookmark start = text_position(ed->root_of(), 0, 0);
  (void)ed->select_range(v, start, html::bookmark());
  for (size_t i = 0; i < edits.size(); ++i) {
    const uint8_t op = uint8_t(edits[i]);
    const uint8_t arg = i + 1 < edits.size() ? uint8_t(edits[i + 1]) : 0;
    const uint8_t arg2 = i + 2 < edits.size() ? uint8_t(edits[i + 2]) : 0;
    switch (op % 16) {
      case 0: key(page, el, 2, 'a' + arg % 26); break;
      case 1: key(page, el, 2, ' '); break;
      case 2: key(page, el, 0, 257); break;
      case 3: key(page, el, 0, 257, html::MOD_SHIFT); break;
      case 4: key(page, el, 0, 257, html::MOD_CTRL); break;
      case 5: key(page, el, 0, 261); break;
      case 6: key(page, el, 0, 259); break;
      case 7: (void)ed->select_range(v, text_position(ed->root_of(), arg, arg2), html::bookmark()); i += 2; break;
      case 8:
        (void)ed->select_range(v, text_position(ed->root_of(), arg, arg2), text_position(ed->root_of(), arg2, arg));
        i += 2;
        break;
      case 9: (void)ed->undo(v); break;
      case 10: (void)ed->redo(v); break;
      // The lines end with a NUL: a control character among the text.
      case 11: (void)ed->insert_text(v, tool::wchars(u"l1\r\nl2\nl3", 10), html::bookmark()); break;
      case 12: {
        tool::value fn;
        fn.set_native_object(new mutator(ed->root_of(), arg, arg2, op), 0);
        html::method_params params;
        params.name = tool::string("update");
        params.arguments.push(fn);
        params.arguments.push(tool::value::from_string(tool::ustring(u"fuzz")));
        (void)ed->on_script_call(v, el, params);
        i += 2;
        break;
      }
      case 13: (void)ed->select_all(v); break;
      case 14: key(page, el, 2, 0x1F600); break;
      default:
        if (op >= 0xC0) {
          // An inline formatting command over the selection (or pending at
          // a caret, for the next typed text).
          const char16_t* const span_commands[] = {u"format:toggle-span:b|strong", u"format:apply-span:i",
                                                   u"format:remove-span:*", u"format:pull-element:b"};
          (void)html::execute_command(v, el, tool::wchars::from_cstr(span_commands[arg % 4]), tool::value());
          ++i;
        } else {
          (void)v->process_updates();
        }
        break;
    }
  }
  richtext_fuzz::check_history(ed, v, original);
  // Unloading detaches the editor, whose history holds the element.
  page.doc->unload(v);
  return 0;
}
