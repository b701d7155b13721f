// Database files: a mutated image opened read-only and writable, collected,
// then walked (root, records, every index by search and by iterators in both
// directions).
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "storage/db_record.h"

namespace {

// Inputs whose header claims more identifiers than this are only slow.
constexpr uint32_t max_identifiers = 200000;
// Caps how far writes may grow an image; the input itself is at most 1 MiB.
constexpr size_t max_image = 64 << 20;

// Keeps the database file in a vector owned by the caller, held by reference, so the vector must
// outlive the open database.
class image_file : public storage::dbFile {
 public:
  explicit image_file(std::vector<uint8_t>& image) : image_(image) {}
  int write(uint32_t position, const void* buffer, uint32_t length) override {
    // The sum is widened because in 32 bits position 0xFFFFFFFF plus length 2 would wrap to 1 and
    // pass. Past this check the narrower sums below cannot wrap.
    if (uint64_t{position} + length > max_image) return ENOSPC;
    if (image_.size() < position + length) image_.resize(position + length, 0);
    std::memcpy(image_.data() + position, buffer, length);
    return 0;
  }
  int read(uint32_t position, void* buffer, uint32_t length) override {
    // A read is all or nothing: a range reaching past the end copies no bytes and fails.
    if (uint64_t{position} + length <= image_.size()) {
      std::memcpy(buffer, image_.data() + position, length);
      return 0;
    }
    return -1;
  }
  int flush() override { return 0; }
  int close() override { return 0; }
  int setSize(uint32_t) override { return 0; }

 private:
  std::vector<uint8_t>& image_;
};

void walk(storage::dbStorage* db) {
  // At most 5000 identifiers are visited, however many the header claims.
  uint32_t used = std::min(db->used_count(), storage::db_first_user_id + 5000);
  if (auto h = storage::db_load(db, storage::db_root(db))) {
    while (storage::db_next_field(h.get())) {}
  }
  for (uint32_t id = storage::db_first_user_id; id < used; ++id) {
    uint32_t entry;
    try {
      entry = db->working_position(id);
    } catch (const storage::dbException&) {
      return;
    }
    if (entry == 0 || (entry & (storage::entry_free | storage::entry_page))) continue;
    int key_type = storage::db_key_type(db, id);
    // A negative key type marks an entry that is not walked as an index; it is loaded as a record
    // below.
    if (key_type >= 0) {
      storage::db_search(db, id, key_type, nullptr, 0, nullptr, 0);
      for (bool ascending : {true, false}) {
        auto it = storage::db_create_iterator(db, id, key_type, nullptr, 0, true, nullptr, 0, true, ascending);
        // The step cap ends the walk even if a mutated index keeps yielding entries.
        for (int i = 0; i < 100000 && storage::db_iterator_next(it.get()); ++i) {}
      }
      continue;
    }
    if (auto h = storage::db_load(db, id)) {
      while (storage::db_next_value(h.get())) {}
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  if (size >= 92) {
    uint32_t fields[23];
    std::memcpy(fields, data, sizeof fields);
    uint32_t current = fields[0] & 1;
    // Index 8 or 18, depending on the low bit of the first field; both are checked, so either one
    // over the limit skips the input.
    if (fields[3 + current * 10 + 5] > max_identifiers || fields[3 + (1 - current) * 10 + 5] > max_identifiers) return 0;
  }
  for (bool writable : {false, true}) {
    // Each pass gets a fresh copy, so both start from the same input bytes.
    std::vector<uint8_t> image(data, data + size);
    auto file = std::make_unique<image_file>(image);
    storage::dbStorage* db = storage::db_open_file(std::move(file), writable, 16, [](int, const char*) {});
    if (!db) continue;
    if (writable) storage::db_collect(db);
    walk(db);
    if (writable) storage::db_commit(db);
    storage::db_close(db);
  }
  return 0;
}
