// Attribute and token text: UTF-8 bytes decoded, read as a bare token, then
// printed, hashed and compared.
#include <cstddef>
#include <cstdint>

#include "tool/utf8.h"
#include "tool/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  tool::ustring text = tool::from_utf8(data, int32_t(size));
  tool::value v = tool::value::parse(text);
  tool::ustring printed = v.to_string();
  (void)v.hash();
  tool::value again = tool::value::parse(printed);
  (void)again.equal_to(v, true);
  (void)v.get_int(0);
  (void)v.get_double(0);
  (void)tool::string(text).length();
  (void)text.match(printed.chars());
  return 0;
}
