// Tokenizes UTF-8 text (hyphen names chosen by the first byte) to the end.
#include <cstddef>
#include <cstdint>

#include "tool/source_tokenizer.h"
#include "tool/utf8.h"

namespace {

class units_source : public tool::source_tokenizer::source {
 public:
  explicit units_source(tool::wchars text) : text_(text) {}
  char16_t read() override { return text_.empty() ? 0 : text_.pop_front(); }

 private:
  tool::wchars text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  bool hyphen_names = size && (data[0] & 1);
  tool::ustring text = tool::from_utf8(size ? data + 1 : data, size ? int32_t(size - 1) : 0);
  units_source source(text.chars());
  tool::source_tokenizer t(source, hyphen_names);
  int starts = 0;
  t.set_token_start_callback([&](int) { ++starts; });
  // Every token consumes at least one character, so the loop is bounded.
  int tokens = 0;
  while (t.next_token() != 0) {
    if (++tokens > text.length()) __builtin_trap();
  }
  return 0;
}
