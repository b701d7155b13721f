#pragma once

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
    storage->set_error_handler([this](int code, const char* m) { messages.push_back(std::to_string(code) + " " + m); });
    if (!storage->open(std::make_unique<memory_file>(disk))) return false;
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

// Stores a record of one field "." holding the given integers.
inline bool store_numbers(storage::dbStorage* db, uint32_t id, const char* class_name, const std::vector<int32_t>& v) {
  auto h = storage::db_begin_store(db, id, class_name);
  storage::db_store_field_header(h.get(), storage::type_array_value, static_cast<uint32_t>(v.size()));
  for (int32_t x : v) storage::db_store_value(h.get(), storage::type_integer, &x, 4);
  return storage::db_end_store(std::move(h));
}

}  // namespace storage_test
