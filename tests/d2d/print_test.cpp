// Printing through the 2-D back-end's print view onto the PDF printer's
// pages.

#include <gtest/gtest.h>

#include <string>

#include "d2d/application.h"
#include "d2d/print_view.h"
#include "platform/gdiplus/print_package.h"
#include "platform/kernel32.h"
#include "tests/d2d/test_fonts.h"
#include "tests/gdi/print_page.h"

namespace {

// The 2-D back-end as the application, the spooler's exports in place
// (window tests' drivers reset them).
mswin::application* back_end() {
  if (!d2d_test::use_test_fonts()) return nullptr;
  d2d::application::install();
  install_pdf_printer();
  mswin::application* app = mswin::app();
  return app && app->is_direct2d() ? app : nullptr;
}

TEST(d2d_printing, a_long_document_prints_page_by_page) {
  mswin::application* app = back_end();
  ASSERT_TRUE(app);
  auto view = app->create_print_view();
  ASSERT_TRUE(dynamic_cast<d2d::print_view*>(view.ptr()));
  const print_test::printed p = print_test::print_lines(app, 70, "d2d printing");
  ASSERT_TRUE(p.ok);
  EXPECT_GE(p.pages, 2);
  print_test::expect_lines_in_order(p, 70);
  // Outside a page there is no page graphics.
  EXPECT_FALSE(app->create_dc_graphics(nullptr));
}

tool::handle<d2d::d2d_print_target> default_target(mswin::application* app) {
  set_print_output_folder(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ".");
  tool::handle<gool::print_target> t = app->printer_dialog(nullptr, tool::wchars());
  return tool::handle<d2d::d2d_print_target>(dynamic_cast<d2d::d2d_print_target*>(t.ptr()));
}

std::string ticket_text(IStream* s) {
  uint64_t size = 0;
  HGLOBAL memory = nullptr;
  if (FAILED(s->Seek(0, 1, &size)) || FAILED(GetHGlobalFromStream(s, &memory))) return "";
  const char* bytes = static_cast<const char*>(GlobalLock(memory));
  std::string text(bytes, size_t(size));
  GlobalUnlock(memory);
  return text;
}

TEST(d2d_printing, pages_go_through_the_print_control_with_a_ticket) {
  mswin::application* app = back_end();
  ASSERT_TRUE(app);
  tool::handle<d2d::d2d_print_target> t = default_target(app);
  ASSERT_TRUE(t);
  // The ticket names the printer's A4 paper in microns.
  IStream* ticket = nullptr;
  ASSERT_EQ(t->make_print_ticket(ticket), S_OK);
  ASSERT_TRUE(ticket);
  const std::string text = ticket_text(ticket);
  ticket->Release();
  EXPECT_NE(text.find(">210000<"), std::string::npos) << text;
  EXPECT_NE(text.find(">297000<"), std::string::npos) << text;
  EXPECT_NE(text.find("psk:Portrait"), std::string::npos) << text;
  // Pages are the paper, A4, whatever printable area lies inside it. A
  // callback that answers false at once prints one page.
  t->page = gool::rect(300, 300, 4800, 2400);
  int calls = 0;
  EXPECT_TRUE(t->print(tool::wchars::from_cstr(u"one page"), [&](gool::graphics* g, int32_t page) {
    ++calls;
    EXPECT_EQ(page, 1);
    g->fill_rect_color(gool::argb(255, 0, 0), gool::rect(0, 0, 600, 600));
    return false;
  }));
  EXPECT_EQ(calls, 1);
  const std::string file = last_printed_file();
  ASSERT_TRUE(std::ifstream(file).good()) << file;
#if defined(VORLIX_PDFINFO)
  const std::string info = print_test::run(std::string(VORLIX_PDFINFO) + " '" + file + "'");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.32 x 841.92 pts (A4)"), std::string::npos) << info;
#endif
}

TEST(d2d_printing, printing_that_cannot_start_answers_false) {
  mswin::application* app = back_end();
  ASSERT_TRUE(app);
  tool::handle<d2d::d2d_print_target> t = default_target(app);
  ASSERT_TRUE(t);
  int calls = 0;
  auto count = [&](gool::graphics*, int32_t) { return ++calls < 3; };
  // Without the ticket provider.
  platform::hide_system_export(u"prntvpt.dll", "PTConvertDevModeToPrintTicket");
  IStream* ticket = nullptr;
  EXPECT_EQ(t->make_print_ticket(ticket), E_FAIL);
  EXPECT_FALSE(t->print(tool::wchars::from_cstr(u"no ticket"), count));
  install_print_package();
  // A printer gone between choosing and printing.
  set_pdf_printer_offline(true);
  EXPECT_FALSE(t->print(tool::wchars::from_cstr(u"gone"), count));
  set_pdf_printer_offline(false);
  // Settings shorter than their own record make no ticket.
  const tool::array<uint8_t> settings = t->devmode;
  t->devmode.size(8);
  EXPECT_FALSE(t->print(tool::wchars::from_cstr(u"short settings"), count));
  t->devmode = settings;
  EXPECT_EQ(calls, 0);
  // Back as it was: three pages.
  EXPECT_TRUE(t->print(tool::wchars::from_cstr(u"three"), count));
  EXPECT_EQ(calls, 3);
}

}  // namespace
