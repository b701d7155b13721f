// Prints the engine's Unicode answers for the outside check
// (unicode_outside_check.sh), which compares them with other Unicode 13.0 data.
//   unicode_dump cases              per code point: upper;lower;fold;simple fold
//   unicode_dump set KIND NAME      the ranges of a property set (KIND g, s, x, b)
//   unicode_dump sets               per stdin line "KIND NAME": that set's ranges, then "end"
//   unicode_dump normalize          per stdin line of hex code points: NFC;NFD;NFKC;NFKD
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "jsengine/unicode/unicode_tables.h"

namespace {

using namespace vjs;

void* plain_realloc(void*, void* block, size_t size) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

int dump_cases() {
  for (uint32_t c = 0; c < 0x110000; c++) {
    std::printf("%X", c);
    for (int kind = 0; kind < 3; kind++) {
      uint32_t out[3];
      const int n = unicode_case_convert(out, c, static_cast<case_kind>(kind));
      std::printf(";");
      for (int i = 0; i < n; i++) std::printf(i ? " %X" : "%X", out[i]);
    }
    std::printf(";%X\n", unicode_simple_fold(c));
  }
  return 0;
}

int dump_set(char kind, const char* name) {
  char_set cs;
  char_set_init(&cs, plain_realloc, nullptr);
  int r;
  switch (kind) {
    case 'g': r = unicode_general_category(&cs, name); break;
    case 's': r = unicode_script_set(&cs, name, false); break;
    case 'x': r = unicode_script_set(&cs, name, true); break;
    default: r = unicode_binary_property(&cs, name); break;
  }
  if (r == 0) {
    for (int i = 0; i < cs.len; i += 2) {
      std::printf("%X-%X\n", cs.points[i], cs.points[i + 1] > 0x110000 ? 0x110000 : cs.points[i + 1]);
    }
  } else {
    std::printf("error %d\n", r);
  }
  char_set_free(&cs);
  return 0;
}

// One run answers every set the check asks for: a program start per set
// costs far more than the set itself.
int dump_sets() {
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    char kind = 0;
    char name[200];
    if (std::sscanf(line, " %c %199s", &kind, name) != 2) continue;
    dump_set(kind, name);
    std::printf("end\n");
  }
  return 0;
}

int dump_normalized() {
  char line[4096];
  while (std::fgets(line, sizeof line, stdin)) {
    std::vector<uint32_t> text;
    std::istringstream in(line);
    std::string word;
    while (in >> word) text.push_back(static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16)));
    for (int form = 0; form < 4; form++) {
      uint32_t* out = nullptr;
      const int n = unicode_normalize(&out, text.data(), static_cast<int>(text.size()),
                                      static_cast<normalization_form>(form), plain_realloc, nullptr);
      if (form) std::printf(";");
      for (int i = 0; i < n; i++) std::printf(i ? " %X" : "%X", out[i]);
      std::free(out);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "cases") == 0) return dump_cases();
  if (argc >= 4 && std::strcmp(argv[1], "set") == 0) return dump_set(argv[2][0], argv[3]);
  if (argc >= 2 && std::strcmp(argv[1], "sets") == 0) return dump_sets();
  if (argc >= 2 && std::strcmp(argv[1], "normalize") == 0) return dump_normalized();
  std::fprintf(stderr, "usage: unicode_dump cases | set KIND NAME | sets | normalize\n");
  return 2;
}
