/*
 * Keeps the table of inspection commands and the helpers they share. Entries are added while
 * static objects are initialised, before main, and run_command later finds one by name and passes
 * its exit code on. The helpers cover the usual path of a command: read a file, turn its path into
 * a URL, load it into a view, and split an output path for the printer.
 */
#include "tools/vorlix-dev/command.h"

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/view.h"
#include "platform/gdiplus/winspool.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace vorlix_dev {

namespace {

struct command_entry {
  const char* name;
  const char* help;
  command_fn fn;
};

// Function-local so registration from other files' initialisers is safe.
std::vector<command_entry>& commands() {
  static std::vector<command_entry> list;
  return list;
}

}  // namespace

// Stores the two text pointers as they are, so they must live as long as the program; the macro
// passes literals. The constant result exists to initialise a static, which is what triggers the
// call.
bool register_command(const char* name, const char* help, command_fn fn) {
  commands().push_back({name, help, fn});
  return true;
}

// The first entry of that name wins. When none matches, exit_code is left untouched.
bool run_command(const char* name, int argc, char** argv, int& exit_code) {
  for (const auto& c : commands())
    if (!std::strcmp(c.name, name)) {
      exit_code = c.fn(argc, argv);
      return true;
    }
  return false;
}

void print_command_help() {
  for (const auto& c : commands()) std::printf("  %-14s %s\n", c.name, c.help);
}

void write_bytes(std::FILE* out, const void* data, size_t size) {
  if (size) std::fwrite(data, 1, size, out);
}

bool read_int(const char* text, long low, long high, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // end == text means that no digit was read, and a character left at end means trailing text, as
  // in 12x. out is written only after every test has passed, and the bounds must fit 32 bits for
  // the cast below.
  if (!end || end == text || *end || v < low || v > high) return false;
  out = int32_t(v);
  return true;
}

bool read_file(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && out.size() < size_t(INT_MAX);
}

std::string file_url(const char* path) {
  std::error_code ec;
  // The error code overload keeps a failure from throwing. The normalising step resolves . and ..
  // in the text alone, without following links on disk.
  const std::string full = std::filesystem::absolute(path, ec).lexically_normal().string();
  return tool::url::path_to_file_url(tool::chars(full.c_str(), int32_t(full.size()))).c_str();
}

tool::handle<html::document> load_page(const char* path, const std::vector<uint8_t>& bytes, html::view* v) {
  const std::string page_url = file_url(path);
  const tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  doc->attach_view(v);
  // The document is attached to the view and made its root before parsing, which is handed the
  // same view.
  v->root = doc;
  // The host and the stream are locals, so they serve only for the duration of the parse.
  html::sheet_host host(doc.ptr());
  html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(path));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, v, &host);
  return doc;
}

std::string print_output(const std::string& out) {
  const size_t slash = out.rfind('/');
  std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
  // The length test leaves a file named just .pdf alone, since cutting it would give an empty
  // name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) name.resize(name.size() - 4);
  // For out/a.pdf the folder is out and the name a; without a slash the folder is the current one.
  set_print_output_folder(slash == std::string::npos ? std::string(".") : out.substr(0, slash));
  return name;
}

}  // namespace vorlix_dev
