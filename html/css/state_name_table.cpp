#include "html/css/state_name_table.h"

#include <mutex>

namespace html {

int32_t state_name_table::find_or_add(tool::chars name, bool create) {
  tool::string key(name);
  uint32_t h = key.hash();
  tool::array<entry>& bucket = buckets_[h % bucket_count];
  for (const entry& e : bucket)
    if (e.hash == h && e.name == key) return e.index;
  if (!create) return -1;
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
    scratch = bits();
    return scratch;
  }
  return values_[index];
}

namespace {

struct state_row {
  const char* name;
  uint32_t word0;
  uint32_t word1;
};

const state_row rows[] = {
    {"link", 0x1, 0},
    {"hover", 0x2, 0},
    {"active", 0x4, 0},
    {"focus", 0x8, 0},
    {"visited", 0x10, 0},
    {"current", 0x20, 0},
    {"checked", 0x40, 0},
    {"disabled", 0x80, 0},
    {"read-only", 0x100, 0},
    {"readonly", 0x100, 0},
    {"expanded", 0x200, 0},
    {"collapsed", 0x400, 0},
    {"incomplete", 0x800, 0},
    {"animating", 0x1000, 0},
    {"focusable", 0x2000, 0},
    {"anchor", 0x4000, 0},
    {"synthetic", 0x8000, 0},
    {"owns-popup", 0x10000, 0},
    {"tab-focus", 0x20000, 0},
    {"empty", 0x40000, 0},
    {"busy", 0x80000, 0},
    {"drag-over", 0x100000, 0},
    {"drop-target", 0x200000, 0},
    {"drag-source", 0x1000000, 0},
    {"drop-marker", 0x2000000, 0},
    {"popup", 0x8000000, 0},
    {"ltr", 0x10000000, 0},
    {"rtl", 0x20000000, 0},
    {"ready", 0x40000000, 0},
    {"unchecked", 0x80000000, 0},
    {"invalid", 0, 0x1},
    {"selected", 0, 0x8},
    {"owns-focus", 0, 0x1000000},
    {"content-non-editable", 0, 0x2000000},
    {"content-editable", 0, 0x4000000},
    {"node", 0, 0x8000000},
    {"has-children", 0, 0x20000000},
    {"has-child", 0, 0x40000000},
};

}  // namespace

bool state_bits_by_name(tool::chars name, uint32_t& word0, uint32_t& word1) {
  static std::mutex lock;
  static state_name_table* table = new state_name_table();  // lives until exit
  std::lock_guard<std::mutex> guard(lock);
  if (table->is_empty()) {
    for (const state_row& r : rows) {
      int32_t i = table->find_or_add(tool::chars::from_cstr(r.name), true);
      table->item(i) = state_name_table::bits{r.word0, r.word1};
    }
  }
  int32_t i = table->find_or_add(name, false);
  if (i < 0) return false;
  word0 = table->at(i).word0;
  word1 = table->at(i).word1;
  return true;
}

}  // namespace html
