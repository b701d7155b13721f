// The pager: pagination in its print view, the grid of page boxes, the
// page property, the rendered preview and printing to the PDF printer.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "d2d/application.h"
#include "gool/bitmap.h"
#include "html/behavior/frames/pager.h"
#include "platform/gdiplus/winspool.h"
#include "tests/d2d/golden_picture.h"
#include "tests/d2d/test_fonts.h"
#include "tests/gdi/print_page.h"
#include "tests/html/behavior/script_widget_page.h"
#include "tests/html/behavior/widget_page.h"
#include "tests/temp_folder.h"

namespace {

using html::behavior::pager_ctl;
using widget_test::behavior_of;

// The source folder is joined by literal concatenation, so VORLIX_SOURCE_DIR has to be a string
// literal.
const std::string lines_url = "file://" VORLIX_SOURCE_DIR "/tests/data/pager/lines.htm";

// Holds a page with one pager of 800 x 560. Both raw pointers lead into the page, so they are good
// for as long as this object lives.
struct pager_page {
  widget_test::widget_page page;
  html::element* el = nullptr;
  pager_ctl* pager = nullptr;

  // The comma operands run from left to right, so the fonts, the application and the mswin app are
  // in place before the markup, the last operand, is handed to the page.
  explicit pager_page(const std::string& attributes)
      : page((d2d_test::use_test_fonts(), d2d::application::install(), (void)mswin::app(),
              "<html><body style='margin:0'><frame type=pager id=p style='width:800px; height:560px' " + attributes +
                  "></frame></body></html>")) {
    el = page.find("#p");
    pager = behavior_of<pager_ctl>(el);
    // Tests read page_count() straight after construction, so the updates are done here, before
    // any of them looks at the pager.
    page.update();
    page.update();
  }

  // Takes the same entry a script call takes. The number of arguments matters: call("page") reads
  // the property, and with one argument it sets it. An unhandled name fails the test but still
  // returns the result, so the caller goes on.
  tool::value call(const char* name, tool::array<tool::value> args = {}) {
    html::method_params p;
    p.id = html::method_params::script_call;
    p.name = tool::string(name);
    p.arguments = std::move(args);
    EXPECT_TRUE(pager->on_script_call(page.view.ptr(), el, p)) << name;
    return p.result;
  }
  // Wraps the list as one argument: {2, 3} becomes an argument list of length one whose element is
  // the array [2, 3], the form "print" expects.
  static tool::array<tool::value> numbers(std::initializer_list<int> list) {
    tool::value a = tool::value::make_array(0);
    int32_t i = 0;
    for (int n : list) (void)a.set_element(i++, tool::value::from_int(n));
    tool::array<tool::value> args;
    args.push(a);
    return args;
  }
};

// What the PDF printer wrote for the last job: its page count (-1 without
// poppler's tools).
int printed_pages(const std::string& file) {
#if defined(VORLIX_PDFINFO)
  const std::string info = print_test::run(std::string(VORLIX_PDFINFO) + " '" + file + "'");
  const size_t at = info.find("Pages:");
  // Skips the six characters of "Pages:"; atoi passes over the blanks that follow, so "Pages:   3"
  // gives 3. Output without the label gives 0, which stays distinct from the -1 for a missing
  // tool.
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
#else
  (void)file;
  // Callers compare the count only when it is not negative, so they skip that check here.
  return -1;
#endif
}

// Templates and printed jobs go into a folder of the program's own.
struct pager_files;
// pager_files is declared and never defined; as a mere tag for the template it needs no
// definition.
std::string output_folder() { return test_support::program_temp_folder<pager_files>("pager"); }

TEST(pager, paginates_the_content_and_lays_a_grid_of_pages_in_page_proportions) {
  pager_page p("rows=2 cols=2 src='" + lines_url + "'");
  ASSERT_TRUE(p.pager && p.pager->target);
  // Loading again paginates again: start sent, end posted with the count.
  p.page.view->log.clear();
  tool::array<tool::value> url;
  url.push(tool::value::from_string(tool::from_utf8(tool::chars(lines_url.c_str(), int32_t(lines_url.size())))));
  EXPECT_TRUE(p.call("loadFile", std::move(url)).get_int());
  p.page.update();
  const int32_t pages = p.pager->page_count();
  // The count is fixed only from below, and the later expectations are worked out from the actual
  // number of pages.
  EXPECT_GE(pages, 3);
  EXPECT_EQ(p.call("pages").get_int(), pages);
  const std::string log = p.page.view->take();
  EXPECT_NE(log.find("send 224 p<p"), std::string::npos) << log;
  EXPECT_NE(log.find("post 226 p<p r" + std::to_string(pages)), std::string::npos) << log;
  // Four boxes, each in page proportions and centred in its 400 x 280 cell.
  ASSERT_EQ(p.pager->page_boxes.length(), 4);
  const gool::size page = p.pager->page_size();
  for (int32_t k = 0; k < 4; ++k) {
    html::element* box = p.pager->page_boxes[k].ptr();
    // Measured in the parent's space, so the offsets can be compared with the grid's cells.
    const gool::rect r = box->border_box(p.page.view.ptr(), html::element::space_parent);
    EXPECT_EQ(r.height(), 280) << k;
    // The height fills the cell and the width follows from the page's ratio. The casts keep the
    // division from truncating to whole numbers.
    EXPECT_NEAR(double(r.width()) / r.height(), double(page.width) / page.height, 0.01) << k;
    // Boxes run row by row: k = 3 is column 1, row 1, so its cell starts at (400, 280).
    const int32_t cell_x = (k % 2) * 400, cell_y = (k / 2) * 280;
    // Compares the gap on the left with the gap on the right. An odd remainder cannot be halved: a
    // box 197 wide leaves 203, split into 101 and 102, hence the tolerance of 1.
    EXPECT_NEAR(r.left - cell_x, cell_x + 400 - r.right, 1) << k;
    EXPECT_EQ(r.top, cell_y) << k;
  }
  // Painting shows pages current .. current + 3; past the last page a box
  // stays empty. From page 2 on, the boxes move on by one.
  p.page.update();
  // A box without an image counts as 0, which cannot be mistaken for a page since pages are
  // numbered from 1.
  auto shown = [&](int32_t k) {
    auto* b = behavior_of<html::behavior::page_box_ctl>(p.pager->page_boxes[k].ptr());
    return b && b->image ? b->page_no : 0;
  };
  // With three pages the boxes show 1, 2, 3 and nothing.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(shown(k), k < pages ? k + 1 : 0) << k;
  tool::array<tool::value> two;
  two.push(tool::value::from_int(2));
  (void)p.call("page", std::move(two));
  // The boxes take their new images when painted, so the view is updated before they are read
  // again.
  p.page.update();
  // With three pages the boxes now show 2, 3 and two empty places: setting the page moves the grid
  // by single pages and not by a whole grid of four.
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(shown(k), k + 2 <= pages ? k + 2 : 0) << k;
}

TEST(pager, the_page_property_clamps_to_the_pages) {
  pager_page p("src='" + lines_url + "'");
  const int32_t pages = p.pager->page_count();
  ASSERT_GE(pages, 2);
  // The rows run on one pager in this order. The 0 comes after 2, so a write that was ignored
  // instead of clamped to 1 would leave 2 and be noticed.
  const struct {
    int set, expected;
  } cases[] = {{2, 2}, {0, 1}, {-5, 1}, {pages + 10, pages}, {pages, pages}};
  for (const auto& c : cases) {
    tool::array<tool::value> args;
    args.push(tool::value::from_int(c.set));
    (void)p.call("page", std::move(args));
    EXPECT_EQ(p.call("page").get_int(), c.expected) << c.set;
  }
}

TEST(pager, pages_carry_their_number_parity_total_title_and_url) {
  pager_page p("src='" + lines_url + "'");
  ASSERT_GE(p.pager->page_count(), 2);
  // The printed document lives in a view of its own; its root and elements are looked up through
  // that view and not through the page's.
  html::print_view* pv = p.pager->pview.ptr();
  for (int n : {1, 2}) {
    // Preparing the page has to come before the reads: the root's attributes and the number
    // element are checked for the page prepared last. Pages 1 and 2 cover both parities.
    p.pager->prepare_page(n);
    html::document* root = pv->root.ptr();
    EXPECT_EQ(widget_test::narrow(root->attributes.get(html::attribute_id("page-no")).chars()), std::to_string(n));
    EXPECT_EQ(widget_test::narrow(root->attributes.get(html::attribute_id("page-parity")).chars()),
              n % 2 ? "odd" : "even");
    tool::value v;
    // The selector is passed with its length, 8 characters with the hash sign; a changed selector
    // needs a changed count.
    ASSERT_TRUE(html::find_first_element(pv, root, false, false, tool::wchars(u"#page-no", 8))
                    ->get_value_via_view(pv, v, false));
    EXPECT_EQ(widget_test::narrow(v.to_string().chars()), std::to_string(n));
  }
  tool::value url;
  (void)html::find_first_element(pv, pv->root.ptr(), false, false, tool::wchars(u"#document-url", 13))
      ->get_value_via_view(pv, url, false);
  // Only the tail of the URL is compared, because the folder before it differs between machines.
  EXPECT_NE(widget_test::narrow(url.to_string().chars()).find("tests/data/pager/lines.htm"), std::string::npos);
  EXPECT_EQ(widget_test::narrow(p.pager->job_name().chars()), "Numbered lines");
}

TEST(pager, a_template_without_numbers_and_markup_loaded_by_script) {
  const std::string templ = output_folder() + "/pager-plain-template.htm";
  // The stream is a temporary that ends with this statement, so the file is written out and closed
  // before the pager loads it.
  std::ofstream(templ) << "<html><body style='margin:0; padding:0; height:*; flow:vertical'>"
                          "<pageframe style='height:*'></pageframe></body></html>";
  // There is no src here, so the page counted below comes from loadHtml alone.
  pager_page p("page-template='file://" + templ + "'");
  tool::array<tool::value> args;
  args.push(tool::value::from_string(tool::ustring(u"<html><body><p>one</p></body></html>")));
  EXPECT_TRUE(p.call("loadHtml", std::move(args)).get_int());
  // The count is already right when loadHtml returns, before the view is updated.
  EXPECT_EQ(p.pager->page_count(), 1);
  p.page.update();
  tool::handle<gool::image> shot = p.pager->render_page(1, 200, 280);
  EXPECT_TRUE(shot);
  // No title and no document name: the job's default name.
  EXPECT_EQ(widget_test::narrow(p.pager->job_name().chars()), "Vorlix Doc");
  tool::array<tool::value> bad;
  bad.push(tool::value::from_int(3));
  // A wrong argument type still counts as a handled call; the error arrives as the result, and its
  // text is compared.
  EXPECT_EQ(widget_test::narrow(p.call("loadHtml", std::move(bad)).to_string().chars()), "bytes or string expected");
}

// Collects a view's diagnostics.
class debug_lines : public html::view_debug_output {
 public:
  std::string text;
  // The text comes with a length, which is used instead of looking for a terminator. Each message
  // ends with a line break, and the tests search the collected text for a part of it.
  void output(int32_t, int32_t, const char16_t* t, int32_t length) override {
    text += widget_test::narrow(tool::wchars(t, length)) + "\n";
  }
};

TEST(pager, templates_that_fail_to_load_or_hold_a_pager) {
  pager_page p("src='" + lines_url + "'");
  // Two collectors keep the sources apart: a template that cannot be loaded is reported through
  // the page's view, a pager inside a template through the print view.
  tool::handle<debug_lines> host(new debug_lines()), print(new debug_lines());
  p.page.view->set_debug_sink(host.ptr());
  p.pager->pview->set_debug_sink(print.ptr());
  // Returns the result as text, so success reads "true" and a failure reads as its message. The
  // template goes first, the document second.
  auto load = [&](const std::string& templ) {
    tool::array<tool::value> args;
    args.push(tool::value::from_string(tool::from_utf8(tool::chars(templ.c_str(), int32_t(templ.size())))));
    args.push(tool::value::from_string(tool::from_utf8(tool::chars(lines_url.c_str(), int32_t(lines_url.size())))));
    return widget_test::narrow(p.call("loadDocument", std::move(args)).to_string().chars());
  };
  EXPECT_EQ(load("file:///no/such/template.htm"), "loading template");
  EXPECT_NE(host->text.find("cannot load page template file:///no/such/template.htm"), std::string::npos) << host->text;
  // A pager inside the template is refused; the page still paginates.
  const std::string templ = output_folder() + "/pager-nested-template.htm";
  std::ofstream(templ) << "<html><body style='margin:0; height:*; flow:vertical'><frame type=pager></frame>"
                          "<pageframe style='height:*'></pageframe></body></html>";
  // The refused inner pager does not make the load fail; it leaves a message in the print view's
  // collector.
  EXPECT_EQ(load("file://" + templ), "true");
  p.page.update();
  // The text has to match the emitted message letter for letter, "printint" included.
  EXPECT_NE(print->text.find("behavior:pager cannot be created inside printint view"), std::string::npos)
      << print->text;
  EXPECT_GE(p.pager->page_count(), 2);
  // The collectors are declared after the page and so are released before it; the sinks are taken
  // off first so that neither view reports to them while it is torn down.
  p.page.view->set_debug_sink(nullptr);
  p.pager->pview->set_debug_sink(nullptr);
}

TEST(pager, printing_all_or_listed_pages) {
  // The folder is set before the pager exists, so that its jobs land where the test looks for
  // them.
  set_print_output_folder(output_folder());
  pager_page p("src='" + lines_url + "'");
  const int32_t pages = p.pager->page_count();
  ASSERT_GE(pages, 3);
  // Numbers outside the document drop out: {3, 99} leaves page 3 alone, and {0} leaves nothing, so
  // no file is written.
  const struct {
    const char* name;
    std::initializer_list<int> list;  // empty: every page
    int printed;                      // 0: no job
  } cases[] = {
      {"pager-all", {}, pages}, {"pager-2-3", {2, 3}, 2}, {"pager-3-99", {3, 99}, 1}, {"pager-0", {0}, 0},
  };
  for (const auto& c : cases) {
    const std::string file = output_folder() + "/" + c.name + ".pdf";
    // A file left by an earlier run would look like a printed job, above all in the row that
    // expects none.
    std::remove(file.c_str());
    tool::array<tool::value> name;
    // The document name becomes the file name of the job, which is how each row finds its own PDF.
    name.push(tool::value::from_string(tool::from_utf8(tool::chars::from_cstr(c.name))));
    (void)p.call("setDocumentName", std::move(name));
    // An empty list means calling without arguments, not with an empty array. The call returns
    // true even for {0}, where nothing is printed, so the file is what tells the rows apart.
    EXPECT_TRUE(p.call("print", c.list.size() ? pager_page::numbers(c.list) : tool::array<tool::value>()).get_int());
    const bool written = std::ifstream(file).good();
    EXPECT_EQ(written, c.printed > 0) << c.name;
    if (written && printed_pages(file) >= 0) {
      EXPECT_EQ(printed_pages(file), c.printed) << c.name;
    }
  }
  tool::array<tool::value> not_a_list;
  not_a_list.push(tool::value::from_int(2));
  EXPECT_EQ(widget_test::narrow(p.call("print", std::move(not_a_list)).to_string().chars()),
            "expecting array of page numbers");
}

TEST(pager, printers_are_listed_and_an_unknown_one_keeps_the_current) {
  pager_page p("src='" + lines_url + "'");
  const tool::value list = p.call("printers");
  ASSERT_TRUE(list.is_array());
  ASSERT_GE(list.size(), 1);
  // Holding the old target keeps its address from being reused, so equal pointers below really
  // mean the same target.
  tool::handle<gool::print_target> before = p.pager->target;
  tool::array<tool::value> name;
  name.push(tool::value::from_string(tool::ustring(u"No Such Printer")));
  // The call succeeds although no printer has this name; what shows the refusal is the unchanged
  // target.
  EXPECT_TRUE(p.call("setPrinter", std::move(name)).get_int());
  EXPECT_EQ(p.pager->target.ptr(), before.ptr());
  EXPECT_GE(p.pager->page_count(), 2);
}

// The pager's members as a page script reaches them, printing included:
// lists of page numbers come as script arrays.
TEST(pager, members_from_a_page_script) {
  // The same setup that pager_page does in its constructor, repeated because this test needs a
  // page that runs scripts.
  set_print_output_folder(output_folder());
  d2d_test::use_test_fonts();
  d2d::application::install();
  (void)mswin::app();
  widget_test::script_widget_page page("<html><body style='margin:0'><frame type=pager id=p "
                                       "style='width:800px; height:560px' src='" + lines_url + "'></frame>"
                                       "<script>const p = document.$('#p');</script></body></html>");
  page.settle();
  // eval gives its result as text, hence the conversion.
  const int pages = std::atoi(page.eval("p.pages").c_str());
  ASSERT_GE(pages, 3);
  // The name matches the documentName one of the rows sets; before that row has run, no job goes
  // to this path.
  const std::string job = output_folder() + "/pager-script.pdf";
  std::remove(job.c_str());
  // The rows share one page and build on each other, so their order counts: the document is named
  // before anything is printed, and the single-page job is the last that succeeds.
  const struct {
    const char* name;
    const char* expression;
    std::string result;
  } cases[] = {
      {"class object", "String(p.pager)", "[asset pager]"},
      {"page", "p.page = 2; p.page", "2"},
      {"page clamped", "p.page = 0; p.xcall('pageNo')", "1"},
      {"document name", "p.documentName = 'pager-script'; p.xcall('documentName')", "pager-script"},
      {"printers", "const list = p.printers(); list.length > 0 && typeof list[0].name", "string"},
      {"a printer by name", "p.selectPrinter('No Such Printer') && p.pages", std::to_string(pages)},
      {"the older call ignores the name", "p.xcall('selectPrinter', 'No Such Printer')", "true"},
      {"listed pages", "p.print([2, 3])", "true"},
      {"listed pages by call", "p.xcall('print', [1])", "true"},
      {"not a list by call", "try { p.xcall('print', 2) } catch (e) { e.message }", "expecting array of page numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.eval(c.expression), c.result) << c.expression;
  }
  // The last job printed page 1 alone.
  ASSERT_TRUE(std::ifstream(job).good());
  if (printed_pages(job) >= 0) {
    EXPECT_EQ(printed_pages(job), 1);
  }
  // A list prints its pages; the member prints every page for anything else.
  std::remove(job.c_str());
  // With 7 the member prints the whole document, whereas the same kind of argument through xcall
  // throws in the table above.
  EXPECT_EQ(page.eval("p.print(7)"), "true");
  if (printed_pages(job) >= 0) {
    EXPECT_EQ(printed_pages(job), pages);
  }
  EXPECT_EQ(page.eval("p.loadHtml('<p>one</p>', 'about:one')"), "true");
  // The new markup has to be loaded and paginated before the count is asked for.
  page.settle();
  EXPECT_EQ(page.eval("p.pages"), "1");
}

// The default template's even page as the preview shows it: the URL
// header, the page's lines between the mirrored margins, the right-aligned
// "Page 2 of N" footer.
TEST(pager, the_preview_of_an_even_page) {
  // Starts without a document, so the markup loaded below is the first the pager gets.
  pager_page p("");
  // Under a fixed URL, so that the header reads the same on any machine.
  std::ifstream in(VORLIX_SOURCE_DIR "/tests/data/pager/lines.htm");
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string markup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tool::array<tool::value> args;
  args.push(tool::value::from_string(tool::from_utf8(tool::chars(markup.c_str(), int32_t(markup.size())))));
  args.push(tool::value::from_string(tool::ustring(u"file:///pager/lines.htm")));
  EXPECT_TRUE(p.call("loadHtml", std::move(args)).get_int());
  p.page.update();
  ASSERT_GE(p.pager->page_count(), 2);
  tool::handle<gool::image> shot = p.pager->render_page(2, 420, 594);
  auto* bitmap = dynamic_cast<gool::bitmap*>(shot.ptr());
  // The cast gives null both for a missing image and for one that is not a bitmap, so this one
  // check covers the two cases. The bitmap belongs to the handle above, which has to outlive the
  // comparison.
  ASSERT_TRUE(bitmap);
  d2d_test::expect_golden_picture(*bitmap, VORLIX_SOURCE_DIR "/tests/data/pager/preview-page-2.png", "pager-preview");
}

}  // namespace
