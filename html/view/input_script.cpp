/*
 * Replays a line-based script of user input against a test view and returns a text log of what
 * happened. Each line is a verb, for some verbs a text word, then numbers; the verb becomes a call
 * on the view, or a query that prints page state. After the call the view is pumped, and the log
 * gets the echoed line, the events traced during it, the hover, focus and cursor state, and the
 * query's output. Time moves only through the wait verb, which steps the view's own clock. A
 * malformed line is logged with its number and the replay goes on.
 */
#include "html/view/input_script.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "gool/cursor.h"
#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/selection_ctx.h"
#include "html/layout/scroll_ctx.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Longest wait one line may ask for (ms), so a script cannot spin for ever.
constexpr long max_wait_ms = 60000;
constexpr int32_t timer_step_ms = 1;
constexpr int32_t frame_ms = 16;

// An id wins over the tag name, so the log reads "#ok" for an element with the id ok, its tag for
// one without an id, and "-" for none.
std::string describe(element* el) {
  if (!el) return "-";
  const tool::ustring id = el->get_id();
  if (!id.is_empty()) return "#" + std::string(tool::to_utf8(id.chars()).c_str());
  return std::string(tag_name(el->tag_id()).c_str());
}

// A negative number marks a cursor without a stock number; it shows its URL, or "custom" when that
// is empty.
std::string cursor_text(const gool::cursor* c) {
  if (!c) return "-";
  if (c->number >= 0) return std::to_string(c->number);
  return c->url.is_empty() ? "custom" : std::string(c->url.c_str());
}

// One bad word rejects the whole list. Base 0 lets scripts write 0x10 for 16, but also makes 010
// read as 8. The range check keeps values within what the later casts to int32_t can hold.
bool read_numbers(std::istringstream& in, std::vector<long>& out) {
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 0);
    if (!end || *end || n < -2147483647L || n > 2147483647L) return false;
    out.push_back(n);
  }
  return true;
}

long at(const std::vector<long>& n, size_t i, long fallback) { return i < n.size() ? n[i] : fallback; }

// Accepts the same number syntax as read_numbers but does not check the range.
bool is_number_word(const std::string& word) {
  char* end = nullptr;
  (void)std::strtol(word.c_str(), &end, 0);
  return !word.empty() && end && !*end;
}

// A text word of a script line: UTF-8, with \s a space, \n a line feed,
// \t a tab and \\ a backslash.
tool::ustring text_word(const std::string& word) {
  std::string plain;
  for (size_t i = 0; i < word.size(); ++i) {
    // A backslash that ends the word has nothing to escape and stays as it is.
    if (word[i] != '\\' || i + 1 == word.size()) {
      plain += word[i];
      continue;
    }
    const char c = word[++i];
    // An unknown escape yields the character itself, which is also how a doubled backslash becomes
    // one: a\sb gives "a b", a\qb gives "aqb".
    plain += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return tool::from_utf8(tool::chars(plain.data(), int32_t(plain.size())));
}

std::string narrow(tool::wchars text) {
  const tool::string s = tool::to_utf8(text);
  // The length is passed along so that a zero character inside the text doesn't cut it short.
  return std::string(s.c_str(), size_t(s.length()));
}

// The clipboard's text, the focus element's value and its selection's ends
// (character offsets of their nodes).
void show_focus(test_view& v, std::ostringstream& out) {
  out << "  clipboard " << narrow(clipboard::get_text().chars()) << "\n";
  element* el = v.get_focus();
  if (!el) {
    out << "  no focus\n";
    return;
  }
  // The value line is left out when the element has no value to give; in the selection line -1
  // stands for an end that is not set.
  tool::value value;
  if (el->get_value_via_view(&v, value, true)) out << "  value " << narrow(value.to_string().chars()) << "\n";
  if (selection_ctx* s = el->nearest_selection_context())
    out << "  selection anchor " << (s->anchor.valid() ? s->anchor.linear_pos() : -1) << " caret "
        << (s->caret.valid() ? s->caret.linear_pos() : -1) << "\n";
}

// Every frame of the page (sub-documents included), by id, with the URL
// of the document it shows.
void show_frames(test_view& v, std::ostringstream& out) {
  std::vector<element*> stack;
  if (v.root) stack.push_back(v.root.ptr());
  while (!stack.empty()) {
    element* e = stack.back();
    stack.pop_back();
    const std::string tag = tag_name(e->tag_id()).c_str();
    if (tag == "frame" || tag == "iframe") {
      // A loaded frame has its document as first element child. The is_document test is what makes
      // the cast below valid.
      element* first = e->first_element_child();
      out << "  frame #" << narrow(e->get_id().chars());
      if (first && first->is_document()) {
        out << " " << narrow(static_cast<document*>(first)->url().chars());
      } else {
        out << " empty";
      }
      out << "\n";
    }
    // Pushed last to first, so the first child is popped next and frames are listed in document
    // order, parents before their children.
    for (int32_t i = e->children.length() - 1; i >= 0; --i)
      if (e->children[i]->is_element()) stack.push_back(static_cast<element*>(e->children[i].ptr()));
  }
}

// Writes "  WHAT ID" and answers the page's element with that id; null
// (with " none" written) when there is none.
element* shown_element(test_view& v, const char* what, const tool::ustring& id, std::ostringstream& out) {
  // When the element is found the line is left open, without a line feed: the caller must append
  // its own details and end it.
  element* e = v.root ? v.root->get_element_by_id(id.chars()) : nullptr;
  out << "  " << what << " " << narrow(id.chars());
  if (!e) out << " none\n";
  return e;
}

// The border box of the page's element with that id, in view coordinates.
void show_box(test_view& v, const tool::ustring& id, std::ostringstream& out) {
  element* e = shown_element(v, "box", id, out);
  if (!e) return;
  const gool::rect r = e->border_box(&v, element::space_view);
  out << " " << r.left << "," << r.top << " " << r.width() << "x" << r.height() << "\n";
}

void show_bar(const char* name, const scrollbar* bar, std::ostringstream& out) {
  if (!bar) return;
  const gool::rect& r = bar->box();
  out << "    " << name << " " << r.left << "," << r.top << " " << r.width() << "x" << r.height() << " range "
      << bar->min() << ".." << bar->max() << " page " << bar->page() << " at " << bar->position() << " slider "
      << bar->slider_offset() << "+" << bar->slider_length();
  // The fade step exists only in scrollbar_indicator, so the cast relies on is_overlay answering
  // true for that class alone.
  if (bar->is_overlay()) out << " fade " << static_cast<const scrollbar_indicator*>(bar)->fade_step();
  out << "\n";
}

// The scroll position of the page's element with that id and its bars.
void show_scroll(test_view& v, const tool::ustring& id, std::ostringstream& out) {
  element* e = shown_element(v, "scroll", id, out);
  if (!e) return;
  // The offset is written for any element found; the bar lines follow only when it has a scroll
  // context.
  const gool::point at = e->scroll_offset();
  out << " " << at.x << "," << at.y << "\n";
  if (const scroll_ctx* sc = scroll_ctx::of(e, false)) {
    show_bar("vbar", sc->vscrollbar(), out);
    show_bar("hbar", sc->hscrollbar(), out);
    // A scroll-bar widget's bar that drives the element.
    show_bar("vbar (widget)", sc->behavior_vscrollbar(), out);
    show_bar("hbar (widget)", sc->behavior_hscrollbar(), out);
  }
}

// The value of the page's element with that id, as JSON.
void show_value(test_view& v, const tool::ustring& id, std::ostringstream& out) {
  element* e = shown_element(v, "value", id, out);
  tool::value value;
  if (!e) return;
  // The element exists but offers no value, so this "none" closes the line that shown_element left
  // open.
  if (!e->get_value_via_view(&v, value, true)) {
    out << " none\n";
    return;
  }
  out << " " << narrow(value.to_json(tool::value::value_notation).chars()) << "\n";
}

}  // namespace

// Built-in verbs are matched first, so `extra` gets only names not taken here. Event tracing is
// switched on and stays on after the return.
std::string replay_input_script(test_view& v, const std::string& script, const extra_verb& extra) {
  std::ostringstream out;
  std::istringstream lines(script);
  std::string line;
  int line_no = 0;
  v.trace_events = true;
  while (std::getline(lines, line)) {
    ++line_no;
    // The cut comes before any parsing, so a # can't be part of a text word; box, scroll and value
    // take the bare id. The echo in the log lacks the comment as well.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string verb;
    if (!(in >> verb)) continue;
    // The text verbs take a text word first (a drop without one is the
    // plain drop).
    tool::ustring text;
    bool has_text = false;
    if (verb == "compose" || verb == "commit" || verb == "clip" || verb == "drop" || verb == "box" ||
        verb == "scroll" || verb == "value" || (extra.takes_word && extra.takes_word(verb))) {
      // Remembers where the word began, so that a drop can give it back: in "drop 10 20" the 10 is
      // a coordinate, in "drop hello 10 20" the first word is the text.
      const std::streampos mark = in.tellg();
      std::string word;
      if (in >> word) {
        if (verb == "drop" && is_number_word(word)) {
          // Reading a word that ends the line sets the stream's end state; it is cleared before
          // going back, so that read_numbers can read the word again.
          in.clear();
          in.seekg(mark);
        } else {
          text = text_word(word);
          has_text = true;
        }
      }
    }
    std::vector<long> n;
    if (!read_numbers(in, n)) {
      out << "line " << line_no << ": bad numbers\n";
      continue;
    }
    // Missing numbers fall back to defaults, here 0, so "down" alone presses at 0,0.
    const gool::point p(int32_t(at(n, 0, 0)), int32_t(at(n, 1, 0)));
    // The trace is emptied for each line, so the log shows under a line only the events it caused.
    v.event_trace.clear();
    std::ostringstream shown;
    bool answer = false;
    bool known = true;
    if (verb == "move") answer = v.on_mouse(MOUSE_MOVE, uint32_t(at(n, 2, 0)), 0, p, 4);
    else if (verb == "down") answer = v.on_mouse(MOUSE_DOWN, uint32_t(at(n, 2, 1)), 0, p, 4);
    else if (verb == "up") answer = v.on_mouse(MOUSE_UP, uint32_t(at(n, 2, 1)), 0, p, 4);
    else if (verb == "dblclick") answer = v.on_mouse(MOUSE_DCLICK, 1, 0, p, 4);
    else if (verb == "wheel") {
      // Two signed 16-bit amounts share one word: the third number in the low half, the fourth in
      // the high half. "wheel 5 5 -120" gives 0x0000FF88; the casts through uint16_t keep the sign
      // bits of the low half out of the high one.
      const uint32_t word = (uint32_t(uint16_t(int16_t(at(n, 3, 0)))) << 16) | uint16_t(int16_t(at(n, 2, 0)));
      answer = v.on_mouse(MOUSE_WHEEL, word, 0, p, 4);
    } else if (verb == "key") answer = v.on_key(0, int32_t(at(n, 0, 0)), uint32_t(at(n, 1, 0)), 0);
    else if (verb == "keyup") answer = v.on_key(1, int32_t(at(n, 0, 0)), uint32_t(at(n, 1, 0)), 0);
    else if (verb == "char") answer = v.on_key(2, int32_t(at(n, 0, 0)), uint32_t(at(n, 1, 0)), 0);
    else if (verb == "wait") {
      // Clamped to 0 up to max_wait_ms, so a negative wait does nothing.
      const long ms = std::min(std::max(at(n, 0, 0), 0L), max_wait_ms);
      for (long t = 0; t < ms; t += timer_step_ms) {
        // The clock moves in single steps with due timers run after each, so a timer started by
        // another one can still fire within the same wait. Frames fall on multiples of 16 of the
        // clock itself, not of the wait: from 0, "wait 50" can tick at 16, 32 and 48.
        v.clock_ms += timer_step_ms;
        v.run_due_timers();
        // The frame clock (60 frames a second): element animations
        // (scrolling, marquees) step.
        if (v.animation_frame_pending && v.clock_ms % frame_ms == 0) (void)v.animation_tick();
      }
      (void)v.pump();
    } else if (verb == "frame") v.set_window_frame(int32_t(at(n, 0, 0)));
    else if (verb == "focus-view") answer = v.on_view_focus(at(n, 0, 1) != 0);
    else if (verb == "drag-enter") answer = v.on_drag_enter(1, nullptr, p, nullptr);
    else if (verb == "drag-over") answer = v.on_drag_over(1, nullptr, p, nullptr);
    else if (verb == "drop" && has_text) {
      // A text drop plays the whole drag with the same data: enter, over, then drop. The plain
      // drop sends only the last step, so its script issues drag-enter and drag-over itself.
      tool::handle<clipboard::data> data(new clipboard::data());
      clipboard::item item;
      item.kind = clipboard::ITEM_TEXT;
      item.text = text;
      data->items.push(item);
      const gool::point to(int32_t(at(n, 0, 0)), int32_t(at(n, 1, 0)));
      (void)v.on_drag_enter(1, data.ptr(), to, nullptr);
      (void)v.on_drag_over(1, data.ptr(), to, nullptr);
      answer = v.on_drop(1, data.ptr(), to, nullptr);
    } else if (verb == "drop") answer = v.on_drop(1, nullptr, p, nullptr);
    else if (verb == "compose")
      answer = v.on_composition(0, text.chars(), 0, 0, int32_t(at(n, 0, long(int32_t(0x80000000u)))));
    else if (verb == "commit") answer = v.on_composition(1, text.chars(), 0, 0, int32_t(0x80000000u));
    else if (verb == "clip") answer = clipboard::put_text(text.chars());
    else if (verb == "show") show_focus(v, shown);
    else if (verb == "frames") show_frames(v, shown);
    else if (verb == "box") show_box(v, text, shown);
    else if (verb == "scroll") show_scroll(v, text, shown);
    else if (verb == "value") show_value(v, text, shown);
    else if (verb == "drag-leave") v.on_drag_leave(nullptr);
    else known = extra && extra.run(v, verb, text, n, answer, shown);
    // Reached when no built-in verb matched and `extra` is absent or did not know the name either;
    // nothing was called, so no state is logged.
    if (!known) {
      out << "line " << line_no << ": unknown call \"" << verb << "\"\n";
      continue;
    }
    // Work queued by the call runs before the state is logged. The wait verb has already pumped at
    // its end.
    if (verb != "wait") (void)v.pump();
    out << "> " << line.substr(line.find_first_not_of(" \t")) << (answer ? "  -> handled" : "") << "\n";
    for (const auto& l : v.event_trace) out << "  " << l << "\n";
    // Read after the pump, so it shows the settled state and not the one at the moment of the
    // call.
    out << "  hover " << describe(v.get_hover()) << ", focus " << describe(v.get_focus()) << ", cursor "
        << cursor_text(v.shown_cursor.ptr()) << "\n";
    // Query output was gathered in its own stream so that it lands below the echo and the trace.
    out << shown.str();
  }
  return out.str();
}

}  // namespace html
