// vorlix-dev text: charset conversion of files and Unicode properties of characters.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tool/charset.h"
#include "tool/unicode.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Indexed by property number: print_properties prints entry p when uchar_has_property(cp, p)
// holds. Moving or dropping an entry would shift every name after it, so the empty strings stay as
// placeholders that keep the later names at their numbers.
const char* const property_names[tool::uprop_count] = {
    "Mn", "Mc", "Me", "Nd", "Nl", "No", "Zs", "Zl", "Zp", "Cc", "Cf", "beyond-bmp", "Co",
    "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Pc", "Pd", "Ps", "Pe", "Po", "Sm", "Sc", "Sk",
    "So", "bidi-L", "bidi-R", "bidi-EN", "bidi-ES", "bidi-ET", "bidi-AN", "bidi-CS", "bidi-B", "bidi-S",
    "bidi-WS", "bidi-ON", "composite", "", "", "", "", "", "", "defined", "Pi", "Pf", "bidi-AL",
    "cased",
};

// Indexed directly by the value of uchar_script_class, so the order here has to follow the class
// numbers.
const char* const script_names[8] = {"other", "Cyrillic", "Han", "kana", "Arabic", "Hebrew", "Hangul", "symbols"};

int usage() {
  std::fprintf(stderr,
               "usage: vorlix-dev text convert <from-charset> <to-charset> <in-file> [<out-file>]\n"
               "       vorlix-dev text props <text | U+XXXX>...\n");
  return 2;
}

int convert(int argc, char** argv) {
  if (argc < 3) return usage();
  std::vector<uint8_t> input;
  if (!vorlix_dev::read_file(argv[2], input)) {
    std::fprintf(stderr, "text: cannot read %s\n", argv[2]);
    return 1;
  }
  // The limit is 536,870,911 bytes, which keeps the int32_t cast of the size below in range.
  if (input.size() > INT32_MAX / 4) {
    std::fprintf(stderr, "text: %s is too large\n", argv[2]);
    return 1;
  }
  tool::ustring text;
  if (!tool::decode_charset(text, tool::chars::from_cstr(argv[0]),
                            tool::bytes(input.data(), int32_t(input.size())))) {
    std::fprintf(stderr, "text: out of memory\n");
    return 1;
  }
  tool::array<uint8_t> output;
  if (!tool::encode_charset(output, tool::chars::from_cstr(argv[1]), text.chars())) {
    std::fprintf(stderr, "text: cannot write charset \"%s\"\n", argv[1]);
    return 1;
  }
  // The output is opened only after both conversions have succeeded, because "wb" empties an
  // existing file; a failed conversion leaves it as it was.
  FILE* out = argc > 3 ? std::fopen(argv[3], "wb") : stdout;
  if (!out) {
    std::fprintf(stderr, "text: cannot write %s\n", argv[3]);
    return 1;
  }
  vorlix_dev::write_bytes(out, output.begin(), size_t(output.length()));
  if (out != stdout) std::fclose(out);
  // The summary goes to stderr because stdout may be carrying the converted bytes.
  std::fprintf(stderr, "text: %zu bytes of %s (code page %d) -> %d characters -> %d bytes of %s (code page %d)\n",
               input.size(), argv[0], tool::charset_code_page(tool::chars::from_cstr(argv[0])), text.length(),
               output.length(), argv[1], tool::charset_code_page(tool::chars::from_cstr(argv[1])));
  return 0;
}

void print_properties(uint32_t cp) {
  // A code point takes at most two UTF-16 units and four UTF-8 bytes, so the zeroed buffer stays
  // terminated. U+1F600, for example, becomes D83D DE00 and then F0 9F 98 80.
  char utf8[8] = {};
  char16_t units[2];
  int n = tool::utf16_encode(cp, units);
  tool::utf8_encode_units(reinterpret_cast<uint8_t*>(utf8), units, n);
  // Control characters below U+0020 and U+007F print as blanks, so a tab or line feed cannot break
  // up the line.
  std::printf("U+%04X %-4s upper U+%04X lower U+%04X script %-8s", cp, cp >= 0x20 && cp != 0x7F ? utf8 : "",
              tool::uchar_to_upper(cp), tool::uchar_to_lower(cp), script_names[tool::uchar_script_class(cp)]);
  for (int p = 0; p < tool::uprop_count; ++p)
    if (tool::uchar_has_property(cp, p)) std::printf(" %s", property_names[p]);
  std::printf("\n");
}

int props(int argc, char** argv) {
  if (argc < 1) return usage();
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    // "U+41" is read as hexadecimal 0x41 and gives one line for "A"; an argument without the
    // prefix gives a line for each of its code points.
    if ((arg[0] == 'U' || arg[0] == 'u') && arg[1] == '+') {
      print_properties(uint32_t(std::strtoul(arg + 2, nullptr, 16)));
      continue;
    }
    const uint8_t* p = reinterpret_cast<const uint8_t*>(arg);
    const uint8_t* end = p + std::strlen(arg);
    while (p < end) print_properties(tool::utf8_next_code_point(p, end));
  }
  return 0;
}

}  // namespace

VORLIX_DEV_COMMAND(text, "convert <from> <to> <in> [<out>] | props <text | U+XXXX>...") {
  if (argc < 1) return usage();
  if (!std::strcmp(argv[0], "convert")) return convert(argc - 1, argv + 1);
  if (!std::strcmp(argv[0], "props")) return props(argc - 1, argv + 1);
  return usage();
}
