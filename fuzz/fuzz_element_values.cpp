// Fuzz target of element value typing: the input is split at its first NUL
// into the "as" word and the "value" text; the typed value is read back,
// set on a plain element and an INPUT, and its plain text collected.
#include <cstddef>
#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "tool/utf8.h"
#include "tool/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  const tool::ustring as = tool::from_utf8(data, int32_t(split));
  const tool::ustring text =
      split < size ? tool::from_utf8(data + split + 1, int32_t(size - split - 1)) : tool::ustring();
  for (int32_t tag : {int32_t(html::TAG_DIV), int32_t(html::TAG_INPUT)}) {
    tool::handle<html::element> el = html::element::create(tag);
    (void)el->attributes.set(html::ATTR_VALUE, text.chars());
    (void)el->attributes.set(html::known::attr_as, as.chars());
    tool::value v;
    if (!el->value_from_attribute(v) || v.is_undefined()) __builtin_trap();  // a value is always typed
    (void)v.to_string();
    (void)el->set_value(nullptr, v, false);
    tool::ustring out;
    el->append_plain_text(out, true);
  }
  return 0;
}
