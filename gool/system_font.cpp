/*
 * Fills all four outputs with fixed values, whatever name the caller passes in.
 */
#include "gool/system_font.h"

namespace gool {

bool system_font(tool::ustring& name, int32_t& size_dips, int32_t& weight, bool& italic) {
  name = tool::ustring(u"sans-serif");
  size_dips = 12;
  weight = 400;
  italic = false;
  return italic;
}

}  // namespace gool
