/*
 * Runs the storage library over a memory_disk and reduces a database to text, so that two
 * databases can be compared by content alone. memory_db owns the disk and gives each storage it
 * opens a new memory_file over it, so the bytes outlive close() and a later open() sees what the
 * earlier one flushed or wrote. digest() needs an open database, while store_numbers() fills one
 * with small records.
 */
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tests/storage/memory_disk.h"

namespace storage_test {

// Opens a database over an in-memory disk, collecting its messages.
struct memory_db {
  memory_disk disk;
  std::vector<std::string> messages;
  storage::dbStorage* db = nullptr;

  bool open(bool writable = true, size_t frames = 64, uint32_t initial_index = 10240) {
    auto storage = std::make_unique<storage::dbStorage>(writable, frames);
    storage->set_initial_index_size(initial_index);
    // The handler captures this, so a memory_db must stay at one address while its storage is
    // open.
    storage->set_error_handler([this](int code, const char* m) { messages.push_back(std::to_string(code) + " " + m); });
    if (!storage->open(std::make_unique<memory_file>(disk))) return false;
    // Until this point the unique_ptr owns the storage, so a refused open destroys it and leaves
    // db as it was.
    db = storage.release();
    return true;
  }
  void close() {
    storage::db_close(db);
    db = nullptr;
  }
  ~memory_db() {
    if (db) close();
  }
  std::string last_message() const { return messages.empty() ? "" : messages.back(); }
};

// The logical content: classes, records and index contents, without
// positions.
inline std::string digest(storage::dbStorage& db) {
  std::string text = storage::dump_database(db);
  size_t body = 0;
  // Steps past three line ends, leaving the first three lines of the dump out of the comparison.
  for (int line = 0; line < 3; ++line) body = text.find('\n', body) + 1;
  text = text.substr(body);
  for (uint32_t id = storage::db_first_user_id; id < db.used_count(); ++id) {
    uint32_t entry = db.working_position(id);
    if (entry == 0 || (entry & (storage::entry_free | storage::entry_page))) continue;
    storage::db_object object = db.get_object(id);
    uint32_t kind;
    // The kind is copied out so that the object can be released before the index is searched.
    std::memcpy(&kind, object.data(), 4);
    object.release();
    if (kind != storage::kind_index) continue;
    text += "index " + std::to_string(id) + ":";
    for (uint32_t match : storage::db_search(&db, id, storage::index_key_type(db, id), nullptr, 0, nullptr, 0))
      text += " " + std::to_string(match);
    text += "\n";
  }
  return text + "root " + std::to_string(db.root_object()) + "\n";
}

// Stores a record of one field "." holding the given integers.
inline bool store_numbers(storage::dbStorage* db, uint32_t id, const char* class_name, const std::vector<int32_t>& v) {
  auto h = storage::db_begin_store(db, id, class_name);
  storage::db_store_field_header(h.get(), storage::type_array_value, static_cast<uint32_t>(v.size()));
  for (int32_t x : v) storage::db_store_value(h.get(), storage::type_integer, &x, 4);
  return storage::db_end_store(std::move(h));
}

}  // namespace storage_test
