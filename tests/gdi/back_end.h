#pragma once
// The alternative back-end as the process's application, with the tests'
// fonts.

#include "gdi/application.h"
#include "gool/graphics.h"
#include "mswin/application.h"
#include "tests/d2d/test_fonts.h"

namespace gdi_test {

inline gdi::application* back_end() {
  static const bool fonts = d2d_test::use_test_fonts();
  (void)fonts;
  gdi::application::install(true);
  return dynamic_cast<gdi::application*>(mswin::app());
}

}  // namespace gdi_test
