#pragma once

#include <cstdint>

#include "tool/string.h"

namespace tool {

// The parsed form of a resource address. Parsing never fails: Windows-style
// paths ("C:\dir\x.htm") are accepted, backslashes read as slashes, and text
// without a scheme is a relative reference whose path is the whole text.
// Texts are UTF-8; the path, query and anchor stay escaped as written.
class url {
 public:
  string source;       // the text parsed, '\' replaced by '/'
  string scheme;       // lower-case, without ':'; "file" for a drive path
  bool double_slash = false;  // "//" followed the scheme
  string host;         // lower-case; a bracketed literal without its brackets
  int32_t port = 0;    // explicit port, else the scheme's default, else 0
  int32_t default_port = 0;
  string path;         // with its leading '/' when it has one
  string anchor;       // without '#'
  string query;        // without '?'
  string extra1, extra2;  // never set by the parser; free for the record's users
  string user;         // %-decoded
  string password;     // %-decoded

  url() = default;
  url(const char* text, int32_t length) { (void)parse(text, length); }
  explicit url(chars text) { (void)parse(text.start, text.size()); }

  // Clears the record and parses; always true.
  bool parse(const char* text, int32_t length);
  bool parse(chars text) { return parse(text.start, text.size()); }
  void clear();

  bool is_absolute() const;
  bool is_file() const;

  string compose(bool no_anchor = false) const;
  string origin() const;
  // The target of an HTTP request: the path, then '?' and the query.
  string path_and_query() const;

  // The path up to and including its last '/' (empty when that '/' is the first character).
  string dir() const;
  string file_name() const;
  string extension() const;

  // Removes empty and "." segments and applies ".." in place.
  void normalize_path();
  // Resolves this (relative) record against `base`, in place.
  void combine(const url& base);

  // Parses both, combines and composes with the anchor.
  static string resolve(chars base, chars relative);

  // %-escaping of the UTF-8 form, upper-case hexadecimal.
  static string escape(wchars text);
  static string escape_component(wchars text);
  static string escape_path(wchars text);
  static string escape(chars utf8);
  static string escape_component(chars utf8);
  static string escape_path(chars utf8);

  // %-decoding; escapes that are not hexadecimal are copied as written.
  static string unescape_bytes(const char* text, int32_t length);
  static ustring unescape(const char* text, int32_t length);
  static string unescape_bytes(chars text) { return unescape_bytes(text.start, text.size()); }
  static ustring unescape(chars text) { return unescape(text.start, text.size()); }

  // A local path as a "file://" URL (a relative path comes back escaped, without a prefix).
  static string path_to_file_url(wchars path);
  static string path_to_file_url(chars utf8_path);
  // A "file://" or "home://" URL as a full local path; other text unchanged.
  static ustring file_url_to_path(chars text);
  static ustring file_url_to_path(wchars text);
};

// Resolves `relative` against `base`; "data:" texts and absolute URLs come
// back unchanged, a drive path becomes a file URL.
string combine_url(chars base, chars relative);

// The full form of a local path: made absolute against the working folder,
// "." and ".." applied, '/' separators; a final '/' is kept.
ustring full_path(wchars path);
// A relative path prefixed with the folder of the module that holds
// `address_in_module` (null: the program itself); other paths unchanged.
ustring module_relative_path(const void* address_in_module, wchars path);

// Length of the common folder prefix of two paths (ASCII case-insensitive).
int common_path_prefix(chars a, chars b);
// `target` relative to the file path `base` ("../b/c.txt"); "." for equal paths.
string relative_path(chars target, chars base);

}  // namespace tool
