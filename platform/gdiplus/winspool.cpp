/*
 * Presents one virtual printer whose pages are drawn on cairo PDF surfaces. create_dc turns a
 * DEVMODEW into a page_job sized in 600 dpi device units and files it under a new handle; later
 * calls find it again through job_of. A document runs from start_document through pairs of
 * start_page_of and end_page_of to end_document, and the page calls answer -1 out of turn. Between
 * the two, drawing code gets the open page from printer_page_surface. One spooler holds jobs,
 * output folder and last file behind a mutex that is not recursive, so helpers that lock it must
 * be called without it.
 */
#include "platform/gdiplus/winspool.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/gdi32.h"
#include "platform/gdi_internal.h"
#include "platform/gdiplus/print_package.h"
#include "platform/kernel32.h"
#include "platform/printer_driver.h"
#include "platform/utf.h"

namespace {

constexpr int dpi = 600;
// 600 / 4 = 150 units. device_caps takes it off both sides of the paper, while the PDF page itself
// keeps the full paper size.
constexpr int margin = dpi / 4;  // unprintable edge, device units

// What a printer DC remembers between calls. pdf is set from start_document to end_document, and
// in_page may be true only while pdf is set.
struct page_job {
  DEVMODEW devmode{};
  int width = 0, height = 0;  // physical, device units
  cairo_surface_t* pdf = nullptr;
  bool in_page = false;
  ~page_job() {
    // Releases the surface when a DC goes away in mid-document; end_document has already cleared
    // pdf in the normal case.
    if (pdf) cairo_surface_destroy(pdf);
  }
};

struct spooler {
  std::mutex lock;
  std::map<HDC, std::shared_ptr<page_job>> jobs;
  std::string folder;
  std::string last_file;
  bool offline = false;
};

spooler& spool() {
  static spooler s;
  return s;
}

// Hands out a shared copy, so the job outlives a call in progress even if delete_dc erases it from
// the map meanwhile. A handle this driver did not make gives null, which the callers turn into a
// failure.
std::shared_ptr<page_job> job_of(HDC dc) {
  std::lock_guard guard(spool().lock);
  auto it = spool().jobs.find(dc);
  return it == spool().jobs.end() ? nullptr : it->second;
}

// The name must match exactly, case included; null matches nothing. default_devmode and create_dc
// both rest on this test, so they refuse while the printer is offline.
bool is_pdf_printer(LPCWSTR name) { return name && std::u16string(name) == pdf_printer_name && !spool().offline; }

// Paper in device units from the settings (tenths of a millimetre).
void paper_of(const DEVMODEW& dm, int& width, int& height) {
  // An inch is 254 tenths of a millimetre, so A4 comes to 2100 / 254 * 600 = 4960.6, rounded to
  // 4961, by 7016 units.
  int w = 0, h = 0;
  devmode_paper(dm, w, h);
  width = int(std::lround(w / 254.0 * dpi));
  height = int(std::lround(h / 254.0 * dpi));
}

// A document name made safe as a file name: no folders, no control
// characters, never empty or a dot name.
std::string file_name_of(LPCWSTR doc) {
  std::string name = doc ? platform::to_utf8(std::u16string(doc)) : std::string();
  // Runs over UTF-8 bytes. Where char is signed, bytes from 0x80 up are negative and would pass
  // the test below 0x20 without the cast, turning accented letters into underscores. "reports/May"
  // becomes "reports_May.pdf".
  for (char& c : name)
    if (c == '/' || c == '\\' || (unsigned char)c < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "document";
  if (name.size() > 200) name.resize(200);
  return name + ".pdf";
}

int start_document(HDC dc, const DOCINFOW* info);
int start_page_of(HDC dc);
int end_page_of(HDC dc);
int end_document(HDC dc);

class pdf_driver final : public platform::printer_driver {
 public:
  HDC create_dc(LPCWSTR device, const void* devmode) override {
    if (!is_pdf_printer(device)) return nullptr;
    auto job = std::make_shared<page_job>();
    // Defaults go in first, so a null or too short DEVMODEW still leaves a complete A4 set. A
    // caller's settings replace them whole, not field by field, and bytes beyond sizeof(DEVMODEW)
    // are not kept.
    default_devmode(device, job->devmode);
    if (devmode) {
      const auto* dm = static_cast<const DEVMODEW*>(devmode);
      if (dm->dmSize >= sizeof(DEVMODEW)) job->devmode = *dm;
    }
    paper_of(job->devmode, job->width, job->height);
    auto dc = std::make_shared<platform::dc_object>();
    dc->type = platform::dc_object::printer;
    HDC h = reinterpret_cast<HDC>(platform::add_handle(dc));
    std::lock_guard guard(spool().lock);
    spool().jobs[h] = job;
    return h;
  }
  bool device_caps(HDC dc, int index, int& out) override {
    auto job = job_of(dc);
    if (!job) return false;
    switch (index) {
      case LOGPIXELSX:
      case LOGPIXELSY: out = dpi; break;
      case PHYSICALWIDTH: out = job->width; break;
      case PHYSICALHEIGHT: out = job->height; break;
      case PHYSICALOFFSETX:
      case PHYSICALOFFSETY: out = margin; break;
      // For A4 this is 4961 - 300 = 4661 units. HORZSIZE gives the same printable width in
      // millimetres: 4661 * 25.4 / 600 = 197.3, so 197.
      case HORZRES: out = job->width - 2 * margin; break;
      case VERTRES: out = job->height - 2 * margin; break;
      case HORZSIZE: out = int(std::lround((job->width - 2 * margin) * 25.4 / dpi)); break;
      case VERTSIZE: out = int(std::lround((job->height - 2 * margin) * 25.4 / dpi)); break;
      case BITSPIXEL: out = 24; break;
      case PLANES: out = 1; break;
      default: out = 0; break;
    }
    return true;
  }
  void delete_dc(HDC dc) override {
    std::lock_guard guard(spool().lock);
    spool().jobs.erase(dc);
  }
  int start_doc(HDC dc, const DOCINFOW* info) override { return start_document(dc, info); }
  int start_page(HDC dc) override { return start_page_of(dc); }
  int end_page(HDC dc) override { return end_page_of(dc); }
  int end_doc(HDC dc) override { return end_document(dc); }
  bool default_printer(std::u16string& name, std::vector<uint8_t>& settings) override {
    DEVMODEW dm{};
    if (!default_devmode(pdf_printer_name, dm)) return false;
    name = pdf_printer_name;
    settings.assign(reinterpret_cast<const uint8_t*>(&dm), reinterpret_cast<const uint8_t*>(&dm) + sizeof dm);
    return true;
  }
};

}  // namespace

bool default_devmode(LPCWSTR printer, DEVMODEW& out) {
  if (!is_pdf_printer(printer)) return false;
  out = DEVMODEW{};
  // The array holds 32 characters; stopping at 31 leaves the last one as the zero written above.
  for (int i = 0; pdf_printer_name[i] && i < 31; ++i) out.dmDeviceName[i] = pdf_printer_name[i];
  out.dmSpecVersion = 0x401;
  out.dmSize = WORD(sizeof(DEVMODEW));
  out.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY | DM_YRESOLUTION;
  out.dmOrientation = 1;
  out.dmPaperSize = 9;
  out.dmPaperWidth = 2100;
  out.dmPaperLength = 2970;
  out.dmPrintQuality = dpi;
  out.dmYResolution = dpi;
  out.dmCopies = 1;
  return true;
}

BOOL EnumPrintersW(DWORD flags, LPWSTR, DWORD level, BYTE* buffer, DWORD size, DWORD* needed, DWORD* returned) {
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  if (level != 2 || !needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Nothing to list is a success with no records: both counts keep the zero they were given at the
  // top.
  if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS)) || spool().offline) return TRUE;
  // One record, then its strings and its settings.
  const std::u16string name = pdf_printer_name, port = u"FILE:", driver = u"Vorlix PDF Writer",
                       comment = u"Writes PDF files";
  // The 4 stands for one terminator per string: 10 + 5 + 17 + 16 + 4 = 52 characters, or 104
  // bytes.
  const size_t strings = (name.size() + port.size() + driver.size() + comment.size() + 4) * sizeof(WCHAR);
  const DWORD total = DWORD(sizeof(PRINTER_INFO_2W) + sizeof(DEVMODEW) + strings + 8);
  *needed = total;
  if (!buffer || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(buffer, 0, total);
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
  auto* dm = reinterpret_cast<DEVMODEW*>(buffer + sizeof(PRINTER_INFO_2W));
  default_devmode(pdf_printer_name, *dm);
  auto* text = reinterpret_cast<WCHAR*>(buffer + sizeof(PRINTER_INFO_2W) + sizeof(DEVMODEW));
  // Copies a string with its terminator to the running position, moves that on and answers where
  // the copy starts. The space comes from `strings`, so a further string must be counted there
  // too. The record's pointers lead into the caller's buffer and last as long as it does.
  auto put = [&](const std::u16string& s) {
    WCHAR* at = text;
    std::memcpy(at, s.data(), s.size() * sizeof(WCHAR));
    at[s.size()] = 0;
    text += s.size() + 1;
    return at;
  };
  info->pPrinterName = put(name);
  info->pPortName = put(port);
  info->pDriverName = put(driver);
  info->pComment = put(comment);
  info->pDevMode = dm;
  info->Attributes = PRINTER_ATTRIBUTE_DEFAULT;
  *returned = 1;
  return TRUE;
}

BOOL GetDefaultPrinterW(LPWSTR buffer, DWORD* size) {
  if (!size) return FALSE;
  const std::u16string name = pdf_printer_name;
  if (spool().offline) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // The name has 10 characters, so a size of 10 is refused and answered with 11.
  if (!buffer || *size < name.size() + 1) {
    *size = DWORD(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  *size = DWORD(name.size() + 1);
  return TRUE;
}

namespace {

int start_document(HDC dc, const DOCINFOW* info) {
  auto job = job_of(dc);
  // An open document blocks a second one, because overwriting pdf would lose the surface being
  // written. Once end_document has cleared it, the same DC can start another.
  if (!job || !info || job->pdf) return -1;
  const std::string path = info->lpszOutput && *info->lpszOutput
                               ? platform::to_utf8(std::u16string(info->lpszOutput))
                               : print_output_path(info->lpszDocName);
  // cairo sizes PDF pages in points, 72 to the inch: 4961 units * 72 / 600 = 595.32 points for the
  // width of A4.
  job->pdf = cairo_pdf_surface_create(path.c_str(), job->width * 72.0 / dpi, job->height * 72.0 / dpi);
  // On failure cairo returns a surface in an error state, not null, so the status has to be asked.
  // Clearing pdf makes the page calls refuse and lets the DC try again.
  if (cairo_surface_status(job->pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(job->pdf);
    job->pdf = nullptr;
    return -1;
  }
  note_printed_file(path);
  return 1;
}

int start_page_of(HDC dc) {
  auto job = job_of(dc);
  if (!job || !job->pdf || job->in_page) return -1;
  job->in_page = true;
  return 1;
}

int end_page_of(HDC dc) {
  auto job = job_of(dc);
  if (!job || !job->pdf || !job->in_page) return -1;
  // Writes the page out and leaves a blank one; without it the next page would be drawn over this
  // one.
  cairo_surface_show_page(job->pdf);
  job->in_page = false;
  return 1;
}

int end_document(HDC dc) {
  auto job = job_of(dc);
  if (!job || !job->pdf) return -1;
  // A page left open is ended here, which also clears in_page for the next document on this DC.
  if (job->in_page) end_page_of(dc);
  // Finishing writes the rest of the file, so write errors reach the status only after it. The
  // status must be read before the surface is given up.
  cairo_surface_finish(job->pdf);
  const bool ok = cairo_surface_status(job->pdf) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(job->pdf);
  job->pdf = nullptr;
  return ok ? 1 : -1;
}

}  // namespace

void set_print_output_folder(const std::string& folder) {
  std::lock_guard guard(spool().lock);
  spool().folder = folder;
}

std::string print_output_folder() {
  std::lock_guard guard(spool().lock);
  return spool().folder;
}

std::string last_printed_file() {
  std::lock_guard guard(spool().lock);
  return spool().last_file;
}

void set_pdf_printer_offline(bool offline) { spool().offline = offline; }

bool is_pdf_printer_online(LPCWSTR name) { return is_pdf_printer(name); }

void devmode_paper(const DEVMODEW& dm, int& width, int& height) {
  width = 2100, height = 2970;  // A4
  // A field counts only when its dmFields bit is set. Explicit width and length override the size
  // code, and the swap comes last so that it turns whichever paper was chosen: letter by its code
  // alone, in landscape, ends as 2794 by 2159.
  if ((dm.dmFields & DM_PAPERSIZE) && dm.dmPaperSize == 1) width = 2159, height = 2794;  // letter
  if ((dm.dmFields & DM_PAPERWIDTH) && dm.dmPaperWidth > 0) width = dm.dmPaperWidth;
  if ((dm.dmFields & DM_PAPERLENGTH) && dm.dmPaperLength > 0) height = dm.dmPaperLength;
  if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == 2) std::swap(width, height);
}

std::string print_output_path(LPCWSTR doc) {
  const std::string folder = print_output_folder();
  return (folder.empty() ? std::string() : folder + "/") + file_name_of(doc);
}

void note_printed_file(const std::string& path) {
  std::lock_guard guard(spool().lock);
  spool().last_file = path;
}

// Lends the job's surface without adding a reference, so the caller must not destroy it or keep it
// past end_document. The scale is 72 / 600 = 0.12, and the size is the full paper, margins
// included.
void* printer_page_surface(HDC dc, double& scale, int& width, int& height) {
  auto job = job_of(dc);
  if (!job || !job->pdf || !job->in_page) return nullptr;
  scale = 72.0 / dpi;
  width = job->width;
  height = job->height;
  return job->pdf;
}

void install_pdf_printer() {
  // Static because the driver is registered by its address, which must stay valid after this
  // returns.
  static pdf_driver driver;
  platform::set_printer_driver(&driver);
  platform::provide_system_export(u"winspool.drv", "EnumPrintersW", reinterpret_cast<FARPROC>(&EnumPrintersW));
  platform::provide_system_export(u"winspool.drv", "GetDefaultPrinterW",
                                  reinterpret_cast<FARPROC>(&GetDefaultPrinterW));
  install_print_package();
}
