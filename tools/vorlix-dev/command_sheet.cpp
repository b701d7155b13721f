// vorlix-dev css / rules: read a style sheet into a style bag and print its
// rules in cascade order with its sets, constants, mixins, keyframes and
// diagnostics; or print the rules that style the first element a selector
// matches on a page (its STYLE elements and the master sheet).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "html/css/cascade_list.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/selector_query.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "tool/format.h"
#include "tool/kar.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// The length is passed on explicitly, so a zero character inside the text does not cut the result
// short.
std::string narrow(tool::wchars w) {
  tool::string s = tool::to_utf8(w);
  return std::string(s.c_str(), size_t(s.length()));
}

// A file, or "ARCHIVE.kar/ITEM"; imports of the sheet come from the same place.
struct sheet_source {
  // The archive is constructed from this buffer's pointer and size. Being declared first, the
  // buffer is destroyed after the archive handle. Leave it unchanged while the archive is in use.
  std::vector<uint8_t> archive_block;
  tool::handle<tool::kar> archive;
  std::string base;  // the folder or archive prefix of the sheet

  // Fills out with the sheet's bytes and url with the address its imports resolve against. For
  // "ui.kar/css/a.css" the marker is found at 2, so the archive is "ui.kar", the item "css/a.css"
  // and the url "kar:css/a.css". If the part before the slash cannot be read as a file, the whole
  // name is tried as an ordinary path, so a folder whose name ends in .kar still works.
  bool open(const std::string& name, std::vector<uint8_t>& out, std::string& url) {
    size_t kar = name.find(".kar/");
    if (kar != std::string::npos && vorlix_dev::read_file(name.substr(0, kar + 4).c_str(), archive_block)) {
      archive = new tool::kar(archive_block.data(), int32_t(archive_block.size()));
      url = "kar:" + name.substr(kar + 5);
      return item(name.substr(kar + 5), out);
    }
    std::error_code ec;
    url = "file://" + std::filesystem::absolute(name, ec).lexically_normal().string();
    return vorlix_dev::read_file(name.c_str(), out);
  }
  // Needs archive to be set: open creates it just before the call and serve tests it first. A
  // missing item and an empty one both give false, so an empty sheet in an archive is reported as
  // unreadable.
  bool item(const std::string& path, std::vector<uint8_t>& out) {
    tool::ustring w = tool::from_utf8(tool::chars(path.data(), int32_t(path.size())));
    tool::bytes b = archive->get(w.chars());
    if (b.empty()) return false;
    out.assign(b.start, b.start + b.size());
    return true;
  }
  // Serves an import: "kar:ITEM" from the archive, "file:PATH" from disk.
  bool serve(html::request* rq) {
    std::string url = narrow(rq->url.chars());
    std::vector<uint8_t> bytes;
    bool ok = false;
    if (url.rfind("kar:", 0) == 0 && archive) ok = item(url.substr(4), bytes);
    else if (url.rfind("file://", 0) == 0) ok = vorlix_dev::read_file(url.substr(7).c_str(), bytes);
    if (ok) rq->data.append(bytes.data(), int32_t(bytes.size()));
    return ok;
  }
};

// Points at a vector local to the running command. collect dereferences it without a test, so it
// has to be set before the handler is installed, and the previous handler has to be back before
// the vector goes out of scope.
std::vector<std::string>* messages = nullptr;
// Severity 2 is labelled an error and every other value a warning. The text is stored as it comes,
// and the loops that print it add no newline, so the line breaks are those of the message itself.
void collect(void*, int, int severity, const char16_t* text, int32_t length) {
  messages->push_back((severity == 2 ? "error: " : "warning: ") + narrow(tool::wchars(text, length)));
}

// Makes a cascade key readable: printable ASCII stays as it is and other bytes become \xNN, so the
// bytes 0x41 0x0A print as "A\x0A". The loop goes by length, so a zero byte is shown too and does
// not end the key.
std::string key_text(const tool::string& key) {
  std::string out = "\"";
  for (int32_t i = 0; i < key.length(); ++i) {
    // Without the unsigned cast, a byte from 0x80 up could be negative, pass through the int
    // conversion as FFFFFF80 and overrun what the eight-character buffer can show.
    auto c = static_cast<unsigned char>(key.c_str()[i]);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : std::string(hex);
  }
  return out + "\"";
}

// Groups come out as normal, important, variables, attributes, which is not necessarily the order
// in the source. Both a null list and an empty one give "{}".
std::string declarations_text(const html::style_prop_list* list) {
  if (!list) return "{}";
  std::string out = "{";
  // out starts as the single character "{", so a size above 1 means something was already added.
  // The first item gets a space and later ones "; ", as in "{ color: red; width: 1px }". The
  // closing brace uses the same test.
  auto add = [&](const std::string& item) { out += (out.size() > 1 ? "; " : " ") + item; };
  // A negative id is shown as "?" and is never passed to the name lookup.
  for (const auto& d : list->normal)
    add((d.id < 0 ? std::string("?") : std::string(html::css_property_name(d.id).c_str())) + ": " +
        narrow(d.value.print().chars()));
  for (const auto& d : list->important)
    add(std::string(html::css_property_name(d.id).c_str()) + ": " + narrow(d.value.print().chars()) + " !important");
  for (const auto& v : list->variables.entries())
    add("var(" + std::string(v.name.c_str()) + "): " + narrow(v.value.print().chars()));
  for (const auto& a : list->attributes.entries())
    add("attr(" + std::string(a.name.c_str()) + "): " + narrow(a.value.print().chars()));
  return out + (out.size() > 1 ? " }" : "}");
}

void print_rule(const html::style_def& r, const char* indent) {
  std::printf("%s%s  (%s(%d)) key %s #%u level %u%s\n%s  %s\n", indent, narrow(r.selector_text.chars().trim()).c_str(),
              r.source_url.c_str(), r.line, key_text(r.order_key).c_str(), r.sequence, r.level, r.media ? " @media" : "",
              indent, declarations_text(r.declarations.ptr()).c_str());
}

// The bag and its child sets, walked with an explicit stack.
void print_bag(html::style_bag* top) {
  struct item {
    html::style_bag* bag;
    std::string name;
    int depth;
  };
  // Depth-first, with each bag printed before its children. The top bag has depth 0 and so no @set
  // line and no indent; a set at depth 1 has its heading indented by 2 and its contents by 4.
  std::vector<item> stack{{top, "", 0}};
  while (!stack.empty()) {
    // Copied, not referenced: pop_back destroys the entry, and the pushes below may move the
    // vector's storage.
    item it = stack.back();
    stack.pop_back();
    std::string indent(size_t(it.depth) * 2, ' ');
    if (it.depth) std::printf("%s@set %s (level %u, %d rules)\n", indent.c_str(), it.name.c_str(), it.bag->level,
                              it.bag->rules.length());
    std::string inner = indent + (it.depth ? "  " : "");
    for (const auto& r : it.bag->rules) print_rule(*r, inner.c_str());
    for (const auto& c : it.bag->constants)
      std::printf("%s@const %s: %s  key %s\n", inner.c_str(), narrow(c->name.chars()).c_str(),
                  narrow(c->value.print().chars()).c_str(), key_text(c->order_key).c_str());
    for (const auto& m : it.bag->mixins.values()) {
      std::string params;
      for (const auto& p : m->parameters) params += (params.empty() ? "" : " ") + std::string(p.c_str());
      std::printf("%s@mixin %s(%s): %d declarations\n", inner.c_str(), narrow(m->name.chars()).c_str(), params.c_str(),
                  m->declarations.length());
    }
    for (const auto& k : it.bag->keyframe_sets.values()) {
      std::string positions;
      // Adding a half before the cut to int rounds to the nearest percent: a frame at two thirds
      // gives 67.17 and prints 67%, where a plain cut would print 66%.
      for (const auto& f : k->frames) positions += " " + std::to_string(int(f.position * 100 + 0.5f)) + "%";
      std::printf("%s@keyframes %s:%s\n", inner.c_str(), narrow(k->name.chars()).c_str(), positions.c_str());
    }
    tool::array<tool::string> names = it.bag->child_set_names.keys();
    // Pushed last to first, because the stack hands back the latest entry first: for sets a and b,
    // b is pushed, then a, and a is printed first with all its descendants. A name that yields no
    // bag is skipped.
    for (int32_t i = names.length() - 1; i >= 0; --i) {
      html::style_bag* child = it.bag->find_child_set(names[i]);
      if (child) stack.push_back({child, names[i].c_str(), it.depth + 1});
    }
  }
}

// Returns 2 for wrong usage, 1 when the sheet cannot be read and 0 otherwise, even if the sheet
// produced diagnostics.
int css(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev css FILE | ARCHIVE.kar/ITEM | --master\n");
    return 2;
  }
  std::vector<std::string> lines;
  messages = &lines;
  // Installed before the master bag is fetched or a sheet is parsed, so messages from either are
  // gathered and printed after the rules, not in between them.
  tool::debug_output_handler previous = tool::set_debug_output({&collect, nullptr});
  html::style_bag* bag = nullptr;
  // bag is a raw pointer obtained from this document, so the handle is declared outside the branch
  // and stays alive until print_bag is done.
  tool::handle<html::document> doc;
  sheet_source source;
  if (!std::strcmp(argv[0], "--master")) {
    bag = html::master_style_bag();
  } else {
    std::vector<uint8_t> bytes;
    std::string url;
    if (!source.open(argv[0], bytes, url)) {
      tool::set_debug_output(previous);
      std::fprintf(stderr, "css: cannot read %s\n", argv[0]);
      return 1;
    }
    // The callback holds source by reference, so it is set only around the parse and cleared
    // straight after. It must be in place before parse_style_sheet, which is when imports are
    // asked for.
    html::set_host_load_callback([&source](html::request* rq) { return source.serve(rq); });
    doc = html::document::create(tool::from_utf8(tool::chars(url.c_str())).chars());
    tool::ustring text = tool::from_utf8(bytes.data(), int32_t(bytes.size()));
    html::parse_style_sheet(doc.ptr(), tool::string(" "), tool::string(url.c_str()), text.chars(), tool::wchars());
    html::set_host_load_callback(nullptr);
    bag = html::document_style_bag(doc.ptr());
  }
  tool::set_debug_output(previous);
  messages = nullptr;
  print_bag(bag);
  if (!lines.empty()) std::printf("diagnostics:\n");
  for (const auto& l : lines) std::printf("  %s", l.c_str());
  return 0;
}

// Parses the page, feeds its STYLE text to the sheet parser, finds the element, then collects
// matching rules from the master bag, the page's bag and the named style sets into separate lists,
// so that each origin can be printed under its own heading.
int rules(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vorlix-dev rules PAGE SELECTOR\n");
    return 2;
  }
  std::vector<uint8_t> page;
  if (!vorlix_dev::read_file(argv[0], page)) {
    std::fprintf(stderr, "rules: cannot read %s\n", argv[0]);
    return 1;
  }
  std::vector<std::string> lines;
  messages = &lines;
  tool::debug_output_handler previous = tool::set_debug_output({&collect, nullptr});
  std::string url = vorlix_dev::file_url(argv[0]);
  tool::handle<html::document> doc = html::document::create(tool::from_utf8(tool::chars(url.c_str())).chars());
  html::parse_result result;
  html::istream in(tool::bytes(page.data(), int32_t(page.size())), tool::string(url.c_str()));
  // No view and no sheet host are handed over here, unlike in the styles command; the loop below
  // passes the STYLE elements to the sheet parser itself.
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
  // The page's STYLE elements, in document order, each under its own key.
  tool::array<tool::handle<html::element>> styles;
  html::find_all_elements(nullptr, styles, doc.ptr(), u"style");
  char key = 'A';  // each sheet's own key, as the document hands them out
  for (const auto& s : styles) {
    // Only a leading text child is read. A STYLE element without one is passed over and uses up no
    // key.
    if (s->children.is_empty() || !s->children[0]->is_text()) continue;
    tool::ustring text = s->children[0]->text_content();
    html::parse_style_sheet(doc.ptr(), tool::string(&key, 1), tool::string(url.c_str()), text.chars(),
                            tool::wchars());
    // Keys run from 'A' (65) to '~' (126), which is 62 values. The key then stops advancing, so it
    // stays a single printable character, and sheets from the 62nd on share '~'.
    if (key < '~') ++key;
  }
  tool::ustring selector = tool::from_utf8(tool::chars(argv[1]));
  html::element* e = html::find_first_element(nullptr, doc.ptr(), false, false, selector.chars());
  if (!e) {
    tool::set_debug_output(previous);
    std::fprintf(stderr, "rules: nothing matches %s\n", argv[1]);
    return 1;
  }
  // As the cascade applies them: the master sheet, the control's sets, then
  // the page's rules (which set names the page's rules leave).
  html::cascade_list list;
  html::cascade_list page_rules;
  html::style_bag* master = html::master_style_bag();
  html::style_bag* own = html::document_style_bag(doc.ptr());
  int32_t matched = master->collect_for_element(e, nullptr, list);
  // The page's pass starts from the set names the master pass found. Without this, a name given
  // only by the master sheet would be lost when the final names are read from page_rules below.
  page_rules.style_set_name = list.style_set_name;
  page_rules.style_set_base_name = list.style_set_base_name;
  matched += own->collect_for_element(e, nullptr, page_rules);
  tool::string set = page_rules.style_set_name, base = page_rules.style_set_base_name;
  // A themed set holds its base set's rules (it was copied from it).
  html::cascade_list sets;
  // The set name wins, and the base name is used only when there is no set name. With both empty,
  // no set is searched and the list stays empty.
  tool::string named = set.is_empty() ? base : set;
  if (!named.is_empty()) {
    matched += master->collect_from_style_set_names(e, named, sets);
    matched += own->collect_from_style_set_names(e, named, sets);
  }
  tool::set_debug_output(previous);
  messages = nullptr;
  std::printf("%s: %d rules; style-set %s, style-set-base %s\n", argv[1], matched, set.is_empty() ? "-" : set.c_str(),
              base.is_empty() ? "-" : base.c_str());
  // The cast is unchecked. It relies on these lists having been filled by the rule-collecting
  // calls above, so that each entry's bag really is a style_def; the two loops below rely on the
  // same.
  for (const auto& entry : list.entries) print_rule(*static_cast<html::style_def*>(entry.bag.ptr()), "  ");
  if (!sets.entries.is_empty()) std::printf("from the style sets:\n");
  for (const auto& entry : sets.entries) print_rule(*static_cast<html::style_def*>(entry.bag.ptr()), "  ");
  if (!page_rules.entries.is_empty()) std::printf("from the page:\n");
  for (const auto& entry : page_rules.entries) print_rule(*static_cast<html::style_def*>(entry.bag.ptr()), "  ");
  list.pseudo_element_mask |= page_rules.pseudo_element_mask;
  if (list.pseudo_element_mask) std::printf("pseudo-elements wanted: 0x%X\n", list.pseudo_element_mask);
  if (!lines.empty()) std::printf("diagnostics:\n");
  for (const auto& l : lines) std::printf("  %s", l.c_str());
  return 0;
}

// Runs during static initialization, before main, which is how the two commands become known
// without a call from elsewhere. Because of the &&, the second is registered only if the first
// call returned true.
const bool registered =
    vorlix_dev::register_command("css", "FILE | ARCHIVE.kar/ITEM | --master: a style sheet's rules, sets and definitions",
                                 &css) &&
    vorlix_dev::register_command("rules", "PAGE SELECTOR: the rules that style the first matching element", &rules);

}  // namespace
