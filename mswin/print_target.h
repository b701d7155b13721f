#pragma once
// Printing through a printer device context: one document, a page per
// callback call, each page drawn through the back-end's device-context
// graphics moved by the negative printable offset, so that drawing
// coordinates start at the paper's corner.

#include "gool/print_target.h"

namespace mswin {

class application;

// Gives the pager the spooler's printers and the print-setup dialog.
void install_pager_printers();

class hdc_print_target : public gool::print_target {
 public:
  // Pages are drawn by the graphics of `app`, the application that made
  // the target.
  explicit hdc_print_target(application* app) : app_(app) {}
  bool print(tool::wchars document_name, const page_callback& pages) override;

 protected:
  ~hdc_print_target() override = default;

 private:
  application* app_;
};

}  // namespace mswin
