#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/db_index.h"
#include "storage/db_storage.h"

// Records and their packed values, and the flat storage interface: plain
// functions over the database that catch every dbException and answer their
// neutral result instead.
namespace storage {

// Appends one packed value: `value` points at a u32 (types 0, 1, 2, 4), a
// byte (3), 8 bytes (5, 6, 10) or `length` bytes (7, 11); for 8 and 9
// `length` is the count. Types above 11 write nothing.
void pack_value(std::vector<uint8_t>& out, int type, const void* value, uint32_t length);

// One packed value read from a record body. Strings and bytes point into the
// body; arrays and maps give their count and are followed by their elements.
struct packed_value {
  int type = 0;
  uint32_t u32 = 0;      // references, booleans, integers, counts, lengths
  uint64_t u64 = 0;      // dates, doubles (their bits), longs
  const uint8_t* bytes = nullptr;
};

// Reads packed values from [at, end); every read stays inside.
class value_reader {
 public:
  enum result { value, end, damaged };
  value_reader(const uint8_t* at, const uint8_t* end) : at_(at), end_(end) {}
  result next(packed_value& out);
  // Skips one value with its elements; false when damaged.
  bool skip();
  const uint8_t* at() const { return at_; }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
};

// A record under construction.
struct store_handle {
  dbStorage* db;
  uint32_t id;
  std::vector<uint8_t> descriptor;
  std::vector<uint8_t> values;
};

// A record being read: a copy of its bytes and the reading position.
struct load_handle {
  std::vector<uint8_t> record;
  size_t position = 8;
  packed_value current;
  int field = -1;
  const class_descriptor* descriptor = nullptr;
  uint32_t class_id = 0;
  bool damaged = false;
};

using db_iterator = range_iterator;

// --- The flat interface ---
// Why an open failed, beyond the message reported.
struct open_failure {
  int system_error = 0;  // the file could not be opened (errno), else 0
  dbStorage::open_refusal refusal = dbStorage::open_refusal::none;
};
dbStorage* db_open(const char* name, bool writable, size_t cache_frames = 1024,
                   dbStorage::error_handler handler = nullptr, open_failure* why = nullptr);
dbStorage* db_open_file(std::unique_ptr<dbFile> file, bool writable, size_t cache_frames,
                        dbStorage::error_handler handler);
void db_close(dbStorage* db);
bool db_commit(dbStorage* db);
void db_set_root(dbStorage* db, uint32_t id);
uint32_t db_root(dbStorage* db);
// The whole collection, before the first change after opening.
bool db_collect(dbStorage* db);
// One paced step of the collection, for a commit (dbStorage::collect_paced);
// `outside` gives the identifiers the caller's live objects hold.
bool db_collect_paced(dbStorage* db, const outside_roots& outside);
// Whether a call since the last ask met damage in the file, and the stored
// object found damaged (0 when none is known); asking clears both.
bool db_take_damage(dbStorage* db, uint32_t* object);
uint32_t db_allocate_identifier(dbStorage* db);
std::unique_ptr<store_handle> db_begin_store(dbStorage* db, uint32_t id, const char* class_name);
void db_store_field_header(store_handle* h, int type, uint32_t count);
void db_store_value(store_handle* h, int type, const void* value, uint32_t length);
bool db_end_store(std::unique_ptr<store_handle> h);
std::unique_ptr<load_handle> db_load(dbStorage* db, uint32_t id);
bool db_next_value(load_handle* h);
// The name of the field the next value belongs to, or null at the end of the
// record (also when values run beyond the descriptor's names).
const char* db_next_field(load_handle* h);
const char* db_class_name(load_handle* h);
uint32_t db_create_index(dbStorage* db, int key_type, bool unique);
bool db_insert(dbStorage* db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id,
               bool replace);
bool db_remove(dbStorage* db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id);
bool db_is_unique(dbStorage* db, uint32_t index);
int db_key_type(dbStorage* db, uint32_t index);
std::vector<uint32_t> db_search(dbStorage* db, uint32_t index, int key_type, const void* low, uint32_t low_length,
                                const void* high, uint32_t high_length);
void db_clear_index(dbStorage* db, uint32_t index);
std::unique_ptr<db_iterator> db_create_iterator(dbStorage* db, uint32_t index, int key_type, const void* low,
                                                uint32_t low_length, bool low_inclusive, const void* high,
                                                uint32_t high_length, bool high_inclusive, bool ascending);
uint32_t db_iterator_next(db_iterator* it);

}  // namespace storage
