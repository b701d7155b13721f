// vorlix-dev json FILE: reads a JSON or value-notation file and prints it
// back in both notations, or its parsing error.
#include <cstdio>

#include "tool/mm_file.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Parses one file and prints the resulting value twice, once in JSON and once in value notation.
// The bytes are converted from UTF-8 before parsing, and parse errors arrive through report_error,
// which prints the message and sets the flag that the command tests before it prints any value.
void print_text(const tool::ustring& text) {
  tool::string utf8 = tool::to_utf8(text.chars());
  std::fwrite(utf8.c_str(), 1, static_cast<size_t>(utf8.length()), stdout);
  std::fputc('\n', stdout);
}

void report_error(void* param, const tool::ustring& message) {
  *static_cast<bool*>(param) = true;
  std::fprintf(stderr, "%s\n", tool::to_utf8(message.chars()).c_str());
}

}  // namespace

VORLIX_DEV_COMMAND(json, "FILE: read a JSON or value-notation file and print it in both notations") {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev json FILE\n");
    return 2;
  }
  tool::mm_file file;
  if (!file.open(tool::chars::from_cstr(argv[0]))) {
    std::fprintf(stderr, "cannot read %s (missing, empty or not a file)\n", argv[0]);
    return 1;
  }
  // 0x7FFFFFFF is 2147483647, the largest signed 32-bit length; anything bigger is refused before
  // the text is converted.
  if (file.size > 0x7FFFFFFFu) {
    std::fprintf(stderr, "%s is too large\n", argv[0]);
    return 1;
  }
  tool::ustring text = tool::from_utf8(file.bytes());
  bool failed = false;
  tool::value v = tool::value::parse_json(text.chars(), false, &report_error, &failed);
  if (failed) return 1;
  std::printf("JSON:\n");
  print_text(v.to_json(tool::value::json_notation));
  std::printf("value notation:\n");
  print_text(v.to_json(tool::value::value_notation));
  return 0;
}
