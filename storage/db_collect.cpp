// Mark and sweep over the committed state: records and index objects that
// the root object cannot reach are released; class descriptors stay.
#include <cstring>

#include "storage/db_index.h"
#include "storage/db_record.h"
#include "storage/db_storage.h"

namespace storage {

namespace {

bool test_bit(const std::vector<uint64_t>& bits, uint64_t i) { return bits[i / 64] >> (i % 64) & 1; }
void set_bit(std::vector<uint64_t>& bits, uint64_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }

}  // namespace

void dbStorage::mark(uint32_t id, std::vector<uint64_t>& grey, const std::vector<uint64_t>& black) {
  if (id == 0 || id >= committed_used_) return;
  uint32_t entry = committed_position(id);
  if (entry == 0 || (entry & (entry_free | entry_page))) return;
  uint64_t position = entry & ~entry_flags;
  if (position >= committed().size) corrupted("Object position is corrupted");
  uint64_t q = position / db_quantum;
  if (!test_bit(black, q)) set_bit(grey, q);
}

void dbStorage::collect() {
  std::lock_guard guard(mutex_);
  // Runs over the committed state, which equals the working one only before
  // the first change of a transaction.
  if (!opened_ || !writable_ || modified_ || collection_done_) return;
  uint64_t quanta = committed().size / db_quantum + 1;
  std::vector<uint64_t> grey(quanta / 64 + 1, 0), black(quanta / 64 + 1, 0);
  mark(committed().root_object, grey, black);
  bool any = true;
  while (any) {
    any = false;
    for (size_t word = 0; word < grey.size(); ++word) {
      while (grey[word]) {
        int bit = __builtin_ctzll(grey[word]);
        grey[word] &= grey[word] - 1;
        uint64_t q = word * 64 + static_cast<uint64_t>(bit);
        set_bit(black, q);
        any = true;
        db_object object = get_committed_object(static_cast<uint32_t>(q * db_quantum));
        uint32_t kind = load_u32(object.data());
        if (kind == kind_index) {
          if (object.size() < index_object_size) corrupted("Index object is corrupted");
          index_header h;
          h.root = load_u32(object.data() + 8);
          h.height = load_u32(object.data() + 12);
          h.key_type = static_cast<int>(load_u32(object.data() + 16));
          if (!is_key_type(h.key_type) || h.height > max_tree_height || (h.root == 0) != (h.height == 0))
            corrupted("Index object is corrupted");
          object.release();
          walk_index_tree(*this, h, true, nullptr, [&](uint32_t id) { mark(id, grey, black); });
        } else if (kind >= db_first_user_id) {
          mark(kind, grey, black);
          std::vector<uint8_t> body(object.data() + 8, object.data() + object.size());
          object.release();
          value_reader reader(body.data(), body.data() + body.size());
          packed_value v;
          for (;;) {
            value_reader::result r = reader.next(v);
            if (r == value_reader::end) break;
            if (r == value_reader::damaged) corrupted("Record is corrupted");
            if (v.type == type_object || v.type == type_array || v.type == type_index) mark(v.u32, grey, black);
          }
        }
      }
    }
  }
  // Sweep. Records and index objects are released like records: the
  // identifier now, the committed space by the commit.
  uint32_t used = committed_used_;
  for (uint32_t id = db_first_user_id; id < used; ++id) {
    uint32_t entry = committed_position(id);
    if (entry == 0 || (entry & (entry_free | entry_page))) continue;
    uint64_t position = entry & ~entry_flags;
    if (position >= committed().size) corrupted("Object position is corrupted");
    if (test_bit(black, position / db_quantum)) continue;
    db_object object = get_committed_object(entry);
    uint32_t kind = load_u32(object.data());
    object.release();
    if (kind == kind_class_descriptor) continue;
    if (kind == kind_index) {
      index_header h = read_index_header(*this, id, true);
      std::vector<uint32_t> pages;
      walk_index_tree(*this, h, true, [&](uint32_t page, uint32_t) { pages.push_back(page); }, nullptr);
      for (uint32_t page : pages) free_page_object(page);
      free_object(id);
    } else if (kind >= db_first_user_id) {
      free_object(id);
    }
  }
  collection_done_ = true;
}

}  // namespace storage
