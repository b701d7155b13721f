#pragma once
// Declared properties of a declaration block, a style attribute or a
// script: {id, value} entries in declaration order, normal and important,
// plus the block's variables and attribute assignments. Applying it to a
// record runs every declaration through the property dispatcher.

#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class style_bag;

struct declared_property {
  int32_t id = 0;
  tool::value value;
};

// Names to values, searched linearly while small and through an 11-bucket
// index from the sixth name on.
class name_value_map {
 public:
  static constexpr int32_t linear_limit = 5;
  static constexpr int32_t index_buckets = 11;

  int32_t size() const { return entries_.length(); }
  // False when the name already holds an equal value.
  bool set(const tool::string& name, const tool::value& v);
  const tool::value* find(const tool::string& name) const;
  bool is_indexed() const { return index_.length() != 0; }

  struct entry {
    tool::string name;
    tool::value value;
  };
  const tool::array<entry>& entries() const { return entries_; }

 private:
  int32_t find_index(const tool::string& name) const;

  tool::array<entry> entries_;
  tool::array<tool::array<int32_t>> index_;
};

class style_prop_list : public style_prop_bag {
 public:
  style_prop_list() = default;

  // Lists come from the small-block pools, like the rules that hold them.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  void set_value(int32_t id, const tool::value& v, bool important);
  // One value goes as it is; several become one array value.
  void set_values(int32_t id, const tool::value* values, int32_t count, bool important);
  // The same, moving the values out (they are left undefined): a sheet
  // reader's values need no second reference.
  void take_values(int32_t id, tool::value* values, int32_t count, bool important);
  // The same for a whole array; several values keep its block as their
  // array value's items (the array is left empty), so they are not moved
  // one by one.
  void take_values(int32_t id, tool::array<tool::value>& values, bool important);
  // False when the variable already holds an equal value.
  bool set_variable(const tool::string& name, const tool::value& v);
  // An attr(name) assignment; the last one of a name wins.
  void set_attribute(const tool::string& name, const tool::value& v);
  // The declarations of an element's attributes and its tag's defaults.
  void add_declarations(const attribute_declarations& list);

  // style_prop_bag
  bool apply(style_value_context* ctx, style& target, uint32_t part_flags, int32_t pass) override;
  void apply_variables(const style* source, style& target) override;
  bool style_set_name(tool::string& out) const override;
  bool style_set_base_name(tool::string& out) const override;
  void appearance(int32_t& out) const override;
  void content_isolate(int32_t& out) const override;
  bool has_important() const override { return important.length() != 0; }
  bool is_prop_list() const override { return true; }
  void to_value(tool::value& out) const override;
  // Lists have nothing to finalize: the last release deletes them directly
  // (finalize is closed, so no derived list can add a step this skips).
  void finalize() final {}
  void final_release() override { delete this; }

  tool::array<declared_property> normal;
  tool::array<declared_property> important;
  name_value_map attributes;
  name_value_map variables;
  tool::weak_handle<style_bag> bag;  // constant resolver of normal declarations
  tool::string set_name;
  tool::string set_base_name;
  int32_t appearance_code = style_unset;
  int32_t content_isolate_code = style_unset;

 protected:
  ~style_prop_list() override = default;
};

// The properties scripts and widgets set on one element at run time. It
// remembers the highest update class its changes need.
class style_prop_map : public style_prop_list {
 public:
  // Replaces or clears (undefined) a normal declaration; false when
  // nothing changed.
  // An important declaration of the property goes too.
  bool set_value(int32_t id, const tool::value& v);
  using style_prop_list::set_value;
  // Moves the property's normal declaration to the important ones; false
  // when it has none.
  bool make_important(int32_t id);
  bool is_prop_map() const override { return true; }
  void to_value(tool::value& out) const override;

  int32_t max_category = 0;

 protected:
  ~style_prop_map() override = default;
};

}  // namespace html
