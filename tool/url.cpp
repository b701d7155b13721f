/*
 * Splits URL text into its parts, writes the parts back as text, resolves relative references
 * against a base, and converts between platform paths and file URLs. parse fills the fields;
 * combine takes what a reference lacks from a parsed base and then normalizes the path; compose
 * turns the fields into text again. Escaping and unescaping work on UTF-8 bytes, so wide text is
 * encoded before it is escaped and decoded after it is unescaped. The path functions at the end
 * work on the text alone and do not check that a file exists.
 */
#include "tool/url.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "tool/utf8.h"

namespace tool {

namespace {

struct scheme_row {
  const char* name;
  int32_t port;
};
// Searched in order; -1 marks a scheme whose remainder is an opaque path.
constexpr scheme_row schemes[] = {{"ftp", 21},    {"gopher", 70}, {"http", 80}, {"https", 443},
                                  {"socks", 1080}, {"svn", 3690},  {"data", -1}};

// Null for an unlisted scheme. parse passes a lowered name, in line with the lower-case entries of
// the table.
const scheme_row* find_scheme(chars name) {
  for (const auto& row : schemes)
    if (name == chars::from_cstr(row.name)) return &row;
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
// -1 for anything but a hex digit, which unescape_bytes uses to detect a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

string lowered(chars s) {
  string r(s);
  for (char& c : r.target()) c = lower(c);
  return r;
}

bool matches(chars text, const char* pattern) { return match(text, chars::from_cstr(pattern)) == 0; }
bool matches(const string& text, const char* pattern) { return matches(text.chars(), pattern); }

int32_t find(chars s, char c, int32_t from = 0) {
  for (int32_t i = from; i < s.size(); ++i)
    if (s.start[i] == c) return i;
  return -1;
}

// First index of any of the characters in `set`, or s.size().
int32_t find_any(chars s, const char* set, int32_t from = 0) {
  for (int32_t i = from; i < s.size(); ++i)
    for (const char* p = set; *p; ++p)
      if (s.start[i] == *p) return i;
  return s.size();
}

// Adds up the lengths first so the result is sized once; the second loop then writes exactly n
// bytes.
string concat(std::initializer_list<chars> parts) {
  string r;
  int32_t n = 0;
  for (chars p : parts) n += p.size();
  if (n == 0) return r;
  r.set_length(n, false);
  char* out = r.target().start;
  for (chars p : parts) {
    for (char c : p) *out++ = c;
  }
  return r;
}

enum class escape_set { general, component, path };

// Bytes from 0x80 up are refused, so each byte of a multi-byte UTF-8 character gets its own
// escape. Only the general set keeps '%': there "%20" stays as it is, while the component and path
// sets turn it into "%2520". The path set keeps '#' but not '?'.
bool kept(unsigned char c, escape_set set) {
  if (c >= 0x80) return false;
  if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c))) return true;
  const char* extra = set == escape_set::general   ? "/:$-_.!*';,?&=@#%[]+"
                      : set == escape_set::component ? "-._~"
                                                     : "/#:-._~()[]!,";
  for (const char* p = extra; *p; ++p)
    if (c == static_cast<unsigned char>(*p)) return true;
  return false;
}

// Counts, then writes. Both loops must make the same choice for every byte, or the writes would
// not fit the length set in between. "a b" counts 1 + 3 + 1 = 5 and becomes "a%20b". In the
// general set a backslash becomes a slash and counts as one.
string escape_bytes(chars text, escape_set set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  string r;
  int32_t n = 0;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    n += (set == escape_set::general && c == '\\') || kept(c, set) ? 1 : 3;
  }
  if (n == 0) return r;
  r.set_length(n, false);
  char* out = r.target().start;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (set == escape_set::general && c == '\\') {
      *out++ = '/';
    } else if (kept(c, set)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 15];
    }
  }
  return r;
}

string utf8_of(wchars text) { return to_utf8(text); }

// A path the platform calls absolute: rooted ("/x", "\x") or a drive path ("C:").
bool is_absolute_path(wchars p) {
  if (p.empty()) return false;
  if (p[0] == '/' || p[0] == '\\') return true;
  // The range test comes before the narrowing cast: U+0141 would otherwise be cut to 0x41 and pass
  // for the letter 'A'.
  return p.size() >= 2 && p[1] == ':' && p[0] < 0x80 && is_alpha(static_cast<char>(p[0]));
}

ustring with_forward_slashes(ustring s) {
  s.replace_char('\\', '/');
  return s;
}

// The folder keeps its final slash so that a relative path can be appended directly. With an
// address it is the folder of the module that contains it; with null, or when dladdr finds
// nothing, that of the running executable. Empty when no folder can be told.
ustring program_folder(const void* address_in_module) {
  char buffer[PATH_MAX + 1] = {};
  if (address_in_module) {
    Dl_info info{};
    if (dladdr(address_in_module, &info) && info.dli_fname) {
      string name(info.dli_fname);
      int32_t slash = name.chars().last_index_of('/');
      return slash >= 0 ? from_utf8(name.chars().substr(0, slash + 1)) : ustring();
    }
  }
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return ustring();
  // readlink does not terminate the buffer, so the length comes from its return value.
  chars exe(buffer, static_cast<int32_t>(n));
  int32_t slash = exe.last_index_of('/');
  return slash >= 0 ? from_utf8(exe.substr(0, slash + 1)) : ustring();
}

}  // namespace

void url::clear() {
  source.clear();
  scheme.clear();
  double_slash = false;
  host.clear();
  port = 0;
  default_port = 0;
  path.clear();
  anchor.clear();
  query.clear();
  extra1.clear();
  extra2.clear();
  user.clear();
  password.clear();
}

bool url::parse(const char* text, int32_t length) {
  clear();
  source = string(text, length);
  // Must come before the slice s is taken: s and the slices cut from it point into source, which
  // has to stay unchanged until the parts are copied out.
  source.replace_char('\\', '/');
  chars s = source.chars();
  int32_t n = s.size();

  // "urn:" keeps everything after it as an opaque path.
  if (s.starts_with(chars("urn:"))) {
    scheme = "urn";
    path = string(s.substr(4));
    return true;
  }
  int32_t pos = 0;
  // A leading "url:" is a wrapper and is stepped over; the real scheme follows it.
  if (s.starts_with(chars("url:"))) pos = 4;

  // Scheme.
  int32_t run = pos;
  while (run < n && (is_alpha(s[run]) || is_digit(s[run]) || s[run] == '+' || s[run] == '-' || s[run] == '.')) ++run;
  bool drive_path = false;
  if (run < n && s[run] == ':' && run > pos) {
    if (run - pos == 1) {
      // A drive letter: the whole text is a file path; only the anchor is split off.
      scheme = "file";
      // pos stays in front of the letter, so the path keeps its "C:", and a '?' later stays in the
      // path as well.
      drive_path = true;
    } else {
      scheme = lowered(s.substr(pos, run - pos));
      if (const scheme_row* row = find_scheme(scheme.chars())) port = default_port = row->port;
      pos = run + 1;
      // Returns before the anchor and query are cut, so '#' and '?' remain part of the opaque
      // path.
      if (port == -1) {
        path = string(s.substr(pos, n - pos));
        return true;
      }
    }
  }

  int32_t rest = pos;  // where the path, query and anchor start
  bool split_query = !drive_path;
  if (!drive_path && s.substr(pos, 2) == chars("//")) {
    double_slash = true;
    pos += 2;
    if (scheme == "file") {
      int32_t slashes = 0;
      while (pos + slashes < n && s[pos + slashes] == '/') ++slashes;
      if (slashes == 0) rest = matches(s.substr(pos), "?:/*") ? pos : pos - 2;
      // "file:///C:/x" keeps "//C:/x" (composed back with one more slash);
      // "file:///srv/x" is the rooted path "/srv/x", not a server's share.
      else if (slashes == 1) rest = matches(s.substr(pos + 1), "?:*") ? pos - 1 : pos;
      else if (slashes == 2) rest = pos;
      else if (slashes == 3) rest = pos + 1;
      else rest = pos;
      // A '?' in a file URL of this form belongs to the path.
      split_query = false;
    } else {
      // The authority ends at the first '/', '?' or '#'.
      int32_t end = find_any(s, "/?#", pos);
      chars authority = s.substr(pos, end - pos);
      // The last '@' separates the user information, so "a@b@h" has user "a@b" and host "h".
      // Inside it the first ':' counts: "u:p:q@h" has password "p:q".
      int32_t at = authority.last_index_of('@');
      if (at >= 0) {
        chars info = authority.substr(0, at);
        int32_t colon = info.index_of(':');
        if (colon >= 0) {
          user = unescape_bytes(info.substr(0, colon));
          password = unescape_bytes(info.substr(colon + 1));
        } else {
          user = unescape_bytes(info);
        }
        authority = authority.substr(at + 1);
      }
      chars host_part = authority;
      chars after_host;
      // Brackets protect the colons of an address from being read as the start of a port:
      // "[::1]:8080" gives host "::1" and leaves ":8080". Without a closing bracket the whole
      // remainder is the host.
      if (!host_part.empty() && host_part[0] == '[') {
        int32_t close = host_part.index_of(']');
        if (close < 0) {
          host_part = authority.substr(1);
        } else {
          after_host = authority.substr(close + 1);
          host_part = authority.substr(1, close - 1);
        }
      } else {
        int32_t colon = host_part.index_of(':');
        if (colon >= 0) {
          after_host = host_part.substr(colon);
          host_part = host_part.substr(0, colon);
        }
      }
      if (!after_host.empty() && after_host[0] == ':') {
        // Digits up to the first non-digit; none, or a number beyond 65535, reads as 0.
        int64_t number = 0;
        for (int32_t i = 1; i < after_host.size() && is_digit(after_host[i]); ++i) {
          number = number * 10 + (after_host[i] - '0');
          if (number > 65535) {
            number = 0;
            break;
          }
        }
        port = static_cast<int32_t>(number);
      }
      if (!host_part.empty()) host = lowered(host_part);
      rest = end;
      if (end >= n || s[end] != '/') {
        if (scheme == "http" || scheme == "https" || scheme == "ftp") path = "/";
      }
    }
  }

  chars remaining = s.substr(rest);
  if (rest >= n) remaining = chars();
  // The anchor is cut first: a '#' ends the query too.
  int32_t hash = remaining.index_of('#');
  if (hash >= 0) {
    anchor = string(remaining.substr(hash + 1));
    remaining = hash == 0 ? chars() : remaining.substr(0, hash);
  }
  if (split_query) {
    int32_t q = remaining.index_of('?');
    if (q >= 0) {
      query = string(remaining.substr(q + 1));
      remaining = q == 0 ? chars() : remaining.substr(0, q);
    }
  }
  if (!remaining.empty()) path = string(remaining);

  if (port == 0)
    if (const scheme_row* row = find_scheme(scheme.chars())) port = row->port;
  return true;
}

// Absolute means that combine has nothing to take from a base. A scheme alone is not enough:
// "http:x" has no host and is still resolved.
bool url::is_absolute() const {
  if (scheme == "file" && !path.is_empty()) return true;
  if (scheme == "data") return true;
  if (port < 0) return true;
  return !scheme.is_empty() && !host.is_empty();
}

bool url::is_file() const { return !path.is_empty() && (scheme.is_empty() || scheme == "file"); }

// Writes the scheme, host, port, path, query and anchor in that order; user and password are not
// part of the result.
string url::compose(bool no_anchor) const {
  string r;
  if (is_absolute()) {
    if (!scheme.is_empty()) {
      r += scheme.chars();
      r += ':';
    }
    // "file:///C:/x" keeps "//C:/x" as its path: one more slash gives the
    // parsed text back (a drive cannot be a server name, so this is unambiguous).
    if (scheme == "file" && host.is_empty() && double_slash && matches(path, "//?:*")) r += '/';
    else if ((!host.is_empty() && port != 0) || double_slash) r += chars("//");
    r += host.chars();
    // The port appears when it differs from the scheme's default: for http, 81 gives ":81" and 80
    // gives nothing.
    if (default_port != 0 && default_port != port) {
      char buffer[16];
      int len = snprintf(buffer, sizeof buffer, ":%d", port);
      r += chars(buffer, len);
    }
    // Keeps the host apart from a path that does not start with a slash; with an empty path the
    // host is followed by "/".
    if (!host.is_empty() && !matches(path, "/*")) r += '/';
  } else if (is_file()) {
    r += chars("file://");
  } else if (!scheme.is_empty()) {
    r += scheme.chars();
    r += ':';
  }
  r += path.chars();
  if (!query.is_empty()) {
    r += '?';
    r += query.chars();
  }
  if (!anchor.is_empty() && !no_anchor) {
    r += '#';
    r += anchor.chars();
  }
  return r;
}

string url::origin() const {
  string r;
  if (!host.is_empty() && port != 0) {
    if (!scheme.is_empty()) {
      r += scheme.chars();
      r += ':';
    }
    r += chars("//");
    r += host.chars();
    if (default_port != 0 && default_port != port) {
      char buffer[16];
      int len = snprintf(buffer, sizeof buffer, ":%d", port);
      r += chars(buffer, len);
    }
    if (!matches(path, "/*")) r += '/';
  } else if (is_file()) {
    r += chars("file://");
  } else if (!scheme.is_empty()) {
    r += scheme.chars();
    r += ':';
  }
  return r;
}

string url::path_and_query() const {
  if (query.is_empty()) return path;
  return concat({path.chars(), chars("?"), query.chars()});
}

// Includes the final slash: "/a/b.htm" gives "/a/". A slash at index 0 gives an empty result, so
// combine has to supply the root folder itself.
string url::dir() const {
  int32_t slash = path.chars().last_index_of('/');
  if (slash <= 0) return string();
  return string(path.chars().substr(0, slash + 1));
}

string url::file_name() const { return string(path.chars().tail_after_last('/', true)); }

// Looks in the last segment only, so the dot of "/a.b/c" is not taken for an extension.
string url::extension() const {
  chars name = path.chars().tail_after_last('/', true);
  return string(name.tail_after_last('.', false));
}

// Drops empty and "." segments and lets ".." remove the segment kept before it: "/a/./b/../c/"
// becomes "/a/c/". A ".." with nothing before it is dropped, so "/../x" becomes "/x". The segments
// are slices of the old path, which is therefore replaced only at the end.
void url::normalize_path() {
  if (path.is_empty()) return;
  chars p = path.chars();
  bool leading = p[0] == '/';
  bool trailing = p.size() >= 2 && p.last() == '/';
  // Kept segments as (start, length) pairs over the old path.
  constexpr int32_t inline_segments = 64;
  chars stack_segments[inline_segments];
  chars* segments = stack_segments;
  chars* heap_segments = nullptr;
  // One more than the number of slashes is an upper bound on the segments, so the array cannot
  // overflow; up to 64 fit on the stack.
  int32_t max_segments = 0;
  for (char c : p) max_segments += c == '/';
  ++max_segments;
  if (max_segments > inline_segments) segments = heap_segments = new chars[static_cast<size_t>(max_segments)];
  int32_t kept_count = 0;
  int32_t i = 0;
  // The bound is inclusive so that an empty path tail is visited too; i = end + 1 then passes the
  // size and ends the loop.
  while (i <= p.size()) {
    int32_t end = find(p, '/', i);
    if (end < 0) end = p.size();
    chars segment(p.start + i, end - i);
    if (segment.empty() || segment == chars(".")) {
      // skipped
    } else if (segment == chars("..")) {
      if (kept_count > 0) --kept_count;
    } else {
      segments[kept_count++] = segment;
    }
    i = end + 1;
  }
  string r;
  if (leading) r += '/';
  for (int32_t k = 0; k < kept_count; ++k) {
    if (k) r += '/';
    r += segments[k];
  }
  // When "/a/../" shrinks to "/", that slash serves as both the leading and the trailing one.
  if (trailing && !r.is_empty() && !(r.length() == 1 && leading)) r += '/';
  delete[] heap_segments;
  path = r;
}

void url::combine(const url& base) {
  if (is_absolute()) return;
  // A reference with a different scheme of its own is left alone; one with the base's scheme is
  // resolved like a reference without any.
  if (!scheme.is_empty() && !(scheme == base.scheme)) return;
  scheme = base.scheme;
  // Must be read before double_slash is overwritten with the base's value.
  bool own_authority = double_slash && !host.is_empty();
  // "file:/srv/p.htm" names the same file as "file:///srv/p.htm": resolve
  // against it as against the slashed form, so the base's folder is kept.
  const bool rooted_file = base.scheme == "file" && !base.double_slash && matches(base.path, "/*");
  double_slash = base.double_slash || rooted_file;
  // Without an absolute base there is no host or folder to take; the scheme and double_slash have
  // been taken over by now.
  if (!base.is_absolute() || !double_slash) return;
  if (own_authority) {
    // A network-path reference ("//host/x") keeps its own host and port.
    default_port = base.default_port;
    // "//h/x" was parsed without a scheme and has port 0, so against an http base it gets 80;
    // "//h:81/x" keeps 81.
    if (port == 0) port = default_port;
  } else {
    default_port = base.default_port;
    port = base.port;
    host = base.host;
    if (path.is_empty()) {
      // An empty reference, "?q" and "#frag" name the base document itself.
      path = base.path;
      // "#f" against "/p?q" keeps both path and query, while "?r" keeps the path and replaces the
      // query.
      if (query.is_empty()) query = base.query;
    } else if (path.chars()[0] != '/') {
      // A base path "/t.htm" has the root as its folder.
      string folder = base.dir();
      if (folder.is_empty() && matches(base.path, "/*")) folder = string(chars("/"));
      if (!folder.is_empty()) path = concat({folder.chars(), path.chars()});
    }
  }
  // Has to follow the join, since ".." in the reference climbs out of the base's folder: "/d/../x"
  // becomes "/x".
  normalize_path();
}

string url::resolve(chars base_text, chars relative_text) {
  url base(base_text);
  url relative(relative_text);
  relative.combine(base);
  return relative.compose(false);
}

// Unlike url::resolve, gives an absolute reference back as written instead of composing it anew.
string combine_url(chars base_text, chars relative_text) {
  if (relative_text.starts_with(chars("data:"))) return string(relative_text);
  url relative(relative_text);
  if (relative.is_absolute()) {
    if (relative.scheme == "file" && !relative_text.starts_with(chars("file"))) return url::path_to_file_url(relative_text);
    return string(relative_text);
  }
  url base(base_text);
  relative.combine(base);
  return relative.compose(false);
}

string url::escape(wchars text) { return escape_bytes(utf8_of(text).chars(), escape_set::general); }
string url::escape_component(wchars text) { return escape_bytes(utf8_of(text).chars(), escape_set::component); }
string url::escape_path(wchars text) { return escape_bytes(utf8_of(text).chars(), escape_set::path); }
string url::escape(chars utf8) { return escape_bytes(utf8, escape_set::general); }
string url::escape_component(chars utf8) { return escape_bytes(utf8, escape_set::component); }
string url::escape_path(chars utf8) { return escape_bytes(utf8, escape_set::path); }

// Decodes in one pass. The output cannot outgrow the input, so the input length is enough room and
// the result is trimmed at the end. A '+' is copied as it is.
string url::unescape_bytes(const char* text, int32_t length) {
  string r;
  if (!text || length <= 0) return r;
  r.set_length(length, false);
  char* out = r.target().start;
  int32_t w = 0;
  for (int32_t i = 0; i < length;) {
    char c = text[i];
    if (c != '%') {
      out[w++] = c;
      ++i;
      continue;
    }
    // Tested before the hex digits: "%%41" gives "%41", not "%A".
    if (i + 1 < length && text[i + 1] == '%') {
      out[w++] = '%';
      i += 2;
      continue;
    }
    if (i + 2 < length) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out[w++] = static_cast<char>(hi << 4 | lo);
      } else {
        // "%zz" is copied through unchanged, and all three characters are consumed.
        out[w++] = '%';
        out[w++] = text[i + 1];
        out[w++] = text[i + 2];
      }
      i += 3;
      continue;
    }
    // '%' at the end, or with a single character after it: kept as written.
    while (i < length) out[w++] = text[i++];
  }
  r.set_length(w, true);
  return r;
}

// Decodes UTF-8 after the bytes are complete, so "%C3%A9" becomes one character.
ustring url::unescape(const char* text, int32_t length) {
  string bytes = unescape_bytes(text, length);
  return from_utf8(bytes.chars());
}

string url::path_to_file_url(chars utf8_path) {
  if (matches(utf8_path, "file://*")) return string(utf8_path);
  return path_to_file_url(from_utf8(utf8_path).chars());
}

string url::path_to_file_url(wchars path) {
  string utf8 = utf8_of(path);
  if (matches(utf8, "file://*")) return utf8;
  bool absolute = is_absolute_path(path);
  utf8.replace_char('\\', '/');
  string escaped = escape_path(utf8.chars());
  if (!absolute) return escaped;
  return concat({chars("file://"), escaped.chars()});
}

ustring url::file_url_to_path(chars text) {
  if (matches(text, "file:///*")) {
    // A drive path after the third slash drops it ("file:///C:/x" is C:/x);
    // a rooted path keeps it ("file:///home/x" is /home/x).
    chars rest = text.substr(8);
    chars local = matches(rest, "?:*") ? rest : text.substr(7);
    return full_path(url::unescape(local).chars());
  }
  if (text == chars("file://localhost/")) return full_path(wchars(u"/"));
  if (matches(text, "file://*")) return full_path(url::unescape(text.substr(7)).chars());
  if (matches(text, "home://*")) {
    ustring relative = url::unescape(text.substr(7));
    return full_path(module_relative_path(nullptr, relative.chars()).chars());
  }
  return from_utf8(text);
}

// Converts to UTF-8 only for the two prefixes the other overload unescapes; other text is returned
// as it came.
ustring url::file_url_to_path(wchars text) {
  if (match(text, wchars(u"file://*")) == 0 || match(text, wchars(u"home://*")) == 0) {
    string utf8 = utf8_of(text);
    return file_url_to_path(utf8.chars());
  }
  return ustring(text);
}

// A relative path is put behind the current folder, then "." and ".." are resolved in the text
// without following links. Empty input gives empty output.
ustring full_path(wchars path) {
  if (path.empty()) return ustring();
  ustring input = with_forward_slashes(ustring(path));
  wchars p = input.chars();
  ustring absolute;
  if (!is_absolute_path(p)) {
    char cwd[PATH_MAX + 1] = {};
    if (!getcwd(cwd, PATH_MAX)) return input;  // the input is kept on failure
    ustring folder = from_utf8(chars::from_cstr(cwd));
    absolute = folder;
    if (!folder.chars().ends_with(u'/')) absolute += u'/';
    absolute += p;
  } else {
    absolute = input;
  }
  // Apply "." and ".." lexically, keeping a leading "//" (a network path) or a drive.
  wchars a = absolute.chars();
  // Length of the part that ".." cannot remove: 2 for "//srv/x", 1 for "/x", 3 for "C:/x" and 2
  // for "C:x".
  int32_t root = 0;
  if (a.size() >= 2 && a[0] == '/' && a[1] == '/') root = 2;
  else if (a.size() >= 1 && a[0] == '/') root = 1;
  else if (a.size() >= 2 && a[1] == ':') root = a.size() >= 3 && a[2] == '/' ? 3 : 2;
  ustring result(a.substr(0, root));
  // Segments after the root.
  struct piece {
    // Offsets into a, which views absolute; that string must not change until result is built.
    int32_t start, length;
  };
  piece stack_pieces[64];
  piece* pieces = stack_pieces;
  piece* heap = nullptr;
  int32_t max_pieces = 1;
  for (char16_t c : a) max_pieces += c == '/';
  if (max_pieces > 64) pieces = heap = new piece[static_cast<size_t>(max_pieces)];
  int32_t count = 0;
  for (int32_t i = root; i <= a.size();) {
    int32_t end = i;
    while (end < a.size() && a[end] != '/') ++end;
    wchars segment = a.substr(i, end - i);
    if (end == i || segment == wchars(u".")) {
    } else if (segment == wchars(u"..")) {
      if (count > 0) --count;
    } else {
      pieces[count++] = {i, end - i};
    }
    i = end + 1;
  }
  for (int32_t k = 0; k < count; ++k) {
    if (k) result += u'/';
    result += a.substr(pieces[k].start, pieces[k].length);
  }
  delete[] heap;
  // Looks at the original path, because the loop drops the empty segment after a final slash:
  // "/a/b/../c/" would otherwise come out as "/a/c".
  if (path.ends_with(u'/') || path.ends_with(u'\\')) {
    if (!result.chars().ends_with(u'/')) result += u'/';
  }
  return result;
}

// An absolute path is returned as it is. If the program folder is unknown, the path stays
// relative.
ustring module_relative_path(const void* address_in_module, wchars path) {
  if (is_absolute_path(path)) return ustring(path);
  ustring folder = program_folder(address_in_module);
  ustring r = folder;
  r += path;
  return with_forward_slashes(r);
}

// Length of the shared start, cut back to a whole segment and compared without regard to ASCII
// case. "/a/b" and "/a" share 2. "/a/bc" and "/a/bd" agree for 4 characters but are cut back to
// the slash at 2. The search stops before index 0, so paths that share just the root give 0.
int common_path_prefix(chars a, chars b) {
  int32_t i = 0;
  while (i < a.size() && i < b.size() && lower(a[i]) == lower(b[i])) ++i;
  bool a_ends = i == a.size();
  bool b_ends = i == b.size();
  bool first = a_ends || (b_ends && a[i] == '/');
  bool second = b_ends || b[i] == '/' || !a_ends;
  if (first && second) return i;
  for (int32_t k = i - 1; k > 0; --k)
    if (a[k] == '/' || a[k] == '\\') return k;
  return 0;
}

// The last part of base counts as a file name: from "/a/b/p" to "/a/c/x" the prefix is 2, the
// slash after "b" adds one "../", and the result is "../c/x". With no common prefix the target is
// returned whole; equal paths give ".".
string relative_path(chars target, chars base) {
  int prefix = common_path_prefix(target, base);
  if (prefix == 0) return string(target);
  string r;
  for (int32_t i = prefix + 1; i < base.size(); ++i)
    if (base[i] == '/' && i != base.size() - 1) r += chars("../");
  int32_t from = prefix;
  if (from < target.size() && target[from] == '/') ++from;
  if (from < target.size()) r += target.substr(from);
  if (r.chars().ends_with('/')) r.set_length(r.length() - 1, true);
  if (r.is_empty()) r = ".";
  return r;
}

}  // namespace tool
