/*
 * Cuts, joins and rebuilds path text for scripts, keeping no state between calls. The text
 * functions read arguments as UTF-16 through wide_arg or a conversion of their own, work on
 * std::u16string copies and hand text back through result, which turns an engine failure into a
 * C++ exception; relative works on narrow strings and leaves the calculation to the tool library.
 * join and normalize both end in normalize_path_text, so they agree on "." and "..".
 * register_path_module declares the exports from path_exports, and init_path_module later fills
 * them from the same table.
 */
#include "xdomjs/path_module.h"

#include <iterator>
#include <vector>

#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/url.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

// Works as a stack of segments that ".." pops. For "/a/./b/../c/" the stack gets "" and "a", then
// "b" is pushed and popped, then "c" and a last "" are pushed, and joining them with '/' gives
// "/a/c/". Empty input leaves early because back() needs a character.
std::u16string normalize_path_text(std::u16string_view path) {
  if (path.empty()) return {};
  const bool trailing = path.back() == u'/';
  // The segments are views into `path`, so that text must stay alive until `out` is built; the
  // returned string is a copy.
  std::vector<std::u16string_view> kept;
  size_t from = 0;
  for (;;) {
    const size_t slash = path.find(u'/', from);
    const std::u16string_view segment = path.substr(from, slash == std::u16string_view::npos ? path.npos : slash - from);
    if (segment == u".") {
      // dropped
    } else if (segment == u"..") {
      // ".." never cancels another ".." nor climbs above a leading '/'.
      if (kept.empty() || kept.back() == u"..") kept.push_back(segment);
      else if (kept.size() > 1 || !kept.back().empty()) kept.pop_back();
    } else {
      // Empty segments land here too. The one before a leading '/' is what the ".." branch
      // recognises when it refuses to climb higher.
      kept.push_back(segment);
    }
    // The test comes after the segment is handled, so the text behind the last '/' is still
    // processed before the loop ends.
    if (slash == std::u16string_view::npos) break;
    from = slash + 1;
  }
  std::u16string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += u'/';
    out += kept[i];
  }
  if (trailing && (out.empty() || out.back() != u'/')) out += u'/';
  return out;
}

std::u16string join_path_texts(const std::u16string* parts, size_t count) {
  // Leaving here keeps parts[0] from being read when there are no parts, where the pointer may be
  // null.
  if (!count) return {};
  std::u16string out = parts[0];
  for (size_t i = 1; i < count; ++i) {
    const std::u16string& part = parts[i];
    const bool ends = !out.empty() && out.back() == u'/';
    const bool starts = !part.empty() && part.front() == u'/';
    // The 1 is a start position, not a length: the part is added from its second character, so
    // "a/" and "/b" give "a/b".
    if (ends && starts) out.append(part, 1);
    else if (ends || starts) out += part;
    else (out += u'/') += part;
  }
  // Normalising the joined text, not the single parts, lets ".." in one part cancel a segment of
  // an earlier one: "a/b" and "../c" give "a/c".
  return normalize_path_text(out);
}

namespace {

// A missing argument and an undefined one both read as empty text. The characters are copied out
// because `text` ends with this call.
std::u16string wide_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return {};
  const tool::ustring text = js_to_wstring(c.ctx, argv[i]);
  return std::u16string(text.chars().start, size_t(text.length()));
}

// Throws when the engine could not make the string, so callers can return the value without a
// check of their own.
script_value result(xcontext& c, std::u16string_view text) {
  const script_value v = wstring_to_js(c.ctx, tool::wchars(text.data(), int32_t(text.size())));
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

std::u16string with_forward_slashes(std::u16string text) {
  for (char16_t& ch : text)
    if (ch == u'\\') ch = u'/';
  return text;
}

// Takes what follows the last separator, of either kind, then cuts the suffix: "dir\file.txt" with
// ".txt" gives "file". A second argument that is not a string is ignored, not converted.
script_value base_name(xcontext& c, script_value, int argc, script_value* argv) {
  const std::u16string path = with_forward_slashes(wide_arg(c, argc, argv, 0));
  const size_t slash = path.rfind(u'/');
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  if (argc > 1 && value_is_string(argv[1])) {
    const std::u16string ext = wide_arg(c, argc, argv, 1);
    // The size comparison comes before the subtraction, which would wrap around for a suffix
    // longer than the name.
    if (!ext.empty() && name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
      name.resize(name.size() - ext.size());
  }
  return result(c, name);
}

script_value dir_name(xcontext& c, script_value, int argc, script_value* argv) {
  std::u16string path = with_forward_slashes(wide_arg(c, argc, argv, 0));
  // One closing separator is dropped first, so that "a/b/" is cut before "b" and gives "a", as
  // "a/b" does.
  if (!path.empty() && path.back() == u'/') path.pop_back();
  const size_t slash = path.rfind(u'/');
  return result(c, slash == std::u16string::npos ? path : path.substr(0, slash));
}

script_value ext_name(xcontext& c, script_value, int argc, script_value* argv) {
  const std::u16string path = wide_arg(c, argc, argv, 0);
  const size_t dot = path.rfind(u'.');
  // A dot in first position starts no extension, so ".profile" gives empty text. A dot at the very
  // end gives empty text too, through the test on the next line.
  if (dot == std::u16string::npos || dot == 0) return result(c, u"");
  return result(c, dot + 1 < path.size() ? path.substr(dot) : std::u16string());
}

std::u16string member_text(xcontext& c, script_value object, const char* name) {
  hvalue v = hvalue::adopt(get_property_named(c.ctx, object, name));
  if (value_is_exception(v.get())) {
    // The holder gives up the exception marker before the throw, so that it does not treat the
    // marker as a value it owns.
    v.release();
    throw exec_exception();
  }
  if (value_is_undefined(v.get())) return {};
  const tool::ustring text = js_to_wstring(c.ctx, v.get());
  return std::u16string(text.chars().start, size_t(text.length()));
}

script_value format_path(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value o = arg(argc, argv, 0);
  if (!value_is_object(o)) throw om::type_error("path object expected");
  // `dir` takes precedence over `root`, and `base` over `name` with `ext`. A dir of "/a", a name
  // of "b" and an ext of "txt" give "/a/b.txt"; the dot is added only when `ext` lacks it. All
  // five members are read before any text is built.
  const std::u16string dir = member_text(c, o, "dir"), root = member_text(c, o, "root");
  const std::u16string base = member_text(c, o, "base"), name = member_text(c, o, "name");
  const std::u16string ext = member_text(c, o, "ext");
  std::u16string out = dir.empty() ? root : dir;
  if (out.empty() || out.back() != u'/') out += u'/';
  if (!base.empty()) {
    out += base;
  } else {
    out += name;
    if (!ext.empty()) {
      if (ext.front() != u'.') out += u'.';
      out += ext;
    }
  }
  return result(c, out);
}

script_value is_absolute(xcontext& c, script_value, int argc, script_value* argv) {
  const std::u16string path = wide_arg(c, argc, argv, 0);
  // Not relative: a leading separator, or a drive ("C:").
  const bool absolute = !path.empty() && (path[0] == u'/' || path[0] == u'\\' || (path.size() > 1 && path[1] == u':'));
  return value_from_bool(absolute);
}

script_value join(xcontext& c, script_value, int argc, script_value* argv) {
  std::vector<std::u16string> parts;
  parts.reserve(size_t(argc));
  for (int i = 0; i < argc; ++i) {
    const tool::ustring text = js_to_wstring(c.ctx, argv[i]);
    parts.emplace_back(text.chars().start, size_t(text.length()));
  }
  // With no arguments the vector is empty, and join_path_texts returns before it looks at the
  // pointer.
  return result(c, join_path_texts(parts.data(), parts.size()));
}

script_value normalize(xcontext& c, script_value, int argc, script_value* argv) {
  // Backslashes are not converted here, unlike in base_name and dir_name, so "a\b" counts as one
  // segment.
  return result(c, normalize_path_text(wide_arg(c, argc, argv, 0)));
}

void define_text(xcontext& c, script_value o, const char* name, std::u16string_view text) {
  if (define_property_value_named(c.ctx, o, name, result(c, text),
                                  property_writable | property_enumerable | property_configurable) < 0)
    throw exec_exception();
}

// Moves `at` forward past each piece it recognises. "C:\dir\file.txt" gives the drive "C:", the
// folder "\dir\" and the file "file.txt", hence root "C:/", dir "C:/dir\", name "file" and ext
// ".txt".
script_value parse(xcontext& c, script_value, int argc, script_value* argv) {
  const std::u16string path = wide_arg(c, argc, argv, 0);
  // Drive, folder part (through the last separator), file name, extension.
  size_t at = 0;
  std::u16string drive;
  if (path.size() >= 2 && path[1] == u':') {
    drive = path.substr(0, 2);
    at = 2;
  }
  const size_t last_separator = path.find_last_of(u"/\\");
  std::u16string folder;
  // Text such as "/:x" passes the drive test although its only separator, at 0, lies before `at`.
  // Without the second condition the length 0 + 1 - 2 would wrap around.
  if (last_separator != std::u16string::npos && last_separator >= at) {
    folder = path.substr(at, last_separator + 1 - at);
    at = last_separator + 1;
  }
  const std::u16string file = path.substr(at);
  const size_t dot = file.rfind(u'.');
  const std::u16string name = dot == std::u16string::npos ? file : file.substr(0, dot);
  const std::u16string ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
  const std::u16string root = drive + u"/";
  std::u16string dir = root;
  // The folder's leading separator is left out because `root` already ends in one.
  dir += !folder.empty() && (folder.front() == u'/' || folder.front() == u'\\') ? folder.substr(1) : folder;
  // The holder owns the object until release(), so a throw from define_text does not leak it.
  hvalue o = hvalue::adopt(create_plain_object(c.ctx));
  if (value_is_exception(o.get())) {
    o.release();
    throw exec_exception();
  }
  define_text(c, o.get(), "root", root);
  define_text(c, o.get(), "dir", dir);
  define_text(c, o.get(), "base", name + ext);
  define_text(c, o.get(), "ext", ext);
  define_text(c, o.get(), "name", name);
  return o.release();
}

script_value relative(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string from = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  const tool::string to = argc > 1 && !value_is_undefined(argv[1]) ? js_to_string(c.ctx, argv[1]) : tool::string();
  // The library call takes the target first and the starting path second, the reverse of the
  // script's argument order.
  const script_value v = string_to_js(c.ctx, tool::relative_path(to.chars(), from.chars()).chars());
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// Both the declaration and the initialisation read this table, so a new entry is exported by
// adding it here alone.
const function_list_entry path_exports[] = {
    list_entry_string("delimeter", ";", 1),
    list_entry_string("sep", "\\", 1),
    list_entry_function("basename", native_entry<base_name>, 2),
    list_entry_function("dirname", native_entry<dir_name>, 1),
    list_entry_function("extname", native_entry<ext_name>, 1),
    list_entry_function("format", native_entry<format_path>, 1),
    list_entry_function("isAbsolute", native_entry<is_absolute>, 1),
    list_entry_function("join", native_entry<join>, 1),
    list_entry_function("normalize", native_entry<normalize>, 1),
    list_entry_function("parse", native_entry<parse>, 1),
    list_entry_function("relative", native_entry<relative>, 2),
};

int init_path_module(JSContext* ctx, JSModuleDef* m) {
  const int n = int(std::size(path_exports));
  // The default object is built only after the named exports were assigned; -1 reports a failure
  // to the engine.
  return assign_list_exports(ctx, m, path_exports, n) < 0 ? -1 : assign_default_object(ctx, m, path_exports, n);
}

}  // namespace

void register_path_module(xcontext& c) {
  declare_list_module(c.ctx, "@path", init_path_module, path_exports, int(std::size(path_exports)),
                      default_export::object);
}

}  // namespace vjs
