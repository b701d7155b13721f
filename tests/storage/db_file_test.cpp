/*
 * Checks plain, segmented and striped files by writing through them and reading the bytes back,
 * partly through a separate stream, so that placement is tested and not just the round trip. Many
 * positions lie at an edge: across the end of a file, a segment or a stripe. Reads and writes give
 * 0 for success, a read past the end gives -1, and a failed open gives a system error number such
 * as ENOENT. The last two tests choose the kind of file from a configuration file. The tests share
 * no state, as each works in a folder of its own.
 */
#include "storage/db_file.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace storage;

// Declared before the file objects of a test, it is destroyed after them, so the folder goes only
// when they are gone.
struct temp_folder {
  std::string path;
  temp_folder() {
    path = test_support::make_temp_folder("vorlix-storage");
  }
  ~temp_folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(db_file, short_reads_and_errors_are_distinct) {
  temp_folder dir;
  dbFile file;
  ASSERT_EQ(file.open(dir.file("a").c_str(), 0), 0);
  char buffer[16] = "0123456789";
  EXPECT_EQ(file.write(0, buffer, 10), 0);
  char back[16];
  EXPECT_EQ(file.read(0, back, 10), 0);
  EXPECT_EQ(file.read(4, back, 10), -1);    // crosses the end
  EXPECT_EQ(file.read(100, back, 10), -1);  // beyond it
  EXPECT_EQ(file.setSize(4), 0);
  EXPECT_EQ(file.read(0, back, 5), -1);
  EXPECT_EQ(file.flush(), 0);
  EXPECT_EQ(file.close(), 0);
  dbFile missing;
  EXPECT_EQ(missing.open(dir.file("none").c_str(), open_read_only), ENOENT);
  EXPECT_EQ(missing.open(std::string(5000, 'x').c_str(), 0), ENAMETOOLONG);
}

// The openers share one process, so a lock that belongs to the whole process would not refuse
// them. A reader is refused too while the writer holds the file, and close() gives it up.
TEST(db_file, a_second_writer_is_refused) {
  temp_folder dir;
  dbFile first, second, reader;
  ASSERT_EQ(first.open(dir.file("db").c_str(), open_no_buffering), 0);
  EXPECT_NE(second.open(dir.file("db").c_str(), 0), 0);
  EXPECT_NE(reader.open(dir.file("db").c_str(), open_read_only), 0);
  first.close();
  EXPECT_EQ(second.open(dir.file("db").c_str(), 0), 0);
}

TEST(db_file, segments_split_transfers) {
  temp_folder dir;
  dbMultiFile file;
  // A segment size of 1 means 4096 bytes. Of the 200 bytes at 4000, the first 96 fill segment 0
  // and the other 104 begin at offset 100 of segment 1.
  std::vector<dbMultiFile::segment_descriptor> segments = {
      {dir.file("s0"), 1, 0}, {dir.file("s1"), 1, 100}, {dir.file("s2"), 1, 0}};
  ASSERT_EQ(file.open(segments, 0), 0);
  std::string text(200, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  // 4000 + 200 crosses from segment 0 into segment 1 (which starts at 100).
  ASSERT_EQ(file.write(4000, text.data(), 200), 0);
  // The last segment takes everything beyond the others, whatever its size.
  ASSERT_EQ(file.write(8192 + 10000, "end", 3), 0);
  std::string s0 = read_file(dir.file("s0")), s1 = read_file(dir.file("s1")), s2 = read_file(dir.file("s2"));
  EXPECT_EQ(s0.substr(4000), text.substr(0, 96));
  EXPECT_EQ(s1.substr(100, 104), text.substr(96));
  EXPECT_EQ(s2.substr(10000), "end");
  std::string back(200, 0);
  ASSERT_EQ(file.read(4000, back.data(), 200), 0);
  EXPECT_EQ(back, text);
  EXPECT_EQ(file.setSize(1), 0);  // does nothing
  EXPECT_EQ(read_file(dir.file("s0")).size(), 4096u);
}

TEST(db_file, stripes_land_in_their_segments) {
  temp_folder dir;
  // Stripes of 4096 bytes go round the three segments: block b lands in segment b % 3 at (b / 3) *
  // 4096.
  dbRaidFile file(4096);
  std::vector<dbMultiFile::segment_descriptor> segments = {
      {dir.file("r0"), 0, 0}, {dir.file("r1"), 0, 0}, {dir.file("r2"), 0, 0}};
  ASSERT_EQ(file.open(segments, 0), 0);
  ASSERT_EQ(file.write(12288, "A", 1), 0);  // block 3: segment 0 at 4096
  ASSERT_EQ(file.write(8191, "B", 1), 0);   // block 1: segment 1 at 4095
  ASSERT_EQ(file.write(4095, "CD", 2), 0);  // crosses from segment 0 (4095) into segment 1 (0)
  EXPECT_EQ(read_file(dir.file("r0")).substr(4096), "A");
  EXPECT_EQ(read_file(dir.file("r1"))[4095], 'B');
  EXPECT_EQ(read_file(dir.file("r0"))[4095], 'C');
  EXPECT_EQ(read_file(dir.file("r1"))[0], 'D');
  char back[2];
  ASSERT_EQ(file.read(4095, back, 2), 0);
  EXPECT_EQ(std::string(back, 2), "CD");
}

// Pages filled with their own number, in aligned memory as direct transfers need.
struct numbered_pages {
  uint8_t* memory;
  std::vector<const uint8_t*> pages;
  explicit numbered_pages(uint32_t count)
      : memory(static_cast<uint8_t*>(std::aligned_alloc(4096, size_t{count} * 4096))) {
    for (uint32_t i = 0; i < count; ++i) {
      // Values run from 1 to 251, so a page of zeros is recognised as never written. The numbers
      // repeat after 251 pages, but a shift by 1024 pages would still show, as 1024 % 251 is 20.
      std::memset(memory + size_t{i} * 4096, static_cast<int>(i % 251 + 1), 4096);
      pages.push_back(memory + size_t{i} * 4096);
    }
  }
  ~numbered_pages() { std::free(memory); }
};

TEST(db_file, runs_of_pages_land_at_their_positions) {
  temp_folder dir;
  // Out of order, apart, one past the vector limit of a single transfer.
  numbered_pages source(1 + 3 + 1100);
  const page_run runs[] = {
      {10 * 4096, source.pages.data() + 4, 1100},
      {0, source.pages.data(), 1},
      {3 * 4096, source.pages.data() + 1, 3},
  };
  // The value expected in a page of the file: page 5 is the third of its run, source page 3, so 4.
  // Pages 1, 2 and 6 to 9 belong to no run and must read as zeros.
  auto expected = [&](uint32_t page) -> int {
    if (page == 0) return 1;
    if (page >= 3 && page < 6) return static_cast<int>(page - 3 + 1) % 251 + 1;
    if (page >= 10 && page < 1110) return static_cast<int>(page - 10 + 4) % 251 + 1;
    return 0;
  };
  for (int flags : {int{open_no_buffering}, 0}) {
    SCOPED_TRACE(flags);
    std::string path = dir.file(flags ? "direct" : "buffered");
    dbFile file;
    ASSERT_EQ(file.open(path.c_str(), flags), 0);
    ASSERT_EQ(file.write_runs(runs, 3), 0);
    ASSERT_EQ(file.flush(), 0);
    // Again over the same file: a second batch reuses the transfer context.
    ASSERT_EQ(file.write_runs(runs + 1, 2), 0);
    file.close();
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 1110u * 4096);
    for (uint32_t page = 0; page < 1110; ++page) {
      ASSERT_EQ(bytes[size_t{page} * 4096], static_cast<char>(expected(page))) << page;
      ASSERT_EQ(bytes[size_t{page} * 4096 + 4095], static_cast<char>(expected(page))) << page;
    }
    dbFile reader;
    // The writer had to be closed first, since a reader is refused while a writer holds the file.
    ASSERT_EQ(reader.open(path.c_str(), flags | open_read_only), 0);
    EXPECT_NE(reader.write_runs(runs, 3), 0);  // a refused write is reported
    // The same runs read back into fresh pages; a run past the end is short.
    numbered_pages back(1 + 3 + 1100);
    // The constructor has filled these pages with the very values expected, so without clearing
    // them a read that does nothing would pass.
    std::memset(back.memory, 0, back.pages.size() * 4096);
    const page_run reads[] = {
        {10 * 4096, back.pages.data() + 4, 1100},
        {0, back.pages.data(), 1},
        {3 * 4096, back.pages.data() + 1, 3},
    };
    ASSERT_EQ(reader.read_runs(reads, 3), 0);
    for (size_t i = 0; i < back.pages.size(); ++i)
      ASSERT_EQ(std::memcmp(back.pages[i], source.pages[i], 4096), 0) << i;
    // Page 1109 is the last, so the second page of this run is missing; the whole call gives -1
    // although the other run could be read.
    const page_run beyond[] = {{1109 * 4096, back.pages.data(), 2}, {0, back.pages.data() + 2, 1}};
    EXPECT_EQ(reader.read_runs(beyond, 2), -1);
  }
  // Segments take runs page by page through their own writes.
  dbMultiFile segmented;
  ASSERT_EQ(segmented.open({{dir.file("m0"), 4, 0}, {dir.file("m1"), 0, 0}}, 0), 0);
  ASSERT_EQ(segmented.write_runs(runs + 1, 2), 0);
  segmented.close();
  EXPECT_EQ(read_file(dir.file("m0")).size(), 4u * 4096);
  // Pages 4 and 5 (the run's second and third) lie past the first segment's four.
  EXPECT_TRUE(read_file(dir.file("m1")) == std::string(4096, 3) + std::string(4096, 4));
}

struct config_case {
  const char* name;
  const char* text;  // %s stands for the folder
  const char* message;  // null: opens
  const char* kind;     // "multi" or "raid"
  size_t segments;
  uint32_t block;
};

TEST(db_file, configuration_files) {
  // A name without a size in first place, followed by more names, selects striping; a single name
  // without a size stays a segment list. In a segment list only the last size may be left out.
  const config_case cases[] = {
      {"one sized name", "%s/a 10\n", nullptr, "multi", 1, 0},
      {"one name without size", "%s/a\n", nullptr, "multi", 1, 0},
      {"segments then unlimited", "%s/a 10\n%s/b 20\n%s/c\n", nullptr, "multi", 3, 0},
      {"start offset", "%s/a[512] 10\n%s/b\n", nullptr, "multi", 2, 0},
      {"raid by first name", "%s/a\n%s/b\n", nullptr, "raid", 2, 1048576},
      {"raid block size", ".RaidBlockSize 65536\n%s/a\n%s/b\n", nullptr, "raid", 2, 65536},
      {"raid with a size", ".RaidBlockSize 65536\n%s/a 10\n%s/b\n", "segment size should not be specified for raid",
       nullptr, 0, 0},
      {"missing size", "%s/a 10\n%s/b\n%s/c\n", "Segment size was not specified", nullptr, 0, 0},
      {"zero size", "%s/a 0\n", "Invalid segment size", nullptr, 0, 0},
      {"empty", "\n", "File should have at least one segment", nullptr, 0, 0},
      {"block size without number", ".RaidBlockSize\n%s/a\n", "Invalid stripe block size", nullptr, 0, 0},
  };
  temp_folder dir;
  for (const config_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -f " + dir.path + "/a " + dir.path + "/b " + dir.path + "/c").c_str());
    std::string text = c.text;
    // Replaces one mark per pass and searches again from the start, so it ends only as long as the
    // folder's path contains no %s.
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, dir.path);
    std::ofstream(dir.file("db.cfg")) << text;
    std::string message;
    // The leading @ makes the name that of a configuration file; without it, as at the end of the
    // next test, the name is the database file itself.
    auto file = open_database_file(("@" + dir.file("db.cfg")).c_str(), 0,
                                   [&](int code, const char* m) {
                                     EXPECT_EQ(code, 2);
                                     message = m;
                                   });
    if (c.message) {
      EXPECT_FALSE(file);
      EXPECT_EQ(message, c.message);
      continue;
    }
    ASSERT_TRUE(file) << message;
    // A striped file is also a dbMultiFile, so the second cast succeeds for both kinds and only
    // the first tells them apart.
    auto* raid = dynamic_cast<dbRaidFile*>(file.get());
    auto* multi = dynamic_cast<dbMultiFile*>(file.get());
    ASSERT_TRUE(multi);
    EXPECT_EQ(raid != nullptr, std::string(c.kind) == "raid");
    EXPECT_EQ(multi->segment_count(), c.segments);
    if (raid) {
      EXPECT_EQ(raid->block_size(), c.block);
    }
  }
}

TEST(db_file, configuration_limits) {
  temp_folder dir;
  std::string message;
  // The message is not cleared between the cases; as the expected texts differ, one left from an
  // earlier case can't satisfy a later check.
  auto report = [&](int, const char* m) { message = m; };
  std::string many;
  for (int i = 0; i < 65; ++i) many += dir.path + "/s" + std::to_string(i) + " 1\n";
  std::ofstream(dir.file("many.cfg")) << many;
  EXPECT_FALSE(open_database_file(("@" + dir.file("many.cfg")).c_str(), 0, report));
  EXPECT_EQ(message, "Too much segments");
  std::ofstream(dir.file("long.cfg")) << std::string(1024, 'n') << " 1\n";
  EXPECT_FALSE(open_database_file(("@" + dir.file("long.cfg")).c_str(), 0, report));
  EXPECT_EQ(message, "Segment name is too long");
  EXPECT_FALSE(open_database_file(("@" + dir.file("none.cfg")).c_str(), 0, report));
  EXPECT_EQ(message, "Failed to open database configuration file");
  EXPECT_FALSE(open_database_file(dir.file("no/such/folder").c_str(), 0, report));
  EXPECT_EQ(message, "Failed to create database file");
}

}  // namespace
