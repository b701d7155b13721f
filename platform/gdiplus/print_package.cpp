/*
 * Turns printer settings into a print ticket and plays a print job's recorded pages onto a PDF
 * file. On the ticket side a caller opens a provider, converts a DEVMODEW into XML written to its
 * stream, then closes the provider. On the document side the registered factory hands out a target
 * that takes pages one by one until it is closed. Both sides ask is_pdf_printer_online before
 * handing anything out. install_print_package makes both reachable, the factory by its class id
 * and the provider functions as exports of prntvpt.dll.
 */
#include "platform/gdiplus/print_package.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <atomic>
#include <cmath>
#include <string>

#include "platform/gdiplus/winspool.h"
#include "platform/kernel32.h"

namespace {

// Bit of dmFields; paper_ticket reads dmCopies only when it is set.
inline constexpr DWORD DM_COPIES = 0x100;

// The object behind an HPTPROVIDER, made by PTOpenProvider and deleted by PTCloseProvider, so a
// handle must not be used after closing.
struct provider {
  std::u16string printer;
};

// Pages played onto a PDF file, each of its own size.
class pdf_document_target final : public d2d1::print_document_target {
 public:
  explicit pdf_document_target(std::string path) : path_(std::move(path)) {}

  // Replays one recording as one PDF page. The first call creates the file's surface, later ones
  // reuse it, and a call after close() or without a recording gives wrong_state.
  d2d1::result add_page(cairo_surface_t* recording, d2d1::size_f size) override {
    if (closed_ || !recording) return d2d1::wrong_state;
    const double points_per_dip = 72.0 / 96.0;
    // Cairo measures PDF pages in points: a page of 816 x 1056 units becomes 612 x 792.
    const double w = size.width * points_per_dip, h = size.height * points_per_dip;
    if (!pdf_) {
      pdf_ = cairo_pdf_surface_create(path_.c_str(), w, h);
      if (cairo_surface_status(pdf_) != CAIRO_STATUS_SUCCESS) return d2d1::fail;
      note_printed_file(path_);
    } else {
      // The size has to change before anything is drawn on the new page, as cairo applies it to
      // the current page.
      cairo_pdf_surface_set_size(pdf_, w, h);
    }
    cairo_t* cr = cairo_create(pdf_);
    // The recording keeps its own units, so the same 0.75 factor shrinks it to the page; without
    // it the content would run past the edges.
    cairo_scale(cr, points_per_dip, points_per_dip);
    cairo_set_source_surface(cr, recording, 0, 0);
    cairo_paint(cr);
    // Read before cairo_destroy, which ends the context and its status with it.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Ends the page, so that the next add_page starts on a fresh one.
    cairo_surface_show_page(pdf_);
    return ok && cairo_surface_status(pdf_) == CAIRO_STATUS_SUCCESS ? d2d1::ok : d2d1::fail;
  }

  d2d1::result close() override {
    if (closed_) return d2d1::wrong_state;
    closed_ = true;
    // A document without pages writes no file.
    if (!pdf_) return d2d1::ok;
    // Finishing writes out the rest of the file, so the status is checked afterwards to catch late
    // write errors.
    cairo_surface_finish(pdf_);
    return cairo_surface_status(pdf_) == CAIRO_STATUS_SUCCESS ? d2d1::ok : d2d1::fail;
  }

 protected:
  ~pdf_document_target() override {
    if (pdf_) cairo_surface_destroy(pdf_);
  }

 private:
  std::string path_;
  cairo_surface_t* pdf_ = nullptr;
  bool closed_ = false;
};

class package_target_factory final : public IPrintDocumentPackageTargetFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPrintDocumentPackageTargetFactory) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IPrintDocumentPackageTargetFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    // The count is kept in a local because count_ is gone after the delete.
    const ULONG n = --count_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateDocumentPackageTargetForPrintJob(LPCWSTR printer, LPCWSTR job_name, IStream* job_output,
                                                 IStream* ticket,
                                                 tool::handle<d2d1::print_document_target>& out) override {
    // Cleared first, so each failing return leaves the caller without a target.
    out = nullptr;
    if (job_output) return E_NOTIMPL;
    if (!ticket || !is_pdf_printer_online(printer)) return E_INVALIDARG;
    out = new pdf_document_target(print_output_path(job_name));
    return S_OK;
  }

 private:
  ~package_target_factory() = default;
  std::atomic<ULONG> count_{1};
};

// Builds the ticket's XML. A width of 2100 tenths of a millimetre is written as 210000 microns.
std::string paper_ticket(const DEVMODEW& dm) {
  int width = 0, height = 0;  // tenths of a millimetre
  devmode_paper(dm, width, height);
  const bool landscape = (dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == 2;
  // An unset, zero or negative count becomes one copy.
  const int copies = (dm.dmFields & DM_COPIES) && dm.dmCopies > 0 ? dm.dmCopies : 1;
  auto value = [](const char* name, long v) {
    return std::string("<psf:ScoredProperty name=\"psk:") + name + "\"><psf:Value xsi:type=\"xsd:integer\">" +
           std::to_string(v) + "</psf:Value></psf:ScoredProperty>";
  };
  // Sizes in microns, the paper as it lies (turned for landscape).
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
             " xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\""
             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
             " version=\"1\">\n"
             "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option>") +
         value("MediaSizeWidth", long(width) * 100) + value("MediaSizeHeight", long(height) * 100) +
         "</psf:Option></psf:Feature>\n<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" +
         (landscape ? "Landscape" : "Portrait") +
         "\"/></psf:Feature>\n<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(copies) + "</psf:Value></psf:ParameterInit>\n</psf:PrintTicket>\n";
}

}  // namespace

HRESULT PTOpenProvider(LPCWSTR printer, DWORD version, HPTPROVIDER* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (version != 1 || !is_pdf_printer_online(printer)) return E_INVALIDARG;
  *out = new provider{std::u16string(printer)};
  return S_OK;
}

HRESULT PTConvertDevModeToPrintTicket(HPTPROVIDER p, ULONG size, DEVMODEW* devmode, int scope, IStream* ticket) {
  if (!p || !ticket) return E_INVALIDARG;
  // A record shorter than its fixed part, or than it says it is, is refused.
  if (!devmode || size < sizeof(DEVMODEW) || devmode->dmSize < sizeof(DEVMODEW) || devmode->dmSize > size)
    return E_INVALIDARG;
  // Accepts 0 to 2; the scope does not change the ticket's text.
  if (scope < 0 || scope > kPTJobScope) return E_INVALIDARG;
  const std::string text = paper_ticket(*devmode);
  ULONG written = 0;
  const HRESULT hr = ticket->Write(text.data(), ULONG(text.size()), &written);
  if (FAILED(hr)) return hr;
  // A Write that succeeds but takes fewer bytes would leave cut-off XML, so it is reported as a
  // full medium.
  return written == text.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT PTCloseProvider(HPTPROVIDER p) {
  if (!p) return E_INVALIDARG;
  delete static_cast<provider*>(p);
  return S_OK;
}

void install_print_package() {
  platform::register_com_class(CLSID_PrintDocumentPackageTargetFactory, [](REFIID iid, void** out) -> HRESULT {
    auto* f = new package_target_factory();
    // The new object starts with one reference and QueryInterface adds the caller's. The Release
    // below drops the first, which also deletes the object when the interface is refused.
    const HRESULT hr = f->QueryInterface(iid, out);
    f->Release();
    return hr;
  });
  platform::provide_system_export(u"prntvpt.dll", "PTOpenProvider", reinterpret_cast<FARPROC>(&PTOpenProvider));
  platform::provide_system_export(u"prntvpt.dll", "PTConvertDevModeToPrintTicket",
                                  reinterpret_cast<FARPROC>(&PTConvertDevModeToPrintTicket));
  platform::provide_system_export(u"prntvpt.dll", "PTCloseProvider", reinterpret_cast<FARPROC>(&PTCloseProvider));
}
