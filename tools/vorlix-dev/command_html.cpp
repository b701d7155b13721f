// vorlix-dev html / query: parse a page (a file, an item of an archive file,
// or an item of the built-in sample archive) and print its serialised tree
// with the parser's diagnostics, or the elements a selector matches.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/css/selector_query.h"
#include "html/dom/istream.h"
#include "tool/format.h"
#include "tool/kar.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

// Parses one page and prints either its tree or the elements a selector matches. Both commands go
// through load_page, which has a page_source read the bytes and then parses them into a document
// while collect gathers the parser's messages. The same page_source answers the parser's include
// requests, from the archive the page came from or from disk. The messages travel through a
// file-level pointer that is set just for the length of the parse.
extern const unsigned char sample_archive[];
extern const size_t sample_archive_size;

namespace {

tool::ustring wide(const std::string& s) { return tool::from_utf8(tool::chars(s.data(), int32_t(s.size()))); }

// Where the page and its includes come from.
class page_source : public html::markup_host {
 public:
  // "sample:ITEM", "ARCHIVE.kar/ITEM" or a plain file.
  bool open(const std::string& source_name) {
    // The forms are tried in order: the sample prefix, an archive, then a plain file. The 7 is the
    // length of "sample:", so "sample:a.htm" looks up the item "a.htm".
    if (source_name.rfind("sample:", 0) == 0) {
      archive_ = new tool::kar(sample_archive, int32_t(sample_archive_size));
      name = source_name.substr(7);
      return item(name, page);
    }
    size_t kar = source_name.find(".kar/");
    // kar + 4 keeps the extension and drops the slash: in "x.kar/a.htm" the match is at 1, the
    // file read is "x.kar" and the item is "a.htm". If that file cannot be read, the whole name is
    // tried as a plain path below.
    if (kar != std::string::npos && vorlix_dev::read_file(source_name.substr(0, kar + 4).c_str(), block_)) {
      archive_ = new tool::kar(block_.data(), int32_t(block_.size()));
      name = source_name.substr(kar + 5);
      return item(name, page);
    }
    name = source_name;
    return vorlix_dev::read_file(source_name.c_str(), page);
  }

  // An include is looked up in the page's archive when there is one, with no second try on disk.
  // The bytes are appended, so whatever data already holds stays in front of them.
  bool load_include(tool::chars url, tool::array<uint8_t>& data) override {
    std::vector<uint8_t> bytes;
    std::string path(url.start, size_t(url.size()));
    if (archive_ ? !item(path, bytes) : !vorlix_dev::read_file(path.c_str(), bytes)) return false;
    data.append(bytes.data(), int32_t(bytes.size()));
    return true;
  }

  std::string name;
  std::vector<uint8_t> page;

 private:
  bool item(const std::string& path, std::vector<uint8_t>& out) {
    tool::ustring w = wide(path);
    tool::bytes b = archive_->get(w.chars());
    // An item of zero bytes counts as missing, since emptiness is the only sign tested.
    if (b.empty()) return false;
    out.assign(b.start, b.start + b.size());
    return true;
  }
  // Declared before archive_, so it is destroyed after it and the bytes given to the archive
  // outlive it. It stays empty for the sample archive.
  std::vector<uint8_t> block_;
  tool::handle<tool::kar> archive_;
};

// Diagnostics printed while parsing, kept to be shown after the tree.
std::vector<std::string>* diagnostics = nullptr;
// Must run only while load_page has diagnostics pointing at a message list.
void collect(void*, int, int, const char16_t* text, int32_t length) {
  tool::string s = tool::to_utf8(tool::wchars(text, length));
  diagnostics->push_back(std::string(s.c_str(), size_t(s.length())));
}

struct parsed_page {
  page_source source;
  tool::handle<html::document> doc;
  html::parse_result result;
  std::vector<std::string> messages;
};

// Fails only when the page cannot be read. Trouble in the markup does not fail it but ends up in
// p.messages.
bool load_page(const char* source_name, parsed_page& p) {
  if (!p.source.open(source_name)) {
    std::fprintf(stderr, "cannot read %s\n", source_name);
    return false;
  }
  p.doc = html::document::create(wide(p.source.name).chars());
  html::istream in(tool::bytes(p.source.page.data(), int32_t(p.source.page.size())),
                   tool::string(p.source.name.c_str()));
  diagnostics = &p.messages;
  tool::debug_output_handler previous = tool::set_debug_output({&collect, nullptr});
  html::parse_html_into(p.result, in, p.doc.ptr(), nullptr, nullptr, nullptr, &p.source);
  // The earlier handler goes back before the pointer is cleared, so collect is not left installed
  // with a null list.
  tool::set_debug_output(previous);
  diagnostics = nullptr;
  return true;
}

void print(html::ostream_8& out) { vorlix_dev::write_bytes(stdout, out.data.begin(), size_t(out.size())); }

}  // namespace

// Diagnostics do not change the exit code: it is 0 once the page has been read and printed.
VORLIX_DEV_COMMAND(html, "html FILE | ARCHIVE.kar/ITEM | sample:ITEM: parse a page, print its tree and diagnostics") {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev html FILE | ARCHIVE.kar/ITEM | sample:ITEM\n");
    return 2;
  }
  parsed_page p;
  if (!load_page(argv[0], p)) return 1;
  html::ostream_8 out;
  if (p.result.whole_document)
    html::emit_html(out, p.doc.ptr());
  else
    html::emit_children(out, p.doc.ptr());
  print(out);
  std::printf("\n");
  for (const std::string& m : p.messages) std::printf("warning: %s", m.c_str());
  std::printf("%zu diagnostic(s)\n", p.messages.size());
  return 0;
}

// A selector that matches nothing still exits with 0 and prints a count of 0.
VORLIX_DEV_COMMAND(query, "query FILE SELECTOR: print the elements of a page that a selector matches") {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorlix-dev query FILE | ARCHIVE.kar/ITEM | sample:ITEM SELECTOR\n");
    return 2;
  }
  parsed_page p;
  if (!load_page(argv[0], p)) return 1;
  tool::ustring selector = wide(argv[1]);
  tool::array<tool::handle<html::element>> found;
  html::find_all_elements(nullptr, found, p.doc.ptr(), selector.chars());
  for (const auto& el : found) {
    html::ostream_8 out;
    html::emit_start_tag(out, el.ptr());
    tool::ustring text = el->text_content();
    tool::string t = tool::to_utf8(text.chars());
    std::string line(t.c_str(), size_t(t.length()));
    for (char& c : line)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // A line of 60 bytes is kept whole; one of 61 becomes its first 57 bytes and three dots, 60 in
    // all.
    if (line.size() > 60) line = line.substr(0, 57) + "...";
    print(out);
    std::printf("  %s\n", line.c_str());
  }
  std::printf("%d match(es)\n", found.length());
  return 0;
}
