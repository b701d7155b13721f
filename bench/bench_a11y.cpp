// Accessibility walks over 10,000 labels: the Active Accessibility walk
// (child by index, its name) and the automation walk (first child, next
// sibling, the name property) of an engine window's document, against GTK
// 3's ATK tree of 10,000 labels (atk_object_ref_accessible_child and the
// name); and a popup window opened and closed against a GTK 3 popup window.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/headless_windows.h"
#include "d2d/application.h"
#include "d2d/window.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/accessible.h"
#include "html/view/uia_provider.h"
#include "mswin/application.h"
#include "mswin/popup.h"
#include "mswin/window.h"
#include "platform/user32.h"
#include "platform/window_backend.h"

// After the platform headers: GLib defines TRUE and FALSE as macros.
#include <gtk/gtk.h>

namespace {

using bench_windows::drain;
using bench_windows::headless;

// Shared by the engine's page and the GTK box, so that the three walks cover trees of equal
// length.
constexpr int labels = 10000;

// The platform layer's plain window, or the 2-D back-end's (its own
// surface, popups that keep theirs).
enum class window_kind { plain, d2d };

// A window showing `html`, laid out; kept for the whole run.
tool::handle<mswin::window> open_window(const std::string& html, window_kind kind = window_kind::plain) {
  mswin::window_params p(mswin::window_params::FRAME_WINDOW);
  p.x = p.y = 0;
  p.width = 800;
  p.height = 600;
  p.url = tool::string("test:a11y.htm");
  p.pushed = 1;
  p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html.data()), int32_t(html.size())));
  tool::handle<mswin::window> w;
  // The temporary d2d handle lives to the end of the statement, so the object is still held while
  // the base-class handle is made from it.
  if (kind == window_kind::d2d) w = tool::handle<mswin::window>(d2d::window::create(p).ptr());
  else w = mswin::window::create(p);
  // A native window must exist before setup and the calls that use its handle. Failure gives a
  // null handle, which callers turn into a skipped benchmark.
  if (!w->create_native(p)) return nullptr;
  w->setup(p);
  ShowWindow(w->handle(), SW_SHOWNORMAL);
  UpdateWindow(w->handle());
  drain();
  return w;
}

// Opens the page into `w` and returns its body, or null when the window or its root is missing.
// The result is a plain pointer into the window's document, so the caller keeps `w` for as long as
// it uses the element.
html::element* labels_page(tool::handle<mswin::window>& w) {
  static std::string page = [] {
    std::string s = "<html><body id=b>";
    for (int i = 0; i < labels; ++i) s += "<p>label " + std::to_string(i) + "</p>";
    return s + "</body></html>";
  }();
  headless();
  w = open_window(page);
  return w && w->root ? w->root->get_element_by_id(tool::wchars(u"b")) : nullptr;
}

void msaa_walk(benchmark::State& state) {
  tool::handle<mswin::window> w;
  html::element* body = labels_page(w);
  if (!body) {
    state.SkipWithError("no page");
    return;
  }
  html::accessible* object = html::accessible::create(body);
  int64_t named = 0;
  for (auto _ : state) {
    LONG count = 0;
    (void)object->get_accChildCount(&count);
    // Active Accessibility numbers children from 1, with 0 meaning the object itself, so the loop
    // includes `count`.
    for (LONG i = 1; i <= count; ++i) {
      VARIANT id{};
      id.vt = VT_I4;
      id.lVal = i;
      IDispatch* d = nullptr;
      if (object->get_accChild(id, &d) != S_OK || !d) continue;
      IAccessible* child = nullptr;
      if (d->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child)) == S_OK) {
        // The value stays zero, the id of the object itself: the child is asked for its own name.
        VARIANT self{};
        self.vt = VT_I4;
        BSTR name = nullptr;
        // Only S_OK counts as a name; a child without one answers S_FALSE. Freeing is
        // unconditional because SysFreeString accepts null.
        if (child->get_accName(self, &name) == S_OK) ++named;
        SysFreeString(name);
        child->Release();
      }
      d->Release();
    }
  }
  object->Release();
  // The total is divided by the iterations: three walks of 10,000 names each report 30,000 / 3 =
  // 10,000. A lower figure shows that a walk missed labels.
  state.counters["names"] = benchmark::Counter(double(named), benchmark::Counter::kAvgIterations);
  // The accessible object is released first, while its window still exists.
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(msaa_walk)->Unit(benchmark::kMillisecond);

void uia_walk(benchmark::State& state) {
  tool::handle<mswin::window> w;
  html::element* body = labels_page(w);
  if (!body) {
    state.SkipWithError("no page");
    return;
  }
  html::accessible_root_provider* root = html::accessible_root_provider::create(w->handle(), w->root.ptr());
  html::accessible_vorlix_provider* parent = html::accessible_vorlix_provider::create(root, body);
  int64_t named = 0;
  for (auto _ : state) {
    // Starts as null, so a failed Navigate that leaves it alone ends the walk instead of using a
    // stray pointer.
    IRawElementProviderFragment* child = nullptr;
    (void)parent->Navigate(NavigateDirection_FirstChild, &child);
    while (child) {
      VARIANT name{};
      // The fragment interface has no GetPropertyValue, hence the cast to the concrete class. It
      // holds only while the children of this parent are accessible_vorlix_provider objects.
      if (static_cast<html::accessible_vorlix_provider*>(child)->GetPropertyValue(30005, &name) == S_OK &&
          name.vt == VT_BSTR) {
        ++named;
        SysFreeString(name.bstrVal);
      }
      // The sibling is asked for before the current child is released, since the child must be
      // alive to navigate from. A null answer ends the loop.
      IRawElementProviderFragment* next = nullptr;
      (void)child->Navigate(NavigateDirection_NextSibling, &next);
      child->Release();
      child = next;
    }
  }
  // Released before the root provider it was created from.
  parent->Release();
  root->Release();
  state.counters["names"] = benchmark::Counter(double(named), benchmark::Counter::kAvgIterations);
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(uia_walk)->Unit(benchmark::kMillisecond);

// gtk_init_check reports a missing display instead of ending the process; the answer is kept, so
// initialisation is tried once for both GTK benchmarks.
bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

void atk_walk(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  for (int i = 0; i < labels; ++i)
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(("label " + std::to_string(i)).c_str()), FALSE, FALSE, 0);
  // Borrowed from the widget and so not released here, unlike each child below, which comes with
  // its own reference.
  AtkObject* parent = gtk_widget_get_accessible(box);
  int64_t named = 0;
  for (auto _ : state) {
    const int count = atk_object_get_n_accessible_children(parent);
    for (int i = 0; i < count; ++i) {
      AtkObject* child = atk_object_ref_accessible_child(parent, i);
      if (!child) continue;
      if (atk_object_get_name(child)) ++named;
      g_object_unref(child);
    }
  }
  state.counters["names"] = benchmark::Counter(double(named), benchmark::Counter::kAvgIterations);
  // GTK itself holds a toplevel window, so it needs an explicit destroy, which takes the box and
  // its labels along.
  gtk_widget_destroy(window);
}
BENCHMARK(atk_walk)->Unit(benchmark::kMillisecond);

// A menu-like popup shown below an anchor and closed again, in a window of
// the 2-D back-end (as applications make them).
void popup_open_close(benchmark::State& state) {
  headless();
  tool::handle<mswin::window> w = open_window(
      "<html><body><div #a style='width:80px;height:20px'>A</div>"
      "<div #m style='width:120px;height:80px;background:white'>menu</div></body></html>",
      window_kind::d2d);
  html::element* a = w ? w->root->get_element_by_id(tool::wchars(u"a")) : nullptr;
  html::element* m = w ? w->root->get_element_by_id(tool::wchars(u"m")) : nullptr;
  if (!a || !m) {
    state.SkipWithError("no page");
    return;
  }
  for (auto _ : state) {
    // SkipWithError only records the failure; the break is what leaves the timed loop.
    if (!w->show_popup(m, a, 2, 2, 0, 0, 0)) {
      state.SkipWithError("no popup");
      break;
    }
    // Queued work is handled inside the iteration, after opening and again after closing, so its
    // cost is measured and does not pile up for the next round.
    drain();
    (void)w->close_popup_of(m, false);
    drain();
  }
  DestroyWindow(w->handle());
  drain();
}
BENCHMARK(popup_open_close)->Unit(benchmark::kMicrosecond);

void gtk_popup_open_close(benchmark::State& state) {
  if (!gtk_ready()) {
    state.SkipWithError("no display");
    return;
  }
  for (auto _ : state) {
    GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
    // The same 120 by 80 as the engine's "#m" popup. Unlike that element, which is reused, the GTK
    // popup is built anew in each iteration, and that cost is part of the time.
    gtk_window_set_default_size(GTK_WINDOW(popup), 120, 80);
    gtk_container_add(GTK_CONTAINER(popup), gtk_label_new("menu"));
    gtk_widget_show_all(popup);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    gtk_widget_destroy(popup);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
}
BENCHMARK(gtk_popup_open_close)->Unit(benchmark::kMicrosecond);

}  // namespace
