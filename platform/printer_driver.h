#pragma once
// The printer side of device contexts: CreateDCW, GetDeviceCaps and DeleteDC
// ask the installed printer driver about every device that is not the
// display. Without a driver no printer exists. Installed once at start-up by
// the print stand-in.

#include <string>
#include <vector>

#include "platform/gdi32.h"

namespace platform {

class printer_driver {
 public:
  virtual ~printer_driver() = default;
  // A device context of the named printer with its settings (a DEVMODEW,
  // or null for the printer's own); null when there is no such printer.
  virtual HDC create_dc(LPCWSTR device, const void* devmode) = 0;
  // True when `dc` is one of the driver's, with the capability in `out`.
  virtual bool device_caps(HDC dc, int index, int& out) = 0;
  // The driver forgets a context that is being deleted.
  virtual void delete_dc(HDC dc) = 0;
  // Documents and pages: the answers of StartDocW (a positive job id),
  // StartPage, EndPage and EndDoc (positive on success).
  virtual int start_doc(HDC dc, const DOCINFOW* info) = 0;
  virtual int start_page(HDC dc) = 0;
  virtual int end_page(HDC dc) = 0;
  virtual int end_doc(HDC dc) = 0;
  // The default printer's name and settings record; false without one.
  virtual bool default_printer(std::u16string& name, std::vector<uint8_t>& settings) = 0;
};

void set_printer_driver(printer_driver* driver);
printer_driver* installed_printer_driver();

}  // namespace platform
