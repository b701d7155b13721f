// Reads the input as extended JSON (as UTF-8, then as raw UTF-16 units), as
// a map body too, and writes every result back in both notations.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/utf8.h"
#include "tool/value.h"

namespace {

void exercise(tool::wchars text) {
  for (bool body : {false, true}) {
    tool::value v = tool::value::parse_json(text, body);
    (void)v.to_json(tool::value::json_notation);
    tool::ustring again = v.to_json(tool::value::value_notation);
    (void)tool::value::parse_json(again.chars(), false);
    (void)v.print();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  tool::ustring text = tool::from_utf8(data, static_cast<int32_t>(size));
  exercise(text.chars());
  tool::array<char16_t> units;
  if (units.size(static_cast<int32_t>(size / 2))) {
    if (size >= 2) std::memcpy(units.target().start, data, size / 2 * 2);
    exercise(units.as_slice());
  }
  return 0;
}
