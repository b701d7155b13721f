/*
 * Checks how a storage area is written to bytes and read back, and how a page address is reduced
 * to the origin that owns the storage. Areas are built in memory, encoded and decoded into a fresh
 * area, so no disk file is involved. The damaged cases cut or extend one good encoding and compare
 * both the answer and the number of items kept. The origin checks compare texts alone.
 */
#include "xdomjs/web_storage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

tool::array<uint8_t> bytes_of(const std::string& s) {
  tool::array<uint8_t> out;
  (void)out.append(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
  return out;
}

TEST(web_storage, file_round_trip_keeps_every_unit) {
  vjs::storage_area area;
  area.items[u"todos"] = u"[{\"title\":\"milk\"}]";
  area.items[std::u16string(1, u'\xD800')] = u"lone surrogate key";
  area.items[u""] = u"";
  // The area was filled directly, so its total is added up here; decoding must arrive at the same
  // sum of key and value lengths.
  for (const auto& [k, v] : area.items) area.units += k.size() + v.size();
  const tool::array<uint8_t> file = vjs::encode_storage(area);
  vjs::storage_area back;
  ASSERT_TRUE(vjs::decode_storage(file.as_slice(), back));
  EXPECT_EQ(back.items, area.items);
  EXPECT_EQ(back.units, area.units);
}

// A damaged file keeps what precedes the damage and never reads past its end.
TEST(web_storage, damaged_files) {
  vjs::storage_area area;
  area.items[u"a"] = u"1";
  area.items[u"b"] = u"22";
  const tool::array<uint8_t> good = vjs::encode_storage(area);
  const std::string whole(reinterpret_cast<const char*>(good.begin()), size_t(good.length()));
  struct damaged_case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t items;
  };
  const std::string huge_lengths = std::string("\xff\xff\xff\x7f\xff\xff\xff\x7f", 8);
  // The last row appends everything after the first newline once more, so the items repeat without
  // a second header. The repeated key is refused, and the two items already read stay.
  const damaged_case cases[] = {
      {"empty file", "", true, 0},
      {"another format", "{\"a\":1}", false, 0},
      {"cut inside the second item", whole.substr(0, whole.size() - 2), false, 1},
      {"cut inside a length", whole.substr(0, whole.size() - 9), false, 1},
      {"lengths beyond the file", whole + huge_lengths, false, 2},
      {"a key twice", whole + whole.substr(whole.find('\n') + 1), false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vjs::storage_area read;
    const tool::array<uint8_t> file = bytes_of(c.bytes);
    EXPECT_EQ(vjs::decode_storage(file.as_slice(), read), c.ok);
    EXPECT_EQ(read.items.size(), c.items);
  }
}

TEST(web_storage, origins) {
  EXPECT_EQ(vjs::storage_origin(tool::chars("file:///home/u/app/index.html#/active")), "file:///home/u/app/");
  EXPECT_EQ(vjs::storage_origin(tool::chars("file:///home/u/app/other.html")), "file:///home/u/app/");
  // The path does not count for a web address, but the scheme does.
  EXPECT_EQ(vjs::storage_origin(tool::chars("https://example.org:8443/a/b?x")),
            vjs::storage_origin(tool::chars("https://example.org:8443/c")));
  EXPECT_NE(vjs::storage_origin(tool::chars("https://example.org/")), vjs::storage_origin(tool::chars("http://example.org/")));
}

}  // namespace
