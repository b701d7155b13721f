/*
 * Finds printers, describes them as print targets and prints documents on them. A target gets its
 * name and settings from the system's setup dialog or from the spooler's list, then its measures
 * from a context that is deleted at once. Printing opens a fresh context from the stored name and
 * settings, so a target holds no device context between selection and printing. The pager reaches
 * the same selection and listing through a static service object.
 */
#include "mswin/print_target.h"

#include <cstring>

#include "gool/graphics.h"
#include "html/behavior/frames/pager.h"
#include "mswin/application.h"
#include "mswin/func_proxy.h"
#include "mswin/window.h"
#include "platform/gdi32.h"
#include "platform/comdlg32.h"
#include "platform/ole32.h"
#include "platform/winspool_types.h"

namespace mswin {

namespace {

tool::ustring text_of(const char16_t* s) { return s ? tool::ustring(s) : tool::ustring(); }

// Settings records shorter than the record itself are not handed on: the
// printer's own settings apply then.
const void* settings_of(const tool::array<uint8_t>& devmode) {
  // The record is read as a whole DEVMODEW, so a shorter array would be read past its end. Longer
  // arrays are normal, because driver data follows the public part.
  return devmode.length() >= int32_t(sizeof(DEVMODEW)) ? devmode.begin() : nullptr;
}

// Paper, physical size, printable area and resolution from the context.
void measure(gool::print_target& t, HDC dc) {
  // Paper size comes from the settings record, the other measures from the context. Either source
  // may be missing, and the fields it would fill then keep their values. The record is copied out
  // because a byte array promises no alignment for DEVMODEW.
  if (t.devmode.length() >= int32_t(sizeof(DEVMODEW))) {
    DEVMODEW dm;
    std::memcpy(&dm, t.devmode.begin(), sizeof dm);
    t.paper = gool::size(dm.dmPaperWidth, dm.dmPaperLength);
  }
  if (!dc) return;
  t.dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
  t.dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
  t.physical_width = GetDeviceCaps(dc, PHYSICALWIDTH);
  t.physical_height = GetDeviceCaps(dc, PHYSICALHEIGHT);
  const int x = GetDeviceCaps(dc, PHYSICALOFFSETX), y = GetDeviceCaps(dc, PHYSICALOFFSETY);
  // The printable area in device pixels, measured from the paper's corner. With an offset of 100
  // and a HORZRES of 4760, it runs from x = 100 to x = 4860.
  t.page = gool::rect(x, y, x + GetDeviceCaps(dc, HORZRES), y + GetDeviceCaps(dc, VERTRES));
}

}  // namespace

// Asks `pages` for page 1, 2 and so on until it answers false, so at least one page is started.
// True only when each page and the document's end were accepted by the spooler.
bool hdc_print_target::print(tool::wchars document_name, const page_callback& pages) {
  application* app = app_;
  if (!app || !pages) return false;
  HDC dc = CreateDCW(nullptr, printer_name.c_str(), nullptr, settings_of(devmode));
  if (!dc) return false;  // the printer went away
  // DOCINFOW takes a terminated string, and this object keeps it alive through StartDocW.
  const tool::ustring name(document_name);
  DOCINFOW info{int(sizeof(DOCINFOW)), name.c_str(), nullptr, nullptr, 0};
  if (StartDocW(dc, &info) <= 0) {
    DeleteDC(dc);
    return false;
  }
  const int offset_x = GetDeviceCaps(dc, PHYSICALOFFSETX), offset_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
  (void)SetMapMode(dc, MM_TEXT);
  bool ok = true;
  for (int32_t page = 1;; ++page) {
    if (StartPage(dc) <= 0) {
      ok = false;
      break;
    }
    bool more = false;
    {
      // The graphics lives in an inner block so that its handle is let go before EndPage closes
      // the page it draws on.
      tool::handle<gool::graphics> g = app->create_dc_graphics(dc);
      if (!g) ok = false;
      else {
        // A printer context has its origin at the printable corner. With an offset of 100, a
        // drawing at x = 150 lands on device pixel 50, which is 150 pixels from the paper's edge.
        g->translate(float(-offset_x), float(-offset_y));
        more = pages(g.ptr(), page);
      }
    }
    if (EndPage(dc) <= 0) ok = false;
    if (!more || !ok) break;
  }
  // Reached after a failed page too, so that a started document is always ended before its context
  // is deleted.
  if (EndDoc(dc) <= 0) ok = false;
  DeleteDC(dc);
  return ok;
}

// This version has no graphics to offer. With a null answer, print still closes the page and the
// document, then answers false.
tool::handle<gool::graphics> application::create_dc_graphics(HDC) { return nullptr; }

tool::handle<gool::print_target> application::create_print_target() {
  return tool::handle<gool::print_target>(new hdc_print_target(this));
}

// Lists local and connected printers with the default one first: A, B (default), C comes out as B,
// A, C. The list is empty when the spooler's library or its function cannot be had.
tool::array<printer_info> application::printer_list() {
  tool::array<printer_info> out;
  // Bound at each listing: the spooler may come or go while the process runs.
  func_proxy<EnumPrintersW_fn> enum_printers(u"winspool.drv", "EnumPrintersW");
  func_proxy<GetDefaultPrinterW_fn> default_printer(u"winspool.drv", "GetDefaultPrinterW");
  char16_t default_name[1024] = {};
  DWORD size = 1024;
  // An empty name means that no default is known, and no entry is marked then.
  if (auto* f = default_printer.get(); !f || !f(default_name, &size)) default_name[0] = 0;
  auto* list = enum_printers.get();
  if (!list) return out;
  DWORD needed = 0, count = 0;
  (void)list(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, nullptr, 0, &needed, &count);
  // The first call, made without a buffer, only reports the bytes needed. The second fills the
  // block, whose records hold pointers into that same block, so it must outlive the loop.
  if (needed == 0) return out;
  std::vector<uint8_t> block(needed, 0);
  if (!list(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 2, block.data(), needed, &needed, &count))
    return out;
  const auto* infos = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  for (DWORD i = 0; i < count; ++i) {
    const PRINTER_INFO_2W& p = infos[i];
    printer_info r;
    r.name = text_of(p.pPrinterName);
    if (p.Attributes & PRINTER_ATTRIBUTE_SHARED) r.share_name = text_of(p.pShareName);
    r.comment = text_of(p.pComment);
    r.location = text_of(p.pLocation);
    if (p.pDevMode) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(p.pDevMode);
      // The driver's private data lies directly behind the public record, so both sizes are added
      // to take the settings whole.
      r.devmode.assign(tool::slice<uint8_t>(bytes, int32_t(p.pDevMode->dmSize + p.pDevMode->dmDriverExtra)));
      r.device_name = text_of(p.pDevMode->dmDeviceName);
    }
    r.is_default = default_name[0] && r.name == tool::ustring(default_name);
    // The default goes first, but only in front of others already listed.
    if (r.is_default && out.length() > 0) out.insert(0, r);
    else out.push(r);
  }
  return out;
}

// An empty name asks the system, any other name is looked up in the spooler's list. Null when the
// user cancels, the name is unknown or the printer has no settings.
tool::handle<gool::print_target> application::printer_dialog(HWND owner, tool::wchars name) {
  tool::handle<gool::print_target> target = create_print_target();
  if (!target) return nullptr;
  HDC dc = nullptr;
  if (name.size() == 0) {
    PRINTDLGW pd{};
    pd.lStructSize = sizeof(PRINTDLGW);
    pd.nMinPage = pd.nFromPage = pd.nMaxPage = pd.nToPage = 1;
    pd.hwndOwner = owner;
    // With an owner the setup dialog opens over it. Without one the default printer is returned
    // and no dialog appears, which requires both handles in `pd` to be null, as they are here.
    pd.Flags = owner ? (PD_PRINTSETUP | PD_RETURNIC) : (PD_RETURNDEFAULT | PD_RETURNIC);
    if (!PrintDlgW(&pd)) {
      (void)CommDlgExtendedError();
      return nullptr;
    }
    if (const void* dm = pd.hDevMode ? GlobalLock(pd.hDevMode) : nullptr) {
      target->devmode.assign(tool::slice<uint8_t>(static_cast<const uint8_t*>(dm), int32_t(GlobalSize(pd.hDevMode))));
      GlobalUnlock(pd.hDevMode);
    }
    if (const auto* names = pd.hDevNames ? static_cast<const uint8_t*>(GlobalLock(pd.hDevNames)) : nullptr) {
      WORD device_offset = 0;
      std::memcpy(&device_offset, names + sizeof(WORD), sizeof device_offset);
      // The second WORD of the names block is the device name's offset, counted in characters and
      // not in bytes, hence the cast before the addition.
      target->printer_name = tool::ustring(reinterpret_cast<const char16_t*>(names) + device_offset);
      GlobalUnlock(pd.hDevNames);
    }
    dc = pd.hDC;
  } else {
    // Both names are accepted because the pager's records carry the device name as their id when
    // there is one. The first match wins.
    for (const printer_info& p : printer_list())
      if (p.device_name == tool::ustring(name) || p.name == tool::ustring(name)) {
        target->devmode = p.devmode;
        target->printer_name = p.name;
        dc = CreateDCW(nullptr, p.name.c_str(), nullptr, settings_of(p.devmode));
        break;
      }
    if (target->printer_name.length() == 0) return nullptr;
  }
  if (target->devmode.length() == 0) {
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  measure(*target, dc);
  if (dc) DeleteDC(dc);
  return target;
}

// No owner and no name: the default printer, without a dialog.
tool::handle<tool::resource> application::printer_dialog() {
  return tool::handle<tool::resource>(printer_dialog(nullptr, tool::wchars()).ptr());
}

tool::array<tool::ustring> application::list_printers() {
  tool::array<tool::ustring> names;
  for (const printer_info& p : printer_list()) names.push(p.name);
  return names;
}

namespace {

// The pager's printers: the spooler's list, the setup dialog over the
// owner view's window.
class spooler_printers final : public html::behavior::printer_service {
 public:
  tool::handle<gool::print_target> select(html::view* owner, tool::wchars name) override {
    application* a = app();
    if (!a) return nullptr;
    HWND parent = nullptr;
    if (auto* w = dynamic_cast<window*>(owner)) parent = w->handle();
    // A view without a window (headless, print views) gets the default.
    return a->printer_dialog(parent, name);
  }
  tool::array<html::behavior::printer_record> printers() override {
    tool::array<html::behavior::printer_record> out;
    application* a = app();
    if (!a) return out;
    for (const printer_info& p : a->printer_list()) {
      html::behavior::printer_record r;
      r.id = p.device_name.length() ? p.device_name : p.name;
      r.name = p.name;
      r.share_name = p.share_name;
      r.comment = p.comment;
      r.location = p.location;
      r.is_default = p.is_default;
      out.push(r);
    }
    return out;
  }
};

}  // namespace

void install_pager_printers() {
  // Static because the pager is given only a pointer, which must stay valid after this function
  // returns.
  static spooler_printers service;
  html::behavior::set_printer_service(&service);
}

}  // namespace mswin
