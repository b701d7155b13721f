/*
 * Provides what scripts import from the system module, plus the array, id, compression and
 * module-detection helpers that are callable from other C++ code. A script-facing function reads
 * its arguments with small converters, works on C++ values and turns the result back into a script
 * value; failures leave as thrown errors or as the pending script exception. One export table
 * serves twice: registration declares its names, and module initialisation later assigns the
 * values. Little state outlives a call: the last id stamp, shared by the process under a lock, and
 * the URL resolver, kept per thread.
 */
#include "xdomjs/system_module.h"

#include <sys/random.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/css/element_context.h"
#include "html/values/length_spec.h"
#include "html/values/pixels.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/vm/binary_image.h"
#include "tool/base64.h"
#include "tool/charset.h"
#include "tool/date_time.h"
#include "tool/gzip.h"
#include "tool/md5.h"
#include "tool/unicode.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "tool/version.h"
#include "xdomjs/array_items.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/modules.h"
#include "xdomjs/host/native_library.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/js_bytes.h"
#include "xdomjs/native_module.h"

namespace vjs {

// ---- shared conversions ----

tool::array<int32_t> js_to_int_array(JSContext* ctx, script_value v) {
  tool::array<int32_t> out;
  read_array_items(ctx, v, [&](script_value item) { out.push(js_to_int(ctx, item)); });
  return out;
}

// The result keeps the length and order of the input, since an empty slot becomes null and is not
// skipped. The caller owns the returned array; on failure the half-filled one is released.
script_value elements_to_js(JSContext* ctx, const tool::array<tool::handle<html::element>>& elements) {
  const script_value a = create_array(ctx);
  if (value_is_exception(a)) return a;
  for (int32_t i = 0; i < elements.length(); ++i) {
    html::element* el = elements[i].ptr();
    const script_value item = el ? element_to_js(ctx, el) : value_null;
    // The item is handed over to the array by this call, so on failure only the array is left to
    // release.
    if (value_is_exception(item) || set_property_index(ctx, a, uint32_t(i), item) < 0) {
      release_value(ctx, a);
      return value_exception;
    }
  }
  return a;
}

// ---- ids ----

namespace {

// The digits come out lowest first and are then added in reverse: 36 gives "10". The largest
// input, 4294967295, gives the seven digits "1Z141Z3", so eight places hold every 32-bit value.
// Testing n after the first round makes 0 come out as "0" and not as nothing.
void append_base36(tool::string& out, uint32_t n) {
  char digits[8];
  int count = 0;
  do {
    const uint32_t d = n % 36;
    digits[count++] = char(d < 10 ? '0' + d : 'A' + d - 10);
    n /= 36;
  } while (n);
  while (count) out += digits[--count];
}

// 128 random bits: the stand-in of a system GUID.
void random_words(uint32_t (&words)[4]) {
  uint8_t* p = reinterpret_cast<uint8_t*>(words);
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from the byte reached. Another error ends it, and the words not yet filled keep the
  // caller's values.
  while (got < sizeof words) {
    const ssize_t n = getrandom(p + got, sizeof words - got, 0);
    if (n > 0) got += size_t(n);
    else if (errno != EINTR) break;
  }
}

}  // namespace

tool::string make_unique_id(bool sequential) {
  uint32_t words[4] = {};
  random_words(words);
  tool::string id;
  for (uint32_t w : words) append_base36(id, w);
  if (!sequential) return id;
  static std::mutex guard;
  static int64_t last = 0;
  int64_t stamp = tool::date_time::now().ticks;
  {
    // The lock covers both the comparison and the update, so threads asking at the same moment get
    // different stamps. When the clock stands still or steps back, the stamp moves on by one: with
    // last at 1000, readings of 1000 and then 990 give 1001 and 1002.
    std::lock_guard<std::mutex> hold(guard);
    if (stamp <= last) stamp = last + 1;
    last = stamp;
  }
  char head[24];
  // Both halves are zero-padded to eight hex digits, so later stamps also sort later as text. The
  // head needs 17 characters and a terminator, which fit the buffer.
  std::snprintf(head, sizeof head, "%08X%08X.", uint32_t(uint64_t(stamp) >> 32), uint32_t(stamp));
  tool::string out(head);
  out += id.chars();
  return out;
}

// ---- compression ----

tool::array<uint8_t> compress_bytes(tool::bytes data, tool::chars method) {
  tool::array<uint8_t> out;
  if (method.equals(tool::chars("gz")) || method.equals(tool::chars("gzip"))) {
    const auto wrapper = method.equals(tool::chars("gz")) ? tool::zlib_wrapper::gzip : tool::zlib_wrapper::zlib;
    // Empty input is coded from the address of this static byte with a length of 0, so the coder
    // gets a real pointer even when there is no data.
    static const uint8_t nothing = 0;
    (void)tool::zlib_code(tool::zlib_coding::compress, out, data.size() ? data.begin() : &nothing,
                          size_t(data.size()), wrapper);
    return out;
  }
  return pack_bytes(data);
}

// The method has to be the one used for compressing: "gz" and "gzip" select different wrappers,
// and any other name goes to unpack_bytes. Empty input has no stream to read, so both zlib methods
// return early.
tool::array<uint8_t> decompress_bytes(tool::bytes data, tool::chars method, size_t max_output) {
  tool::array<uint8_t> out;
  if (method.equals(tool::chars("gz")) || method.equals(tool::chars("gzip"))) {
    if (data.empty()) return out;
    const auto wrapper = method.equals(tool::chars("gz")) ? tool::zlib_wrapper::gzip : tool::zlib_wrapper::zlib;
    // A damaged or cut stream gives what came out before the fault.
    (void)tool::zlib_code(tool::zlib_coding::decompress, out, data.begin(), size_t(data.size()), wrapper,
                          max_output, tool::damaged_stream::keep_output);
    return out;
  }
  return unpack_bytes(data, max_output);
}

namespace {

// An absent or undefined argument takes the fallback; an explicit null does not and goes through
// the string conversion.
tool::string narrow_arg(xcontext& c, int argc, script_value* argv, int i, const char* fallback = "") {
  if (i >= argc || value_is_undefined(argv[i])) return tool::string(fallback);
  return js_to_string(c.ctx, argv[i]);
}

tool::ustring wide_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return tool::ustring();
  return js_to_wstring(c.ctx, argv[i]);
}

// ---- document queries and subscriptions ----

script_value query_first(xcontext& c, script_value, int argc, script_value* argv) {
  html::document* d = c.get_document();
  if (!d) return value_null;
  const tool::ustring selector = wide_arg(c, argc, argv, 0);
  html::element* el = html::find_first_element(c.get_view(), d, false, false, selector.chars());
  return el ? checked(element_to_js(c.ctx, el)) : value_null;
}

script_value query_all(xcontext& c, script_value, int argc, script_value* argv) {
  html::document* d = c.get_document();
  tool::array<tool::handle<html::element>> found;
  if (d) html::find_all_elements(c.get_view(), found, d, wide_arg(c, argc, argv, 0).chars());
  return checked(elements_to_js(c.ctx, found));
}

// The document's own "on" and "off" do the subscribing; these forward to them.
script_value forward_to_document(xcontext& c, const char* member, int argc, script_value* argv) {
  // The member is looked up by name and called with the document as this and the arguments
  // unchanged. Its own result is dropped; the document is returned with a reference for the
  // caller, so that calls can be chained.
  hvalue doc = hvalue::adopt(checked(document_to_js(c.ctx, c.get_document())));
  if (!value_is_object(doc.get())) throw om::type_error("no document");
  hvalue fn = hvalue::adopt(checked(get_property_named(c.ctx, doc.get(), member)));
  if (!is_callable(c.ctx, fn.get())) throw om::type_error("document subscriptions are not available");
  hvalue r = c.call(fn.get(), doc.get(), argc, argv);
  return doc.retained();
}

script_value subscribe(xcontext& c, script_value, int argc, script_value* argv) {
  // With three or more arguments the handler is the third, otherwise the second: on("click", f)
  // checks index 1, on("click", "button", f) checks index 2. The check comes first, so a wrong
  // handler is reported even without a document.
  const script_value handler = arg(argc, argv, argc >= 3 ? 2 : 1);
  if (!is_callable(c.ctx, handler)) {
    const tool::string text = js_to_string(c.ctx, handler);
    char message[160];
    std::snprintf(message, sizeof message, "%.120s is not an event handler", text.c_str());
    throw om::type_error(message);
  }
  return forward_to_document(c, "on", argc, argv);
}

script_value unsubscribe(xcontext& c, script_value, int argc, script_value* argv) {
  return forward_to_document(c, "off", argc, argv);
}

// ---- units and ids ----

script_value device_pixels(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  const bool vertical = narrow_arg(c, argc, argv, 1) == tool::string("height");
  if (value_is_number(v)) {
    const double dips = js_to_double(c.ctx, v);
    html::view* view = c.get_view();
    gool::resolution_provider& rp = view ? *view : gool::current_resolution_provider();
    const gool::sizef px = rp.dips_to_pixels_f(float(dips), float(dips));
    return value_from_int32(saturate_to_int32(vertical ? px.height : px.width));
  }
  const tool::value parsed = tool::value::parse(js_to_wstring(c.ctx, v));
  if (!parsed.is_length() && !parsed.is_length_function()) throw om::type_error("not a length");
  const html::length_spec length = html::length_spec::from_value(parsed);
  html::view* view = c.get_view();
  html::document* d = c.get_document();
  // Both side objects are built in every case, but their addresses are passed on only when the
  // view or the document exists. The box gives the base width and height and keeps its default
  // unless both are there.
  html::view_pixels view_side(view);
  html::element_context element_side(d);
  gool::rect box;
  if (d && view) box = d->content_box(view, 0);
  html::pixels px(view ? &view_side : nullptr, d ? &element_side : nullptr, length, box.width(), box.height());
  return value_from_int32(saturate_to_int32(vertical ? px.height() : px.width()));
}

script_value unique_id(xcontext& c, script_value, int argc, script_value* argv) {
  const bool sequential = argc > 0 && c.value_to_bool(argv[0]);
  return checked(string_to_js(c.ctx, make_unique_id(sequential).chars()));
}

script_value load_library(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = tool::to_utf8(wide_arg(c, argc, argv, 0).chars());
  hvalue root = load_native_library(c, name.chars());
  return root.is_empty() ? value_null : root.retained();
}

// ---- text ----

int32_t code_page_of(const tool::string& name) {
  const int cp = tool::charset_code_page(name.chars());
  if (cp == 0) throw om::type_error("unknown encoding");
  return cp;
}

script_value encode_text(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring text = wide_arg(c, argc, argv, 0);
  const int32_t cp = code_page_of(narrow_arg(c, argc, argv, 1, "utf-8"));
  tool::array<uint8_t> out;
  if (!tool::encode_code_page(out, cp, text.chars())) throw om::error("out of memory");
  return checked(bytes_to_js(c.ctx, out));
}

script_value decode_text(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  const int32_t cp = code_page_of(narrow_arg(c, argc, argv, 1, "utf-8"));
  tool::ustring text;
  if (!tool::decode_code_page(text, cp, data)) throw om::error("out of memory");
  return checked(wstring_to_js(c.ctx, text.chars()));
}

bool is_rtl(uint32_t cp) {
  return tool::uchar_has_property(cp, tool::uprop_bidi_r) || tool::uchar_has_property(cp, tool::uprop_bidi_al);
}

// Answers the distance from start to the first matching character in UTF-16 units, not its index
// in the text. For "rtl", the text "ab" followed by a Hebrew letter and start 1, the loop stops at
// i = 2 and the answer is 1. A start outside the text, or no match, gives -1.
script_value unicode_class(xcontext& c, script_value, int argc, script_value* argv) {
  tool::string name = narrow_arg(c, argc, argv, 0);
  const tool::ustring text = wide_arg(c, argc, argv, 1);
  const int32_t start = argc > 2 && !value_is_undefined(argv[2]) ? js_to_int(c.ctx, argv[2]) : 0;
  bool negate = false;
  if (name.chars().starts_with(tool::chars("not-"))) {
    negate = true;
    name = tool::string(name.c_str() + 4);
  }
  // Any other class name contains no character: alone it gives -1, and with "not-" the first
  // character already matches, which gives 0.
  const int kind = name == tool::string("rtl") ? 1 : name == tool::string("ltr") ? 2 : 0;
  const tool::wchars t = text.chars();
  if (start < 0 || start >= t.size()) return value_from_int32(-1);
  for (int32_t i = start; i < t.size();) {
    uint32_t cp = t[i];
    int32_t units = 1;
    // A surrogate pair is joined before the class test and skipped as two units: D83D DE00 becomes
    // 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate is tested as it stands.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(t[i + 1]) - 0xDC00);
      units = 2;
    }
    const bool in_class = kind == 1 ? is_rtl(cp) : kind == 2 ? tool::uchar_has_property(cp, tool::uprop_bidi_l) : false;
    if (in_class != negate) return value_from_int32(i - start);
    i += units;
  }
  return value_from_int32(-1);
}

// ---- bytes ----

script_value compress(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string method = narrow_arg(c, argc, argv, 1);
  return checked(bytes_to_js(c.ctx, compress_bytes(js_bytes_view(c.ctx, arg(argc, argv, 0)), method.chars())));
}

script_value decompress(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string method = narrow_arg(c, argc, argv, 1);
  return checked(bytes_to_js(c.ctx, decompress_bytes(js_bytes_view(c.ctx, arg(argc, argv, 0)), method.chars())));
}

script_value md5(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  uint8_t digest[16];
  tool::md5_digest(data.begin(), size_t(data.size()), digest);
  char hex[33];
  tool::md5_to_hex(digest, hex);
  return checked(string_to_js(c.ctx, tool::chars(hex, 32)));
}

script_value crc32_of(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  uLong crc = crc32(0L, Z_NULL, 0);
  if (data.size()) crc = crc32_z(crc, data.begin(), size_t(data.size()));
  // Scripts see the checksum as a signed number: the bytes "123456789" have the CRC 0xCBF43926,
  // which arrives as -873187034.
  return value_from_int32(int32_t(uint32_t(crc)));
}

script_value to_base64(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  tool::array<char> text;
  if (!tool::base64_encode(data.begin(), data.size(), text)) throw om::error("out of memory");
  return checked(string_to_js(c.ctx, text.as_slice()));
}

script_value from_base64(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string text = narrow_arg(c, argc, argv, 0);
  tool::array<uint8_t> out;
  if (!tool::base64_decode(text.c_str(), text.length(), out)) throw om::error("out of memory");
  return checked(bytes_to_js(c.ctx, out));
}

// ---- compilation and import ----

// Skips white space and comments; the position of the next token.
const char* skip_blank(const char* p, const char* end) {
  // Each round removes one blank or one comment, so mixed runs are consumed. A line comment stops
  // at its newline, which the next round takes as white space; a slash that opens no comment ends
  // the scan.
  while (p < end) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
      ++p;
    } else if (p + 1 < end && p[0] == '/' && p[1] == '/') {
      while (p < end && *p != '\n') ++p;
    } else if (p + 1 < end && p[0] == '/' && p[1] == '*') {
      p += 2;
      while (p + 1 < end && !(p[0] == '*' && p[1] == '/')) ++p;
      // A block comment that is never closed uses up the rest of the text.
      p = p + 1 < end ? p + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

// The word must end where an identifier would, so "exports.a = 1" does not start with "export".
// Bytes from 0x80 up belong to UTF-8 characters and count as identifier parts.
bool starts_with_word(const char* p, const char* end, const char* word) {
  const size_t n = std::strlen(word);
  if (size_t(end - p) < n || std::memcmp(p, word, n) != 0) return false;
  if (p + n == end) return true;
  const char next = p[n];
  return !(next == '_' || next == '$' || (next >= '0' && next <= '9') || (next >= 'a' && next <= 'z') ||
           (next >= 'A' && next <= 'Z') || uint8_t(next) >= 0x80);
}

}  // namespace

// The source is scanned up to its first token, not parsed. "import x from 'y'" gives true, while
// "import('y')" gives false, as a plain script may use it too. A text that ends right after
// "import" also gives false.
bool source_is_module(tool::chars url, tool::bytes source) {
  if (url.ends_with(tool::chars(".mjs"))) return true;
  const char* p = reinterpret_cast<const char*>(source.begin());
  const char* end = p + source.size();
  if (end - p >= 2 && p[0] == '#' && p[1] == '!')
    while (p < end && *p != '\n') ++p;
  p = skip_blank(p, end);
  if (starts_with_word(p, end, "export")) return true;
  if (!starts_with_word(p, end, "import")) return false;
  p = skip_blank(p + 6, end);
  return p < end && *p != '.' && *p != '(';
}

namespace {

script_value compile_file(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string url_arg = narrow_arg(c, argc, argv, 0);
  context* full = c.full();
  html::document* d = c.get_document();
  const tool::string base = d ? tool::to_utf8(d->url().chars()) : tool::string();
  const tool::string url = normalize_script_url(base.chars(), url_arg.chars());
  tool::array<uint8_t> source;
  if (full) source = full->load_module_source(url.chars());
  // An error from the loader is dropped here, because the type error thrown below takes its place.
  // An empty source is reported in the same way as one that could not be loaded.
  if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
  char message[300];
  if (!source.length()) {
    std::snprintf(message, sizeof message, "could not load '%.256s'", url_arg.c_str());
    throw om::type_error(message);
  }
  const script_value flag = arg(argc, argv, 1);
  const bool module = value_is_undefined(flag) ? source_is_module(url.chars(), source) : c.value_to_bool(flag);
  // The source gets a terminating zero that the length passed to the compiler leaves out. It is
  // added after source_is_module has looked at the plain text.
  source.push(0);
  const script_value global = get_global_object(c.ctx);
  hvalue compiled = hvalue::adopt(compile_and_run(c.ctx, global, reinterpret_cast<const char*>(source.begin()),
                                                  size_t(source.length() - 1), url.c_str(), 0x20 | (module ? 1 : 0),
                                                  -1, 1));
  release_value(c.ctx, global);
  if (value_is_exception(compiled.get())) {
    compiled.release();
    throw exec_exception();
  }
  size_t size = 0;
  uint8_t* image = write_object(c.ctx, &size, compiled.get(), image_bytecode);
  if (!image) {
    if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
    std::snprintf(message, sizeof message, "could not serialize '%.256s'", url_arg.c_str());
    throw om::type_error(message);
  }
  // The order matters: the script value is made from the image, the image goes back to the
  // runtime's allocator, and only then is the value checked, since checked() may throw and would
  // leave the image unfreed.
  const script_value out = bytes_to_js(c.ctx, tool::bytes(image, int32_t(size)));
  rt_free(c.ctx->rt, image);
  return checked(out);
}

// A module the loader could not find answers null; any other failure (one
// of its evaluation) propagates.
bool is_unresolved_module_error(JSContext* ctx, script_value e) {
  // The match is on the error's text, so both prefixes have to stay in step with the wording of
  // the module loader. A thrown value that is no object does not count as a missing module.
  if (!value_is_object(e)) return false;
  const tool::string text = js_to_string(ctx, e);
  return text.chars().starts_with(tool::chars("ReferenceError: could not load module")) ||
         text.chars().starts_with(tool::chars("ReferenceError: Unknown module"));
}

script_value import_module(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = narrow_arg(c, argc, argv, 0);
  const script_value ns = import_module_from_caller(c.ctx, name.c_str());
  if (!value_is_exception(ns)) return ns;
  // The error is now out of the context and owned here, so each path has to settle it: a missing
  // module releases it, and any other error is raised again.
  const script_value e = take_exception(c.ctx);
  if (is_unresolved_module_error(c.ctx, e)) {
    release_value(c.ctx, e);
    return value_null;
  }
  return raise_value(c.ctx, e);
}

void keep_parse_error(void* param, const tool::ustring& message) { *static_cast<tool::ustring*>(param) = message; }

script_value parse_value(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring text = wide_arg(c, argc, argv, 0);
  tool::ustring error;
  tool::value v = tool::value::parse_json(text.chars(), false, keep_parse_error, &error);
  // A syntax error is returned as a string and not thrown, so the script receives the message in
  // the place of the value.
  if (error.length()) return checked(wstring_to_js(c.ctx, error.chars()));
  return checked(value_to_js(c.ctx, std::move(v)));
}

script_value set_module_url_resolver(xcontext& c, script_value, int argc, script_value* argv) {
  // The resolver is kept per thread, so it replaces the earlier one for other contexts on this
  // thread too.
  thread_runtime::current().module_url_resolver = hvalue(arg(argc, argv, 0));
  (void)c;
  return value_true;
}

// The last part of the version text ("major.minor.patch.build").
const char* revision_text() {
  const char* v = tool::engine_version();
  const char* dot = std::strrchr(v, '.');
  return dot ? dot + 1 : v;
}

// Declaration and assignment both walk this list, so a new function needs no second entry
// elsewhere. The number in a function entry is the argument count that scripts see, not a limit.
const function_list_entry system_exports[] = {
    list_entry_function("$", native_entry<query_first>, 1),
    list_entry_function("$$", native_entry<query_all>, 1),
    list_entry_function("on", native_entry<subscribe>, 3),
    list_entry_function("off", native_entry<unsubscribe>, 1),
    list_entry_function("devicePixels", native_entry<device_pixels>, 2),
    list_entry_function("uuid", native_entry<unique_id>, 1),
    list_entry_function("loadLibrary", native_entry<load_library>, 1),
    list_entry_function("encode", native_entry<encode_text>, 2),
    list_entry_function("decode", native_entry<decode_text>, 2),
    list_entry_function("unicode", native_entry<unicode_class>, 3),
    list_entry_function("compress", native_entry<compress>, 2),
    list_entry_function("decompress", native_entry<decompress>, 2),
    list_entry_function("md5", native_entry<md5>, 1),
    list_entry_function("crc32", native_entry<crc32_of>, 1),
    list_entry_function("toBase64", native_entry<to_base64>, 1),
    list_entry_function("fromBase64", native_entry<from_base64>, 1),
    list_entry_function("compileFile", native_entry<compile_file>, 2),
    list_entry_function("import", native_entry<import_module>, 1),
    list_entry_function("parseValue", native_entry<parse_value>, 1),
    list_entry_function("setModuleUrlResolver", native_entry<set_module_url_resolver>, 1),
    list_entry_string("VERSION", tool::engine_version()),
    list_entry_string("REVISION", revision_text()),
    list_entry_string("VJS_VERSION", "2026-12-14"),
};

int init_system_module(JSContext* ctx, JSModuleDef* m) {
  return assign_list_exports(ctx, m, system_exports, int(std::size(system_exports)));
}

}  // namespace

// Only the names are declared at this point; init_system_module supplies the values later. There
// is no default export, so scripts import by name or take the namespace.
void register_system_module(xcontext& c) {
  declare_list_module(c.ctx, "@vorlix", init_system_module, system_exports, int(std::size(system_exports)),
                      default_export::none);
}

}  // namespace vjs
