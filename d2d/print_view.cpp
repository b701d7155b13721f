/*
 * Prints pages either straight onto a printer's page surface or as command lists handed to the
 * spooler; page_graphics does the drawing in both ways. d2d_print_target::print makes the print
 * ticket first, then the package target that takes it, then the print control, and afterwards runs
 * the callback once per page. The print view sends text analysis and shaping to the back-end's own
 * functions and leaves out lines that skips_line rejects.
 */
#include "d2d/print_view.h"

#include <cmath>

#include "d2d/application.h"
#include "d2d/text_analysis.h"
#include "html/layout/text_flow.h"
#include "mswin/func_proxy.h"
#include "platform/d2d/d2d1_print.h"
#include "platform/gdiplus/print_package.h"
#include "platform/gdiplus/winspool.h"

namespace d2d {

namespace {

// Draws on the page until released.
class page_graphics : public graphics {
 public:
  explicit page_graphics(d2d1::render_target* t) : graphics(false) {
    set_target(t);
    t->begin_draw();
    const d2d1::size_u size = t->pixel_size();
    set_clip_rect(gool::rect(0, 0, int32_t(size.width), int32_t(size.height)));
    reset_counter();
  }
  bool is_offscreen() const override { return true; }

 protected:
  ~page_graphics() override = default;
  // Saved states are unwound while the target is still set, drawing ends next, and only then is
  // the target let go.
  void finalize() override {
    unwind_all();
    if (d2d1::render_target* t = target()) (void)t->end_draw();
    set_target(nullptr);
    graphics::finalize();
  }
};

}  // namespace

bool print_view::analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                                   tool::slice<tool::handle<html::node>> nodes) {
  return d2d::analyse_text_flow(this, block, flow, nodes);
}

void print_view::shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                            gool::argb color, const html::style*) {
  if (run < 0 || run >= flow.glyph_runs.length()) return;
  if (skips_line(flow, flow.glyph_runs[run].line, at.y)) return;
  draw_text_flow_run(dynamic_cast<graphics*>(g), flow, run, at, color);
}

tool::handle<gool::graphics> create_page_graphics(HDC dc) {
  double scale = 1;
  int width = 0, height = 0;
  void* surface = printer_page_surface(dc, scale, width, height);
  if (!surface || width <= 0 || height <= 0) return nullptr;
  tool::handle<d2d1::render_target> t = d2d1::render_target::create_for_surface(
      static_cast<cairo_surface_t*>(surface), {uint32_t(width), uint32_t(height)}, scale);
  if (!t) return nullptr;
  return tool::handle<gool::graphics>(new page_graphics(t.ptr()));
}

HRESULT d2d_print_target::make_print_ticket(IStream*& out) {
  mswin::func_proxy<decltype(PTOpenProvider)> open(u"prntvpt.dll", "PTOpenProvider");
  mswin::func_proxy<decltype(PTConvertDevModeToPrintTicket)> convert(u"prntvpt.dll", "PTConvertDevModeToPrintTicket");
  mswin::func_proxy<decltype(PTCloseProvider)> close(u"prntvpt.dll", "PTCloseProvider");
  if (!open.get() || !convert.get() || !close.get()) return E_FAIL;
  if (out) out->Release();
  out = nullptr;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &out);
  if (FAILED(hr)) return hr;
  HPTPROVIDER provider = nullptr;
  hr = open.get()(printer_name.c_str(), 1, &provider);
  if (SUCCEEDED(hr))
    hr = convert.get()(provider, ULONG(devmode.length()),
                       devmode.length() ? reinterpret_cast<DEVMODEW*>(devmode.begin()) : nullptr, kPTJobScope, out);
  // Closed before the result is examined, so a failed conversion does not leave the provider open.
  if (provider) (void)close.get()(provider);
  if (FAILED(hr)) {
    out->Release();
    out = nullptr;
  }
  return hr;
}

namespace {

// The job's objects come through COM: an apartment held for the call, for
// threads the application's start-up did not enter into one.
struct com_apartment {
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~com_apartment() {
    // CoInitializeEx also succeeds with S_FALSE on a thread already in such an apartment, and that
    // needs its CoUninitialize too. A thread in another kind of apartment makes it fail, and then
    // there is nothing to undo.
    if (SUCCEEDED(entered)) CoUninitialize();
  }
};

}  // namespace

bool d2d_print_target::print(tool::wchars document_name, const page_callback& pages) {
  if (!pages || !application::current_app()) return false;
  // Declared ahead of the document and control handles, so it is destroyed after them.
  com_apartment apartment;
  IStream* ticket = nullptr;
  if (FAILED(make_print_ticket(ticket))) return false;
  // The package target for the job.
  tool::handle<d2d1::print_document_target> document;
  IPrintDocumentPackageTargetFactory* factory = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_PrintDocumentPackageTargetFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IPrintDocumentPackageTargetFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    const tool::ustring name(document_name);
    hr = factory->CreateDocumentPackageTargetForPrintJob(printer_name.c_str(), name.c_str(), nullptr, ticket, document);
    factory->Release();
  }
  ticket->Release();
  if (FAILED(hr) || !document) return false;
  tool::handle<d2d1::print_control> control = d2d1::print_control::create(document.ptr());
  if (!control) return false;
  // Pages of the paper's size in device-independent pixels, as the other
  // back-end prints them: the callback draws in device units from the
  // paper's corner, the printable area's margins inside the page. Without
  // a physical size the paper is the printable area and its margins.
  const float dpi_x_f = dpi_x > 0 ? float(dpi_x) : 96.0f, dpi_y_f = dpi_y > 0 ? float(dpi_y) : 96.0f;
  // Without a physical width, a printable width of 4760 with 100 at the left gives 4960, taking
  // the right margin to be as wide as the left.
  const int32_t paper_width = physical_width > 0 ? physical_width : std::abs(page.width()) + 2 * std::abs(page.left);
  const int32_t paper_height = physical_height > 0 ? physical_height : std::abs(page.height()) + 2 * std::abs(page.top);
  // 4960 units at 600 dpi make 793.6 pixels; the list is rounded up to 794, and sx is 0.16, so a
  // callback drawing in device units fills the page.
  const float width = float(paper_width) / dpi_x_f * 96;
  const float height = float(paper_height) / dpi_y_f * 96;
  const float sx = 96 / dpi_x_f, sy = 96 / dpi_y_f;
  const d2d1::size_u list_size{uint32_t(std::max(1.0f, std::ceil(width))), uint32_t(std::max(1.0f, std::ceil(height)))};
  d2d1::result last = d2d1::fail;
  for (int32_t number = 1;; ++number) {
    tool::handle<d2d1::command_list> list = d2d1::command_list::create(list_size);
    if (!list) break;
    bool more = false;
    {
      // The inner block lets go of the graphics before the list is closed, since drawing has to
      // end first. The depth guard, declared later, goes before the graphics it refers to.
      tool::handle<page_graphics> g(new page_graphics(list->target()));
      gool::state_depth_guard depth(g.ptr());
      g->save_state();
      g->scale(sx, sy);
      more = pages(g.ptr(), number);
    }
    if (!d2d1::succeeded(list->close())) break;
    // The page just drawn is added even when the callback returns false: its result tells whether
    // another page follows, not whether this one counts.
    last = control->add_page(list.ptr(), {width, height});
    if (!more || !d2d1::succeeded(last)) break;
  }
  // Closed even after a page failed; success needs both this and the last add_page.
  const d2d1::result closed = control->close();
  return d2d1::succeeded(last) && d2d1::succeeded(closed);
}

}  // namespace d2d
