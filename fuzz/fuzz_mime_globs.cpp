// Fuzz target of the shell's MIME database: the bytes are a glob list
// ("weight:type:glob[:flags]" lines), a NUL, a generic-icon list
// ("type:icon" lines), a NUL and file keys, one a line. The lists become
// the database's files in a folder of the run's own; each key is named by
// them (globs matched against it) and its icon looked up in an empty theme.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_work_folder.h"
#include "platform/shell_icons.h"

namespace {

// Longer lists only hold more rules to match.
constexpr size_t max_input = 8192;
constexpr int max_keys = 16;

const fuzz_fixture::work_folder& folder() {
  static const fuzz_fixture::work_folder made("mime");
  return made;
}

// The part of `text` before the next NUL; `text` moves past it.
std::string_view take_part(std::string_view& text) {
  const size_t end = text.find('\0');
  const std::string_view part = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return part;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view globs = take_part(text), icons = take_part(text);
  const std::string& base = folder().path();
  if (!write_file(base + "/globs2", globs) || !write_file(base + "/generic-icons", icons)) return 0;
  // The icon theme folder does not exist: lookups find no picture.
  platform::set_shell_data_folders(base, base + "/icons");
  for (int i = 0; i < max_keys && !text.empty(); ++i) {
    const size_t end = text.find('\n');
    const std::string_view key = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string icon = platform::file_icon_name(key);
    (void)platform::icon_theme_file(icon, 16 << (i % 5));
  }
  return 0;
}
