/*
 * Checks how values are packed into bytes and how whole records are stored, loaded, rewritten and
 * collected. The packing tests work on plain byte buffers; the others open an in-memory database
 * and allocate identifiers there. A record is built by beginning a store, writing a field header
 * and then its values, and ending the store. Reading follows the same order: load, step to a
 * field, then step through its values. Identifiers can be referenced before their records are
 * stored, and changes become permanent at a commit.
 */
#include "storage/db_record.h"

#include <gtest/gtest.h>

#include "tests/storage/storage_fixture.h"

namespace {

using namespace storage;
using storage_test::memory_db;

// The length counts bytes for strings and fixed-size values but elements for arrays and maps.
// Empty bytes mean that packing must write nothing.
struct pack_case {
  const char* name;
  int type;
  std::vector<uint8_t> value;
  uint32_t length;
  std::vector<uint8_t> bytes;
};

// The low four bits of the first byte hold the type and the high four a short length: type 7 with
// 3 bytes gives 0x37. Zero in the high bits announces a 4-byte little-endian length, so both the
// empty string and the 16-byte one, too long for four bits, need that form. Fixed-size values
// carry no length at all.
TEST(db_record, packed_values_byte_for_byte) {
  std::vector<uint8_t> sixteen(16, 'x');
  std::vector<uint8_t> long_form = {0x07, 16, 0, 0, 0};
  long_form.insert(long_form.end(), sixteen.begin(), sixteen.end());
  const pack_case cases[] = {
      {"short string", type_string, {'a', 'b', 'c'}, 3, {0x37, 'a', 'b', 'c'}},
      {"empty string", type_string, {}, 0, {0x07, 0, 0, 0, 0}},
      {"16-byte string", type_string, sixteen, 16, long_form},
      {"true", type_boolean, {1}, 1, {0x03, 0x01}},
      {"null reference", type_object, {0, 0, 0, 0}, 4, {0x00, 0, 0, 0, 0}},
      {"integer", type_integer, {1, 0, 0, 0}, 4, {0x04, 1, 0, 0, 0}},
      {"array header of 3", type_array_value, {}, 3, {0x38}},
      {"empty map", type_map, {}, 0, {0x09, 0, 0, 0, 0}},
      {"long", type_long, {1, 2, 3, 4, 5, 6, 7, 8}, 8, {0x0A, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"reserved type", 12, {}, 0, {}},
  };
  for (const pack_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    pack_value(out, c.type, c.value.data(), c.length);
    EXPECT_EQ(out, c.bytes);
    if (c.bytes.empty() || c.type == type_array_value) continue;  // a header alone lacks its elements
    value_reader reader(out.data(), out.data() + out.size());
    packed_value v;
    ASSERT_EQ(reader.next(v), value_reader::value);
    EXPECT_EQ(v.type, c.type);
    EXPECT_EQ(reader.next(v), value_reader::end);
  }
  // A value running past the body is damage, not a read outside it.
  const uint8_t cut[] = {0x07, 0xFF, 0xFF, 0, 0, 'a'};
  // The length claims 65535 bytes while one follows.
  value_reader reader(cut, cut + sizeof cut);
  packed_value v;
  EXPECT_EQ(reader.next(v), value_reader::damaged);
  const uint8_t huge_array[] = {0x08, 0xFF, 0xFF, 0xFF, 0x7F};
  value_reader array_reader(huge_array, huge_array + sizeof huge_array);
  EXPECT_EQ(array_reader.next(v), value_reader::damaged);
}

TEST(db_record, descriptor_hash) {
  const uint8_t one[] = {1, 0, 0, 0};
  EXPECT_EQ(descriptor_hash(one, 4), 64u);
  EXPECT_EQ(descriptor_hash(one, 4) % 1013, 64u);
}

// Records a and b differ only in how many values they hold, so they share one descriptor. Record c
// has the same class name but two fields, which makes a second.
TEST(db_record, records_share_class_descriptors_and_read_back) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t a = db_allocate_identifier(m.db), b = db_allocate_identifier(m.db), c = db_allocate_identifier(m.db);
  ASSERT_TRUE(storage_test::store_numbers(m.db, a, "Point", {1, 2, 3}));
  ASSERT_TRUE(storage_test::store_numbers(m.db, b, "Point", {4}));
  EXPECT_EQ(m.db->classes().size(), 1u);
  {
    auto h = db_begin_store(m.db, c, "Point");
    db_store_field_header(h.get(), type_map, 1);
    db_store_value(h.get(), type_string, "x", 1);
    int32_t v = 9;
    db_store_value(h.get(), type_integer, &v, 4);
    db_store_field_header(h.get(), type_map, 0);  // a second field: another descriptor
    ASSERT_TRUE(db_end_store(std::move(h)));
  }
  EXPECT_EQ(m.db->classes().size(), 2u);
  ASSERT_TRUE(db_commit(m.db));
  m.close();
  ASSERT_TRUE(m.open(false));
  auto h = db_load(m.db, a);
  ASSERT_TRUE(h);
  EXPECT_STREQ(db_class_name(h.get()), "Point");
  ASSERT_STREQ(db_next_field(h.get()), ".");
  // Stepping to a field leaves its header in current, so u32 is the element count here and becomes
  // a value only after db_next_value.
  EXPECT_EQ(h->current.type, type_array_value);
  EXPECT_EQ(h->current.u32, 3u);
  for (int32_t want : {1, 2, 3}) {
    ASSERT_TRUE(db_next_value(h.get()));
    EXPECT_EQ(static_cast<int32_t>(h->current.u32), want);
  }
  EXPECT_FALSE(db_next_value(h.get()));
  EXPECT_EQ(db_next_field(h.get()), nullptr);
}

// No commit separates these stores, which is what allows the second to reuse the block of the
// first; after a commit, the first change moves the record. Forty 4-byte numbers need at least 160
// bytes and no longer fit there.
TEST(db_record, rewrite_within_the_same_quanta_stays_in_place) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t id = db_allocate_identifier(m.db);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {1}));
  uint32_t first = m.db->working_position(id);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", {2}));
  EXPECT_EQ(m.db->working_position(id), first);
  ASSERT_TRUE(storage_test::store_numbers(m.db, id, "A", std::vector<int32_t>(40, 7)));  // grows
  EXPECT_NE(m.db->working_position(id), first);
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_TRUE(check_database(*m.db).empty());
}

TEST(db_record, damaged_records_load_safely) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t id = db_allocate_identifier(m.db);
  // More values than the descriptor has names: the extra ones are not read.
  auto h = db_begin_store(m.db, id, "A");
  int32_t v = 1;
  db_store_field_header(h.get(), type_array_value, 1);
  db_store_value(h.get(), type_integer, &v, 4);
  db_store_value(h.get(), type_integer, &v, 4);
  ASSERT_TRUE(db_end_store(std::move(h)));
  auto load = db_load(m.db, id);
  ASSERT_TRUE(load);
  EXPECT_TRUE(db_next_field(load.get()));
  EXPECT_TRUE(db_next_value(load.get()));
  EXPECT_EQ(db_next_field(load.get()), nullptr);
  // A record whose descriptor is missing loads without one.
  {
    // The first four bytes of a record name its descriptor. No descriptor was stored under 4500,
    // so the load reports an error yet still returns a record, one without fields.
    db_object object = m.db->update_object(id);
    uint32_t bogus = 4500;
    std::memcpy(object.data(), &bogus, 4);
  }
  load = db_load(m.db, id);
  ASSERT_TRUE(load);
  EXPECT_EQ(m.last_message(), "4 Bad object descriptor");
  EXPECT_EQ(db_next_field(load.get()), nullptr);
  // Identifiers outside the index are refused.
  EXPECT_FALSE(db_load(m.db, 999999));
}

// The root refers to one record directly and to another only through an index, so the collection
// has to follow index entries as well. The lost record does have 600 entries pointing at it, but
// nothing refers to their index, so both must go.
TEST(db_record, collection_frees_unreachable_records_and_indexes) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t root = db_allocate_identifier(m.db), kept = db_allocate_identifier(m.db);
  uint32_t lost = db_allocate_identifier(m.db), from_index = db_allocate_identifier(m.db);
  uint32_t index = db_create_index(m.db, type_integer, true), lost_index = db_create_index(m.db, type_integer, true);
  for (int32_t k = 0; k < 600; ++k) {
    ASSERT_TRUE(db_insert(m.db, index, type_integer, &k, 4, from_index, false));
    ASSERT_TRUE(db_insert(m.db, lost_index, type_integer, &k, 4, lost, false));
  }
  {
    auto h = db_begin_store(m.db, root, "Root");
    db_store_field_header(h.get(), type_array_value, 2);
    db_store_value(h.get(), type_object, &kept, 4);
    db_store_value(h.get(), type_index, &index, 4);
    ASSERT_TRUE(db_end_store(std::move(h)));
  }
  for (uint32_t id : {kept, lost, from_index}) ASSERT_TRUE(storage_test::store_numbers(m.db, id, "Leaf", {1}));
  db_set_root(m.db, root);
  ASSERT_TRUE(db_commit(m.db));
  size_t classes = m.db->classes().size();
  ASSERT_TRUE(db_collect(m.db));
  EXPECT_FALSE(db_collect(m.db));  // once per transaction
  ASSERT_TRUE(db_commit(m.db));
  for (uint32_t id : {root, kept, from_index, index}) EXPECT_FALSE(m.db->working_position(id) & entry_free) << id;
  for (uint32_t id : {lost, lost_index}) EXPECT_TRUE(m.db->working_position(id) & entry_free) << id;
  EXPECT_EQ(m.db->classes().size(), classes);
  auto problems = check_database(*m.db);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(db_record, closed_database_reports_not_opened) {
  memory_db m;
  ASSERT_TRUE(m.open());
  // Closing through the object keeps the handle itself alive, so the next call can be refused with
  // a message and a zero identifier.
  m.db->close();
  EXPECT_EQ(db_allocate_identifier(m.db), 0u);
  EXPECT_EQ(m.last_message(), "1 Database not opened");
}

}  // namespace
