#pragma once
// A printer chosen for printing: its name, resolution, paper and printable
// area, and its settings; printing hands the page callback a graphics per
// page until the callback answers false.

#include <cstdint>
#include <functional>

#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

class graphics;

class print_target : public tool::resource {
 public:
  // Takes the graphics of a page and its number (from 1); true while more
  // pages follow.
  using page_callback = std::function<bool(graphics* g, int32_t page)>;

  tool::ustring printer_name;
  int32_t dpi_x = 0, dpi_y = 0;
  size paper;                      // tenths of a millimetre, from the settings
  int32_t physical_width = 0;      // device units
  int32_t physical_height = 0;
  rect page;                       // printable area, relative to the paper's corner
  tool::array<uint8_t> devmode;    // the printer's settings record

  // True when every page was printed; false when printing could not start
  // or failed (nothing printed counts as a failure).
  virtual bool print(tool::wchars document_name, const page_callback& pages) = 0;

 protected:
  ~print_target() override = default;
};

}  // namespace gool
