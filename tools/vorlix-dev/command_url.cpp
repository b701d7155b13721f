// vorlix-dev url BASE REL: resolves REL against BASE and prints the parts.
#include <cstdio>
#include <cstring>

#include "tool/url.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

void print_record(const char* label, const char* text, const tool::url& u) {
  std::printf("%s: %s\n", label, text);
  std::printf("  scheme       %s\n", u.scheme.c_str());
  std::printf("  host         %s\n", u.host.c_str());
  std::printf("  port         %d (default %d)\n", u.port, u.default_port);
  // Only the length of the password is printed, never its text: user "ann" with password "abcd"
  // shows as "ann (password 4 bytes)". The line is left out when both are empty.
  if (!u.user.is_empty() || !u.password.is_empty())
    std::printf("  user         %s (password %zu bytes)\n", u.user.c_str(), static_cast<size_t>(u.password.length()));
  std::printf("  path         %s\n", u.path.c_str());
  std::printf("  query        %s\n", u.query.c_str());
  std::printf("  anchor       %s\n", u.anchor.c_str());
  std::printf("  absolute     %s\n", u.is_absolute() ? "yes" : "no");
}

}  // namespace

VORLIX_DEV_COMMAND(url, "BASE REL: resolve REL against BASE and print the parts") {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlix-dev url BASE REL\n");
    return 2;
  }
  tool::chars base_text = tool::chars::from_cstr(argv[0]);
  tool::chars relative_text = tool::chars::from_cstr(argv[1]);
  tool::url base(base_text);
  print_record("base", argv[0], base);
  // The combined text is parsed again as a URL of its own, so the second record shows the parts of
  // the final string and not a mix of fields from BASE and REL.
  tool::string combined = tool::combine_url(base_text, relative_text);
  tool::url resolved(combined.chars());
  print_record("resolved", combined.c_str(), resolved);
  // The local path is derived from the combined text, not from REL, so a relative REL against a
  // file BASE gets one too.
  if (resolved.is_file() || resolved.scheme == "file")
    std::printf("  local path   %s\n", tool::to_utf8(tool::url::file_url_to_path(combined.chars()).chars()).c_str());
  return 0;
}
