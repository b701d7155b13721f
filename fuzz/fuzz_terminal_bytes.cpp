// Fuzz target: the terminal screen model over any bytes, split into writes
// anywhere and interleaved with resizes; the cursor must stay on the screen.
#include <cstddef>
#include <cstdint>

#include "html/behavior/terminal/vt_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  html::behavior::vt_screen screen(nullptr, nullptr, nullptr);
  if (!screen.resize(2u + data[0] % 40u, 2u + data[1] % 100u)) __builtin_trap();
  size_t i = 2;
  while (i < size) {
    // A chunk length byte; 0xFF means resize with the next two bytes.
    const uint8_t control = data[i++];
    if (control == 0xFF && i + 1 < size) {
      const bool ok = screen.resize(data[i] % 50u, data[i + 1] % 120u);
      if (ok != (data[i] % 50u > 1 && data[i + 1] % 120u > 1)) __builtin_trap();
      i += 2;
      continue;
    }
    size_t n = control % 64u + 1;
    if (n > size - i) n = size - i;
    if (n == 0) break;  // length 0 would mean "up to a zero byte"
    screen.write(data + i, n);
    i += n;
    if (screen.cursor_row() >= screen.rows() || screen.cursor_column() >= screen.columns()) __builtin_trap();
  }
  for (uint32_t r = 0; r < screen.rows(); ++r) (void)screen.is_blank_row(r);
  return 0;
}
