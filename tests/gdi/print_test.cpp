/*
 * Checks printing at three levels: the print view's own decisions about what to skip, whole
 * documents sent to the PDF printer, and documents sent to a target that only counts pages. The
 * skip tests set the page marks and the band by hand, so they need no printer. The counting tests
 * share one helper that parses markup into a print view, prints it and returns the page count.
 * Some tests switch the printer off or hide a system export; that state outlives the test, so they
 * put it back before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gdi/print_view.h"
#include "gool/bitmap.h"
#include "gool/print_target.h"
#include "html/dom/layout_data.h"
#include "html/layout/text_flow.h"
#include "platform/comdlg32.h"
#include "platform/kernel32.h"
#include "platform/gdiplus/winspool.h"
#include "tests/gdi/back_end.h"
#include "tests/gdi/print_page.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/utf8.h"

namespace {

// Gives a null handle when there is no back-end or the view is of another type, so callers assert
// on it. The temporary from create_print_view lasts until the end of the return statement, by
// which time the new handle has the pointer.
tool::handle<html::print_view> new_print_view() {
  gdi::application* app = gdi_test::back_end();
  if (!app) return nullptr;
  return tool::handle<html::print_view>(dynamic_cast<html::print_view*>(app->create_print_view().ptr()));
}

TEST(gdi_print_view, window_questions_get_safe_answers) {
  auto v = new_print_view();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_print_view());
  EXPECT_EQ(v->get_media_kind(), 0);
  EXPECT_EQ(v->get_client_size(), gool::size(0, 0));
  // Outside a print run the view has nothing to draw on.
  EXPECT_EQ(v->get_graphics(), nullptr);
  EXPECT_FALSE(v->request_animation_frame());
  EXPECT_FALSE(v->create_popup_window(nullptr, nullptr, nullptr, 0));
  // Before a parent view is set, forwarding posts nothing.
  EXPECT_FALSE(v->post_functor(tool::handle<tool::functor>(new tool::function_functor([] { return true; })), false));
  // Nothing is asserted here: the call only has to return without a parent view.
  v->schedule_updates();
}

TEST(gdi_print_view, element_page_test) {
  auto v = new_print_view();
  ASSERT_TRUE(v);
  layout_test::page p("<p id=p>text</p>", 200);
  html::element* el = p.find("p");
  // The loop below writes page marks into this record, so it must be the element's own and not the
  // common empty one.
  ASSERT_TRUE(el && el->layout_record() != html::layout_data::empty_instance());
  struct page_case {
    int16_t first, last;
    int32_t page;
    bool skipped;
  };
  // An element marked 2 to 3 draws on pages 2 and 3 and is skipped on 1 and 4. A first mark of 0
  // means no page was assigned, so the element draws on any page, even when the last mark is set,
  // as in the final case.
  const page_case cases[] = {{2, 3, 1, true}, {2, 3, 2, false}, {2, 3, 3, false},
                             {2, 3, 4, true}, {0, 0, 7, false}, {0, 3, 9, false}};
  for (const auto& c : cases) {
    el->layout_record()->page_marks[0] = c.first;
    el->layout_record()->page_marks[1] = c.last;
    v->current_page = c.page;
    EXPECT_EQ(v->skips_element(*el), c.skipped) << c.first << "-" << c.last << " on " << c.page;
  }
}

TEST(gdi_print_view, line_page_test) {
  auto v = new_print_view();
  ASSERT_TRUE(v);
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  html::tflow::line_box line;
  line.top = 100;
  line.baseline = 15;
  line.height = 20;
  f->lines.push(line);
  line.page_mark = 2;
  f->lines.push(line);
  v->current_page = 1;
  // The band is exactly one line high. A line's top is the whole part of the given baseline less
  // the box's own 15, so 115 gives 100 to 120, which just fits, and 116 gives 101 to 121, which
  // does not.
  v->band_top = 100;
  v->band_bottom = 120;
  struct line_case {
    int32_t line;
    float baseline;
    bool paginating, skipped;
  };
  const line_case cases[] = {
      {0, 115, true, false},   // page 0: any page, inside the band
      {0, 116, true, true},    // one pixel below the band
      {0, 99.9f, true, true},  // truncated toward zero: top 84
      {1, 115, true, true},    // numbered for another page
      {1, 115, false, false},  // not paginating: everything draws
      {7, 0, true, true},      // no such line: an empty record, top 0
  };
  for (const auto& c : cases) {
    v->paginating = c.paginating;
    EXPECT_EQ(v->skips_line(*f, c.line, c.baseline), c.skipped) << c.line << " at " << c.baseline;
  }
}

TEST(gdi_printing, a_long_document_prints_page_by_page) {
  const print_test::printed p = print_test::print_lines(gdi_test::back_end(), 90, "long/../document");
  ASSERT_TRUE(p.ok);
  // At least one page break is needed, or the order check could not show that lines carry on from
  // one page to the next.
  EXPECT_GE(p.pages, 2);
  // The document's name cannot leave the output folder.
  EXPECT_EQ(p.file.find("/../"), std::string::npos) << p.file;
  ASSERT_TRUE(std::ifstream(p.file).good()) << p.file;
  print_test::expect_lines_in_order(p, 90);
}

// The print target with a recording callback.
TEST(gdi_printing, callbacks_pages_and_a_printer_that_went_away) {
  gdi::application* app = gdi_test::back_end();
  ASSERT_TRUE(app);
  // The output folder is set before printing and falls back to the current directory when TMPDIR
  // is not set.
  set_print_output_folder(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ".");
  tool::array<mswin::printer_info> printers = app->printer_list();
  ASSERT_EQ(printers.length(), 1);
  EXPECT_TRUE(printers[0].is_default);
  EXPECT_EQ(printers[0].name, tool::ustring(pdf_printer_name));
  tool::handle<gool::print_target> t = app->printer_dialog(nullptr, tool::wchars::from_cstr(pdf_printer_name));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->dpi_x, 600);
  EXPECT_EQ(t->page.left, 150);  // the printable area starts a quarter inch in
  int calls = 0;
  EXPECT_TRUE(t->print(tool::wchars::from_cstr(u"one page"), [&](gool::graphics* g, int32_t page) {
    EXPECT_TRUE(g);
    // Pages are numbered from 1, so the counter is raised before it is compared.
    EXPECT_EQ(page, ++calls);
    // False ends the document after this page, which is why one call is expected.
    return false;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(app->printer_dialog(nullptr, tool::wchars::from_cstr(u"No Such Printer")));
  // The target was obtained while the printer was still there, so this shows that printing itself
  // notices the loss, as do a new dialog and the printer list.
  set_pdf_printer_offline(true);
  EXPECT_FALSE(t->print(tool::wchars::from_cstr(u"gone"), [](gool::graphics*, int32_t) { return false; }));
  EXPECT_FALSE(app->printer_dialog(nullptr, tool::wchars()));
  EXPECT_EQ(app->printer_list().length(), 0);
  // Only EXPECT checks stand between the two switches, so a failure among them cannot leave the
  // printer offline for later tests.
  set_pdf_printer_offline(false);
}

TEST(gdi_printing, the_print_dialog_answers_the_default_printer) {
  ASSERT_TRUE(gdi_test::back_end());
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  // PD_RETURNDEFAULT answers with the default printer without showing a dialog; it requires the
  // device handles in the structure to be null, which the empty initialiser ensures.
  pd.Flags = PD_RETURNDEFAULT | PD_RETURNIC;
  ASSERT_TRUE(PrintDlgW(&pd));
  ASSERT_TRUE(pd.hDC);
  // 210 mm / 25.4 x 600 = 4960.6, rounded to 4961.
  EXPECT_EQ(GetDeviceCaps(pd.hDC, PHYSICALWIDTH), 4961);  // A4 at 600 dpi
  EXPECT_EQ(GetDeviceCaps(pd.hDC, PHYSICALOFFSETX), 150);
  DeleteDC(pd.hDC);
  // A printer DC without settings takes the printer's own.
  HDC dc = CreateDCW(nullptr, pdf_printer_name, nullptr, nullptr);
  ASSERT_TRUE(dc);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
  EXPECT_LE(EndPage(dc), 0);  // no document started
  DeleteDC(dc);
}

// Pages drawn into a bitmap, counted.
class recording_target : public gool::print_target {
 public:
  int calls = 0;
  // Plays the printer's part: it asks for pages from 1 upwards until the callback returns false.
  // The limit of 1000 turns a callback that never ends into a failed print instead of an endless
  // loop.
  bool print(tool::wchars, const page_callback& pages) override {
    // One small bitmap serves all pages, since their pixels are not examined; each page gets a new
    // graphics on it, started in white.
    tool::handle<gool::bitmap> b(new gool::bitmap(64, 64, true));
    for (int32_t page = 1; page <= 1000; ++page) {
      tool::handle<gool::graphics> g = gool::process_application()->create_bitmap_graphics(b.ptr(), gool::argb(255, 255, 255));
      // Counted before the callback runs, so the last page is included.
      ++calls;
      if (!pages(g.ptr(), page)) return true;
    }
    return false;
  }
};

// Prints `markup` to a recording target of 768 x 384 pixel pages (600 dpi);
// the page count, or -1 when printing failed.
int32_t print_to_recording(const std::string& markup, recording_target& t, int32_t* width = nullptr) {
  t.dpi_x = t.dpi_y = 600;
  // In printer dots: 4800 / 600 is 8 inches, and 8 x 96 gives 768 CSS pixels; 2400 gives 384 in
  // the same way.
  t.page = gool::rect(0, 0, 4800, 2400);
  layout_test::page parent("<p>parent</p>", 100);
  auto v = new_print_view();
  v->set_parent_view(parent.view.ptr());
  tool::handle<html::document> doc = html::document::create(tool::wchars::from_cstr(u"file:///size.htm"));
  doc->attach_view(v.ptr());
  v->root = doc;
  {
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("size.htm"));
    html::parse_result parsed;
    html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, v.ptr(), &host);
  }
  int32_t pages = 0;
  const bool ok = html::print_document(v.ptr(), &t, tool::wchars::from_cstr(u"size"), &pages);
  // Read after printing, which lays the document out for the page, and before the unload below.
  if (width) *width = doc->border_box(v.ptr(), html::element::space_self).width();
  // Printing has to leave the view as it found it, with pagination off and no graphics held.
  EXPECT_FALSE(v->paginating);
  EXPECT_EQ(v->get_graphics(), nullptr);
  doc->unload(v.ptr());
  return ok ? pages : -1;
}

TEST(gdi_printing, the_page_size_comes_from_the_printable_area_and_the_resolution) {
  ASSERT_TRUE(gdi_test::back_end());
  tool::handle<recording_target> t(new recording_target());
  int32_t width = 0;
  const int32_t pages =
      print_to_recording("<html><body style='margin:0'><div style='height:1000px'>tall</div></body></html>", *t, &width);
  EXPECT_EQ(width, 768);
  // Two full pages take 768 pixels and the remaining 232 need a third.
  EXPECT_EQ(pages, 3);  // 1000 pixels in pages of 384
  EXPECT_EQ(t->calls, pages);
}

TEST(gdi_printing, a_document_that_fills_its_pages_prints_no_blank_one) {
  ASSERT_TRUE(gdi_test::back_end());
  // Sections shorter than a 384 px page, every one ending with an empty
  // paragraph that breaks the page, as a long report is written.
  auto sections = [](int n, const char* tail) {
    // The body's bottom margin leaves a little space after the last forced break, which must not
    // count as content for another page.
    std::string m = "<html><body style='margin:0 0 8px'>";
    for (int i = 0; i < n; ++i)
      m += "<div style='height:300px'>section</div><p style='margin:1em 0; page-break-after:always'></p>";
    return m + tail + "</body></html>";
  };
  const struct {
    const char* name;
    std::string markup;
    // Three sections give three pages although the third also ends in a forced break; only real
    // content after that break opens a fourth.
    int32_t pages;
  } cases[] = {
      {"three full sections", sections(3, ""), 3},
      {"one paragraph more", sections(3, "<p>more</p>"), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<recording_target> t(new recording_target());
    EXPECT_EQ(print_to_recording(c.markup, *t), c.pages);
    EXPECT_EQ(t->calls, c.pages);
  }
}

TEST(gdi_printing, without_the_spooler_export_no_printer_is_listed) {
  gdi::application* app = gdi_test::back_end();
  ASSERT_TRUE(app);
  // With the enumeration function hidden, the list has to come back empty rather than fail.
  platform::hide_system_export(u"winspool.drv", "EnumPrintersW");
  EXPECT_EQ(app->printer_list().length(), 0);
  platform::reset_system_exports();
  // The reset covers the system exports as a whole, so the PDF printer is installed again for the
  // tests that follow.
  install_pdf_printer();
}

}  // namespace
