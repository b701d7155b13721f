/*
 * Builds ZIP archives, mounts them into a cabinet and checks what can be read back by name. Plain
 * archives come from minizip through a temporary file, encrypted ones from the Info-ZIP tool, and
 * some are then altered byte by byte. A mount walks the entries in order and stops at the first it
 * refuses, so the tests read the returned count, the lookups and, in some cases, the reason the
 * walk ended. Entries mounted before that point stay readable.
 */
#include "tool/cabinet.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/tool/zip_tool_archive.h"

namespace {

// One entry to write. A name ending in a slash stands for a folder, and method 0 keeps the data
// verbatim in the archive, which lets a test find and damage it there.
struct zip_entry {
  std::string name;
  std::string data;
  int method = Z_DEFLATED;  // 0: stored
};

// Writes a ZIP archive with minizip's writer and returns its bytes.
std::vector<uint8_t> make_zip(const std::vector<zip_entry>& entries) {
  // zipOpen writes to a path, so the archive passes through the temporary folder and is removed
  // once its bytes are read back.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("cabinet_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                       std::to_string(reinterpret_cast<uintptr_t>(&entries)) + ".zip"))
                         .string();
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    // An entry without data, such as a folder, is still opened and closed, which gives it its
    // headers.
    if (!e.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    }
    zipCloseFileInZip(zf);
  }
  // Closing writes the central directory, so the file must not be read before this.
  zipClose(zf, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

tool::array<uint8_t> to_array(const std::vector<uint8_t>& v) {
  return tool::array<uint8_t>(tool::bytes(v.data(), int32_t(v.size())));
}

std::string text(tool::bytes b) { return std::string(b.begin(), b.end()); }

TEST(cabinet, is_zip) {
  // The bytes not listed are zero. The same signature is accepted at 11 bytes and refused at 10,
  // which pins the shortest length; the signature ending in 5, 6 belongs to the end record, not to
  // an entry, and is refused.
  const uint8_t eleven[11] = {0x50, 0x4B, 3, 4};
  EXPECT_TRUE(tool::cabinet::is_zip(eleven, 11));
  EXPECT_FALSE(tool::cabinet::is_zip(eleven, 10));
  const uint8_t other[11] = {0x50, 0x4B, 5, 6};
  EXPECT_FALSE(tool::cabinet::is_zip(other, 11));
  EXPECT_FALSE(tool::cabinet::is_zip(nullptr, 11));
}

TEST(cabinet, mounts_files_folders_and_duplicates) {
  std::vector<uint8_t> zip = make_zip({{"index.htm", "<p>first</p>"},
                                       {"img/", ""},
                                       {"img/logo.svg", std::string(5000, 'x'), 0},
                                       {"index.htm", "<p>second</p>"}});
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  tool::array<uint8_t> bytes = to_array(zip);
  // Four entries give three items: the folder counts, the second index.htm does not.
  EXPECT_EQ(cab->mount(std::move(bytes), tool::string("app/"), nullptr), 3);
  EXPECT_TRUE(bytes.is_empty());  // taken over

  tool::bytes data;
  ASSERT_TRUE(cab->get("app/index.htm", data));
  EXPECT_EQ(text(data), "<p>first</p>");  // the first entry of a name wins
  ASSERT_TRUE(cab->get("app/img/logo.svg", data));
  EXPECT_EQ(data.size(), 5000);

  bool is_folder = false;
  // A folder is no file to get; only find reports it, with the flag set and no data.
  EXPECT_FALSE(cab->get("app/img/", data));
  ASSERT_TRUE(cab->find("app/img/", data, is_folder));
  EXPECT_TRUE(is_folder);
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(cab->get("index.htm", data));  // only under the prefix
  EXPECT_FALSE(cab->find("app/missing", data, is_folder));
}

TEST(cabinet, damaged_entries_end_the_walk) {
  std::vector<uint8_t> zip = make_zip({{"a.txt", "alpha alpha alpha", 0}, {"b.txt", "bravo bravo bravo", 0},
                                       {"c.txt", "charlie", 0}});
  // Damage b.txt's stored bytes: its checksum no longer matches.
  std::string s(zip.begin(), zip.end());
  // Stored data appears unchanged in the archive, so a text search finds it. Flipping bit 0x20 of
  // the third letter turns "bravo" into "brAvo" while the recorded checksum stays as it was.
  size_t at = s.find("bravo bravo");
  ASSERT_NE(at, std::string::npos);
  zip[at + 2] ^= 0x20;
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  // Only a.txt is mounted. c.txt is intact but comes after the damaged entry, so the walk never
  // reaches it.
  EXPECT_EQ(cab->mount(to_array(zip), tool::string(), nullptr), 1);
  tool::bytes data;
  EXPECT_TRUE(cab->get("a.txt", data));
  EXPECT_FALSE(cab->get("b.txt", data));
  EXPECT_FALSE(cab->get("c.txt", data));
}

TEST(cabinet, garbage_and_truncated_archives_mount_nothing) {
  std::vector<uint8_t> zip = make_zip({{"a.txt", "alpha"}});
  // The central directory lies at the end of an archive, so the first half has lost it. The
  // garbage is 200 times the letter P, which never forms a signature.
  std::vector<uint8_t> truncated(zip.begin(), zip.begin() + long(zip.size() / 2));
  std::vector<uint8_t> garbage(200, 0x50);
  for (const auto* bytes : {&truncated, &garbage}) {
    tool::handle<tool::cabinet> cab = new tool::cabinet();
    EXPECT_EQ(cab->mount(to_array(*bytes), tool::string(), nullptr), 0);
  }
}

TEST(cabinet, total_unpacked_size_is_capped) {
  std::vector<uint8_t> zip = make_zip({{"small.txt", "tiny"}, {"zeros.bin", std::string(1 << 20, '\0')},
                                       {"after.txt", "late"}});
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  // The cap is 65536 unpacked bytes. small.txt takes 4, then the 1048576 zeros do not fit,
  // although they deflate to far less, and the walk ends before after.txt. Without the argument,
  // the same archive mounts all three.
  EXPECT_EQ(cab->mount(to_array(zip), tool::string(), nullptr, 64 * 1024), 1);
  tool::bytes data;
  EXPECT_TRUE(cab->get("small.txt", data));
  EXPECT_FALSE(cab->get("zeros.bin", data));
  tool::handle<tool::cabinet> roomy = new tool::cabinet();
  EXPECT_EQ(roomy->mount(to_array(zip), tool::string(), nullptr), 3);
}

// Writes `size` as the uncompressed size of every entry, in the local and
// the central headers alike.
void declare_uncompressed_size(std::vector<uint8_t>& zip, uint32_t size) {
  // A central header has 46 fixed bytes, so this bound keeps every field written inside the
  // archive. A local header near the end is covered too, since the central directory follows it.
  for (size_t at = 0; at + 46 <= zip.size(); ++at) {
    const bool local = zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 3 && zip[at + 3] == 4;
    const bool central = zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 1 && zip[at + 3] == 2;
    if (!local && !central) continue;
    // The uncompressed size is at offset 22 of a local header and 24 of a central one, lowest byte
    // first: 100 is written as 64 00 00 00 in hex.
    const size_t field = at + (local ? 22 : 24);
    for (int i = 0; i < 4; ++i) zip[field + size_t(i)] = uint8_t(size >> (8 * i));
  }
}

// Room for an entry is set aside from its declared size: a size that lies
// either way never yields other bytes than the entry's own.
TEST(cabinet, declared_sizes_that_lie) {
  // The true size is 20004, so 100 is too short and 30000 too long. The different last four
  // letters make a body that was cut off or padded compare unequal.
  const std::string body = std::string(20000, 'x') + "tail";
  struct size_case {
    const char* name;
    uint32_t declared;
    int method;
  };
  const size_case cases[] = {
      {"zero, deflated", 0, Z_DEFLATED},
      {"short, deflated", 100, Z_DEFLATED},
      {"long, deflated", 30000, Z_DEFLATED},
      {"huge, deflated", 0xFFFFFFF0u, Z_DEFLATED},
      {"short, stored", 100, 0},
      {"huge, stored", 0x7FFFFFFFu, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> zip = make_zip({{"a.txt", body, c.method}});
    declare_uncompressed_size(zip, c.declared);
    tool::handle<tool::cabinet> cab = new tool::cabinet();
    (void)cab->mount(to_array(zip), tool::string(), nullptr);
    tool::bytes data;
    // Both outcomes are accepted: the whole body, or no entry and a walk that ended as damaged. A
    // body cut to the declared size fails the test.
    if (cab->get("a.txt", data)) {
      EXPECT_EQ(text(data), body);
    } else {
      EXPECT_EQ(cab->last_walk_end(), tool::cabinet::walk_end::damaged);
    }
  }
}

TEST(cabinet, encrypted_entries_open_with_their_password) {
  const std::string long_text = std::string(3000, 'q') + "end";
  // Deflated and stored, with their sizes after the data (the tool's way),
  // so the header is checked against the time; and checked against the CRC.
  struct archive_case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The password option encrypts every file, plain.txt included, so a refused password already
  // stops at the first entry and the count below is 0.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"plain.txt", "open"}, {"deflated.txt", long_text}, {"stored.txt", "kept as is"}};
  const archive_case archives[] = {
      {"deflated", test_archives::zip_tool_archive(files, "-P s3cret")},
      {"stored", test_archives::zip_tool_archive(files, "-0 -P s3cret")},
  };
  // An empty result means the tool is not there to make the archive, so the case is skipped
  // instead of failing.
  if (archives[0].bytes.empty()) GTEST_SKIP() << "no Info-ZIP tool";
  for (const auto& a : archives) {
    SCOPED_TRACE(a.what);
    tool::handle<tool::cabinet> cab = new tool::cabinet();
    EXPECT_EQ(cab->mount(to_array(a.bytes), tool::string(), "s3cret"), 3);
    EXPECT_EQ(cab->last_walk_end(), tool::cabinet::walk_end::complete);
    tool::bytes data;
    ASSERT_TRUE(cab->get("deflated.txt", data));
    EXPECT_EQ(text(data), long_text);
    ASSERT_TRUE(cab->get("stored.txt", data));
    EXPECT_EQ(text(data), "kept as is");

    // A wrong or missing password stops at the first encrypted entry.
    const struct {
      const char* password;
      tool::cabinet::walk_end end;
    } refusals[] = {{"S3cret", tool::cabinet::walk_end::wrong_password},
                    {nullptr, tool::cabinet::walk_end::no_password},
                    {"", tool::cabinet::walk_end::no_password}};
    // Each password gets a new cabinet, so nothing mounted earlier can hide a refusal. "S3cret"
    // differs from the right one only in case, and an empty password is reported like a missing
    // one.
    for (const auto& r : refusals) {
      tool::handle<tool::cabinet> locked = new tool::cabinet();
      EXPECT_EQ(locked->mount(to_array(a.bytes), tool::string(), r.password), 0);
      // The archive's random cipher header lets 1 wrong password in 256 past
      // its check byte; the CRC then refuses the entry as damaged.
      const bool check_byte_passed = r.end == tool::cabinet::walk_end::wrong_password &&
                                     locked->last_walk_end() == tool::cabinet::walk_end::damaged;
      if (!check_byte_passed) {
        EXPECT_EQ(locked->last_walk_end(), r.end) << (r.password ? r.password : "(none)");
      }
    }
  }
}

TEST(cabinet, damaged_encrypted_entry_is_left_out) {
  std::vector<uint8_t> zip =
      test_archives::zip_tool_archive({{"a.txt", std::string(200, 'a')}, {"b.txt", "bravo"}}, "-0 -P pw");
  if (zip.empty()) GTEST_SKIP() << "no Info-ZIP tool";
  // A byte of a's body flipped after the 12-byte header: the password still
  // passes the check byte, the CRC catches the damage.
  zip[test_archives::first_entry_data(zip) + 12 + 100] ^= 0x01;
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  // The damaged entry comes first, so b.txt is not mounted either and the count is 0.
  EXPECT_EQ(cab->mount(to_array(zip), tool::string(), "pw"), 0);
  EXPECT_EQ(cab->last_walk_end(), tool::cabinet::walk_end::damaged);
}

// Adding under a name already present replaces the data and leaves one item. Mounting is the
// opposite: there the first entry of a name stays.
TEST(cabinet, add_item_replaces) {
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  cab->add_item(tool::string("x"), tool::array<uint8_t>(tool::bytes(reinterpret_cast<const uint8_t*>("1"), 1)), false);
  cab->add_item(tool::string("x"), tool::array<uint8_t>(tool::bytes(reinterpret_cast<const uint8_t*>("22"), 2)), false);
  tool::bytes data;
  ASSERT_TRUE(cab->get("x", data));
  EXPECT_EQ(text(data), "22");
  EXPECT_EQ(cab->item_count(), 1);
}

}  // namespace
