// Stand-ins for the sheet side of the style bag, so that element style
// resolution links and runs before the sheet parser and rule collection
// exist. Each body goes when the real one lands.

#include "html/css/cascade_list.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/names.h"
#include "tool/utf8.h"

namespace html {

int32_t style_bag::collect_for_element(element*, element*, cascade_list&) {
  // FIXME: the sheet side fills this (match the bag's rules in order).
  return 0;
}

void style_bag::collect_from_style_set_names(element*, cascade_list&) {
  // FIXME: the sheet side fills this (named sets of the element and of its
  // enclosing sets).
}

style_bag* style_bag::find_child_set(tool::chars) {
  // FIXME: the sheet side fills this (the bag's named child sets).
  return nullptr;
}

void style_bag::remove_sheet(element* style_element) {
  // FIXME: the sheet side fills this (drop the rules whose order key starts
  // with the sheet's); the sheet record goes here already.
  if (!style_element) return;
  if (line_no_holder* h = line_no_holder::of(style_element)) forget_sheets(tool::to_utf8(h->sheet_id.chars()).chars());
}

bool load_engine_resource(request*) {
  // FIXME: the sheet side fills this (the engine's synchronous loader);
  // until then no data arrives.
  return false;
}

style_bag* master_style_bag() {
  // FIXME: the sheet side fills this (the master sheet from the engine
  // archive); an empty bag stands in.
  static tool::handle<style_bag> bag = style_bag::create();
  return bag.ptr();
}

bool parse_style_sheet(document* owner, tool::chars, tool::wchars, tool::wchars, tool::wchars) {
  // FIXME: the sheet side fills this (read the sheet into the owner's bag).
  return owner != nullptr;
}

void parse_style_attribute(style_prop_list* list, document* owner, tool::wchars text) {
  // FIXME: the sheet side fills this with the declaration reader; until
  // then "name: value" pairs split at ';' go through the value reader.
  if (!list || !list->is_prop_map()) return;
  style_prop_map& map = static_cast<style_prop_map&>(*list);
  tool::string url = owner ? tool::to_utf8(owner->url().chars()) : tool::string();
  int32_t i = 0;
  const int32_t n = text.size();
  while (i < n) {
    int32_t end = i;
    while (end < n && text.start[end] != ';') ++end;
    int32_t colon = i;
    while (colon < end && text.start[colon] != ':') ++colon;
    if (colon < end) {
      int32_t a = i, b = colon;
      while (a < b && text.start[a] <= ' ') ++a;
      while (b > a && text.start[b - 1] <= ' ') --b;
      int32_t id = css_property_find(tool::to_utf8(tool::wchars(text.start + a, b - a)).chars());
      if (id >= 0) {
        css_scanner s(text.start + colon + 1, end - colon - 1, url, 1);
        (void)set_property_text(url, map, s, id);
      }
    }
    i = end + 1;
  }
}

}  // namespace html
