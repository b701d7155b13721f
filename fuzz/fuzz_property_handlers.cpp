// Fuzz target of the property handlers: the first byte picks a property id
// (0..241, 241 being no property), the rest (Latin-1 widened) is its value
// text. The text goes through set_property_text into a runtime style map,
// which is applied to a record twice (shorthands start over), with a
// declaring bag; the record is then hashed, compared, copied and read back.
#include <cstdint>
#include <vector>

#include "html/css/cascade_hook.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/style.h"
#include "tool/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  // Diagnostics are silenced: every input would repeat them.
  tool::set_debug_output({});
  if (size == 0 || size > 4096) return 0;
  int32_t id = data[0] % 242;
  std::vector<char16_t> text(size - 1);
  for (size_t i = 1; i < size; ++i) text[i - 1] = char16_t(data[i]);
  tool::handle<html::style_prop_map> map(new html::style_prop_map());
  tool::handle<html::style_bag> bag = html::style_bag::create();
  map->bag = bag.ptr();
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("fuzz.css"), 1);
  if (html::set_property_text(tool::string("http://fuzz/"), *map, s, id) != html::set_property_result::set) return 0;
  tool::handle<html::style> record(new html::style());
  (void)map->apply(nullptr, *record, html::part_all, 0);
  tool::handle<html::style> copy(new html::style(*record));
  (void)map->apply(nullptr, *record, html::part_all, 0);
  (void)record->hash();
  (void)record->equals(*copy);
  tool::value back;
  record->get_property_value(back, id);
  (void)back.to_string();
  tool::value all;
  record->describe(all);
  (void)all.to_string();
  return 0;
}
