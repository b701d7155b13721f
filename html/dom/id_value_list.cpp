/*
 * Keeps pairs in an array searched from the front, passing ids through effective_name_id before
 * storing or looking them up. Each stored change clears the cached hash, which operator== uses as
 * a shortcut. Comparison goes position by position, so the same pairs in another order make
 * unequal lists.
 */
#include "html/dom/id_value_list.h"

#include "html/dom/names.h"

namespace html {

bool id_value_list::set(int32_t id, const tool::value& v) {
  if (id == ATTR_REFUSED) return false;  // a name without an id is kept nowhere
  id = effective_name_id(id);
  for (auto& item : items) {
    if (item.id != id) continue;
    if (item.value.equals(v)) return false;
    item.value = v;
    hash_ = 0;
    return true;
  }
  items.push(id_value{id, v});
  hash_ = 0;
  return true;
}

void id_value_list::merge(const id_value_list& other) {
  // Walking backwards appends ids new to this list in reverse: merging {a, b} into an empty list
  // gives {b, a}.
  for (int32_t i = other.items.length() - 1; i >= 0; --i) set(other.items[i].id, other.items[i].value);
  hash_ = 0;
}

bool id_value_list::try_get(int32_t id, tool::value& out) const {
  id = effective_name_id(id);
  for (const auto& item : items)
    if (item.id == id) {
      out = item.value;
      return true;
    }
  return false;
}

bool id_value_list::operator==(const id_value_list& other) const {
  // Zero means not computed yet, so only two nonzero hashes can prove a difference; equal hashes
  // still need the full comparison.
  if (hash_ && other.hash_ && hash_ != other.hash_) return false;
  if (items.length() != other.items.length()) return false;
  for (int32_t i = items.length() - 1; i >= 0; --i)
    if (items[i].id != other.items[i].id || !items[i].value.equals(other.items[i].value)) return false;
  return true;
}

bool id_value_list::differs(const id_value_list& other) const {
  if (items.length() != other.items.length()) return true;
  for (int32_t i = 0; i < items.length(); ++i)
    if (items[i].id != other.items[i].id || !items[i].value.equals(other.items[i].value)) return true;
  return false;
}

uint32_t id_value_list::hash() const {
  if (hash_) return hash_;
  uint32_t h = uint32_t(items.length());
  for (const auto& item : items) {
    h = uint32_t(item.id) + h * 64 + h / 4 + 0x9E3779B9u;
    h = h / 4 + item.value.hash() + h * 64 + 0x9E3779B9u;
  }
  hash_ = h;
  return h;
}

}  // namespace html
