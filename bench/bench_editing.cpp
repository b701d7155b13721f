// Text boxes and selectable text: a key typed at the end of a textarea of
// 100,000 characters (its length limit raised), with and without laying
// the box out again, against GTK 3's
// gtk_text_buffer_insert_interactive_at_cursor on a buffer of the same text; undoing a 10,000-character paste against GtkSourceView
// 4's gtk_source_buffer_undo; Shift+End on the last of 10,000 lines of a
// "selectable" element against one caret step on that line; End, Shift+End
// and PageDown by key in a textarea of 10,000 lines against the same moves
// ("move-cursor") of a GtkTextView of that text, shown in a window of the
// same size (the GTK peers run when a display is reachable: xvfb-run).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <string>

#include "html/behavior/edit/htmlarea.h"
#include "html/behavior/edit/textarea.h"
#include "html/dom/command_routes.h"
#include "html/dom/edit_commands.h"
#include "html/dom/node.h"
#include "html/layout/block_layout.h"
#include "tests/html/behavior/widget_page.h"

namespace {

constexpr int text_length = 100000;
constexpr int paste_length = 10000;
constexpr int line_count = 10000;
// Typing is undone (one merged record) after this many keys, so that the
// text keeps its length.
constexpr int keys_per_round = 1000;

// Lines of 79 letters and a line feed.
std::string text_of_length(int length) {
  std::string text;
  text.reserve(size_t(length));
  for (int i = 0; int(text.size()) < length; ++i) text += (i % 80 == 79) ? '\n' : char('a' + i % 26);
  return text;
}

struct text_box {
  widget_test::widget_page page;
  html::element* el;
  html::behavior::textarea_ctl* box;
  explicit text_box(int length)
      : page("<textarea id=t maxlength=10000000 style='width: 600px; height: 400px'>" + text_of_length(length) +
             "</textarea>"),
        el(page.find("#t")),
        box(widget_test::behavior_of<html::behavior::textarea_ctl>(el)) {
    page.view->set_focus(el, 0, false);
    page.update();
  }
  html::view* view() { return page.view.ptr(); }
  void caret_to_end() { (void)box->place_caret_at(view(), box->text_chars().size(), false); }
};

void textarea_typing(benchmark::State& state, bool with_layout) {
  text_box t(text_length);
  t.caret_to_end();
  int typed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.box->insert_typed_char(t.view(), u'x'));
    if (with_layout) {
      // The update queue runs and the box lays its text out again; no paint.
      t.page.view->pump();
      t.view()->ensure_size(t.el);
    }
    if (++typed == keys_per_round) {
      state.PauseTiming();
      (void)t.box->undo(t.view());
      t.caret_to_end();
      typed = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void textarea_typing_100k(benchmark::State& state) { textarea_typing(state, false); }
void textarea_typing_100k_laid_out(benchmark::State& state) { textarea_typing(state, true); }
BENCHMARK(textarea_typing_100k)->Unit(benchmark::kMicrosecond);
BENCHMARK(textarea_typing_100k_laid_out)->Unit(benchmark::kMicrosecond);

void gtk_typing_100k(benchmark::State& state) {
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  const std::string text = text_of_length(text_length);
  gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
  auto cursor_to_end = [&] {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
  };
  cursor_to_end();
  int typed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gtk_text_buffer_insert_interactive_at_cursor(buffer, "x", 1, TRUE));
    if (++typed == keys_per_round) {
      state.PauseTiming();
      GtkTextIter from, end;
      gtk_text_buffer_get_end_iter(buffer, &end);
      gtk_text_buffer_get_iter_at_offset(buffer, &from, text_length);
      gtk_text_buffer_delete(buffer, &from, &end);
      cursor_to_end();
      typed = 0;
      state.ResumeTiming();
    }
  }
  g_object_unref(buffer);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gtk_typing_100k)->Unit(benchmark::kMicrosecond);

// Undo of a paste into the textarea of 100,000 characters; the paste
// itself is not timed.
void textarea_undo_paste_10k(benchmark::State& state) {
  text_box t(text_length);
  const std::string pasted = text_of_length(paste_length);
  const tool::ustring wide = tool::from_utf8(tool::chars(pasted.data(), int32_t(pasted.size())));
  for (auto _ : state) {
    state.PauseTiming();
    t.caret_to_end();
    (void)t.box->insert_string(t.view(), wide.chars());
    state.ResumeTiming();
    benchmark::DoNotOptimize(t.box->undo(t.view()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(textarea_undo_paste_10k)->Unit(benchmark::kMicrosecond);

void gtksourceview_undo_paste_10k(benchmark::State& state) {
  GtkSourceBuffer* source = gtk_source_buffer_new(nullptr);
  GtkTextBuffer* buffer = GTK_TEXT_BUFFER(source);
  const std::string text = text_of_length(text_length);
  // The starting text is not undoable, as a loaded file.
  gtk_source_buffer_begin_not_undoable_action(source);
  gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
  gtk_source_buffer_end_not_undoable_action(source);
  const std::string pasted = text_of_length(paste_length);
  for (auto _ : state) {
    state.PauseTiming();
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    gtk_text_buffer_begin_user_action(buffer);
    gtk_text_buffer_insert_interactive_at_cursor(buffer, pasted.c_str(), int(pasted.size()), TRUE);
    gtk_text_buffer_end_user_action(buffer);
    state.ResumeTiming();
    gtk_source_buffer_undo(source);
  }
  if (gtk_text_buffer_get_char_count(buffer) != text_length) state.SkipWithError("the undo left the paste");
  g_object_unref(source);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gtksourceview_undo_paste_10k)->Unit(benchmark::kMicrosecond);

// A "selectable" element of 10,000 lines with the caret at the start of the
// last one.
struct selectable_lines {
  widget_test::widget_page page;
  html::element* el;
  html::behavior::htmlarea_ctl* area;
  html::bookmark last_line;
  selectable_lines()
      : page("<style>div { font: 10px monospace; width: 600px }</style><div id=s selectable>" + lines() + "</div>"),
        el(page.find("#s")),
        area(widget_test::behavior_of<html::behavior::htmlarea_ctl>(el)) {
    // The test view's event log is the harness's, not the editor's work.
    page.view->quiet = 1;
    page.update();
    (void)html::execute_command(page.view.ptr(), el, html::commands::navigate_end().chars(), tool::value::from_bool(false));
    (void)html::execute_command(page.view.ptr(), el, html::commands::navigate_line_start().chars(),
                                tool::value::from_bool(false));
    last_line = area->caret;
  }
  static std::string lines() {
    std::string out;
    for (int i = 0; i < line_count; ++i) out += "line number " + std::to_string(i) + " of the text<br>";
    return out;
  }
};

void selectable_shift_end_10k_lines(benchmark::State& state) {
  selectable_lines s;
  html::view* v = s.page.view.ptr();
  const tool::ustring line_end = html::commands::navigate_line_end();
  (void)s.area->select_range(v, s.last_line, html::bookmark());
  for (auto _ : state) {
    // Back to a caret at the line start by hand: pausing the timer around a
    // select_range would cost more than the command measured.
    s.area->caret = s.last_line;
    s.area->anchor = s.last_line;
    s.area->kind = html::selection_unset;
    benchmark::DoNotOptimize(html::execute_command(v, s.el, line_end.chars(), tool::value::from_bool(true)));
  }
  if (s.area->caret.equals_exact(s.last_line)) state.SkipWithError("Shift+End did not move the caret");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(selectable_shift_end_10k_lines)->Unit(benchmark::kMicrosecond);

// The peer: the caret step of bench_text_flow (the next character, its
// caret rectangle, its bookmark and back) at the start of the same last line.
void caret_step_10k_lines(benchmark::State& state) {
  selectable_lines s;
  html::view* v = s.page.view.ptr();
  auto* flow = dynamic_cast<html::text_block_data*>(s.el->layout_record());
  const int32_t start = flow ? flow->char_index_of(s.last_line, true) : -1;
  if (start < 0) {
    state.SkipWithError("no text flow");
    return;
  }
  html::tflow::caret_info c;
  for (auto _ : state) {
    int32_t i = start;
    flow->next_char_index(i);
    flow->caret_metrics(v, flow->cluster_of_char(i), c);
    html::bookmark bm = flow->bookmark_of_char(i, false);
    benchmark::DoNotOptimize(flow->char_index_of(bm, true));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(caret_step_10k_lines)->Unit(benchmark::kMicrosecond);

// ---- keys in a long textarea ----

// 10,000 lines of about 25 characters.
std::string numbered_lines() {
  std::string out;
  for (int i = 0; i < line_count; ++i) out += "line number " + std::to_string(i) + " of the text\n";
  return out;
}

// A focused textarea of the numbered lines, laid out, with the caret at
// the start of its last line. PageDown leaves the caret where it is and
// scrolls the box by a page.
struct long_textarea {
  widget_test::widget_page page;
  html::element* el;
  html::behavior::textarea_ctl* box;
  int32_t last_line_start = 0;
  long_textarea()
      : page("<textarea id=t maxlength=10000000 style='width: 600px; height: 400px'>" + numbered_lines() +
             "</textarea>"),
        el(page.find("#t")),
        box(widget_test::behavior_of<html::behavior::textarea_ctl>(el)) {
    page.view->quiet = 1;
    page.view->set_focus(el, 0, false);
    page.update();
    const tool::wchars text = box->text_chars();
    last_line_start = text.size() - 1;  // before the final line feed
    while (last_line_start > 0 && text[last_line_start - 1] != u'\n') --last_line_start;
    (void)box->place_caret_at(view(), last_line_start, false);
  }
  html::view* view() { return page.view.ptr(); }
  // Down and up through the view, as the window hands a key over.
  void key(int32_t code, uint32_t modifiers = 0) {
    (void)page.view->on_key(0, code, modifiers, 0);
    (void)page.view->on_key(1, code, modifiers, 0);
  }
};

void textarea_end_10k_lines(benchmark::State& state) {
  long_textarea t;
  for (auto _ : state) {
    t.key(html::behavior::KEY_END);
    t.key(html::behavior::KEY_HOME);
  }
  if (t.box->caret_offset() != t.last_line_start) state.SkipWithError("Home did not return to the line start");
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(textarea_end_10k_lines)->Unit(benchmark::kMicrosecond);

void textarea_shift_end_10k_lines(benchmark::State& state) {
  long_textarea t;
  for (auto _ : state) {
    t.key(html::behavior::KEY_END, html::MOD_SHIFT);
    state.PauseTiming();
    (void)t.box->place_caret_at(t.view(), t.last_line_start, false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(textarea_shift_end_10k_lines)->Unit(benchmark::kMicrosecond);

void textarea_page_down_10k_lines(benchmark::State& state) {
  long_textarea t;
  (void)t.box->place_caret_at(t.view(), 0, false);
  int32_t moves = 0;
  for (auto _ : state) {
    if (++moves == 200) {
      state.PauseTiming();
      t.key(html::behavior::KEY_HOME, html::MOD_CTRL);
      moves = 0;
      state.ResumeTiming();
    }
    t.key(html::behavior::KEY_PAGE_DOWN);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(textarea_page_down_10k_lines)->Unit(benchmark::kMicrosecond);

// False, with the run marked skipped, where no display is reachable.
bool gtk_ready(benchmark::State& state) {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  if (!ready) state.SkipWithError("no display");
  return ready;
}

// The peer: a GtkTextView of the same lines in a 600 x 400 scrolled
// window, shown and focused, the cursor at the start of the last line.
struct gtk_long_text {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  GtkTextBuffer* buffer = nullptr;
  int last_line = 0;
  gtk_long_text() {
    buffer = gtk_text_buffer_new(nullptr);
    const std::string text = numbered_lines();
    gtk_text_buffer_set_text(buffer, text.c_str(), int(text.size()));
    view = gtk_text_view_new_with_buffer(buffer);
    g_object_unref(buffer);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    last_line = gtk_text_buffer_get_line_count(buffer) - 2;
    to_line_start(last_line);
    settle();
  }
  ~gtk_long_text() { gtk_widget_destroy(window); }
  void settle() {
    while (gtk_events_pending()) gtk_main_iteration();
  }
  void to_line_start(int line) {
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_line(buffer, &it, line);
    gtk_text_buffer_place_cursor(buffer, &it);
  }
  void move(GtkMovementStep step, int count, bool extend = false) {
    g_signal_emit_by_name(view, "move-cursor", step, count, gboolean(extend));
  }
};

void gtk_text_view_end_10k_lines(benchmark::State& state) {
  if (!gtk_ready(state)) return;
  gtk_long_text t;
  for (auto _ : state) {
    t.move(GTK_MOVEMENT_DISPLAY_LINE_ENDS, 1);
    t.move(GTK_MOVEMENT_DISPLAY_LINE_ENDS, -1);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(gtk_text_view_end_10k_lines)->Unit(benchmark::kMicrosecond);

void gtk_text_view_shift_end_10k_lines(benchmark::State& state) {
  if (!gtk_ready(state)) return;
  gtk_long_text t;
  for (auto _ : state) {
    t.move(GTK_MOVEMENT_DISPLAY_LINE_ENDS, 1, true);
    state.PauseTiming();
    t.to_line_start(t.last_line);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gtk_text_view_shift_end_10k_lines)->Unit(benchmark::kMicrosecond);

void gtk_text_view_page_down_10k_lines(benchmark::State& state) {
  if (!gtk_ready(state)) return;
  gtk_long_text t;
  t.to_line_start(0);
  int32_t moves = 0;
  for (auto _ : state) {
    if (++moves == 200) {
      state.PauseTiming();
      t.to_line_start(0);
      moves = 0;
      state.ResumeTiming();
    }
    t.move(GTK_MOVEMENT_PAGES, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gtk_text_view_page_down_10k_lines)->Unit(benchmark::kMicrosecond);

}  // namespace
