/*
 * Packs typed values into a compact tagged byte format, reads them back, and offers the database
 * as plain functions. A record is built in a store handle without touching the database;
 * db_end_store then resolves its class, fills in the head and stores everything in one step.
 * Loading runs the other way: db_load copies the stored bytes into a handle, and db_next_field and
 * db_next_value walk that copy by position. The guarded helper stands between many of these
 * functions and the database, holding the lock for the whole call and turning a dbException into a
 * neutral answer.
 */
#include "storage/db_record.h"

#include <cstring>

namespace storage {

namespace {

void append(std::vector<uint8_t>& out, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  out.insert(out.end(), p, p + length);
}

void append32(std::vector<uint8_t>& out, uint32_t v) { append(out, &v, 4); }

// Runs `body` under the database's lock; a dbException gives `neutral`.
template <class T, class Body>
T guarded(dbStorage* db, T neutral, Body body) {
  if (!db) return neutral;
  // The open check comes after the lock, and the lock is held until the body has its result, so a
  // body may make several database calls as one step.
  std::lock_guard guard(db->lock());
  if (!db->is_open()) {
    db->report(1, "Database not opened");
    return neutral;
  }
  try {
    return body();
  } catch (const dbException&) {
    return neutral;
  }
}

}  // namespace

// The tag byte holds the type in its low four bits and a short length in its high four. A string
// of 5 bytes gets the tag 5 * 16 + 7 = 87 followed by its bytes; one of 20 bytes gets the tag 7, a
// four-byte length and then its bytes. For arrays and maps only the count is written, and the
// caller must pack the elements right after it.
void pack_value(std::vector<uint8_t>& out, int type, const void* value, uint32_t length) {
  switch (type) {
    case type_boolean:
      out.push_back(static_cast<uint8_t>(type));
      out.push_back(*static_cast<const uint8_t*>(value) ? 1 : 0);
      return;
    case type_date:
    case type_float:
    case type_long:
      out.push_back(static_cast<uint8_t>(type));
      append(out, value, 8);
      return;
    case type_object:
    case type_array:
    case type_index:
    case type_integer:
      out.push_back(static_cast<uint8_t>(type));
      append(out, value, 4);
      return;
    case type_string:
    case type_bytes:
    case type_array_value:
    case type_map: {
      if (length >= 1 && length <= 15) {
        out.push_back(static_cast<uint8_t>(length * 16 + static_cast<uint32_t>(type)));
      } else {
        // Length 0 takes this form too, because a zero in the high bits is what tells
        // value_reader::next that a four-byte length follows.
        out.push_back(static_cast<uint8_t>(type));
        append32(out, length);
      }
      if (type == type_string || type == type_bytes) append(out, value, length);
      return;
    }
    default: return;
  }
}

// Moves past the tag before checking the payload, so after damage the position lies inside a
// broken value and must not be used to go on. The end of the bytes is reported only between
// values; a value cut short is damage.
value_reader::result value_reader::next(packed_value& out) {
  if (at_ >= end_) return end;
  uint8_t tag = *at_++;
  out = packed_value{};
  out.type = tag & 15;
  uint32_t short_length = tag >> 4;
  // Compares with the bytes left rather than forming at_ + n, which could point far beyond the
  // buffer for a large stored length.
  auto need = [&](size_t n) { return static_cast<size_t>(end_ - at_) >= n; };
  switch (out.type) {
    case type_boolean:
      if (!need(1)) return damaged;
      out.u32 = *at_++;
      return value;
    case type_object:
    case type_array:
    case type_index:
    case type_integer:
      if (!need(4)) return damaged;
      out.u32 = load_u32(at_);
      at_ += 4;
      return value;
    case type_date:
    case type_float:
    case type_long:
      if (!need(8)) return damaged;
      std::memcpy(&out.u64, at_, 8);
      at_ += 8;
      return value;
    case type_string:
    case type_bytes:
    case type_array_value:
    case type_map: {
      uint32_t length = short_length;
      if (length == 0) {
        if (!need(4)) return damaged;
        length = load_u32(at_);
        at_ += 4;
      }
      out.u32 = length;
      // The length of a string is checked before the pointer is handed out. A count is checked
      // against the bytes left, in 64 bits so that doubling a map's count cannot overflow.
      if (out.type == type_string || out.type == type_bytes) {
        if (!need(length)) return damaged;
        out.bytes = at_;
        at_ += length;
      } else if (uint64_t{length} * (out.type == type_map ? 2 : 1) > static_cast<uint64_t>(end_ - at_)) {
        // Every element takes at least its tag byte.
        return damaged;
      }
      return value;
    }
    default: return value;  // reserved tags stand alone
  }
}

bool value_reader::skip() {
  // Elements still to read, kept as a counter rather than by recursion.
  uint64_t pending = 1;
  packed_value v;
  while (pending > 0) {
    if (next(v) != value) return false;
    --pending;
    // A container adds its elements to the work left: an array of 2 integers takes pending from 1
    // to 0 to 2, then down to 0. A map of 3 entries adds 6, a key and a value for each. Running
    // out of bytes while any are pending also gives false.
    if (v.type == type_array_value) pending += v.u32;
    else if (v.type == type_map) pending += uint64_t{v.u32} * 2;
  }
  return true;
}

// --- Flat interface ------------------------------------------------------------------

dbStorage* db_open_file(std::unique_ptr<dbFile> file, bool writable, size_t cache_frames,
                        dbStorage::error_handler handler) {
  auto db = std::make_unique<dbStorage>(writable, cache_frames);
  // The handler is installed before opening, so that it is already in place for errors met while
  // opening.
  if (handler) db->set_error_handler(std::move(handler));
  bool ok = file ? db->open(std::move(file)) : false;
  return ok ? db.release() : nullptr;
}

dbStorage* db_open(const char* name, bool writable, size_t cache_frames, dbStorage::error_handler handler,
                   open_failure* why) {
  auto db = std::make_unique<dbStorage>(writable, cache_frames);
  if (handler) db->set_error_handler(std::move(handler));
  if (!db->open(name)) {
    // The reasons are copied out here because the storage object is destroyed on return. On
    // success `why` is left untouched.
    if (why) *why = {db->open_error(), db->refusal()};
    return nullptr;
  }
  return db.release();
}

void db_close(dbStorage* db) {
  if (!db) return;
  // A failed close still goes on to the delete, so the pointer is invalid after this call in
  // either case.
  try {
    db->close();
  } catch (const dbException&) {
  }
  delete db;
}

bool db_commit(dbStorage* db) {
  return guarded(db, false, [&] {
    db->commit();
    return true;
  });
}

void db_set_root(dbStorage* db, uint32_t id) {
  guarded(db, false, [&] {
    db->set_root(id);
    return true;
  });
}

uint32_t db_root(dbStorage* db) {
  return guarded(db, 0u, [&] { return db->root_object(); });
}

bool db_collect(dbStorage* db) {
  return guarded(db, false, [&] {
    // A read-only database, or one whose collection is already done, answers false without
    // starting any work.
    if (!db->is_writable() || db->collection_done()) return false;
    db->collect();
    return true;
  });
}

bool db_collect_paced(dbStorage* db, const outside_roots& outside) {
  return guarded(db, false, [&] {
    db->collect_paced(outside);
    return true;
  });
}

bool db_take_damage(dbStorage* db, uint32_t* object) {
  if (!db) return false;
  // Bypasses guarded and its open check, so damage can still be asked for once the database is no
  // longer open. Reading and clearing happen under one lock, so no report can slip in between and
  // be lost.
  std::lock_guard guard(db->lock());
  bool met = db->met_damage();
  uint32_t id = db->take_damaged_object();
  db->clear_damage();
  if (object) *object = met ? id : 0;
  return met;
}

uint32_t db_allocate_identifier(dbStorage* db) {
  return guarded(db, 0u, [&] { return db->allocate_identifier(); });
}

std::unique_ptr<store_handle> db_begin_store(dbStorage* db, uint32_t id, const char* class_name) {
  auto h = std::make_unique<store_handle>();
  h->db = db;
  h->id = id;
  h->descriptor.reserve(256);
  h->values.reserve(128);
  append(h->descriptor, class_name, std::strlen(class_name) + 1);
  // Keeps the first 8 bytes for the record's head, the class identifier and the total size, which
  // are known only in db_end_store.
  h->values.resize(8, 0);
  return h;
}

void db_store_field_header(store_handle* h, int type, uint32_t count) {
  // Adds "." and its terminating zero as the field's name. A class "Node" with two fields gives
  // "Node", ".", ".", each zero-terminated, so records with the same class name and field count
  // build equal descriptors. No value pointer is passed on, so the type must be one whose packing
  // needs only the count, an array or a map.
  append(h->descriptor, ".", 2);
  pack_value(h->values, type, nullptr, count);
}

void db_store_value(store_handle* h, int type, const void* value, uint32_t length) {
  pack_value(h->values, type, value, length);
}

// Takes ownership of the handle, which must not be null and is freed whatever the result.
bool db_end_store(std::unique_ptr<store_handle> h) {
  dbStorage* db = h->db;
  return guarded(db, false, [&] {
    if (h->values.size() > 0xFFFFFFF0u) db->raise(5, "Out of memory");
    const class_descriptor* d = db->find_or_add_class(h->descriptor.data(), h->descriptor.size());
    // The size includes the head itself: a record holding one packed integer is 8 + 5 = 13 bytes.
    uint32_t head[2] = {d->id, static_cast<uint32_t>(h->values.size())};
    std::memcpy(h->values.data(), head, 8);
    // The identifier must already lie in the used range, at or above db_first_user_id; storing
    // does not create a new one.
    if (h->id == 0 || h->id < db_first_user_id || h->id >= db->used_count()) {
      db->report(4, "Bad object identifier");
      return false;
    }
    db->store_object(h->id, h->values.data(), static_cast<uint32_t>(h->values.size()));
    return true;
  });
}

std::unique_ptr<load_handle> db_load(dbStorage* db, uint32_t id) {
  return guarded(db, std::unique_ptr<load_handle>(), [&] {
    if (id < db_first_user_id || id >= db->used_count()) db->corrupted("Reference to a missing object");
    db_object object = db->get_object(id);
    auto h = std::make_unique<load_handle>();
    // The copy lets the handle be read after the lock is released. The descriptor is only a
    // pointer obtained from the database, not a copy.
    h->record.assign(object.data(), object.data() + object.size());
    h->class_id = load_u32(h->record.data());
    h->descriptor = db->find_class(h->class_id);
    // An unknown class is reported but the handle is still returned: db_next_value works on it,
    // while db_next_field and db_class_name give null.
    if (!h->descriptor) db->report(4, "Bad object descriptor");
    return h;
  });
}

// Gives one packed value a call, with the elements of an array or map coming as the following
// values. The position moves only on success, and damage is sticky. Strings in `current` point
// into the handle's record and live no longer than it does.
bool db_next_value(load_handle* h) {
  if (!h || h->damaged) return false;
  value_reader reader(h->record.data() + h->position, h->record.data() + h->record.size());
  value_reader::result r = reader.next(h->current);
  if (r == value_reader::damaged) h->damaged = true;
  if (r != value_reader::value) return false;
  h->position = static_cast<size_t>(reader.at() - h->record.data());
  return true;
}

const char* db_next_field(load_handle* h) {
  if (!h || !h->descriptor) return nullptr;
  // Checked before reading, so that running out of names does not consume a value. The elements of
  // the previous field must have been read by now, or one of them would be taken for this field.
  if (static_cast<size_t>(h->field + 1) >= h->descriptor->fields.size()) return nullptr;
  if (!db_next_value(h)) return nullptr;
  ++h->field;
  return h->descriptor->fields[static_cast<size_t>(h->field)].c_str();
}

const char* db_class_name(load_handle* h) {
  return h && h->descriptor ? h->descriptor->name.c_str() : nullptr;
}

uint32_t db_create_index(dbStorage* db, int key_type, bool unique) {
  return guarded(db, 0u, [&] {
    if (!is_key_type(key_type)) {
      db->report(4, "Invalid index key type");
      return 0u;
    }
    return create_index(*db, key_type, unique);
  });
}

bool db_insert(dbStorage* db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id,
               bool replace) {
  return guarded(db, false, [&] { return index_insert(*db, index, key_type, key, length, id, replace); });
}

bool db_remove(dbStorage* db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id) {
  return guarded(db, false, [&] { return index_remove(*db, index, key_type, key, length, id); });
}

bool db_is_unique(dbStorage* db, uint32_t index) {
  return guarded(db, false, [&] { return index_is_unique(*db, index); });
}

int db_key_type(dbStorage* db, uint32_t index) {
  // The neutral answer is -1 because 0 is a real type code, type_object.
  return guarded(db, -1, [&] { return index_key_type(*db, index); });
}

std::vector<uint32_t> db_search(dbStorage* db, uint32_t index, int key_type, const void* low, uint32_t low_length,
                                const void* high, uint32_t high_length) {
  return guarded(db, std::vector<uint32_t>(), [&] {
    // Both bounds stay inclusive, the default of search_range; db_create_iterator lets the caller
    // exclude them. An empty result can mean no match or a failure.
    search_range range;
    range.low = low;
    range.low_length = low_length;
    range.high = high;
    range.high_length = high_length;
    return index_search(*db, index, key_type, range);
  });
}

void db_clear_index(dbStorage* db, uint32_t index) {
  guarded(db, false, [&] {
    index_clear(*db, index);
    return true;
  });
}

std::unique_ptr<db_iterator> db_create_iterator(dbStorage* db, uint32_t index, int key_type, const void* low,
                                                uint32_t low_length, bool low_inclusive, const void* high,
                                                uint32_t high_length, bool high_inclusive, bool ascending) {
  return guarded(db, std::unique_ptr<db_iterator>(), [&] {
    search_range range{low, low_length, low_inclusive, high, high_length, high_inclusive};
    // The iterator keeps a reference to the database, so it must be destroyed before db_close.
    return std::make_unique<db_iterator>(*db, index, key_type, range, ascending);
  });
}

uint32_t db_iterator_next(db_iterator* it) {
  if (!it) return 0;
  try {
    return it->next();
  } catch (const dbException&) {
    // The caller sees the same 0 as at the end of the range.
    return 0;
  }
}

}  // namespace storage
