// Widgets: End and PageDown in a 10,000-option select list against GTK's
// tree view "move-cursor" on 10,000 rows; a progress bar update per
// download block (painting aside) against gtk_progress_bar_set_fraction;
// attaching and detaching 10,000 behaviors by a class toggle (no peer); a
// separator drag step in a frame set of five panes (laid out again)
// against gtk_paned_set_position on four nested GtkPaned.
// The GTK peers run when a display is reachable (xvfb-run).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <string>

#include "html/behavior/progress.h"
#include "html/dom/names.h"
#include "tests/html/behavior/widget_page.h"

namespace {

constexpr int rows = 10000;
namespace b = html::behavior;

std::string long_select() {
  std::string markup = "<select id=s type=list style='height: 300px'>";
  for (int i = 0; i < rows; ++i) markup += "<option>" + std::to_string(i) + "</option>";
  return markup + "</select>";
}

void select_end(benchmark::State& state) {
  widget_test::widget_page page(long_select());
  html::element* s = page.find("#s");
  for (auto _ : state) {
    page.key(s, 0, b::KEY_END);
    page.key(s, 0, b::KEY_HOME);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(select_end)->Unit(benchmark::kMicrosecond);

void select_page_down(benchmark::State& state) {
  widget_test::widget_page page(long_select());
  html::element* s = page.find("#s");
  page.key(s, 0, b::KEY_HOME);
  int32_t moves = 0;
  for (auto _ : state) {
    if (++moves == 200) {
      state.PauseTiming();
      page.key(s, 0, b::KEY_HOME);
      moves = 0;
      state.ResumeTiming();
    }
    page.key(s, 0, b::KEY_PAGE_DOWN);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(select_page_down)->Unit(benchmark::kMicrosecond);

// The installer's step: the value attribute of a bar against its maximum.
void progress_block(benchmark::State& state) {
  widget_test::widget_page page("<progress id=p max=1000000 value=0></progress>");
  html::element* p = page.find("#p");
  int32_t received = 0;
  char16_t text[16];
  for (auto _ : state) {
    received = (received + 4096) % 1000000;
    int32_t n = 0;
    for (int32_t v = received; v || !n; v /= 10) text[n++] = char16_t('0' + v % 10);
    for (int32_t i = 0; i < n / 2; ++i) std::swap(text[i], text[n - 1 - i]);
    (void)p->set_attribute(html::ATTR_VALUE, tool::wchars(text, n), page.view.ptr());
  }
}
BENCHMARK(progress_block);

void behaviors_by_class_toggle(benchmark::State& state) {
  std::string markup = "<style>.on li { behavior: clickable }</style><ul id=u>";
  for (int i = 0; i < rows; ++i) markup += "<li>x</li>";
  widget_test::widget_page page(markup + "</ul>");
  html::element* u = page.find("#u");
  for (auto _ : state) {
    (void)u->set_attribute(html::ATTR_CLASS, tool::wchars(u"on", 2), page.view.ptr());
    page.update();
    (void)u->set_attribute(html::ATTR_CLASS, tool::wchars(), page.view.ptr());
    page.update();
  }
  state.SetItemsProcessed(state.iterations() * rows * 2);
}
BENCHMARK(behaviors_by_class_toggle)->Unit(benchmark::kMillisecond);

// One move of a dragged separator: the panes get their new runtime
// widths and the frame set is laid out again.
void frame_set_drag_step(benchmark::State& state) {
  std::string markup = "<frameset#fs cols='*,*,*,*,*' style='flow:horizontal; width:600px; height:200px'>";
  for (int i = 1; i <= 5; ++i) {
    markup += "<div>pane " + std::to_string(i) + "</div>";
    if (i < 5) markup += "<splitter id=s" + std::to_string(i) + " style='width:6px'/>";
  }
  widget_test::widget_page page(markup + "</frameset>");
  html::element* s = page.find("#s2");
  const gool::rect r = s->border_box(page.view.ptr(), html::element::space_view);
  const int32_t x0 = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  auto send = [&](uint32_t cmd, int32_t x) {
    html::event_mouse evt(s, cmd);
    evt.buttons_word = 1;
    evt.view_pos = gool::point(x, y);
    (void)page.view->send_mouse_event(s, evt);
  };
  send(html::MOUSE_DOWN, x0);
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 40;
    send(html::MOUSE_MOVE, x0 - 20 + step);
    page.view->pump();
  }
  send(html::MOUSE_UP, x0);
}
BENCHMARK(frame_set_drag_step)->Unit(benchmark::kMicrosecond);

// ---- GTK peers ----

bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

struct gtk_list {
  GtkWidget* window = nullptr;
  GtkWidget* tree = nullptr;
  gtk_list() {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < rows; ++i) {
      GtkTreeIter it;
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, std::to_string(i).c_str(), -1);
    }
    tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree),
                                gtk_tree_view_column_new_with_attributes("n", gtk_cell_renderer_text_new(), "text",
                                                                         0, nullptr));
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scroller), tree);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 300);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(tree);
    while (gtk_events_pending()) gtk_main_iteration();
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree), first, nullptr, FALSE);
    gtk_tree_path_free(first);
  }
  ~gtk_list() { gtk_widget_destroy(window); }
  void move(GtkMovementStep step, int count) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(tree, "move-cursor", step, count, &handled);
  }
};

void gtk_tree_view_end(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  gtk_list list;
  for (auto _ : state) {
    list.move(GTK_MOVEMENT_BUFFER_ENDS, 1);
    list.move(GTK_MOVEMENT_BUFFER_ENDS, -1);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(gtk_tree_view_end)->Unit(benchmark::kMicrosecond);

void gtk_tree_view_page_down(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  gtk_list list;
  int32_t moves = 0;
  for (auto _ : state) {
    if (++moves == 200) {
      state.PauseTiming();
      list.move(GTK_MOVEMENT_BUFFER_ENDS, -1);
      moves = 0;
      state.ResumeTiming();
    }
    list.move(GTK_MOVEMENT_PAGES, 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(gtk_tree_view_page_down)->Unit(benchmark::kMicrosecond);

// Four nested panes (five children) in a 600 x 200 window; each step
// moves the second separator and lets GTK lay the window out again.
void gtk_paned_drag_step(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 200);
  GtkWidget* panes[4];
  GtkWidget* parent = window;
  for (int i = 0; i < 4; ++i) {
    panes[i] = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_pack1(GTK_PANED(panes[i]), gtk_label_new(("pane " + std::to_string(i + 1)).c_str()), TRUE, TRUE);
    if (i == 0)
      gtk_container_add(GTK_CONTAINER(parent), panes[i]);
    else
      gtk_paned_pack2(GTK_PANED(parent), panes[i], TRUE, TRUE);
    parent = panes[i];
  }
  gtk_paned_pack2(GTK_PANED(panes[3]), gtk_label_new("pane 5"), TRUE, TRUE);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  const int x0 = gtk_paned_get_position(GTK_PANED(panes[1]));
  int step = 0;
  for (auto _ : state) {
    step = (step + 1) % 40;
    gtk_paned_set_position(GTK_PANED(panes[1]), x0 - 20 + step);
    // The queued resize runs now (the frame clock would run it later).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_check_resize(GTK_CONTAINER(window));
    G_GNUC_END_IGNORE_DEPRECATIONS
    while (gtk_events_pending()) gtk_main_iteration();
  }
  gtk_widget_destroy(window);
}
BENCHMARK(gtk_paned_drag_step)->Unit(benchmark::kMicrosecond);

void gtk_progress_fraction(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  GtkWidget* bar = gtk_progress_bar_new();
  g_object_ref_sink(bar);
  int32_t received = 0;
  for (auto _ : state) {
    received = (received + 4096) % 1000000;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), received / 1000000.0);
  }
  g_object_unref(bar);
}
BENCHMARK(gtk_progress_fraction);

}  // namespace

BENCHMARK_MAIN();
