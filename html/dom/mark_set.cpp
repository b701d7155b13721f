/*
 * Keeps a set of marks as one-byte ids packed into one word, the newest in the lowest byte. A zero
 * byte ends the list, so add and remove leave no gaps. Names become ids through one locked,
 * process-wide table.
 */
#include "html/dom/mark_set.h"

#include "html/dom/mark_names.h"

#include "tool/startup.h"
#include "tool/symbol_table.h"

namespace html {

namespace {

tool::symbol_table& mark_names() {
  static tool::symbol_table names;
  return names;
}

}  // namespace

// 0 means no mark; a name numbered 255 or above gets it too, and add then refuses it.
uint8_t mark_set::id_of(tool::chars name) {
  if (name.size() == 0) return 0;
  tool::cs_guard guard(tool::startup().global_lock);
  int n = mark_names().intern(name);
  return n > 0 && n < 255 ? uint8_t(n) : 0;
}

void mark_names_of(mark_set marks, tool::array<tool::string>& out) {
  tool::cs_guard guard(tool::startup().global_lock);
  for (int i = 0; i < mark_set::capacity; ++i) {
    const uint8_t id = uint8_t(marks.bits() >> (8 * i));
    if (!id) break;
    if (const char* name = mark_names().name_of(id)) out.push(tool::string(name));
  }
}

int mark_set::count() const {
  int n = 0;
  for (int i = 0; i < capacity; ++i)
    if (at(i)) n = i + 1;
  return n;
}

bool mark_set::contains(uint8_t id) const {
  if (!id) return false;
  for (int i = 0; i < capacity && at(i); ++i)
    if (at(i) == id) return true;
  return false;
}

bool mark_set::contains(tool::chars name) const {
  if (is_empty()) return false;
  return contains(id_of(name));
}

bool mark_set::add(uint8_t id) {
  if (!id || contains(id) || at(capacity - 1)) return false;
  // Adding 3 and then 5 gives 0x0305. In a full set this shift would push out the oldest id, hence
  // the check above.
  bits_ = (bits_ << 8) | id;
  return true;
}

bool mark_set::remove(uint8_t id) {
  for (int i = 0; i < capacity && at(i); ++i) {
    if (at(i) != id) continue;
    // Taking 3 out of 0x070305 stops at i = 1: low is 0x05, high is 0x07, joined 0x0705.
    uint64_t low = i ? bits_ & ((uint64_t(1) << (8 * i)) - 1) : 0;
    uint64_t high = i + 1 < capacity ? bits_ >> (8 * (i + 1)) : 0;
    bits_ = low | (high << (8 * i));
    return true;
  }
  return false;
}

// Starts with the other set's newest id, so when room runs out its oldest are left out.
void mark_set::merge(mark_set other) {
  for (int i = 0; i < capacity; ++i) {
    uint8_t id = other.at(i);
    if (!id || at(capacity - 1)) return;
    if (!contains(id)) add(id);
  }
}

}  // namespace html
