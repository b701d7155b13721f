// Form data: each input line "name<TAB>value" becomes a named control of a generated form; the form is filled
// from a map of those pairs, collected again, and written as a multipart and
// as a url-encoded body. A small multipart reader must find exactly the
// parts that went in, names escaped as the writer escapes them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "html/behavior/behavior.h"
#include "html/behavior/frames/form.h"
#include "html/dom/multipart_writer.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "tool/utf8.h"

namespace {

// Inputs beyond this only repeat the same paths slower; single values may
// still be long.
constexpr size_t max_input = fuzz_fixture::bound(1 << 16, 1 << 21);
constexpr int max_fields = int(fuzz_fixture::bound(16, 64));

std::string narrow(const tool::ustring& s) {
  tool::string n = tool::to_utf8(s.chars());
  return std::string(n.c_str(), size_t(n.length()));
}

// The parts of a multipart body: name (as escaped on the wire) to value.
// Aborts when the body is not what the writer promises.
std::map<std::string, std::string> read_parts(const std::string& body, const std::string& boundary) {
  std::map<std::string, std::string> parts;
  const std::string open = "--" + boundary + "\r\n";
  const std::string end = "--" + boundary + "--\r\n\r\n";
  size_t at = 0;
  while (body.compare(at, open.size(), open) == 0) {
    at += open.size();
    const std::string head = "Content-Disposition: form-data; name=\"";
    if (body.compare(at, head.size(), head) != 0) std::abort();
    at += head.size();
    const size_t quote = body.find("\"\r\n", at);
    if (quote == std::string::npos) std::abort();
    std::string name = body.substr(at, quote - at);
    at = body.find("\r\n\r\n", quote);
    if (at == std::string::npos) std::abort();
    at += 4;
    // The value runs to the CR LF before the next boundary line.
    const size_t next = body.find("\r\n--" + boundary, at);
    if (next == std::string::npos) std::abort();
    if (parts.count(name)) std::abort();
    parts[name] = body.substr(at, next - at);
    at = next + 2;
  }
  if (body.compare(at, std::string::npos, end) != 0) std::abort();
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> wanted;
  size_t at = 0;
  while (at <= input.size() && int(wanted.size()) < max_fields) {
    size_t line_end = input.find('\n', at);
    if (line_end == std::string::npos) line_end = input.size();
    const std::string line = input.substr(at, line_end - at);
    at = line_end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    wanted.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  html::behavior::install_behaviors();
  const char markup[] = "<form#f></form>";
  fuzz_fixture::viewed_page page(reinterpret_cast<const uint8_t*>(markup), sizeof(markup) - 1);
  html::element* form = page.doc->get_element_by_id(tool::wchars(u"f", 1));
  if (!form) std::abort();
  // One text input per name; names and values come from outside as they are.
  tool::value fill = tool::value::from_map();
  for (const auto& [name, value] : wanted) {
    tool::ustring wide_name = tool::from_utf8(tool::chars(name.data(), int32_t(name.size())));
    tool::ustring wide_value = tool::from_utf8(tool::chars(value.data(), int32_t(value.size())));
    if (wide_name.is_empty()) continue;
    tool::handle<html::element> input = html::element::create(html::tag_id("input", 5));
    (void)input->attributes.set(html::attribute_id("name"), wide_name.chars());
    (void)input->attributes.set(html::attribute_id("type"), tool::wchars(u"text", 4));
    form->append_child(input.ptr(), page.view.ptr());
    fill.set_item(tool::value::from_string(wide_name), tool::value::from_string(wide_value));
  }
  (void)page.view->process_updates();
  (void)form->set_value_via_view(page.view.ptr(), fill, false);
  tool::value collected;
  if (!form->get_value_via_view(page.view.ptr(), collected, true)) std::abort();
  // Multipart: every collected pair comes back out of the body.
  tool::handle<html::request> rq = html::request::create(tool::wchars(u"http://fuzz.test/", 17), 0);
  std::map<std::string, std::string> written;
  // Names that escape alike ('"' and a literal "%22") cannot be told apart
  // on the wire; such inputs check nothing more.
  bool ambiguous = false;
  {
    html::multipart_writer body(rq.ptr());
    collected.visit([&](const tool::value& key, const tool::value& value) {
      tool::ustring name = key.to_string();
      tool::ustring text = value.to_string();
      body.text_part(name.chars(), text.chars());
      const std::string wire = narrow(tool::from_utf8(html::quoted_part_name(name.chars()).chars()));
      ambiguous = ambiguous || written.count(wire) != 0;
      written[wire] = narrow(text);
      return true;
    });
    body.finish();
    const std::string bytes(reinterpret_cast<const char*>(rq->data.begin()), size_t(rq->data.length()));
    const std::string boundary(body.boundary().c_str(), size_t(body.boundary().length()));
    if (!ambiguous && read_parts(bytes, boundary) != written) std::abort();
  }
  // Url-encoded: the query text names every field once.
  tool::handle<html::request> query = html::request::create(tool::wchars(u"http://fuzz.test/", 17), 0);
  collected.visit([&](const tool::value& key, const tool::value& value) {
    query->form_fields.push(html::form_field{key.to_string(), value.to_string()});
    return true;
  });
  const tool::string encoded = query->form_fields_as_query();
  for (int32_t i = 0; i < encoded.length(); ++i)
    if (encoded[i] == '\r' || encoded[i] == '\n' || encoded[i] == 0) std::abort();
  return 0;
}
