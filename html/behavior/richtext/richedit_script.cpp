#include "html/behavior/richtext/richedit_script.h"

#include <fstream>
#include <sstream>

#include "html/behavior/edit/textarea.h"
#include "html/behavior/richtext/richtext.h"
#include "html/css/selector_query.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/command_routes.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/node.h"
#include "html/view/cf_html.h"
#include "html/view/input_script.h"
#include "html/view/test_view.h"
#include "tool/spell_checker.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

// The first behavior (in document order) of type B that `match` accepts,
// and the element it is attached to.
template <class B>
B* first_behavior(element* top, element*& holder, bool (*match)(B*)) {
  tool::array<element*> stack;
  stack.push(top);
  while (!stack.is_empty()) {
    element* el = stack.pop();
    for (ctl* b = el->behaviors.ptr(); b; b = b->next.ptr())
      if (auto* found = dynamic_cast<B*>(b); found && match(found)) {
        holder = el;
        return found;
      }
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(static_cast<element*>(el->children[i].ptr()));
  }
  return nullptr;
}

richtext_ctl* first_editor(element* top, element*& holder) {
  return first_behavior<richtext_ctl>(top, holder, [](richtext_ctl*) { return true; });
}

// The page's first "selectable" (a selection area that does not edit).
htmlarea_ctl* first_selectable(element* top, element*& holder) {
  return first_behavior<htmlarea_ctl>(top, holder,
                                      [](htmlarea_ctl* area) { return dynamic_cast<richtext_ctl*>(area) == nullptr; });
}

std::string marked_content(richtext_ctl* ed) {
  ostream_8 out;
  element* from = ed->root_of();
  if (!from) return std::string();
  const bool collapsed = !ed->anchor.valid() || ed->caret.equals_exact(ed->anchor);
  const bool anchor_first = !collapsed && ed->caret.valid() && !ed->caret.is_before(ed->anchor);
  emit_range marks;
  marks.start = collapsed ? ed->caret : anchor_first ? ed->anchor : ed->caret;
  marks.end = collapsed ? ed->caret : anchor_first ? ed->caret : ed->anchor;
  marks.start_marker = [&](ostream& s) { s.write_narrow(collapsed || !anchor_first ? "|" : "[", 1); };
  marks.end_marker = [&](ostream& s) {
    if (!collapsed) s.write_narrow(anchor_first ? "|" : "[", 1);
  };
  if (ed->caret.valid())
    emit_children(out, from, &marks);
  else
    emit_children(out, from);
  const tool::string s = out.text();
  return std::string(s.c_str(), size_t(s.length()));
}

std::string plain_content(richtext_ctl* ed) {
  ostream_8 out;
  if (element* from = ed->root_of()) emit_children(out, from);
  const tool::string s = out.text();
  return std::string(s.c_str(), size_t(s.length()));
}

// The position at `offset` (clamped) in the n-th text below the root.
bookmark text_position(element* root, long n, long offset) {
  tool::array<node*> stack;
  stack.push(root);
  long seen = 0;
  while (!stack.is_empty()) {
    node* at = stack.pop();
    if (at->is_text()) {
      if (seen++ == n) {
        const int32_t length = at->text_chars().length;
        const int32_t o = int32_t(offset < 0 ? 0 : offset > length ? length : offset);
        return o == length && length > 0 ? bookmark(at, length - 1, true) : bookmark(at, o, false);
      }
      continue;
    }
    if (at->is_element())
      for (int32_t i = static_cast<element*>(at)->children.length() - 1; i >= 0; --i)
        stack.push(static_cast<element*>(at)->children[i].ptr());
  }
  return bookmark();
}

tool::ustring word_text(const std::string& word) {
  std::string plain;
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\\' && i + 1 < word.size()) {
      const char c = word[++i];
      plain += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      plain += word[i];
    }
  }
  return tool::from_utf8(tool::chars(plain.data(), int32_t(plain.size())));
}

// The input call's answer and the events it raised, one name each (the
// delivery through the tree and the hit tests left out).
std::string condensed_trace(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line, answer, events;
  while (std::getline(lines, line)) {
    if (line.rfind("> ", 0) == 0) {
      const size_t arrow = line.find("->");
      answer = arrow == std::string::npos ? "not handled" : line.substr(arrow + 3);
      continue;
    }
    std::istringstream words(line);
    std::string name, phase, at;
    if (!(words >> name >> phase >> at) || phase != "sink" || at != "html") continue;
    if (name == "mousehittest" || name.rfind("event", 0) == 0) continue;
    events += " " + name;
  }
  return "  " + answer + (events.empty() ? "" : ";" + events) + "\n";
}

// The events the view recorded for a step that is no input call, with its
// answer, condensed as an input call's are.
std::string recorded_events(test_view& v, bool answer) {
  std::ostringstream trace;
  trace << "> step" << (answer ? "  -> handled" : "") << "\n";
  for (const auto& l : v.event_trace) trace << "  " << l << "\n";
  return condensed_trace(trace.str());
}

// The middle of the caret box at the position, in view coordinates.
gool::point point_of(view* v, const bookmark& at) {
  const gool::rect r = at.valid() ? at.caret_rect(v) : gool::rect();
  return gool::point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Puts a file of the folder on the clipboard: "HTML Format" data (plain
// markup is taken whole) or an image.
bool put_clip_file(const std::string& folder, const std::string& name, bool image) {
  std::ifstream f(folder.empty() ? name : folder + "/" + name, std::ios::binary);
  if (!f) return false;
  std::stringstream bytes;
  bytes << f.rdbuf();
  const std::string b = bytes.str();
  clipboard::data items;
  if (image) {
    clipboard::item it;
    it.kind = clipboard::ITEM_IMAGE;
    it.image = gool::image::decode(tool::slice<uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size())),
                                   tool::string(name.c_str()));
    if (!it.image) return false;
    items.set_item(it);
  } else {
    items.set_item(clipboard::html_item_from_cf_html(tool::chars(b.data(), int32_t(b.size()))));
  }
  clipboard::empty();
  return clipboard::put_data(items);
}

// Carries `data` through the view from the pointer's entry to the drop at
// `at`, as the platform's drag loop does; answers whether the drop was
// taken.
bool drag_to(test_view& v, element* editor, clipboard::data* data, int32_t effect, const bookmark& at,
             element* source) {
  // The pointer is placed on the content as laid out now, as a window
  // updated between the steps shows it.
  v.update(false);
  v.ensure_size(editor);
  const gool::point p = point_of(&v, at);
  (void)v.on_drag_enter(effect, data, p, source);
  (void)v.on_drag_over(effect, data, p, source);
  return v.on_drop(effect, data, p, source);
}

// The words a script's "words" step lists; the checker it installs knows
// only these, whatever the language.
std::vector<tool::ustring>& script_words() {
  static std::vector<tool::ustring> words;
  return words;
}

tool::handle<tool::spell_checker> script_word_checker(const tool::ustring&) {
  tool::array<tool::wchars> list;
  for (const auto& w : script_words()) list.push(w.chars());
  return tool::handle<tool::spell_checker>(new tool::word_list_spell_checker(list.as_slice()));
}

// Removes the script's checker when the replay ends.
struct script_checker_scope {
  bool installed = false;
  void install(std::vector<tool::ustring> words) {
    script_words() = std::move(words);
    set_spell_checker_provider(&script_word_checker);
    installed = true;
  }
  ~script_checker_scope() {
    if (!installed) return;
    set_spell_checker_provider(nullptr);
    script_words().clear();
  }
};

// The open context menu's suggestions, whether it is marked as having
// them, and whether its table item is enabled.
std::string describe_menu(view* v, element* menu) {
  if (!menu) return "  no menu\n";
  std::string out = "  menu";
  out += menu->attributes.contains(attribute_id("has-misspells")) ? " has-misspells;" : ";";
  out += " suggestions:";
  bool any = false;
  if (element* list = find_first_element(v, menu, false, false, tool::wchars(u".suggestions", 12)))
    for (const auto& c : list->children) {
      if (!c->is_element()) continue;
      const tool::string text = tool::to_utf8(c->text_content().chars());
      out += std::string(" ") + text.c_str();
      any = true;
    }
  if (!any) out += " none";
  if (element* table = find_first_element(v, menu, false, false, tool::wchars(u"li.table-operations", 19)))
    out += table->state.has_low(STATE_DISABLED) ? "; table items disabled" : "; table items enabled";
  return out + "\n";
}

// The innermost "li" below `menu` whose text is `text`.
element* item_with_text(element* menu, const std::string& text) {
  tool::array<element*> stack;
  stack.push(menu);
  element* found = nullptr;
  while (!stack.is_empty()) {
    element* el = stack.pop();
    if (el->tag_id() == TAG_LI && tool::to_utf8(el->text_content().chars()) == tool::string(text.c_str()))
      found = el;
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(static_cast<element*>(el->children[i].ptr()));
  }
  return found;
}

}  // namespace

std::string replay_richedit_script(test_view& v, const std::string& script) {
  return replay_richedit_script(v, script, std::string());
}

std::string replay_richedit_script(test_view& v, const std::string& script, const std::string& folder) {
  std::ostringstream out;
  script_checker_scope checker;
  element* holder = nullptr;
  richtext_ctl* ed = v.root ? first_editor(v.root.ptr(), holder) : nullptr;
  if (!ed) return "no rich-text editor on the page\n";
  tool::handle<element> hold(holder);
  (void)v.set_focus(holder, 0, false);
  (void)ed->select_range(&v, text_position(ed->root_of(), 0, 0), bookmark());
  (void)v.pump();
  const std::string first = plain_content(ed);
  out << "start: " << marked_content(ed) << "\n";
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string verb;
    if (!(in >> verb)) continue;
    out << "> " << line << "\n";
    if (verb == "type") {
      std::string word;
      in >> word;
      const tool::ustring typed = word_text(word);
      for (char16_t c : typed.chars()) (void)v.on_key(2, c, 0, 0);
    } else if (verb == "caret" || verb == "select") {
      long a = 0, b = 0, c = 0, d = 0;
      in >> a >> b;
      const bookmark first_pos = text_position(ed->root_of(), a, b);
      if (verb == "select" && (in >> c >> d))
        (void)ed->select_range(&v, text_position(ed->root_of(), c, d), first_pos);
      else
        (void)ed->select_range(&v, first_pos, bookmark());
    } else if (verb == "cmd") {
      std::string name, value;
      in >> name;
      std::getline(in, value);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      const tool::ustring wide = tool::from_utf8(tool::chars(name.data(), int32_t(name.size())));
      const tool::value param = value.empty() ? tool::value() : tool::value::from_string(word_text(value));
      out << "  answer " << (execute_command(&v, holder, wide.chars(), param) ? "true" : "false") << "\n";
    } else if (verb == "clip-html" || verb == "clip-image") {
      std::string file;
      in >> file;
      out << "  answer " << (put_clip_file(folder, file, verb == "clip-image") ? "true" : "false") << "\n";
    } else if (verb == "drag") {
      // The editor's selection dragged to a position of its own content:
      // moved, or copied with "copy".
      long n = 0, offset = 0;
      std::string how;
      in >> n >> offset >> how;
      const bookmark to = text_position(ed->root_of(), n, offset);
      tool::handle<clipboard::data> payload = ed->selection_payload(&v);
      out << "  answer " << (drag_to(v, holder, payload.ptr(), how == "copy" ? 1 : 2, to, holder) ? "true" : "false") << "\n";
    } else if (verb == "drag-selectable") {
      // The whole content of the page's "selectable" dragged into the
      // editor.
      long n = 0, offset = 0;
      in >> n >> offset;
      element* area_el = nullptr;
      htmlarea_ctl* area = first_selectable(v.root.ptr(), area_el);
      bool taken = false;
      if (area && area->select_all(&v)) {
        tool::handle<clipboard::data> payload = area->selection_payload(&v);
        taken = drag_to(v, holder, payload.ptr(), 1, text_position(ed->root_of(), n, offset), area_el);
      }
      out << "  answer " << (taken ? "true" : "false") << "\n";
    } else if (verb == "drop-html") {
      // Markup dragged in from outside the editor (with its text).
      std::string markup;
      long n = 0, offset = 0;
      in >> markup >> n >> offset;
      tool::handle<clipboard::data> payload(new clipboard::data());
      clipboard::item html;
      html.kind = clipboard::ITEM_HTML;
      const tool::string narrow = tool::to_utf8(word_text(markup).chars());
      html.narrow = narrow;
      payload->set_item(html);
      const bookmark to = text_position(ed->root_of(), n, offset);
      out << "  answer " << (drag_to(v, holder, payload.ptr(), 1, to, nullptr) ? "true" : "false") << "\n";
    } else if (verb == "words") {
      std::vector<tool::ustring> words;
      for (std::string w; in >> w;) words.push_back(word_text(w));
      checker.install(std::move(words));
      // The editor asks for a checker when it first checks.
      ed->spell_checker = nullptr;
    } else if (verb == "menu") {
      long n = 0, offset = 0;
      in >> n >> offset;
      (void)ed->select_range(&v, text_position(ed->root_of(), n, offset), bookmark());
      v.update(false);
      v.ensure_size(holder);
      const gool::point p = point_of(&v, ed->caret);
      // The pointer rests on the caret: the menu is the hovered element's.
      (void)replay_input_script(v, "move " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n");
      v.trace_events = true;
      v.event_trace.clear();
      const bool shown = v.exec_command(p.x, p.y);
      out << recorded_events(v, shown);
      out << describe_menu(&v, shown ? v.get_focus() : nullptr);
    } else if (verb == "choose") {
      // The open menu's item with that text clicked, as the menu sends it:
      // to the item, from the element the menu was opened for.
      std::string text;
      std::getline(in >> std::ws, text);
      element* menu = v.get_focus();
      element* item = menu && menu->state.has_low(STATE_POPUP) ? item_with_text(menu, text) : nullptr;
      v.trace_events = true;
      v.event_trace.clear();
      bool taken = false;
      if (item) {
        tool::handle<element> hold_item(item);
        event_behavior click(item, holder, 11, 0);  // a menu item click
        taken = v.send_event(click);
        (void)v.close_popup(menu);
      }
      out << (item ? recorded_events(v, taken) : "  no such item\n");
    } else if (verb == "undo" || verb == "redo") {
      out << "  answer " << ((verb == "undo" ? ed->undo(&v) : ed->redo(&v)) ? "true" : "false") << "\n";
    } else {
      out << condensed_trace(replay_input_script(v, line + "\n"));
    }
    (void)v.pump();
    out << "  " << marked_content(ed) << "\n";
  }
  v.trace_events = false;
  while (ed->redo(&v)) {
  }
  const std::string last = plain_content(ed);
  int32_t steps = 0;
  while (ed->undo(&v)) ++steps;
  out << "undo all (" << steps << " steps): " << (plain_content(ed) == first ? "the start" : plain_content(ed)) << "\n";
  while (ed->redo(&v)) {
  }
  out << "redo all: " << (plain_content(ed) == last ? "the end" : plain_content(ed)) << "\n";
  return out.str();
}

}  // namespace html::behavior
