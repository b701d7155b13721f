// vorlix-dev names [tags|attributes|properties]: the name registries with
// their ids (tags with display class, content model and category;
// properties with their update kind and the computed-style field that
// holds them).
#include <cstdio>
#include <cstring>

#include "html/css/style_field_table.h"
#include "html/dom/names.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Dumps the tag, attribute and CSS property registries as plain text, one row for each id under a
// "#" header line. The command registers the names first, then picks the tables from its optional
// argument, and each print function walks its ids from 0 up to the registry's count. An unknown
// registry name ends with code 2 before anything is printed.
void print_tags() {
  std::printf("# tags: id name display model category\n");
  for (int32_t id = 0; id < html::tag_count(); ++id)
    std::printf("%d %s %d %d %d\n", id, html::tag_name(id).c_str(), html::tag_display_class(id),
                html::tag_content_model(id), html::tag_content_category(id));
}

void print_attributes() {
  std::printf("# attributes: id name\n");
  for (int32_t id = 0; id < html::attribute_count(); ++id) std::printf("%d %s\n", id, html::attribute_name(id).c_str());
}

void print_properties() {
  std::printf("# properties: id name update-kind field field-kind (- without a field)\n");
  for (int32_t id = 0; id < html::css_property_count(); ++id) {
    // The update kind is looked up under id + 1 while the name uses id itself, so the row for id 0
    // asks for update kind 1. An empty field or kind prints as "-", which keeps the number of
    // columns fixed.
    html::style_field_info f = html::style_field_of(id);
    std::printf("%d %s %d %s %s\n", id, html::css_property_name(id).c_str(), html::css_property_update_kind(id + 1),
                *f.field ? f.field : "-", *f.kind ? f.kind : "-");
  }
}

}  // namespace

VORLIX_DEV_COMMAND(names, "[tags|attributes|properties]  print the name registries with their ids") {
  html::register_names(true);
  const char* which = argc > 0 ? argv[0] : "";
  // An empty argument counts as none and prints all three tables.
  bool all = !*which;
  if (!all && std::strcmp(which, "tags") && std::strcmp(which, "attributes") && std::strcmp(which, "properties")) {
    std::fprintf(stderr, "names: unknown registry '%s' (tags, attributes or properties)\n", which);
    return 2;
  }
  if (all || !std::strcmp(which, "tags")) print_tags();
  if (all || !std::strcmp(which, "attributes")) print_attributes();
  if (all || !std::strcmp(which, "properties")) print_properties();
  return 0;
}
