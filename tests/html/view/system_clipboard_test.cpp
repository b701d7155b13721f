// The system clipboard in item form: CF_HTML, the block decoders, reading
// and writing the process clipboard, and drag-and-drop data objects.
#include "html/view/system_clipboard.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gool/bitmap.h"
#include "html/dom/clipboard.h"
#include "html/view/cf_html.h"
#include "html/view/drag_data_object.h"
#include "platform/gdi32.h"
#include "platform/user32.h"
#include "tool/utf8.h"

namespace cb = html::clipboard;

namespace {

// Copies by length rather than up to the first NUL, so the reader case with a NUL inside compares
// all of its bytes.
std::string str(const tool::string& s) { return std::string(s.c_str(), size_t(s.length())); }
std::string str(const tool::ustring& s) { return str(tool::to_utf8(s.chars())); }

// Takes up to 8 characters after the name and reads the leading digits as decimal. A missing field
// gives -1; cast to size_t by a caller, that lies past the end of the data, so substr throws and
// the test fails.
int64_t field(const std::string& data, const char* name) {
  size_t at = data.find(name);
  return at == std::string::npos ? -1 : std::stoll(data.substr(at + std::strlen(name), 8));
}

// Sets the kind and its matching type name together; the caller fills the payload field that
// belongs to the kind.
cb::item make_item(int32_t kind) {
  cb::item it;
  it.kind = kind;
  it.type_name = tool::string(cb::kind_name(kind));
  return it;
}

}  // namespace

TEST(cf_html, header_offsets_point_at_their_markers) {
  tool::string out;
  cb::build_cf_html(out, tool::chars("<b>bold</b>"), tool::chars("http://x/a.htm"));
  const std::string data = str(out);
  ASSERT_EQ(data.compare(0, 12, "Version:1.0\r"), 0);
  // Offsets count bytes from the start of the header, not from the markup. The fragment fields
  // point at the marker comments themselves, and EndHTML is one past the last byte, hence equal to
  // the whole size.
  EXPECT_EQ(data.substr(size_t(field(data, "StartHTML:")), 6), "<html>");
  EXPECT_EQ(field(data, "EndHTML:"), int64_t(data.size()));
  EXPECT_EQ(data.substr(size_t(field(data, "StartFragment:")), 20), "<!--StartFragment-->");
  EXPECT_EQ(data.substr(size_t(field(data, "EndFragment:")), 18), "<!--EndFragment-->");
  EXPECT_NE(data.find("SourceUrl:http://x/a.htm\r\n<html><!--StartFragment--><b>bold</b>"), std::string::npos);

  // Read back: the document part and the source URL.
  cb::cf_html_header h;
  ASSERT_TRUE(cb::parse_cf_html_header(out.chars(), h));
  EXPECT_EQ(str(h.source_url), "http://x/a.htm");
  // The item is cut from StartHTML to EndHTML, so the html wrapper and both markers stay in the
  // markup.
  const cb::item it = cb::html_item_from_cf_html(out.chars());
  EXPECT_EQ(str(it.narrow), "<html><!--StartFragment--><b>bold</b><!--EndFragment--></html>");
}

TEST(cf_html, marked_markup_is_not_wrapped_and_needs_both_markers) {
  tool::string out;
  cb::build_cf_html(out, tool::chars("<p><!--StartFragment-->x<!--EndFragment--></p>"), tool::chars());
  EXPECT_EQ(str(out).find("<!--StartFragment--><p>"), std::string::npos);
  // The first and the last find landing on the same spot proves that the start marker occurs once.
  EXPECT_EQ(std::string(str(out)).find("<!--StartFragment-->"), str(out).rfind("<!--StartFragment-->"));
  // The string still holds the previous result here, so finding it empty also shows that a refused
  // build clears its output.
  cb::build_cf_html(out, tool::chars("<p><!--StartFragment-->x</p>"), tool::chars());
  EXPECT_TRUE(out.is_empty());
}

TEST(cf_html, reader_cases) {
  struct reader_case {
    const char* name;
    std::string data;
    // The parser's answer: true in the one case that has all four offset fields. Markup is
    // extracted whatever the answer.
    bool complete;
    std::string markup;
  };
  const std::string doc = "<html>hi</html>";
  // The three lines take 39 bytes, so one space of padding puts the document at byte 40, and its
  // 15 bytes end at 55 as the header says.
  const std::string head = "Version:1.0\r\nStartHTML:40\r\nEndHTML:55\r\n";
  const reader_case cases[] = {
      {"no fragment fields still cut the document", head + std::string(40 - head.size(), ' ') + doc, false,
       "<html>hi</html>"},
      {"offsets past the end are clamped", "StartHTML:28\r\nEndHTML:9999\r\n<html>", false, "<html>"},
      {"start after end takes all bytes", "StartHTML:20\r\nEndHTML:3\r\n", false, "StartHTML:20\r\nEndHTML:3\r\n"},
      {"names are case-blind", "starthtml:58\r\nENDHTML:59\r\nStartFragment:1\r\nendfragment:1\r\na", true, "a"},
      {"huge values stay harmless", "StartHTML:99999999999999999999999\r\nEndHTML:1\r\n", false,
       "StartHTML:99999999999999999999999\r\nEndHTML:1\r\n"},
      {"a NUL ends the header", std::string("StartHTML:5\0EndHTML:9\r\n", 23), false, std::string("StartHTML:5\0EndHTML:9\r\n", 23)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit length carries bytes behind a NUL along. In the last case, reading on past it
    // would yield StartHTML 5 and EndHTML 9 and cut out "HTML"; stopping there leaves no end
    // offset, and all 23 bytes come back.
    const tool::chars bytes(c.data.data(), int32_t(c.data.size()));
    cb::cf_html_header h;
    EXPECT_EQ(cb::parse_cf_html_header(bytes, h), c.complete);
    EXPECT_EQ(str(cb::html_item_from_cf_html(bytes).narrow), c.markup);
  }
}

TEST(clipboard_blocks, text_replaces_control_characters) {
  // Tab, CR and LF are kept while other control characters turn into a question mark. The length
  // passed covers the tail, so it is the NUL that ends the text.
  const char16_t wide[] = u"a\u0001b\tc\r\n\0tail";
  EXPECT_EQ(str(cb::text_of_wide(wide, sizeof wide / 2)), "a?b\tc\r\n");
  // The narrow form replaces byte by byte: the two UTF-8 bytes C3 A9 become two question marks,
  // not one.
  const char narrow[] = "x\x01y\xC3\xA9z";
  EXPECT_EQ(str(cb::text_of_narrow(narrow, sizeof narrow - 1)), "x?y??z");
}

TEST(clipboard_blocks, dib_depths_and_row_order) {
  // 2x2, bottom-up 24-bit: the first row in the block is the bottom one.
  uint8_t dib24[40 + 16] = {};
  BITMAPINFOHEADER h{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(dib24, &h, 40);
  // Pixels are stored blue, green, red. Two of them take 6 bytes, and rows are padded to a
  // multiple of 4, so a row spans 8 bytes and the second one starts at index 8.
  const uint8_t rows[16] = {0, 0, 255, 0, 0, 255, 0, 0, /* bottom: red */ 255, 0, 0, 255, 0, 0, 0, 0};
  std::memcpy(dib24 + 40, rows, 16);
  tool::handle<gool::bitmap> b = cb::bitmap_of_dib(dib24, sizeof dib24);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->row(0)[0].word(), 0xFF0000FFu);  // top: blue
  EXPECT_EQ(b->row(1)[1].word(), 0xFFFF0000u);  // bottom: red

  // 1-bit with a two-colour table: bits after the table.
  uint8_t dib1[40 + 8 + 4] = {};
  // A negative height marks the rows as top-down. The colour count of 0 means the full table for
  // the depth, two entries of 4 bytes at 1 bit, which puts the pixels at 40 + 8 = 48.
  BITMAPINFOHEADER h1{40, 2, -1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(dib1, &h1, 40);
  const uint8_t table[8] = {0, 0, 0, 0, 0, 255, 0, 0};  // black, green
  std::memcpy(dib1 + 40, table, 8);
  // The leftmost pixel is the highest bit: 0x40 is 01000000, so pixel 0 takes entry 0 and pixel 1
  // takes entry 1.
  dib1[48] = 0x40;  // pixels 0, 1
  b = cb::bitmap_of_dib(dib1, sizeof dib1);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->row(0)[0].word(), 0xFF000000u);
  EXPECT_EQ(b->row(0)[1].word(), 0xFF00FF00u);

  // Lying headers: too short for the pixels, absurd sizes, odd depths.
  BITMAPINFOHEADER lies[] = {{40, 100, 100, 1, 32, BI_RGB, 0, 0, 0, 0, 0},
                             {40, 0x7FFFFFFF, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0},
                             {40, 1, 1, 1, 7, BI_RGB, 0, 0, 0, 0, 0},
                             {9999, 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0}};
  // Each block has room for a header and one 32-bit pixel. The first header claims 100 x 100 x 4 =
  // 40000 bytes, the second a row of nearly 8 GiB, whose byte count does not fit in 32 bits.
  for (const auto& lie : lies) {
    uint8_t block[44] = {};
    std::memcpy(block, &lie, 40);
    EXPECT_FALSE(cb::bitmap_of_dib(block, sizeof block));
  }
  // Twenty bytes do not even hold the 40-byte header, so the length has to be checked before any
  // header field counts.
  EXPECT_FALSE(cb::bitmap_of_dib(dib1, 20));
}

TEST(clipboard_blocks, make_dib_is_top_down_and_reads_back) {
  tool::handle<gool::bitmap> b(new gool::bitmap(3, 2, true));
  b->ensure_pixels().row(1)[2] = gool::argb(1, 2, 3, 255);
  HGLOBAL block = cb::make_dib(b.ptr());
  ASSERT_TRUE(block);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  BITMAPINFOHEADER h;
  std::memcpy(&h, bytes, 40);
  EXPECT_EQ(h.biHeight, -2);
  EXPECT_EQ(h.biBitCount, 32);
  tool::handle<gool::bitmap> back = cb::bitmap_of_dib(bytes, GlobalSize(block));
  // The block is freed before the pixel is compared, so the decoded bitmap must not point into it.
  GlobalUnlock(block);
  GlobalFree(block);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->row(1)[2].word(), gool::argb(1, 2, 3, 255).word());
}

TEST(clipboard_blocks, hdrop_paths_round_trip) {
  tool::array<tool::ustring> paths;
  // A file URL is turned into a plain path with backslashes on the way in; the second entry is a
  // path already and passes unchanged.
  paths.push(tool::ustring(u"file://C:/dir/a.txt"));
  paths.push(tool::ustring(u"D:\\b.txt"));
  HGLOBAL block = cb::make_hdrop(paths);
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  tool::array<tool::ustring> back = cb::files_of_hdrop(bytes, GlobalSize(block));
  // A list cut short loses the unterminated path's end, never reads past it.
  EXPECT_EQ(cb::files_of_hdrop(bytes, GlobalSize(block) - 8).length(), 2);
  // Ten bytes are fewer than a DROPFILES header, so there is no list offset to follow.
  EXPECT_TRUE(cb::files_of_hdrop(bytes, 10).is_empty());
  // The list starts at the block's last byte: no character, no path.
  EXPECT_TRUE(cb::files_of_hdrop(bytes, sizeof(DROPFILES) + 1).is_empty());
  GlobalUnlock(block);
  GlobalFree(block);
  ASSERT_EQ(back.length(), 2);
  EXPECT_EQ(str(back[0]), "C:\\dir\\a.txt");
  EXPECT_EQ(str(back[1]), "D:\\b.txt");
}

class system_clipboard_test : public ::testing::Test {
 protected:
  void SetUp() override { cb::install_system_clipboard(); }
  // The clipboard is shared by the whole process, so what a test wrote is removed, while the
  // system host is still installed, before the host is taken away.
  void TearDown() override {
    cb::empty();
    cb::set_host(nullptr);
  }
};

TEST_F(system_clipboard_test, text_and_html_read_as_two_items) {
  tool::string markup;
  cb::build_cf_html(markup, tool::chars("<i>x</i>"), tool::chars("test:page"));
  ASSERT_TRUE(cb::put_text_and_html(tool::wchars(u"x\u0001"), markup.chars()));
  // The mask is compared as a whole, so a surplus format would fail the test as much as a missing
  // one.
  EXPECT_EQ(cb::available_mask(), uint32_t(cb::FORMAT_TEXT | cb::FORMAT_HTML));
  tool::handle<cb::data> got = cb::get_data();
  ASSERT_EQ(got->items.length(), 2);
  ASSERT_TRUE(got->find_text());
  EXPECT_EQ(str(got->find_text()->text), "x?");
  ASSERT_TRUE(got->find_html());
  EXPECT_EQ(str(got->find_html()->source_url), "test:page");
  EXPECT_NE(str(got->find_html()->narrow).find("<i>x</i>"), std::string::npos);
}

TEST_F(system_clipboard_test, items_written_and_read_back) {
  tool::handle<cb::data> set(new cb::data());
  cb::item html = make_item(cb::ITEM_HTML);
  html.narrow = tool::string("<b>y</b>");  // script markup: wrapped as CF_HTML on the way
  set->set_item(html);
  cb::item files = make_item(cb::ITEM_FILES);
  files.files.push(tool::ustring(u"C:\\f.txt"));
  set->set_item(files);
  cb::item image = make_item(cb::ITEM_IMAGE);
  image.image = new gool::bitmap(4, 4, true);
  set->set_item(image);
  set->set_item(make_item(cb::ITEM_JSON));  // not written
  // An item kind with no clipboard form is passed over without making the write fail.
  ASSERT_TRUE(cb::put_data(*set));
  EXPECT_EQ(cb::available_mask(), uint32_t(cb::FORMAT_HTML | cb::FORMAT_FILES | cb::FORMAT_IMAGE));
  tool::handle<cb::data> got = cb::get_data();
  ASSERT_TRUE(got->find_html());
  EXPECT_NE(str(got->find_html()->narrow).find("<!--StartFragment--><b>y</b>"), std::string::npos);
  ASSERT_TRUE(got->find(cb::ITEM_FILES));
  EXPECT_EQ(str(got->find(cb::ITEM_FILES)->files[0]), "C:\\f.txt");
  ASSERT_TRUE(got->find_image());
  EXPECT_EQ(got->find_image()->image->pixel_size().width, 4);
}

TEST_F(system_clipboard_test, markup_without_cf_html_leaves_the_text_alone) {
  tool::handle<cb::data> set(new cb::data());
  cb::item text = make_item(cb::ITEM_TEXT);
  text.text = tool::ustring(u"plain");
  set->set_item(text);
  cb::item html = make_item(cb::ITEM_HTML);
  // A start marker without its end makes the CF_HTML builder return nothing. The write then leaves
  // the HTML format out, yet still succeeds with the text.
  html.narrow = tool::string("<!--StartFragment--><b>no end</b>");  // builds no CF_HTML
  set->set_item(html);
  ASSERT_TRUE(cb::put_data(*set));
  EXPECT_EQ(cb::available_mask(), uint32_t(cb::FORMAT_TEXT));
  EXPECT_EQ(str(cb::get_text()), "plain");
}

TEST(clipboard_data, set_item_keeps_one_per_kind) {
  tool::handle<cb::data> d(new cb::data());
  cb::item a = make_item(cb::ITEM_TEXT);
  a.text = u"a";
  d->set_item(a);
  d->set_item(make_item(cb::ITEM_LINK));
  a.text = u"b";
  // Setting a second text replaces the first instead of adding to it: text, link, text leaves two
  // items.
  d->set_item(a);
  ASSERT_EQ(d->items.length(), 2);
  EXPECT_EQ(str(d->find_text()->text), "b");
  cb::item link = make_item(cb::ITEM_LINK);
  link.text = u"http://x/";
  link.caption = u"X";
  // A link is serialised as address, NUL, caption: 9 + 1 + 1 = 11 bytes. The length is given
  // because the literal contains that NUL.
  EXPECT_EQ(cb::item_bytes(link), tool::string("http://x/\0X", 11));
}

// ---- drag and drop ----

namespace {

FORMATETC formatetc(UINT f) { return FORMATETC{CLIPFORMAT(f), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// Asks the object for its file group descriptor and returns the file name in it, or "(none)" if
// the format is refused. The name is copied out before the medium is unlocked and released, since
// the bytes belong to the medium.
std::string file_name_served(IDataObject* object) {
  FORMATETC f = formatetc(cb::cf_file_group_format());
  STGMEDIUM m;
  if (object->GetData(&f, &m) != S_OK) return "(none)";
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(m.hGlobal));
  std::string name = str(cb::file_group_name(bytes, GlobalSize(m.hGlobal)));
  GlobalUnlock(m.hGlobal);
  ReleaseStgMedium(&m);
  return name;
}

}  // namespace

TEST(drag_data_object, offers_formats_per_item) {
  tool::handle<cb::data> d(new cb::data());
  cb::item text = make_item(cb::ITEM_TEXT);
  text.text = u"hello";
  d->set_item(text);
  auto* object = new html::drag_data_object(d.ptr());
  // A new object starts with no references: this takes the first, and the Release that answers 0
  // at the end gives up the last.
  object->AddRef();
  struct query_case {
    UINT format;
    HRESULT answer;
  };
  // One text item is offered in both the narrow and the wide text format; formats without an item
  // behind them answer S_FALSE, not an error.
  const query_case cases[] = {{CF_TEXT, S_OK}, {CF_UNICODETEXT, S_OK}, {CF_HDROP, S_FALSE}, {cb::cf_html_format(), S_FALSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    FORMATETC f = formatetc(c.format);
    EXPECT_EQ(object->QueryGetData(&f), c.answer);
  }
  FORMATETC other_medium = formatetc(CF_TEXT);
  other_medium.tymed = TYMED_ISTREAM;
  EXPECT_EQ(object->QueryGetData(&other_medium), S_FALSE);
  FORMATETC hdrop = formatetc(CF_HDROP);
  STGMEDIUM m;
  // Asking for the data of a format not on offer is an error, unlike the mere query above.
  EXPECT_EQ(object->GetData(&hdrop, &m), DV_E_FORMATETC);
  IEnumFORMATETC* listed = nullptr;
  ASSERT_EQ(object->EnumFormatEtc(DATADIR_GET, &listed), S_OK);
  // There is room for four entries, so a count of 2 means that the enumeration ended, not that the
  // array was full.
  FORMATETC got[4];
  ULONG n = 0;
  listed->Next(4, got, &n);
  listed->Release();
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(object->EnumFormatEtc(DATADIR_SET, &listed), E_NOTIMPL);
  EXPECT_EQ(object->Release(), 0u);
}

TEST(drag_data_object, file_descriptor_names) {
  tool::handle<cb::data> with_link(new cb::data());
  cb::item link = make_item(cb::ITEM_LINK);
  link.text = u"http://example.com/";
  link.caption = u"Example";
  with_link->set_item(link);
  tool::handle<cb::data> with_image(new cb::data());
  cb::item image = make_item(cb::ITEM_IMAGE);
  image.image = new gool::bitmap(2, 2, true);
  with_image->set_item(image);
  struct name_case {
    const char* name;
    cb::data* items;
    const char* file;
  };
  // A link's file is named after its caption; an image with no caption gets a fixed name.
  const name_case cases[] = {{"link", with_link.ptr(), "Example.url"}, {"image", with_image.ptr(), "image.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* object = new html::drag_data_object(c.items);
    object->AddRef();
    EXPECT_EQ(file_name_served(object), c.file);
    object->Release();
  }
}

TEST(drag_data_object, dropped_object_reads_back_into_items) {
  tool::handle<cb::data> d(new cb::data());
  cb::item text = make_item(cb::ITEM_TEXT);
  text.text = u"t\u00e9";
  d->set_item(text);
  cb::item link = make_item(cb::ITEM_LINK);
  link.text = u"http://x/";
  // The caption comes back with its angle bracket escaped, so the reader does not return this
  // field as it was set.
  link.caption = u"A<B";
  d->set_item(link);
  cb::item json = make_item(cb::ITEM_JSON);
  json.text = u"[1]";
  d->set_item(json);
  cb::item files = make_item(cb::ITEM_FILES);
  files.files.push(tool::ustring(u"/tmp/a b"));
  d->set_item(files);
  cb::item html = make_item(cb::ITEM_HTML);
  cb::build_cf_html(html.narrow, tool::chars("<u>z</u>"), tool::chars());
  d->set_item(html);
  auto* object = new html::drag_data_object(d.ptr());
  object->AddRef();
  // The object is released before the items are examined, so they have to stand on their own.
  tool::handle<cb::data> got = html::read_data_object(object);
  object->Release();
  ASSERT_TRUE(got->find_text());
  EXPECT_EQ(str(got->find_text()->text), "t\xC3\xA9");
  ASSERT_TRUE(got->find_link());
  EXPECT_EQ(str(got->find_link()->caption), "A&lt;B");
  ASSERT_TRUE(got->find(cb::ITEM_JSON));
  EXPECT_EQ(str(got->find(cb::ITEM_JSON)->text), "[1]");
  ASSERT_TRUE(got->find(cb::ITEM_FILES));
  // A plain path returns as a file URL; rfind from position 0 is a prefix test, which leaves the
  // rest of the address open.
  EXPECT_EQ(str(got->find(cb::ITEM_FILES)->files[0]).rfind("file://", 0), 0u);
  ASSERT_TRUE(got->find_html());
  EXPECT_NE(str(got->find_html()->narrow).find("<u>z</u>"), std::string::npos);
}

TEST(drag_data_object, escape_text) {
  EXPECT_EQ(str(html::escape_text(tool::wchars(u"\"&'<>\u0007x"))), "&quot;&amp;&apos;&lt;&gt;&#7;x");
}
