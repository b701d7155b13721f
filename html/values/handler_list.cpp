/*
 * Keeps a list of named handlers with copy-on-write: add_item calls make_private before it changes
 * the array, so other lists holding the same array keep their contents, while reading and
 * comparing work on the shared array directly.
 */
#include "html/values/handler_list.h"

namespace html {

void handler_list_v::make_private() {
  if (items_ && owns_copy_) {
    // Shared after all (a copy took our items): copy again.
    int32_t count = items_->add_ref() - 1;
    items_->release();
    // No other list holds the array, so it can be changed in place.
    if (count <= 1) return;
  }
  tool::handle<items> fresh(new items);
  if (items_) fresh->list = items_->list;  // the items themselves stay shared
  items_ = fresh;
  owns_copy_ = true;
}

void handler_list_v::add_item(const tool::string& name, const tool::string& url, const tool::value& params) {
  tool::handle<item> added(new item);
  added->name = name;
  added->url = url;
  added->params = params;
  for (int32_t i = 0; i < size(); ++i) {
    const item* existing = items_->list[i].ptr();
    if (!existing->name.equals(name)) continue;
    if (existing->params.equals(params)) return;
    make_private();
    // The slot gets a new item, because the old one may still be in other lists; the handler keeps
    // its place in the order.
    items_->list[i] = added;
    return;
  }
  make_private();
  items_->list.push(added);
}

tool::value handler_list_v::to_value() const {
  tool::value out = tool::value::make_array(0);
  for (int32_t i = 0; i < size(); ++i) {
    const item* it = items_->list[i].ptr();
    tool::value pair = tool::value::make_array(0);
    pair.get_array()->items.push(tool::value::from_symbol(it->name.chars()));
    pair.get_array()->items.push(tool::value::from_string(tool::ustring(it->url), tool::value::string_url));
    out.get_array()->items.push(pair);
  }
  return out;
}

bool handler_list_v::operator==(const handler_list_v& other) const {
  if (size() != other.size()) return false;
  for (int32_t i = 0; i < size(); ++i) {
    const item* a = at(i);
    const item* b = other.at(i);
    // The same item needs no comparison of its fields. Order matters, as items are compared place
    // by place.
    if (a == b) continue;
    if (!a->name.equals(b->name) || !a->url.equals(b->url) || !a->params.equals(b->params)) return false;
  }
  return true;
}

}  // namespace html
