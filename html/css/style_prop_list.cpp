/*
 * Keeps declarations as ordered {id, value} entries in a normal and an important list and replays
 * them onto a computed record. Setters append, so when a property is declared twice the later
 * entry is applied later; a few properties are also copied into fields that the getters answer
 * from. `apply` runs once per pass: pass 0 writes attribute assignments and normal entries,
 * another pass the important ones, while variables go through `apply_variables`. The runtime map
 * builds on the same lists but replaces a property's earlier entries instead of piling them up.
 */
#include "html/css/style_prop_list.h"

#include <new>

#include "html/css/apply_style_property.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/keyword_converters.h"
#include "html/css/style_bag.h"
#include "html/css/style_field_table.h"
#include "html/dom/names.h"
#include "tool/block_pool.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

// A class `operator new` may not return null here, because the constructor would then run on it; a
// failed pool allocation therefore becomes `bad_alloc`.
void* style_prop_list::operator new(size_t size) {
  void* p = tool::pool_allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// The pool needs the block's size back. As the destructor is virtual, `delete this` in
// `final_release` passes the size of the real type, so a `style_prop_map` is returned with its own
// size.
void style_prop_list::operator delete(void* p, size_t size) { tool::pool_free(p, size); }

// Names to values

int32_t name_value_map::find_index(const tool::string& name) const {
  // Each bucket holds positions in `entries_`, not names, and different names can share one, so
  // the name is still compared. The unsigned modulo keeps the bucket within 0 to 10.
  if (index_.length()) {
    for (int32_t i : index_[int32_t(name.hash() % uint32_t(index_buckets))])
      if (entries_[i].name == name) return i;
    return -1;
  }
  for (int32_t i = 0; i < entries_.length(); ++i)
    if (entries_[i].name == name) return i;
  return -1;
}

// The pointer leads into the entry array, so don't keep it across a `set`, which may add an entry
// and move the storage.
const tool::value* name_value_map::find(const tool::string& name) const {
  int32_t i = find_index(name);
  return i >= 0 ? &entries_[i].value : nullptr;
}

// Entries are overwritten in place or appended, never removed or reordered, which is what keeps
// the positions stored in `index_` valid.
bool name_value_map::set(const tool::string& name, const tool::value& v) {
  int32_t i = find_index(name);
  if (i >= 0) {
    if (entries_[i].value == v) return false;
    entries_[i].value = v;
    return true;
  }
  // A negative position means the append failed; nothing is indexed and the caller hears that
  // nothing changed.
  int32_t added = entries_.push(entry{name, v});
  if (added < 0) return false;
  if (index_.length()) {
    index_[int32_t(name.hash() % uint32_t(index_buckets))].push(added);
  } else if (entries_.length() > linear_limit) {
    // Reached when the sixth entry has just been added (6 > 5). The loop covers that entry too, so
    // it is not pushed separately; from the seventh on, the branch above adds one position at a
    // time.
    index_.size(index_buckets);
    for (int32_t k = 0; k < entries_.length(); ++k)
      index_[int32_t(entries_[k].name.hash() % uint32_t(index_buckets))].push(k);
  }
  return true;
}

// Declared-property list

namespace {
// Declarations whose value the list also keeps for itself (set name, base
// set name, appearance, set mode), read by `set_value`.
bool gathered_by_list(int32_t id) { return id == 38 || (id >= 225 && id <= 227); }
}  // namespace

void style_prop_list::set_value(int32_t id, const tool::value& v, bool is_important) {
  (is_important ? important : normal).push(declared_property{id, v});
  // These copies follow the latest call for the id, whichever list it went to. An id added here
  // must also be added to `gathered_by_list`, or the moving setters will bypass its copy.
  if (id == 225) set_name = tool::to_utf8(v.get_string().chars());
  if (id == 226) set_base_name = tool::to_utf8(v.get_string().chars());
  if (id == 227) appearance_code = make_keyword(v, appearance_keywords());
  if (id == 38) content_isolate_code = make_keyword(v, content_isolate_keywords());
}

// A count of 0 also takes the array path and stores an empty array value.
void style_prop_list::set_values(int32_t id, const tool::value* values, int32_t count, bool is_important) {
  if (count == 1) {
    set_value(id, values[0], is_important);
    return;
  }
  tool::value list = tool::value::make_array(count);
  for (int32_t i = 0; i < count; ++i) list.set_element(i, values[i]);
  set_value(id, list, is_important);
}

void style_prop_list::take_values(int32_t id, tool::value* values, int32_t count, bool is_important) {
  tool::value taken;
  if (count == 1) {
    taken = std::move(values[0]);
  } else {
    taken = tool::value::make_array(count);
    // Checked before anything is moved, since the loop below writes straight through the item
    // pointer and needs all `count` places to exist.
    if (taken.get_array()->items.length() != count) return;  // no memory: the declaration is dropped
    tool::value* items = taken.get_array()->items.begin();
    for (int32_t i = 0; i < count; ++i) items[i] = std::move(values[i]);
  }
  if (gathered_by_list(id)) {
    set_value(id, taken, is_important);  // also keeps the list's own copy
    return;
  }
  (void)(is_important ? important : normal).push(declared_property{id, std::move(taken)});
}

void style_prop_list::take_values(int32_t id, tool::array<tool::value>& values, bool is_important) {
  // One value, the usual declaration, goes straight into its place.
  if (values.length() == 1 && !gathered_by_list(id)) {
    (void)(is_important ? important : normal).push(declared_property{id, std::move(values[0])});
    return;
  }
  // Catches an empty array, stored as an empty array value, and a single value of a gathered id,
  // which has to pass through `set_value`.
  if (values.length() < 2) {
    take_values(id, values.begin(), values.length(), is_important);
    return;
  }
  tool::value taken = tool::value::make_array(0);
  taken.get_array()->items = std::move(values);
  if (gathered_by_list(id)) {
    set_value(id, taken, is_important);  // also keeps the list's own copy
    return;
  }
  (void)(is_important ? important : normal).push(declared_property{id, std::move(taken)});
}

bool style_prop_list::set_variable(const tool::string& name, const tool::value& v) { return variables.set(name, v); }

void style_prop_list::set_attribute(const tool::string& name, const tool::value& v) { (void)attributes.set(name, v); }

void style_prop_list::add_declarations(const attribute_declarations& list) {
  for (const attribute_declaration& d : list) {
    if (!d.is_text) {
      set_value(d.property, d.value, false);
      continue;
    }
    // An attribute's text read as the property's declaration value; one
    // that does not read whole (or says !important) is ignored.
    tool::ustring text = d.value.get_string();
    css_scanner s(text.c_str(), text.length(), tool::string(), 1);
    tool::array<tool::value> values;
    bool important = false;
    // Text left over after the value rejects the whole attribute, as does a parse that succeeds
    // but yields no values.
    if (!parse_property_value(nullptr, tool::string(), s, values, important) || important || !s.at_end() ||
        values.length() == 0) {
      tool::debug_printf(2, 1, "invalid value of the %s attribute ignored\n", css_property_name(d.property).c_str());
      continue;
    }
    set_values(d.property, values.begin(), values.length(), false);
  }
}

namespace {

// The result is dropped on purpose of the loop in `apply`: one declaration that cannot be applied
// does not stop those after it.
void dispatch(style_value_context* ctx, style& target, const declared_property& d, style_bag* resolver) {
  (void)apply_declared_value(ctx, target, d.id, resolver, d.value);
}

}  // namespace

// Returns true only from a nonzero pass, and then for having important entries at all, even if
// `part_flags` filtered every one out. Both passes call `note_edit`, whether or not anything was
// written.
bool style_prop_list::apply(style_value_context* ctx, style& target, uint32_t part_flags, int32_t pass) {
  // The cascade applies everything; a variant names the parts it wants and
  // gets only the declarations that write them.
  const bool every_part = (part_flags & part_all) == part_all;
  // One shared bit is enough: with `part_flags` 2, a property whose parts are 6 is applied (6 & 2
  // = 2), one whose parts are 4 is not.
  auto wanted = [&](const declared_property& d) { return every_part || (style_parts_of(d.id) & part_flags); };
  if (pass != 0) {
    for (const declared_property& d : important)
      if (wanted(d)) dispatch(ctx, target, d, nullptr);
    target.note_edit();
    return important.length() != 0;
  }
  if (every_part)
    for (const name_value_map::entry& e : attributes.entries())
      (void)target.attribute_assignments.set(attribute_id_str(e.name), e.value);
  style_bag* resolver = bag.ptr();
  for (const declared_property& d : normal)
    if (wanted(d)) dispatch(ctx, target, d, resolver);
  target.note_edit();
  return false;
}

// The first parameter is unused; the variables are written over whatever `target` already holds
// under the same ids.
void style_prop_list::apply_variables(const style*, style& target) {
  for (const name_value_map::entry& e : variables.entries())
    (void)target.css_variables.set(attribute_id_str(e.name), e.value);
}

// An empty name counts as not set, and `out` then keeps what the caller put there.
bool style_prop_list::style_set_name(tool::string& out) const {
  if (set_name.is_empty()) return false;
  out = set_name;
  return true;
}

bool style_prop_list::style_set_base_name(tool::string& out) const {
  if (set_base_name.is_empty()) return false;
  out = set_base_name;
  return true;
}

void style_prop_list::appearance(int32_t& out) const {
  if (appearance_code != style_unset) out = appearance_code;
}

void style_prop_list::content_isolate(int32_t& out) const {
  if (content_isolate_code != style_unset) out = content_isolate_code;
}

// Important entries are written after normal ones under the same property names, so a property in
// both lists shows its important value, wrapped as a one-parameter `!important` function.
void style_prop_list::to_value(tool::value& out) const {
  tool::value properties = tool::value::from_map();
  for (const declared_property& d : normal) properties.set_item_by_name(css_property_name(d.id).chars(), d.value);
  for (const declared_property& d : important) {
    tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(u"!important")));
    f->params.push(d.value);
    properties.set_item_by_name(css_property_name(d.id).chars(), tool::value::from_function(f.ptr()));
  }
  out = tool::value::from_map();
  out.set_item_by_name(tool::chars("type"), tool::value::from_string(tool::ustring(u"default-style")));
  out.set_item_by_name(tool::chars("properties"), properties);
}

// Runtime style map

bool style_prop_map::set_value(int32_t id, const tool::value& given) {
  tool::value v = given;
  v.isolate();
  // A later declaration of the property replaces an important one.
  bool dropped = false;
  // Walks backwards so that a removal shifts only entries already visited.
  for (int32_t i = important.length() - 1; i >= 0; --i)
    if (important[i].id == id) {
      important.remove(i);
      dropped = true;
    }
  if (dropped && v.is_undefined()) {
    // Clearing removes every normal entry of the id. `i--` revisits the slot the next entry has
    // moved into: after removing position 0, the loop looks at position 0 again.
    for (int32_t i = 0; i < normal.length(); ++i)
      if (normal[i].id == id) normal.remove(i--);
    return true;
  }
  for (int32_t i = 0; i < normal.length(); ++i) {
    if (normal[i].id != id) continue;
    // An equal normal value still counts as a change when an important entry was dropped above,
    // because that entry no longer overrides it.
    if (normal[i].value == v) return dropped;
    // The old entry is removed and the new one appended at the end, so the property is now applied
    // after all others in the list.
    normal.remove(i);
    if (v.is_undefined()) return true;  // cleared
    break;
  }
  if (v.is_undefined()) return dropped;
  // The update kind is looked up by id plus one. The category is only ever raised here; clearing a
  // property leaves it as it was.
  int32_t category = css_property_update_kind(id + 1);
  if (category > max_category) max_category = category;
  style_prop_list::set_value(id, v, false);
  return true;
}

// Moves the first normal entry of the id. The value is moved out before the emptied entry is
// removed; a later `set_value` of the same id discards the important entry again.
bool style_prop_map::make_important(int32_t id) {
  for (int32_t i = 0; i < normal.length(); ++i) {
    if (normal[i].id != id) continue;
    important.push(std::move(normal[i]));
    normal.remove(i);
    return true;
  }
  return false;
}

// Takes only the property map from the base rendering, so important entries keep their wrapping
// and just the type label differs.
void style_prop_map::to_value(tool::value& out) const {
  tool::value own;
  style_prop_list::to_value(own);
  out = tool::value::from_map();
  out.set_item_by_name(tool::chars("type"), tool::value::from_string(tool::ustring(u"runtime-style")));
  out.set_item_by_name(tool::chars("properties"), own.get_item(tool::chars("properties")));
}

}  // namespace html
