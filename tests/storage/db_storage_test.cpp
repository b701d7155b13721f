/*
 * Checks the storage layer below the records: file layout, opening, recovery, allocation of
 * identifiers and space, and the order of writes in a commit. The tests run on an in-memory disk
 * whose current and durable images can be planted, edited and compared byte by byte. The header
 * holds two root records, each with its own object index, and a commit switches from one to the
 * other. Tests watch this through working positions, which combine an object's place in the file
 * with flag bits, and several finish with a full consistency check.
 */
#include "storage/db_storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tests/storage/storage_fixture.h"

namespace {

using namespace storage;
using storage_test::memory_db;

// The sizes add up: a 4096-byte header page, two indexes of 10240 four-byte entries (40960 bytes
// each) and one 4096-byte bitmap page give 90112. The bitmap page therefore starts at 4096 + 2 *
// 40960 = 86016, and it is object 3.
TEST(db_storage, new_file_layout) {
  memory_db m;
  ASSERT_TRUE(m.open());
  const file_header& h = m.db->header();
  EXPECT_EQ(h.current_root, 0u);
  EXPECT_EQ(h.initialised, 1u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.root[i].size, 90112u);
    EXPECT_EQ(h.root[i].bitmap_end, 4u);
    EXPECT_EQ(h.root[i].used, 4099u);
    EXPECT_EQ(h.root[i].index_size, 10240u);
  }
  EXPECT_EQ(h.root[0].index, 4096u);
  EXPECT_EQ(h.root[1].index, 4096u + 40960u);
  EXPECT_EQ(m.db->working_position(3), 86016u | entry_page);
  EXPECT_EQ(m.db->working_position(0), uint32_t{entry_free});
  EXPECT_EQ(m.db->working_position(4), uint32_t{entry_free});
  // Header, both index areas and the bitmap page itself are allocated.
  const std::vector<uint8_t>& image = m.disk.durable;
  ASSERT_GE(image.size(), 90112u);
  // One bit covers 32 bytes, so 90112 bytes take 2816 bits or 352 full bytes. Byte 351 is the last
  // one in use and byte 352 the first free.
  EXPECT_EQ(image[86016 + 351], 0xFF);
  EXPECT_EQ(image[86016 + 352], 0x00);
  EXPECT_TRUE(check_database(*m.db).empty());
  m.close();
  EXPECT_EQ(m.messages, std::vector<std::string>{});
}

TEST(db_storage, opening_refuses_what_it_cannot_trust) {
  struct open_case {
    const char* name;
    std::vector<uint8_t> image;
    bool writable;
    const char* message;  // null: opens
  };
  std::vector<uint8_t> foreign(5000, 'x');
  std::fill(foreign.begin(), foreign.begin() + 4, 0);  // a valid root number, the rest foreign
  std::vector<uint8_t> zero_header(5000, 'x');
  std::fill(zero_header.begin(), zero_header.begin() + db_header_bytes, 0);  // foreign after a zero header
  const std::string text = "precious text\n";
  const std::vector<uint8_t> short_text(text.begin(), text.end());
  std::vector<uint8_t> sound;
  {
    memory_db made;
    EXPECT_TRUE(made.open());
    made.close();
    sound = made.disk.durable;
  }
  auto cut = [&](size_t bytes) { return std::vector<uint8_t>(sound.begin(), sound.begin() + bytes); };
  std::vector<uint8_t> bad_root(4096, 0);
  // There are two root records, so 0 and 1 are the valid choices and 2 is the smallest invalid
  // one.
  bad_root[0] = 2;
  std::vector<uint8_t> unfinished(4096, 0);
  // Byte 17 is the second byte of the little-endian index position at offset 16, so 0x10 there
  // reads as 0x1000, which is 4096. The initialised mark stays zero, and a writable open is
  // expected to start over.
  unfinished[12 + 5] = 0x10;  // root 0's index at 4096, never initialised
  const open_case cases[] = {
      {"empty read-only", {}, false, "2 Can not open uninitialized file in read only mode"},
      {"foreign read-only", foreign, false, "2 Can not open uninitialized file in read only mode"},
      {"foreign writable is not overwritten", foreign, true, "2 Header of database file is corrupted"},
      {"zero header over foreign bytes", zero_header, true, "2 Header of database file is corrupted"},
      // Shorter than a header page: only an empty file becomes a database.
      {"short text writable", short_text, true, "2 Failed to read object index"},
      {"short text read-only", short_text, false, "2 Failed to read object index"},
      {"one byte", {0}, true, "2 Failed to read object index"},
      {"database cut inside its header", cut(50), true, "2 Failed to read object index"},
      {"database cut after its header", cut(db_header_bytes), true, "2 Failed to read object index"},
      {"database cut inside its first page", cut(1000), true, "2 Failed to read object index"},
      {"database cut a byte short of a page", cut(db_page_size - 1), true, "2 Failed to read object index"},
      {"invalid root index", bad_root, true, "2 Database file was corrupted: invalid root index"},
      {"zero header writable", std::vector<uint8_t>(4096, 0), true, nullptr},
      {"unfinished initialisation", unfinished, true, nullptr},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_db m;
    m.disk.current = m.disk.durable = c.image;
    bool opened = m.open(c.writable);
    EXPECT_EQ(opened, c.message == nullptr);
    if (c.message) {
      EXPECT_EQ(m.last_message(), c.message);
      // A refused open must leave the bytes as they were even when writing is allowed, or a
      // mistyped path could destroy somebody's file.
      EXPECT_EQ(m.disk.current, c.image);
    }
  }
}

TEST(db_storage, dirty_file_recovers_writable_only) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t id = db_allocate_identifier(m.db);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {1, 2}));
  db_set_root(m.db, id);
  ASSERT_TRUE(db_commit(m.db));
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {3}));  // left uncommitted
  m.disk.durable = m.disk.current;
  delete m.db;  // no orderly close: the header stays dirty
  m.db = nullptr;
  // The destructor closed the database; restore the dirty image it replaced.
  memory_db reader;
  std::vector<uint8_t> image = m.disk.durable;
  reader.disk.current = reader.disk.durable = image;
  // Only the copy that the reader opens is marked. The same image then serves both attempts: the
  // read-only one is refused, the writable one recovers it.
  reinterpret_cast<file_header*>(reader.disk.current.data())->dirty = 1;
  EXPECT_FALSE(reader.open(false));
  EXPECT_EQ(reader.last_message(), "2 Can not open dirty file in read only mode");
  ASSERT_TRUE(reader.open(true));
  auto h = db_load(reader.db, db_root(reader.db));
  ASSERT_TRUE(h);
  ASSERT_STREQ(db_next_field(h.get()), ".");
  // The count tells the two versions apart, since the earlier commit of {1, 2} would give 2 here.
  EXPECT_EQ(h->current.u32, 1u);  // one element: the destructor committed {3}
  EXPECT_TRUE(check_database(*reader.db).empty());
}

TEST(db_storage, the_check_reads_the_committed_index_too) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t id = db_allocate_identifier(m.db);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {1, 2}));
  db_set_root(m.db, id);
  m.close();
  // The record's committed entry points past the end of the file; the
  // working index, which reading goes by, is intact.
  std::vector<uint8_t> image = m.disk.durable;
  const file_header& h = *reinterpret_cast<const file_header*>(image.data());
  const root_record& committed = h.root[h.current_root];
  // A file of 90112 bytes would give 94208. Rounding down to a multiple of 32 keeps the low bits
  // clear, because an index entry stores its flags there.
  const uint32_t beyond = (committed.size + db_page_size) & ~uint32_t{db_quantum - 1};
  // Index entries are four bytes wide, so the entry of identifier 4099 lies 16396 bytes into the
  // index.
  std::memcpy(image.data() + committed.index + 4 * id, &beyond, 4);
  memory_db reader;
  reader.disk.current = reader.disk.durable = image;
  ASSERT_TRUE(reader.open(false));
  char entry[64];
  std::snprintf(entry, sizeof entry, "committed index entry %u (%#x)", id, beyond);
  EXPECT_EQ(check_database(*reader.db),
            (std::vector<std::string>{std::string(entry) + " differs from the working one",
                                      "committed object " + std::to_string(id) + ": Object lies beyond the end of the file"}));
}

// Freed identifiers come back like a stack: a goes in first and c second, so c is handed out
// before a. Only when both are used again does a new one, 4102, appear.
TEST(db_storage, identifiers_are_reused_last_freed_first) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t a = m.db->allocate_identifier(), b = m.db->allocate_identifier(), c = m.db->allocate_identifier();
  EXPECT_EQ(a, 4099u);
  EXPECT_EQ(c, 4101u);
  m.db->free_identifier(a);
  m.db->free_identifier(c);
  EXPECT_EQ(m.db->allocate_identifier(), c);
  EXPECT_EQ(m.db->allocate_identifier(), a);
  EXPECT_EQ(m.db->allocate_identifier(), 4102u);
  (void)b;
}

// The operation count must not move at all, so even the header write and the flushes are skipped
// when nothing has changed.
TEST(db_storage, commit_without_changes_writes_nothing) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint64_t before = m.disk.operations;
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_EQ(m.disk.operations, before);
}

// The trace records the offset of each write and -1 for a flush, so a small commit could read 0,
// 4096, 86016, -1, 0, -1. The order protects the data: until the second header write, the file
// still selects the old root, and by then the pages of the new one have been flushed.
TEST(db_storage, a_commit_writes_pages_in_order_between_the_two_header_writes) {
  memory_db m;
  ASSERT_TRUE(m.open());
  std::vector<uint32_t> ids;
  for (int i = 0; i < 300; ++i) {
    ids.push_back(db_allocate_identifier(m.db));
    ASSERT_TRUE(storage_test::store_numbers(m.db, ids.back(), "A", std::vector<int32_t>(i % 50, i)));
  }
  db_set_root(m.db, ids[0]);
  std::vector<int64_t> trace;
  m.disk.trace = &trace;
  ASSERT_TRUE(db_commit(m.db));
  m.disk.trace = nullptr;
  // Header (still selecting the old root), the dirty pages in ascending
  // order, a flush; then the switched header alone and a second flush.
  ASSERT_GE(trace.size(), 6u);
  EXPECT_EQ(trace.front(), 0);
  EXPECT_EQ(std::vector<int64_t>(trace.end() - 3, trace.end()), (std::vector<int64_t>{-1, 0, -1}));
  for (size_t i = 1; i + 3 < trace.size(); ++i) {
    EXPECT_GT(trace[i], trace[i - 1]) << i;
    EXPECT_EQ(trace[i] % 4096, 0) << i;
  }
  EXPECT_EQ(m.db->header().current_root, 1u);
  const file_header* durable = reinterpret_cast<const file_header*>(m.disk.durable.data());
  // Reading the durable image shows that the switched header was flushed, not merely written.
  EXPECT_EQ(durable->current_root, 1u);
  EXPECT_EQ(durable->root[1].root_object, ids[0]);
}

TEST(db_storage, allocation_places_by_size) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint64_t small = m.db->allocate(40);
  uint64_t next = m.db->allocate(32);
  EXPECT_EQ(next - small, 64u);  // 40 bytes take two quanta
  uint64_t page = m.db->allocate(4096);
  EXPECT_EQ(page % 4096, 0u);
  // 4100 bytes need 129 quanta, since 128 cover only 4096, and the next block starts right behind
  // them.
  uint64_t odd = m.db->allocate(4100);
  uint64_t after = m.db->allocate(32);
  EXPECT_EQ(after - odd, 129u * 32);
  // Freed space is found again from the moved-back cursor.
  m.db->free_space(small, 40);
  EXPECT_EQ(m.db->allocate(64), small);
  m.db->free_space(small, 64);
  m.db->free_space(next, 32);
  m.db->free_space(page, 4096);
  m.db->free_space(odd, 4100);
  m.db->free_space(after, 32);
  // The file already holds 90112 bytes, so a block of this size would end beyond what a 32-bit
  // position can express. The request has to fail with both a message and an exception.
  EXPECT_THROW(m.db->allocate(0xFFFFFFF0u), dbException);
  EXPECT_EQ(m.last_message(), "5 Out of memory");
}

// The committed copies of the object and of its bitmap page must stay untouched until the next
// commit switches roots, so the first change puts both in new places. The flag bits are masked off
// there because a flag alone would make the entries differ. The moved object belongs to the
// running transaction and can then be overwritten.
TEST(db_storage, first_change_moves_object_and_bitmap_second_writes_in_place) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t id = db_allocate_identifier(m.db);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {1}));
  ASSERT_TRUE(db_commit(m.db));
  uint32_t committed = m.db->working_position(id);
  uint32_t bitmap = m.db->working_position(3);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {2}));
  uint32_t moved = m.db->working_position(id);
  EXPECT_NE(moved & ~entry_flags, committed & ~entry_flags);
  EXPECT_TRUE(moved & entry_moved);
  EXPECT_NE(m.db->working_position(3) & ~entry_flags, bitmap & ~entry_flags);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {3}));  // same quantum count
  EXPECT_EQ(m.db->working_position(id), moved);
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_TRUE(check_database(*m.db).empty());
}

TEST(db_storage, reserved_space_is_never_handed_out_twice) {
  memory_db m;
  ASSERT_TRUE(m.open());
  // While the first block is being placed, the allocations made to move
  // bitmap pages must go elsewhere.
  std::vector<std::pair<uint64_t, uint64_t>> blocks;
  for (int i = 0; i < 200; ++i) {
    // Sizes jump between small and large, for example 8956 bytes at i = 92 and 53 at i = 93, which
    // mixes blocks below and above a page.
    uint64_t size = 32 + (i * 97) % 9000;
    blocks.emplace_back(m.db->allocate(size), size);
  }
  std::sort(blocks.begin(), blocks.end());
  // After sorting by position, comparing neighbours is enough to find any overlap. Gaps are
  // allowed, since sizes are rounded up to whole quanta.
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
}

// One bitmap page has 4096 * 8 bits of 32 bytes each and so covers exactly 1048576 bytes. Five
// strings of 300000 bytes need 1500000, which forces at least one more bitmap page and moves
// bitmap_end past 4.
TEST(db_storage, bitmap_grows_past_the_first_megabyte) {
  memory_db m;
  ASSERT_TRUE(m.open());
  std::vector<uint32_t> ids;
  std::string big(300000, 'b');
  for (int i = 0; i < 5; ++i) {
    uint32_t id = db_allocate_identifier(m.db);
    auto h = db_begin_store(m.db, id, "Big");
    db_store_field_header(h.get(), type_array_value, 1);
    db_store_value(h.get(), type_string, big.data(), static_cast<uint32_t>(big.size()));
    ASSERT_TRUE(db_end_store(std::move(h)));
    ids.push_back(id);
  }
  EXPECT_GT(m.db->working().bitmap_end, 4u);
  ASSERT_TRUE(db_commit(m.db));
  auto problems = check_database(*m.db);
  EXPECT_TRUE(problems.empty()) << problems[0];
  m.close();
  ASSERT_TRUE(m.open());
  auto h = db_load(m.db, ids.back());
  ASSERT_TRUE(h);
  ASSERT_TRUE(db_next_field(h.get()));
  ASSERT_TRUE(db_next_value(h.get()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->current.bytes), h->current.u32), big);
}

// New identifiers start at 4099, so 1500 records and their class descriptor reach about 5600. That
// is more than the 4099 passed to open and fits within the 10240 entries expected at the end.
TEST(db_storage, object_index_grows) {
  memory_db m;
  ASSERT_TRUE(m.open(true, 16, 4099));
  std::vector<uint32_t> ids;
  for (int i = 0; i < 1500; ++i) {
    uint32_t id = db_allocate_identifier(m.db);
    ASSERT_TRUE(storage_test::store_numbers(m.db, id, "N", {i}));
    ids.push_back(id);
    // Committing halfway makes the later records join an index that already has a committed
    // version.
    if (i == 700) {
      ASSERT_TRUE(db_commit(m.db));
    }
  }
  EXPECT_EQ(m.db->working().index_size, 10240u);
  ASSERT_TRUE(db_commit(m.db));
  auto problems = check_database(*m.db);
  EXPECT_TRUE(problems.empty()) << problems[0];
  m.close();
  ASSERT_TRUE(m.open(true, 16, 4099));
  // Record 1400 was stored after the halfway commit, and its value equals its number, so a wrong
  // index entry would show up as a wrong value.
  auto h = db_load(m.db, ids[1400]);
  ASSERT_TRUE(h && db_next_field(h.get()) && db_next_value(h.get()));
  EXPECT_EQ(h->current.u32, 1400u);
}

}  // namespace
