/*
 * Interns names into fixed hash buckets whose entries index one growing array of bit pairs, and
 * keeps a process-wide table of state names on top. state_bits_by_name() fills that table while it
 * is empty, under a lock, and then looks names up without adding.
 */
#include "html/css/state_name_table.h"

#include <mutex>

#include "html/dom/state_names.h"

namespace html {

int32_t state_name_table::find_or_add(tool::chars name, bool create) {
  tool::string key(name);
  uint32_t h = key.hash();
  tool::array<entry>& bucket = buckets_[h % bucket_count];
  for (const entry& e : bucket)
    if (e.hash == h && e.name == key) return e.index;
  if (!create) return -1;
  // Entries refer to their item by position, so values_ may move when it grows. The count before
  // the push is the new item's index.
  int32_t index = count_;
  grow(count_ + 1);
  values_.push(bits());
  ++count_;
  bucket.push(entry{h, key, index});
  return index;
}

void state_name_table::grow(int32_t requested) {
  int32_t capacity = values_.capacity();
  if (requested <= capacity) return;
  // Grows by half, from a minimum of 4: capacities run 4, 6, 9.
  int32_t wanted = capacity == 0 ? (requested > 4 ? requested : 4) : (requested > capacity * 3 / 2 ? requested : capacity * 3 / 2);
  values_.reserve(wanted);
}

const state_name_table::bits& state_name_table::at(int32_t index) const {
  static const bits empty;
  if (index < 0 || index >= values_.length()) return empty;
  return values_[index];
}

state_name_table::bits& state_name_table::item(int32_t index) {
  static bits scratch;
  if (index < 0 || index >= values_.length()) {
    // Cleared at each use, so a write through an earlier bad index is not read back.
    scratch = bits();
    return scratch;
  }
  return values_[index];
}

bool state_bits_by_name(tool::chars name, uint32_t& word0, uint32_t& word1) {
  static std::mutex lock;
  static state_name_table* table = new state_name_table();  // lives until exit
  std::lock_guard<std::mutex> guard(lock);
  if (table->is_empty()) {
    for (const state_name_row& r : state_name_rows()) {
      if (!(r.uses & STATE_USE_STYLE_NAME)) continue;
      int32_t i = table->find_or_add(tool::chars::from_cstr(r.selector), true);
      table->item(i) = state_name_table::bits{r.bits.low, r.bits.high};
    }
  }
  int32_t i = table->find_or_add(name, false);
  if (i < 0) return false;
  word0 = table->at(i).word0;
  word1 = table->at(i).word1;
  return true;
}

}  // namespace html
