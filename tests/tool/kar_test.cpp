/*
 * Packs archives with kar_pack::pack and reads them back through tool::kar, by name, by "#" number
 * and by application URL. The fixture tests share one ten-item archive shape, built afresh for
 * each test. Damaged archives are written byte by byte with block_writer: magic, node count,
 * 8-byte nodes, item count, 12-byte item records, then data. They check that a bad header leaves
 * no items and that a bad item yields clamped or empty bytes. The last tests cover what the packer
 * refuses, how it lays out the tree and its C++ source output.
 */
#include "tool/kar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tool/lzf.h"
#include "tools/kar-pack/kar_packer.h"

namespace {

using byte_vector = std::vector<uint8_t>;

byte_vector text_bytes(const std::string& s) { return byte_vector(s.begin(), s.end()); }

// Copies exactly size() bytes, so the result stays valid after the view's archive is gone.
std::string as_text(tool::bytes b) { return std::string(reinterpret_cast<const char*>(b.start), size_t(b.size())); }

std::string repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The application archive's shape: ten items, "main.htm" last (item 9).
std::vector<kar_pack::entry> app_entries() {
  // The packer numbers items by sorted name, so this list must stay in sorted, case-insensitive
  // order: the tests compare entry i with item i and rely on numbers such as #5 for js/main.js.
  const char* names[] = {"css/common.css", "css/main.css", "images/window_close.svg", "images/window_minimise.svg",
                         "js/common.js", "js/main.js", "js/native_types.js", "lottie/confetti.json",
                         "lottie/intro_animation.json", "Main.HTM"};
  std::vector<kar_pack::entry> entries;
  for (const char* n : names) {
    std::string name(n);
    kar_pack::entry e;
    e.name.assign(name.begin(), name.end());
    // Twenty repeats give the compressor enough to shrink, so these items take the packed path.
    e.data = text_bytes(repeated("<" + name + "> body text; ", 20));
    entries.push_back(std::move(e));
  }
  entries.back().data = text_bytes("<html>main</html>");  // too short to shrink: stored as it is
  return entries;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
// pack the caller still gets whatever archive the result holds.
byte_vector pack_ok(std::vector<kar_pack::entry> entries) {
  kar_pack::result r = kar_pack::pack(std::move(entries));
  EXPECT_TRUE(r.ok) << r.error;
  return r.archive;
}

// The order of the members matters: archive is built from block's bytes, and stored items are
// views into them. Being declared first, block is constructed before archive and destroyed after
// it.
struct archive_fixture : ::testing::Test {
  byte_vector block = pack_ok(app_entries());
  tool::handle<tool::kar> archive = new tool::kar(block.data(), int32_t(block.size()));
};

TEST_F(archive_fixture, round_trip_of_every_item) {
  std::vector<kar_pack::entry> entries = app_entries();
  ASSERT_EQ(archive->item_count(), 10);
  tool::array<tool::ustring> names = archive->item_names();
  for (size_t i = 0; i < entries.size(); ++i) {
    std::u16string lower = entries[i].name;
    // The archive reports names in lower case, so "Main.HTM" has to come back as "main.htm".
    for (char16_t& c : lower) c = tool::kar::lower_char(c);
    EXPECT_TRUE(names[int32_t(i)].equals(tool::wchars(lower)));
    tool::bytes b = archive->get(tool::wchars(lower));
    EXPECT_EQ(byte_vector(b.begin(), b.end()), entries[i].data) << i;
  }
  // Text items shrink and are packed; the short page is stored as it is.
  EXPECT_GT(archive->item_at(0).unpacked_size, 0u);
  // An unpacked size of 0 marks an item stored as it is; it is not the item's length.
  EXPECT_EQ(archive->item_at(9).unpacked_size, 0u);
}

// Case is ignored and "." and ".." segments are resolved before the search, so "js/../main.htm"
// finds the page. Leading, doubled or trailing slashes are not repaired and miss. A bare prefix
// such as "css" or "main.ht" misses as well, because no name ends there.
TEST_F(archive_fixture, lookup_by_name) {
  struct row { const char16_t* name; bool found; };
  const row rows[] = {
      {u"main.htm", true},         {u"Main.HTM", true},        {u"./main.htm", true},
      {u"js/../main.htm", true},   {u"CSS/Common.css", true},  {u"css/./x/../main.css", true},
      {u"css", false},             {u"main.htm/", false},      {u"/main.htm", false},
      {u"main.ht", false},         {u"main.htmx", false},      {u"", false},
      {u"../main.htm", false},     {u"css//main.css", false},
  };
  for (const auto& r : rows) {
    // A missing item shows only as an empty view. This works as a test for presence because no
    // entry of the fixture is empty.
    tool::bytes b = archive->get(tool::wchars(std::u16string_view(r.name)));
    EXPECT_EQ(!b.empty(), r.found) << std::string(r.name, r.name + std::char_traits<char16_t>::length(r.name));
  }
  EXPECT_EQ(as_text(archive->get(u"main.htm")), "<html>main</html>");
}

// "#" followed by a number addresses an item directly, and a space before the digits is accepted.
// Trailing characters, a sign, no digits, a number past the last item and one too large for an
// integer give an empty view.
TEST_F(archive_fixture, lookup_by_number) {
  EXPECT_EQ(as_text(archive->get(u"#9")), "<html>main</html>");
  EXPECT_EQ(as_text(archive->get(u"# 9")), "<html>main</html>");
  EXPECT_EQ(as_text(archive->get(u"#0")), as_text(archive->get(u"css/common.css")));
  for (const char16_t* name : {u"#9x", u"#-1", u"#", u"#10", u"#99999999999999999999"})
    EXPECT_TRUE(archive->get(tool::wchars(std::u16string_view(name))).empty());
  // With ten items the valid numbers are 0 to 9, so -1 and 10 lie just outside on either side.
  EXPECT_TRUE(archive->get_item(-1).empty());
  EXPECT_TRUE(archive->get_item(10).empty());
}

TEST_F(archive_fixture, app_urls) {
  EXPECT_EQ(as_text(archive->get_app_url(u"this://app/main.htm")), "<html>main</html>");
  EXPECT_EQ(as_text(archive->get_app_url(u"this://app///main.htm")), "<html>main</html>");
  EXPECT_TRUE(archive->get_app_url(u"this://other/main.htm").empty());
  EXPECT_TRUE(archive->get_app_url(u"main.htm").empty());
}

// js/main.js is item 5. Equal start pointers show that the second lookup, though made by number,
// returns the bytes unpacked by the first instead of unpacking again.
TEST_F(archive_fixture, packed_item_is_unpacked_once) {
  tool::bytes first = archive->get(u"js/main.js");
  tool::bytes second = archive->get(u"#5");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.start, second.start);
  EXPECT_EQ(first.size(), second.size());
  // A stored item is a view into the block itself.
  tool::bytes page = archive->get(u"main.htm");
  EXPECT_GE(page.start, block.data());
  EXPECT_LT(page.start, block.data() + block.size());
}

// The name has 70 segments of 5 units and a last one of 200, 550 units in all. It has to be found
// as given and again in upper case behind a detour that normalising removes.
TEST(kar, long_names_with_many_segments) {
  std::u16string name;
  for (int i = 0; i < 70; ++i) name += u"dir" + std::u16string(1, char16_t(u'a' + i % 26)) + u"/";
  name += std::u16string(200, u'n');
  kar_pack::result r = kar_pack::pack({{name, text_bytes("deep")}, {u"x", text_bytes("shallow")}});
  ASSERT_TRUE(r.ok) << r.error;
  tool::handle<tool::kar> k = new tool::kar(r.archive.data(), int32_t(r.archive.size()));
  EXPECT_EQ(as_text(k->get(tool::wchars(name))), "deep");
  std::u16string detour = u"./x/../" + name;
  // Changes only a to z, which lie 32 above their capitals; slashes and dots must stay as they
  // are.
  for (char16_t& c : detour) c = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
  EXPECT_EQ(as_text(k->get(tool::wchars(detour))), "deep");
}

// A ".." cancels the segment before it and stays when there is none: in "a/../../b" the first
// removes "a" and the second is left, giving "../b". Empty segments survive, so "a//b", "/x" and
// "a/" come back unchanged.
TEST(normalize_path, segments) {
  struct row { const char16_t* in; const char16_t* out; };
  const row rows[] = {{u"a/./b/../c", u"a/c"}, {u"/x", u"/x"},        {u"a//b", u"a//b"}, {u"../x", u"../x"},
                      {u"a/", u"a/"},          {u"./a/.", u"a"},      {u"", u""},         {u"/", u"/"},
                      {u"a/b/..", u"a"},       {u"a/../../b", u"../b"}};
  for (const auto& r : rows)
    EXPECT_TRUE(tool::normalize_path(tool::wchars(std::u16string_view(r.in))).equals(tool::wchars(std::u16string_view(r.out))))
        << tool::string(tool::normalize_path(tool::wchars(std::u16string_view(r.in)))).c_str();
}

// Hand-made blocks: a header writer for hostile archives.
struct block_writer {
  byte_vector b;
  // Numbers are written low byte first, whatever the byte order of the machine: 0x0102 becomes 02
  // 01.
  void u16(uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
  void u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
  void magic() { b.insert(b.end(), {'K', 'A', 'r', 0}); }
  // Four 16-bit fields make 8 bytes per node. ch 0 marks the end of a name, and 0xFFFF in a link
  // stands for no node.
  void node(uint16_t ch, uint16_t lo, uint16_t eq, uint16_t hi) { u16(ch), u16(lo), u16(eq), u16(hi); }
};

// A one-item archive named "a": nodes 'a' -> terminal -> item 1.
block_writer one_item(uint32_t offset, uint32_t stored, uint32_t unpacked) {
  block_writer w;
  w.magic();
  w.u32(2);
  // This eq is a node index counted from 0 and leads to the second node. The eq of the terminal
  // node below is an item number counted from 1, so its 1 means the only item, the one "#0"
  // addresses.
  w.node('a', 0xFFFF, 1, 0xFFFF);
  w.node(0, 0xFFFF, 1, 0xFFFF);
  w.u32(1);
  w.u32(offset), w.u32(stored), w.u32(unpacked);
  return w;
}

TEST(kar_bad_blocks, headers_that_do_not_fit_give_no_items) {
  struct row { const char* name; byte_vector bytes; };
  block_writer negative_nodes, huge_nodes, negative_items, huge_items, wrong_magic;
  // 0xFFFFFFFF is -1 when the count is read as a signed 32-bit number.
  negative_nodes.magic(), negative_nodes.u32(0xFFFFFFFF), negative_nodes.u32(0);
  // 0x10000000 nodes of 8 bytes need 0x80000000 bytes, which no longer fits a signed 32-bit size,
  // so a check that multiplies in 32 bits could be fooled.
  huge_nodes.magic(), huge_nodes.u32(0x10000000), huge_nodes.u32(0);
  negative_items.magic(), negative_items.u32(0), negative_items.u32(0x80000000);
  // Two items need 24 bytes of records, but only 4 follow the count.
  huge_items.magic(), huge_items.u32(0), huge_items.u32(2), huge_items.u32(0);
  wrong_magic = one_item(40, 0, 0);
  wrong_magic.b[2] = 'R';
  byte_vector truncated = one_item(40, 0, 0).b;
  // Magic, node count, nodes and item count take 28 bytes, so the cut at 30 leaves 2 of the
  // record's 12 bytes.
  truncated.resize(30);
  const row rows[] = {{"negative node count", negative_nodes.b}, {"node table too big", huge_nodes.b},
                      {"negative item count", negative_items.b},  {"item table too big", huge_items.b},
                      {"wrong magic", wrong_magic.b},             {"truncated", truncated},
                      {"empty", {}},                               {"magic only", {'K', 'A', 'r', 0}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    tool::handle<tool::kar> k = new tool::kar(r.bytes.data(), int32_t(r.bytes.size()));
    EXPECT_EQ(k->item_count(), 0);
    EXPECT_TRUE(k->get(u"a").empty());
    EXPECT_TRUE(k->get(u"#0").empty());
  }
}

TEST(kar_bad_blocks, items_reaching_outside_are_clamped) {
  // Header is 12 + 16 + 12 = 40 bytes; 4 data bytes follow.
  struct row { const char* name; uint32_t offset, stored; std::string expect; };
  // The block is 44 bytes long. Offset 42 with length 100 keeps 2 bytes, "ta". Offset 41 plus
  // 0xFFFFFFFF wraps to 40 in 32 bits, which would put the end before the start; the clamped
  // result is the 3 bytes up to the block's end. Offsets into the header are not refused.
  const row rows[] = {{"inside", 40, 4, "data"},          {"end clamped", 42, 100, "ta"},
                      {"start outside", 1000, 4, ""},     {"wraps in 32 bits", 41, 0xFFFFFFFF, "ata"},
                      {"header bytes", 0, 3, "KAr"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    block_writer w = one_item(r.offset, r.stored, 0);
    w.b.insert(w.b.end(), {'d', 'a', 't', 'a'});
    tool::handle<tool::kar> k = new tool::kar(w.b.data(), int32_t(w.b.size()));
    EXPECT_EQ(as_text(k->get(u"A")), r.expect);
  }
}

TEST(kar_bad_blocks, damaged_packed_items_give_empty_views) {
  std::string text = repeated("abcabcabc", 20);
  byte_vector packed(text.size() * 2);
  // lzf_compress returns the number of bytes written; shrinking the buffer to it lets the
  // assertion below catch a failed compression, which gives 0.
  packed.resize(tool::lzf_compress(text.data(), uint32_t(text.size()), packed.data(), uint32_t(packed.size())));
  ASSERT_FALSE(packed.empty());
  struct row { const char* name; uint32_t stored_cut; uint32_t unpacked; bool ok; };
  const row rows[] = {{"intact", 0, uint32_t(text.size()), true},
                      {"size recorded too large", 0, uint32_t(text.size()) + 1, false},
                      {"size recorded too small", 0, uint32_t(text.size()) - 1, false},
                      {"stream cut short", 3, uint32_t(text.size()), false},
                      {"absurd size", 0, 0xFFFFFFF0u, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The record and the data are shortened by the same amount, so the item still lies within the
    // block and only its LZF stream is damaged.
    block_writer w = one_item(40, uint32_t(packed.size()) - r.stored_cut, r.unpacked);
    w.b.insert(w.b.end(), packed.begin(), packed.end() - r.stored_cut);
    tool::handle<tool::kar> k = new tool::kar(w.b.data(), int32_t(w.b.size()));
    // The second pass asks the same archive again: an earlier failure must not turn into a result,
    // and a kept unpacked copy must still match.
    for (int pass = 0; pass < 2; ++pass) {
      tool::bytes b = k->get(u"a");
      EXPECT_EQ(!b.empty(), r.ok);
      if (r.ok) {
        EXPECT_EQ(as_text(b), text);
      }
    }
  }
}

// "a" sorts before both 'm' and 'n' and follows lo from node 0 to node 1 and back; "z" does the
// same along hi. The search has to stop by itself. The name listing must end as well and still has
// one slot per item.
TEST(kar_bad_blocks, cyclic_tree_ends_the_search) {
  block_writer w;
  w.magic();
  w.u32(2);
  w.node('m', 1, 0xFFFF, 1);  // lo and hi lead to each other
  w.node('n', 0, 0xFFFF, 0);
  w.u32(1);
  w.u32(0), w.u32(4), w.u32(0);
  tool::handle<tool::kar> k = new tool::kar(w.b.data(), int32_t(w.b.size()));
  EXPECT_TRUE(k->get(u"a").empty());
  EXPECT_TRUE(k->get(u"z").empty());
  EXPECT_EQ(k->item_names().length(), 1);
}

// The refused names are ones a lookup could not reach: normalising would change them, or "#" and a
// number would be taken as an item number, also with a no-break space between. "A.txt" and "a.TXT"
// clash because case is ignored.
TEST(kar_packer, refuses_bad_names) {
  struct row { const char16_t* a; const char16_t* b; };
  const row rows[] = {{u"", nullptr},       {u"a//b", nullptr},  {u"./a", nullptr},  {u"a/..", nullptr},
                      {u"/a", nullptr},     {u"#12", nullptr},   {u"# 7", nullptr},  {u"#\u00A07", nullptr},
                      {u"A.txt", u"a.TXT"}};
  for (const auto& r : rows) {
    std::vector<kar_pack::entry> entries{{r.a, text_bytes("x")}};
    if (r.b) entries.push_back({r.b, text_bytes("y")});
    kar_pack::result res = kar_pack::pack(entries);
    EXPECT_FALSE(res.ok) << kar_pack::to_utf8(r.a);
    EXPECT_FALSE(res.error.empty());
  }
  // The zero is appended separately because a u16string built from a literal pointer stops at the
  // first zero. Inside the tree a zero unit marks the end of a name.
  std::u16string with_nul = u"a";
  with_nul.push_back(0);
  EXPECT_FALSE(kar_pack::pack({{with_nul, text_bytes("x")}}).ok);
  // "#" followed by something else is an ordinary name.
  kar_pack::result ok = kar_pack::pack({{u"#1x", text_bytes("x")}, {u"#", text_bytes("y")}});
  ASSERT_TRUE(ok.ok) << ok.error;
  tool::handle<tool::kar> k = new tool::kar(ok.archive.data(), int32_t(ok.archive.size()));
  EXPECT_EQ(as_text(k->get(u"#1x")), "x");
  EXPECT_EQ(as_text(k->get(u"#")), "y");
}

TEST(kar_packer, tree_layout_and_warnings) {
  // Given out of order, so the numbers below depend on sorting: "b" comes first here but becomes
  // item 2.
  kar_pack::result r = kar_pack::pack({{u"b", text_bytes("2")}, {u"a", text_bytes("1")}, {u"ab", {}}});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);  // the empty file
  tool::handle<tool::kar> k = new tool::kar(r.archive.data(), int32_t(r.archive.size()));
  // Sorted names a, ab, b; nodes in creation order: a,0 | b,0 (from a's eq) ... no lo links.
  ASSERT_EQ(k->item_count(), 3);
  // Each name adds two nodes: "a" its letter and a terminal, "ab" a 'b' below 'a' and a terminal,
  // "b" a second 'b' beside 'a' and a terminal.
  EXPECT_EQ(k->node_count(), 6);
  EXPECT_EQ(as_text(k->get(u"#0")), "1");
  EXPECT_EQ(as_text(k->get(u"#2")), "2");
  EXPECT_TRUE(k->get(u"ab").empty());  // empty items read as missing
  // Items follow the header without gaps, in item order.
  EXPECT_EQ(k->item_at(0).offset, 12u + 8 * 6 + 12 * 3);
  // Item 0 holds one byte and the empty item 1 none, so item 2 starts one byte after item 0.
  EXPECT_EQ(k->item_at(2).offset, k->item_at(0).offset + 1);
}

// Node links are 16 bits wide and 0xFFFF means no link. 7000 names at about 17 nodes make some
// 119000, far past that range; 500 names of 21 letters and a terminal need at most 11000.
TEST(kar_packer, tree_over_65535_nodes_is_refused) {
  std::vector<kar_pack::entry> entries;
  for (int i = 0; i < 7000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d/a-long-tail.txt", i);  // ~17 new nodes each
    std::string n(name);
    entries.push_back({std::u16string(n.begin(), n.end()), text_bytes("x")});
  }
  kar_pack::result r = kar_pack::pack(entries);
  EXPECT_FALSE(r.ok);
  entries.resize(500);
  EXPECT_TRUE(kar_pack::pack(entries).ok);
}

TEST(kar_packer, cpp_source_form) {
  // The zero byte in the middle shows that the output follows the vector's size and does not stop
  // at a zero.
  std::string src = kar_pack::to_cpp_source({0x4B, 0x41, 0x72, 0x00, 0xFF}, "app_archive");
  EXPECT_NE(src.find("const unsigned char app_archive[] = {"), std::string::npos);
  EXPECT_NE(src.find("0x4b, 0x41, 0x72, 0x00, 0xff,"), std::string::npos);
  EXPECT_NE(src.find("const size_t app_archive_size = 5;"), std::string::npos);
}

}  // namespace
