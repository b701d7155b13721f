/*
 * Turns what a view does into text that can be compared line by line: glyph runs given to
 * shape_text become one line each, and events reaching the on_*_event overrides become trace
 * lines. Each override lets the base view handle the event first and records the result
 * afterwards, so a delivery nested inside that handling is listed before the one that caused it.
 * Text lines go to text_log when it is set and otherwise pile up in shaped_runs; trace lines are
 * added only while trace_events is on. Queued work moves only when the caller turns pump.
 */
#include "html/view/test_view.h"

#include <algorithm>
#include <cstdio>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/layout/text_flow.h"
#include "html/view/glyph_run_text.h"
#include "tool/utf8.h"

namespace html {

// The count is checked after each round, since the work of a round may queue more. False means the
// queue drained, true that the limit was reached with work left; with max_rounds 0 nothing runs
// and the answer only tells whether work is waiting.
bool test_view::pump(int32_t max_rounds) {
  for (int32_t i = 0; i < max_rounds; ++i) {
    run_pending_calls();
    process_posted(true);
    if (pending_work_count() == 0) return false;
  }
  return pending_work_count() != 0;
}

// An index out of range gives an empty string, which shape_text takes as nothing to record. A
// valid run that matches no characters still gives a line, with empty quotes.
std::string describe_glyph_run(tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color) {
  if (run < 0 || run >= flow.glyph_runs.length()) return {};
  const tflow::glyph_run& g = flow.glyph_runs[run];
  // The characters whose glyphs the run holds, in text order. They lie on
  // the run's line: only that line's characters and the text runs under
  // them are read, so painting a long text stays linear in its length.
  int32_t from = 0, to = flow.text.length();
  if (g.line >= 0 && g.line < flow.lines.length()) {
    from = std::max(from, flow.lines[g.line].start);
    to = std::min(to, flow.lines[g.line].end);
  }
  const tflow::text_run* runs = flow.runs.begin();
  const tflow::text_run* runs_end = flow.runs.end();
  // The search relies on text runs being in text order. With from 10 and runs ending at 4, 10 and
  // 25 it lands on the third, the first to reach past the line's start.
  runs = std::partition_point(runs, runs_end, [from](const tflow::text_run& r) { return int32_t(r.end()) <= from; });
  tool::array<char16_t> text;
  for (const tflow::text_run* r = runs; r < runs_end && int32_t(r->start) < to; ++r)
    for (int32_t c = std::max(int32_t(r->start), from); c < std::min(int32_t(r->end()), to); ++c) {
      // The cluster map counts glyphs from the start of the text run, so glyph_start is added
      // before comparing. With glyph_start 20 and map entry 3 the glyph is 23, which a glyph run
      // of 5 glyphs from 20 holds (20 to 24). Characters sharing one glyph are all kept.
      const int32_t glyph = r->glyph_start + (c < flow.cluster_map.length() ? flow.cluster_map[c] : 0);
      if (glyph >= g.glyph_start && glyph < g.glyph_start + g.glyph_count) text.push(flow.text[c]);
    }
  const tool::string utf8 = tool::to_utf8(text.begin(), text.length());
  // Only the position and colour pass through the fixed buffer; the text is joined as a
  // std::string, so its length doesn't matter here.
  char buf[96];
  std::snprintf(buf, sizeof buf, "\" at %g,%g color %08x", double(at.x), double(at.y), unsigned(color.word()));
  return std::string("text \"") + utf8.c_str() + buf;
}

void test_view::shape_text(gool::graphics*, tflow::text_flow& flow, int32_t run, gool::pointf at, gool::argb color,
                           const style*) {
  std::string line = describe_glyph_run(flow, run, at, color);
  if (line.empty()) return;
  if (text_log) text_log(line);
  else shaped_runs.push_back(std::move(line));
}

namespace {

std::string describe(element* el) {
  if (!el) return "-";
  const tool::ustring id = el->get_id();
  if (!id.is_empty()) return "#" + std::string(tool::to_utf8(id.chars()).c_str());
  return std::string(tag_name(el->tag_id()).c_str());
}

}  // namespace

void test_view::trace(element* el, event& evt, bool handled) {
  if (!trace_events) return;
  std::string name = tool::to_utf8(evt.type_name().chars()).c_str();
  // A nameless event type is told apart by its numbers: group 2 with command 5 gives "event2:5".
  if (name.empty()) name = "event" + std::to_string(evt.event_group()) + ":" + std::to_string(evt.cmd());
  std::string line = name + (evt.is_sinking() ? " sink " : " bubble ") + describe(el) + " " + describe(evt.target.ptr());
  if (handled) line += " handled";
  event_trace.push_back(line);
}

bool test_view::on_mouse_event(element* el, event& evt) {
  const bool handled = view::on_mouse_event(el, evt);
  trace(el, evt, handled);
  return handled;
}

bool test_view::on_key_event(element* el, event& evt) {
  const bool handled = view::on_key_event(el, evt);
  trace(el, evt, handled);
  return handled;
}

bool test_view::on_focus_event(element* el, event& evt) {
  const bool handled = view::on_focus_event(el, evt);
  trace(el, evt, handled);
  return handled;
}

bool test_view::on_exchange_event(element* el, event& evt) {
  const bool handled = view::on_exchange_event(el, evt);
  trace(el, evt, handled);
  return handled;
}

bool test_view::on_behavior_event(element* el, event& evt) {
  const bool handled = view::on_behavior_event(el, evt);
  trace(el, evt, handled);
  return handled;
}

}  // namespace html
