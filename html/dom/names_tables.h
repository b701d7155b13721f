#pragma once
// The built-in rows of the name registries, in registration order.

namespace html::names_tables {

struct builtin_tag {
  const char* name;  // lower-cased
  int display_class;
  int content_model;
  int content_category;
};

struct builtin_property {
  const char* name;
  int update_kind;
};

extern const builtin_tag tags[];
extern const int tag_count;
extern const char* const attributes[];
extern const int attribute_count;
extern const builtin_property properties[];
extern const int property_count;

}  // namespace html::names_tables
