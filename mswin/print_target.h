#pragma once
// Printing through a printer device context: one document, a page per
// callback call, each page drawn through the back-end's device-context
// graphics moved by the negative printable offset, so that drawing
// coordinates start at the paper's corner.

#include "gool/print_target.h"

namespace mswin {

class hdc_print_target : public gool::print_target {
 public:
  bool print(tool::wchars document_name, const page_callback& pages) override;

 protected:
  ~hdc_print_target() override = default;
};

}  // namespace mswin
