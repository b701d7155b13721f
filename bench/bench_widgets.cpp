// Widgets: End and PageDown in a 10,000-option select list against GTK's
// tree view "move-cursor" on 10,000 rows; a progress bar update per
// download block (painting aside) against gtk_progress_bar_set_fraction;
// attaching and detaching 10,000 behaviors by a class toggle (no peer); a
// separator drag step in a frame set of five panes (laid out again)
// against gtk_paned_set_position on four nested GtkPaned. A scrollbar's
// range, position and layout against a GtkAdjustment's configure and
// set_value; a 1,000,000-item virtual list scrolled by pages against a
// fixed-height GtkTreeView of 1,000,000 rows moved by its vadjustment; a
// column drag step in a 1,000-row table against a tree view column's
// fixed width.
// The GTK peers run when a display is reachable (xvfb-run).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "html/behavior/progress.h"
#include "html/behavior/vlist.h"
#include "html/dom/names.h"
#include "html/layout/scrollbar.h"
#include "html/view/behavior_calls.h"
#include "tests/html/behavior/widget_page.h"

namespace {

constexpr int rows = 10000;
namespace b = html::behavior;

// The test page with its event log off: the figures are the engine's, not
// the log's growing list of lines.
struct bench_page : widget_test::widget_page {
  explicit bench_page(const std::string& markup) : widget_page(markup) { view->quiet = 1; }
};

// The 10,000-option list, built once for every run of the select benches
// (a run calls its function several times): the figures are the keys',
// not the page's. Left to the process's end, as the benches share it.
bench_page& long_select_page() {
  static bench_page* page = [] {
    std::string markup = "<select id=s type=list style='height: 300px'>";
    for (int i = 0; i < rows; ++i) markup += "<option>" + std::to_string(i) + "</option>";
    return new bench_page(markup + "</select>");
  }();
  return *page;
}

void select_end(benchmark::State& state) {
  bench_page& page = long_select_page();
  html::element* s = page.find("#s");
  for (auto _ : state) {
    page.key(s, 0, b::KEY_END);
    page.key(s, 0, b::KEY_HOME);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(select_end)->Unit(benchmark::kMicrosecond);

// The same moves with the view brought up to date after each: the two
// options restyled, and the list laid out and painted again.
void select_end_updated(benchmark::State& state) {
  bench_page& page = long_select_page();
  html::element* s = page.find("#s");
  for (auto _ : state) {
    page.key(s, 0, b::KEY_END);
    page.update();
    page.key(s, 0, b::KEY_HOME);
    page.update();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(select_end_updated)->Unit(benchmark::kMicrosecond);

void select_page_down(benchmark::State& state) {
  bench_page& page = long_select_page();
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
  bench_page page("<progress id=p max=1000000 value=0></progress>");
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
  bench_page page(markup + "</ul>");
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
  bench_page page(markup + "</frameset>");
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

// ---- scrolling widgets ----

constexpr int32_t list_items = 1000000;
constexpr int32_t table_rows = 1000;

// The bar of a 300-pixel scroller: a new range (content grown by a row),
// a position and the part geometry, as layout does per scroll update.
void scrollbar_range_position_layout(benchmark::State& state) {
  bench_page page("<div id=e style='width:100px;height:300px'></div>");
  html::element* e = page.find("#e");
  tool::handle<html::scrollbar> bar(new html::scrollbar(true, false));
  bar->set_box(gool::rect(0, 0, 16, 300));
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 1000;
    bar->set_range(page.view.ptr(), *e, 0, 20000 + step, 300, 30);
    (void)bar->set_position(page.view.ptr(), *e, step * 17, false);
    bar->layout(page.view.ptr(), *e);
    benchmark::DoNotOptimize(bar->slider_offset());
  }
}
BENCHMARK(scrollbar_range_position_layout);

// Serves "contentrequired" as a page's script does: the rows asked for,
// with what is left before and after written back.
class row_source : public html::ctl {
 public:
  row_source() : html::ctl(HANDLE_BEHAVIOR_EVENT) {}
  bool keep() const override { return true; }
  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    if (evt.cmd() != html::behavior::vlist_ctl::content_required || evt.is_sinking()) return false;
    const tool::value& d = evt.data;
    const int32_t length = d.get_item(tool::chars("length")).get_int();
    const int32_t where = d.get_item(tool::chars("where")).get_int();
    const tool::value start_value = d.get_item(tool::chars("start"));
    int32_t first = 0, last = 0;
    if (where > 0) {
      first = start_value.get_int();
      last = std::min(list_items, first + length);
      for (int32_t i = first; i < last; ++i) el->append_child(row(v, i).ptr(), v);
    } else if (where < 0) {
      last = start_value.is_undefined() ? list_items : start_value.get_int() + 1;
      first = std::max(0, last - length);
      for (int32_t i = last - 1; i >= first; --i) el->insert_child(0, row(v, i).ptr(), v);
    } else {
      first = start_value.get_int();
      last = std::min(list_items, first + length);
      el->remove_children(0, el->children.length(), v);
      for (int32_t i = first; i < last; ++i) el->append_child(row(v, i).ptr(), v);
    }
    const int32_t count = el->children.length();
    const int32_t first_child = where > 0 ? last - count : first;
    tool::value data = d;
    data.set_item_by_name(tool::chars("morebefore"), tool::value::from_int(std::max(0, first_child)));
    data.set_item_by_name(tool::chars("moreafter"), tool::value::from_int(std::max(0, list_items - first_child - count)));
    return true;
  }

 private:
  static tool::handle<html::element> row(html::view* v, int32_t index) {
    tool::handle<html::element> r = html::element::create(html::TAG_DIV);
    char16_t text[12];
    int32_t n = 0;
    for (int32_t x = index; x || !n; x /= 10) text[n++] = char16_t('0' + x % 10);
    std::reverse(text, text + n);
    r->set_text(v, tool::wchars(text, n));
    return r;
  }
};

// One page down in a 1,000,000-item list 300 pixels high (20-pixel rows):
// the list asks for the next window, lays it out and paints.
void virtual_list_page_down(benchmark::State& state) {
  bench_page page(
      "<style>#list{overflow-y:auto;height:300px;width:200px;scroll-manner-y:scroll-manner(animation:false)}"
      "#list.v{behavior:virtual-list} #list>div{height:20px}</style><div id=list></div>");
  html::element* list = page.find("#list");
  tool::handle<row_source> source(new row_source());
  (void)list->append_behavior(page.view.ptr(), source.ptr());
  (void)list->set_attribute(html::ATTR_CLASS, tool::wchars(u"v", 1), page.view.ptr());
  page.update();
  auto navigate = [&](const char16_t* where) {
    tool::value arg = tool::value::from_string(tool::ustring(where));
    tool::value result;
    (void)html::call_behavior_method(page.view.ptr(), list, tool::chars("navigate"),
                                     tool::slice<tool::value>(&arg, 1), result);
    page.update();
    return result;
  };
  int64_t pages = 0;
  for (auto _ : state) {
    if (++pages * 15 >= list_items) {
      state.PauseTiming();
      navigate(u"start");
      pages = 0;
      state.ResumeTiming();
    }
    navigate(u"pagenext");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(virtual_list_page_down)->Unit(benchmark::kMicrosecond);

// One step of dragging the first header cell's right border in a table of
// 1,000 rows: the width is written and the table laid out again.
void column_drag_step(benchmark::State& state) {
  std::string markup =
      "<style>body{margin:0} table{behavior:column-resizer;border-spacing:0} th,td{padding:0;border:none}"
      "</style><table id=t><thead><tr><th id=a style='width:100px'>A</th><th style='width:100px'>B</th>"
      "<th style='width:100px'>C</th></tr></thead><tbody>";
  for (int32_t i = 0; i < table_rows; ++i)
    markup += "<tr><td>" + std::to_string(i) + "</td><td>b</td><td>c</td></tr>";
  bench_page page(markup + "</tbody></table>");
  html::element* a = page.find("#a");
  const int32_t edge = a->border_box(page.view.ptr(), html::element::space_view).right, y = 5;
  (void)page.view->on_mouse(html::MOUSE_MOVE, 0, 0, {edge - 1, y}, 0);
  (void)page.view->on_mouse(html::MOUSE_DOWN, 1, 0, {edge - 1, y}, 0);
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 40;
    (void)page.view->on_mouse(html::MOUSE_MOVE, 1, 0, {edge - 20 + step, y}, 0);
    page.view->pump();
  }
  (void)page.view->on_mouse(html::MOUSE_UP, 1, 0, {edge, y}, 0);
}
BENCHMARK(column_drag_step)->Unit(benchmark::kMicrosecond);

// ---- GTK peers ----

bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// Shows the widget in a scrolled window of that size, events handled.
GtkWidget* show_scrolled(GtkWidget* content, int width, int height) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroller), content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), scroller);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  return window;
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
    window = show_scrolled(tree, 200, 300);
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

void gtk_adjustment_configure_set_value(benchmark::State& state) {
  GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 20000, 30, 300, 300);
  g_object_ref_sink(adjustment);
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 1000;
    gtk_adjustment_configure(adjustment, gtk_adjustment_get_value(adjustment), 0, 20000 + step, 30, 300, 300);
    gtk_adjustment_set_value(adjustment, step * 17);
    benchmark::DoNotOptimize(gtk_adjustment_get_value(adjustment));
  }
  g_object_unref(adjustment);
}
BENCHMARK(gtk_adjustment_configure_set_value);

// A tree view of 1,000,000 fixed-height rows, 300 pixels high, moved one
// page by its vertical adjustment and drawn.
void gtk_tree_view_million_page_down(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (int32_t i = 0; i < list_items; ++i)
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, std::to_string(i).c_str(), -1);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  GtkTreeViewColumn* column =
      gtk_tree_view_column_new_with_attributes("n", gtk_cell_renderer_text_new(), "text", 0, nullptr);
  gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_column_set_fixed_width(column, 180);
  gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
  gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(tree), TRUE);
  GtkWidget* window = show_scrolled(tree, 200, 300);
  GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree));
  for (auto _ : state) {
    const double page = gtk_adjustment_get_page_size(adjustment);
    double next = gtk_adjustment_get_value(adjustment) + page;
    if (next + page > gtk_adjustment_get_upper(adjustment)) {
      state.PauseTiming();
      gtk_adjustment_set_value(adjustment, 0);
      while (gtk_events_pending()) gtk_main_iteration();
      next = page;
      state.ResumeTiming();
    }
    gtk_adjustment_set_value(adjustment, next);
    // Drawn now, as the list's step paints.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GdkWindow* w = gtk_widget_get_window(window)) gdk_window_process_updates(w, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    while (gtk_events_pending()) gtk_main_iteration();
  }
  state.SetItemsProcessed(state.iterations());
  gtk_widget_destroy(window);
}
BENCHMARK(gtk_tree_view_million_page_down)->Unit(benchmark::kMicrosecond);

// A column width step in a tree view of 1,000 rows, laid out again.
void gtk_tree_view_column_width_step(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  GtkListStore* store = gtk_list_store_new(3, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING);
  for (int32_t i = 0; i < table_rows; ++i)
    gtk_list_store_insert_with_values(store, nullptr, -1, 0, std::to_string(i).c_str(), 1, "b", 2, "c", -1);
  GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  g_object_unref(store);
  GtkTreeViewColumn* first = nullptr;
  for (int32_t c = 0; c < 3; ++c) {
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("c", gtk_cell_renderer_text_new(), "text", c, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 100);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree), column);
    if (!first) first = column;
  }
  GtkWidget* window = show_scrolled(tree, 800, 600);
  int32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 40;
    gtk_tree_view_column_set_fixed_width(first, 80 + step);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_check_resize(GTK_CONTAINER(window));
    G_GNUC_END_IGNORE_DEPRECATIONS
    while (gtk_events_pending()) gtk_main_iteration();
  }
  gtk_widget_destroy(window);
}
BENCHMARK(gtk_tree_view_column_width_step)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
