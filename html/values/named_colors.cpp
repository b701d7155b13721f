// The named colours of colour text: 144 literal colours, "transparent" and
// the 29 system colour names, sorted by name.
#include "html/values/named_colors.h"

#include <cstdint>
#include <cstring>

namespace html {

namespace {

// Maps colour names to table rows through an index by first character. find_named_color turns away
// names of impossible length, takes the range of rows for the first character and compares lengths
// before bytes; named_colors hands out the whole table. The index is built on the first lookup and
// relies on the rows being in ascending order of first character. Literal colours keep red in the
// low byte, so orange, 0x0000A5FF, is red FF, green A5, blue 00. Rows flagged true hold a system
// colour number instead of a colour.
const named_color table[] = {
    {"activecaption", 2, true},
    {"activecaptiontext", 9, true},
    {"aliceblue", 0x00FFF8F0, false},
    {"antiquewhite", 0x00D7EBFA, false},
    {"appworkspace", 12, true},
    {"aqua", 0x00FFFF00, false},
    {"aquamarine", 0x00D4FF7F, false},
    {"azure", 0x00FFFFF0, false},
    {"beige", 0x00DCF5F5, false},
    {"bisque", 0x00C4E4FF, false},
    {"black", 0x00000000, false},
    {"blanchedalmond", 0x00CDEBFF, false},
    {"blue", 0x00FF0000, false},
    {"blueviolet", 0x00E22B8A, false},
    {"brown", 0x002A2AA5, false},
    {"burlywood", 0x0087B8DE, false},
    {"cadetblue", 0x00A09E5F, false},
    {"chartreuse", 0x0000FF7F, false},
    {"chocolate", 0x001E69D2, false},
    {"coral", 0x00507FFF, false},
    {"cornflowerblue", 0x00ED9564, false},
    {"cornsilk", 0x00DCF8FF, false},
    {"crimson", 0x003C14DC, false},
    {"currentcolor", 3, true},
    {"cyan", 0x00FFFF00, false},
    {"darkblue", 0x008B0000, false},
    {"darkcyan", 0x008B8B00, false},
    {"darkgoldenrod", 0x000B86B8, false},
    {"darkgray", 0x00A9A9A9, false},
    {"darkgreen", 0x00006400, false},
    {"darkkhaki", 0x006BB7BD, false},
    {"darkmagenta", 0x008B008B, false},
    {"darkolivegreen", 0x002F6B55, false},
    {"darkorange", 0x00008CFF, false},
    {"darkorchid", 0x00CC3299, false},
    {"darkred", 0x0000008B, false},
    {"darksalmon", 0x007A96E9, false},
    {"darkseagreen", 0x008FBC8F, false},
    {"darkslateblue", 0x008B3D48, false},
    {"darkslategray", 0x004F4F2F, false},
    {"darkturquoise", 0x00D1CE00, false},
    {"darkviolet", 0x00D30094, false},
    {"deeppink", 0x009314FF, false},
    {"deepskyblue", 0x00FFBF00, false},
    {"desktopbackground", 1, true},
    {"dimgray", 0x00696969, false},
    {"dodgerblue", 0x00FF901E, false},
    {"feldspar", 0x007592D1, false},
    {"firebrick", 0x002222B2, false},
    {"floralwhite", 0x00F0FAFF, false},
    {"forestgreen", 0x00228B22, false},
    {"fuchsia", 0x00FF00FF, false},
    {"gainsboro", 0x00DCDCDC, false},
    {"ghostwhite", 0x00FFF8F8, false},
    {"gold", 0x0000D7FF, false},
    {"goldenrod", 0x0020A5DA, false},
    {"gray", 0x00808080, false},
    {"graytext", 17, true},
    {"green", 0x00008000, false},
    {"greenyellow", 0x002FFFAD, false},
    {"grey", 0x00808080, false},
    {"gridcolor", 37, true},
    {"highlight", 13, true},
    {"highlighttext", 14, true},
    {"honeydew", 0x00F0FFF0, false},
    {"hotpink", 0x00B469FF, false},
    {"inactivecaption", 28, true},
    {"inactivecaptiontext", 19, true},
    {"indianred", 0x005C5CCD, false},
    {"indigo", 0x0082004B, false},
    {"infobackground", 24, true},
    {"infotext", 23, true},
    {"invert", 33, true},
    {"ivory", 0x00F0FFFF, false},
    {"khaki", 0x008CE6F0, false},
    {"lavender", 0x00FAE6E6, false},
    {"lavenderblush", 0x00F5F0FF, false},
    {"lawngreen", 0x0000FC7C, false},
    {"lemonchiffon", 0x00CDFAFF, false},
    {"lightblue", 0x00E6D8AD, false},
    {"lightcoral", 0x008080F0, false},
    {"lightcyan", 0x00FFFFE0, false},
    {"lightgoldenrodyellow", 0x00D2FAFA, false},
    {"lightgreen", 0x0090EE90, false},
    {"lightgrey", 0x00D3D3D3, false},
    {"lightpink", 0x00C1B6FF, false},
    {"lightsalmon", 0x007AA0FF, false},
    {"lightseagreen", 0x00AAB220, false},
    {"lightskyblue", 0x00FACE87, false},
    {"lightslateblue", 0x00FF7084, false},
    {"lightslategray", 0x00998877, false},
    {"lightsteelblue", 0x00DEC4B0, false},
    {"lightyellow", 0x00E0FFFF, false},
    {"lime", 0x0000FF00, false},
    {"limegreen", 0x0032CD32, false},
    {"linen", 0x00E6F0FA, false},
    {"magenta", 0x00FF00FF, false},
    {"maroon", 0x00000080, false},
    {"mediumaquamarine", 0x00AACD66, false},
    {"mediumblue", 0x00CD0000, false},
    {"mediumorchid", 0x00D355BA, false},
    {"mediumpurple", 0x00D87093, false},
    {"mediumseagreen", 0x0071B33C, false},
    {"mediumslateblue", 0x00EE687B, false},
    {"mediumspringgreen", 0x009AFA00, false},
    {"mediumturquoise", 0x00CCD148, false},
    {"mediumvioletred", 0x008515C7, false},
    {"menuhighlight", 34, true},
    {"menuhighlighttext", 35, true},
    {"midnightblue", 0x00701919, false},
    {"mintcream", 0x00FAFFF5, false},
    {"mistyrose", 0x00E1E4FF, false},
    {"moccasin", 0x00B5E4FF, false},
    {"navajowhite", 0x00ADDEFF, false},
    {"navy", 0x00800000, false},
    {"oldlace", 0x00E6F5FD, false},
    {"olive", 0x00008080, false},
    {"olivedrab", 0x00238E6B, false},
    {"orange", 0x0000A5FF, false},
    {"orangered", 0x000045FF, false},
    {"orchid", 0x00D670DA, false},
    {"palegoldenrod", 0x00AAE8EE, false},
    {"palegreen", 0x0098FB98, false},
    {"paleturquoise", 0x00EEEEAF, false},
    {"palevioletred", 0x009370D8, false},
    {"papayawhip", 0x00D5EFFF, false},
    {"peachpuff", 0x00B9DAFF, false},
    {"peru", 0x003F85CD, false},
    {"pink", 0x00CBC0FF, false},
    {"plum", 0x00DDA0DD, false},
    {"powderblue", 0x00E6E0B0, false},
    {"purple", 0x00800080, false},
    {"red", 0x000000FF, false},
    {"rosybrown", 0x008F8FBC, false},
    {"royalblue", 0x00E16941, false},
    {"saddlebrown", 0x0013458B, false},
    {"salmon", 0x007280FA, false},
    {"sandybrown", 0x0060A4F4, false},
    {"scrollbar", 31, true},
    {"seagreen", 0x00578B2E, false},
    {"seashell", 0x00EEF5FF, false},
    {"sienna", 0x002D52A0, false},
    {"silver", 0x00C0C0C0, false},
    {"skyblue", 0x00EBCE87, false},
    {"slateblue", 0x00CD5A6A, false},
    {"slategray", 0x00908070, false},
    {"snow", 0x00FAFAFF, false},
    {"springgreen", 0x007FFF00, false},
    {"steelblue", 0x00B48246, false},
    {"tan", 0x008CB4D2, false},
    {"teal", 0x00808000, false},
    {"thistle", 0x00D8BFD8, false},
    {"threeddarkshadow", 21, true},
    {"threedface", 15, true},
    {"threedhighlight", 20, true},
    {"threedlight", 22, true},
    {"threedlightshadow", 32, true},
    {"threedshadow", 16, true},
    {"threedtext", 18, true},
    {"tomato", 0x004763FF, false},
    {"transparent", 0xFFFFFFFF, false},
    {"turquoise", 0x00D0E040, false},
    {"violet", 0x00EE82EE, false},
    {"violetred", 0x009020D0, false},
    {"wheat", 0x00B3DEF5, false},
    {"white", 0x00FFFFFF, false},
    {"whitesmoke", 0x00F5F5F5, false},
    {"window", 5, true},
    {"window-accent-color", 38, true},
    {"window-accent-text-color", 39, true},
    {"windowborder", 36, true},
    {"windowtext", 8, true},
    {"yellow", 0x0000FFFF, false},
    {"yellowgreen", 0x0032CD9A, false},
};

}  // namespace

// Points at the static table without copying it, so the list stays valid while the program runs.
// The count is derived from the array and follows added or removed rows.
named_color_list named_colors() { return {table, int(sizeof(table) / sizeof(table[0]))}; }

namespace {

// A compile-time constant because it sizes the length array of the index.
constexpr int table_size = int(sizeof(table) / sizeof(table[0]));

// The table's names by first character, with their lengths: most words
// looked up are not colours, and a few length checks turn them away.
struct name_index {
  // Parallel to the table: length[i] belongs to table[i]. The longest name has 24 characters, so a
  // byte is enough.
  uint8_t length[table_size];
  // 128 ASCII codes plus one closing entry, so that first[c + 1] exists even for c = 127.
  int16_t first[129];  // names starting with c are [first[c], first[c + 1])
};

const name_index& index() {
  // A function-local static is initialised once, on the first call, and C++ makes concurrent first
  // calls wait for it. Later calls just return the reference.
  static const name_index built = [] {
    name_index x{};
    // Measured once here, so a lookup needs no strlen on the names it passes over.
    for (int i = 0; i < table_size; ++i) x.length[i] = uint8_t(std::strlen(table[i].name));
    // The next row to place. It carries over from one character to the next and never moves back,
    // so a row out of order by first character would land in the wrong range.
    int at = 0;
    // Runs to 128 inclusive to fill the closing entry, which ends up as table_size since the names
    // start with ASCII characters.
    for (int c = 0; c <= 128; ++c) {
      while (at < table_size && uint8_t(table[at].name[0]) < c) ++at;
      // The first row whose name starts with c or a later character. Rows 0 to 7 start with "a",
      // so first['a'] is 0 and first['b'] is 8. No name starts with "e", so first['e'] equals
      // first['f'] and that range is empty.
      x.first[c] = int16_t(at);
    }
    return x;
  }();
  return built;
}

}  // namespace

// The name needs no closing zero, since `length` bounds what is read. Bytes are compared exactly,
// so "Red" is not found while "red" is. The result points into the static table and must not be
// freed.
const named_color* find_named_color(const char* name, int length) {
  // The bounds are the shortest and longest names in the table: "red" and "tan" with 3 characters,
  // "window-accent-text-color" with 24. A longer or shorter name added to the table needs them
  // widened, or it will never be found. They also ensure that name[0] may be read.
  if (!name || length < 3 || length > 24) return nullptr;
  // Through uint8_t, because a plain char may be signed and would give a negative index for bytes
  // above 127.
  const auto c = uint8_t(name[0]);
  // Keeps first[c + 1] inside the array; no table name starts with such a byte.
  if (c >= 128) return nullptr;
  const name_index& x = index();
  // For "blue" the scan starts at "beige" and passes four rows on length alone before memcmp
  // confirms the fifth. Equal lengths also keep "blue" from matching the start of "blueviolet" and
  // keep memcmp within the table's string.
  for (int i = x.first[c]; i < x.first[c + 1]; ++i)
    if (x.length[i] == length && std::memcmp(table[i].name, name, size_t(length)) == 0) return &table[i];
  // Reached when the range is empty or no row in it matches, which is the usual end for a word
  // that is not a colour.
  return nullptr;
}

}  // namespace html
