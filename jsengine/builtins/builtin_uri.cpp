/*
 * Converts strings for the URI functions and for escape and unescape. Each public function turns
 * its argument into a string, scans the units into a string_builder and releases the string before
 * finishing the builder. The URI pair goes through UTF-8 bytes and raises URIError on malformed
 * input, while escape and unescape map single units and refuse none. Once the string exists, each
 * exit has to release it, and a failure during the scan must also discard the builder.
 */
#include <iterator>

#include "jsengine/builtins/builtin_uri.h"

#include <cstdarg>
#include <cstring>

#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"

namespace vjs {

namespace {

__attribute__((format(printf, 2, 3))) script_value raise_uri_error(JSContext* ctx, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const script_value r = raise_error_va(ctx, error_uri, format, args);
  va_end(args);
  return r;
}

// Zero is refused first because strchr also matches the terminator of `set`; the 0x80 bound limits
// the search to ASCII.
bool in_set(uint32_t c, const char* set) { return c != 0 && c < 0x80 && std::strchr(set, static_cast<int>(c)); }

bool is_reserved(uint32_t c) { return in_set(c, ";/?:@&=+$,#"); }

bool is_unreserved(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || in_set(c, "-_.!~*'()");
}

bool is_escape_safe(uint32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || in_set(c, "@*_+-./");
}

int hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The value of `count` hex digits at `position`, or -1.
int read_hex(const JSString* p, uint32_t position, int count) {
  // The bound is checked before a unit is read, so a cut-off escape such as "%4" at the end of the
  // string gives -1.
  if (position + static_cast<uint32_t>(count) > p->length) return -1;
  int v = 0;
  for (int i = 0; i < count; i++) {
    const int d = hex_value(p->unit_at(position + static_cast<uint32_t>(i)));
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The byte of the %XX escape at `position`; -1 after a URIError.
int uri_read_escape(JSContext* ctx, const JSString* p, uint32_t position) {
  if (position >= p->length || p->unit_at(position) != '%') {
    raise_uri_error(ctx, "expecting %%");
    return -1;
  }
  const int v = read_hex(p, position + 1, 2);
  if (v < 0) {
    raise_uri_error(ctx, "expecting hex digit");
    return -1;
  }
  return v;
}

void append_hex_escape(string_builder& b, uint32_t c) {
  static const char digits[] = "0123456789ABCDEF";
  b.put_unit('%');
  // Only escape_string can reach the long form, as in 0x20AC to "%u20AC"; uri_encode passes single
  // bytes, so 0xE2 gives "%E2".
  if (c >= 256) {
    b.put_unit('u');
    b.put_unit(static_cast<uint8_t>(digits[(c >> 12) & 15]));
    b.put_unit(static_cast<uint8_t>(digits[(c >> 8) & 15]));
  }
  b.put_unit(static_cast<uint8_t>(digits[(c >> 4) & 15]));
  b.put_unit(static_cast<uint8_t>(digits[c & 15]));
}

// Does the cleanup for its caller, which must touch neither `b` nor `str` afterwards and can
// return the result directly.
script_value uri_error(JSContext* ctx, string_builder& b, script_value str, const char* message) {
  b.discard();
  release_value(ctx, str);
  raise_uri_error(ctx, "%s", message);
  return value_exception;
}

}  // namespace

script_value uri_decode(JSContext* ctx, script_value, int, script_value* argv, int component) {
  const script_value str = to_string(ctx, argv[0]);
  if (value_is_exception(str)) return str;
  const JSString* p = value_string(str);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), false) < 0) {
    release_value(ctx, str);
    return value_exception;
  }
  for (uint32_t k = 0; k < p->length;) {
    const uint32_t c = p->unit_at(k);
    if (c != '%') {
      b.put_unit(c);
      k++;
      continue;
    }
    int byte = uri_read_escape(ctx, p, k);
    if (byte < 0) {
      b.discard();
      release_value(ctx, str);
      return value_exception;
    }
    if (byte < 0x80) {
      // decodeURI leaves an escaped reserved character as written: only the '%' is copied and k
      // moves by one, so the two digits follow as ordinary characters. "%2f" stays "%2f", letter
      // case included, where decodeURIComponent gives "/".
      if (!component && is_reserved(static_cast<uint32_t>(byte))) {
        b.put_unit('%');
        k++;
      } else {
        b.put_unit(static_cast<uint32_t>(byte));
        k += 3;
      }
      continue;
    }
    int extra;
    uint32_t cp, minimum;
    // The lead byte fixes the number of continuation bytes, its own payload bits and the smallest
    // code point that needs this length. Bytes 0x80 to 0xBF and 0xF8 upwards cannot start a
    // sequence.
    if (byte >= 0xC0 && byte <= 0xDF) {
      extra = 1;
      cp = byte & 0x1F;
      minimum = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      extra = 2;
      cp = byte & 0x0F;
      minimum = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF7) {
      extra = 3;
      cp = byte & 0x07;
      minimum = 0x10000;
    } else {
      return uri_error(ctx, b, str, "malformed UTF-8");
    }
    k += 3;
    for (int i = 0; i < extra; i++) {
      byte = uri_read_escape(ctx, p, k);
      if (byte < 0) {
        b.discard();
        release_value(ctx, str);
        return value_exception;
      }
      if ((byte & 0xC0) != 0x80) return uri_error(ctx, b, str, "malformed UTF-8");
      // Each continuation byte adds six bits: "%E2%82%AC" starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (byte & 0x3F);
      k += 3;
    }
    // Refuses overlong forms ("%C0%80" gives 0, below the minimum 0x80), values past the last
    // Unicode code point, which a four-byte form can express, and encoded surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return uri_error(ctx, b, str, "malformed UTF-8");
    b.put_code_point(cp);
  }
  release_value(ctx, str);
  return b.finish();
}

script_value uri_encode(JSContext* ctx, script_value, int, script_value* argv, int component) {
  const script_value str = to_string(ctx, argv[0]);
  if (value_is_exception(str)) return str;
  const JSString* p = value_string(str);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), false) < 0) {
    release_value(ctx, str);
    return value_exception;
  }
  for (uint32_t k = 0; k < p->length;) {
    uint32_t c = p->unit_at(k++);
    if (is_unreserved(c) || (!component && is_reserved(c))) {
      b.put_unit(c);
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return uri_error(ctx, b, str, "invalid character");
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate at the end of the string gets 0 as its partner, which fails the range
      // test like any other wrong unit.
      const uint32_t low = k < p->length ? p->unit_at(k) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return uri_error(ctx, b, str, "expecting surrogate pair");
      k++;
      // 0xD83D with 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written below as the bytes F0
      // 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    uint8_t bytes[4];
    int n;
    if (c < 0x80) {
      bytes[0] = static_cast<uint8_t>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      bytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
      bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      n = 4;
    }
    for (int i = 0; i < n; i++) append_hex_escape(b, bytes[i]);
  }
  release_value(ctx, str);
  return b.finish();
}

script_value escape_string(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value str = to_string(ctx, argv[0]);
  if (value_is_exception(str)) return str;
  const JSString* p = value_string(str);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), false) < 0) {
    release_value(ctx, str);
    return value_exception;
  }
  for (uint32_t k = 0; k < p->length; k++) {
    const uint32_t c = p->unit_at(k);
    // Works on units, not code points, so each half of a surrogate pair gets its own %uXXXX
    // escape.
    if (c < 256 && is_escape_safe(c)) {
      b.put_unit(c);
    } else {
      append_hex_escape(b, c);
    }
  }
  release_value(ctx, str);
  return b.finish();
}

script_value unescape_string(JSContext* ctx, script_value, int, script_value* argv) {
  const script_value str = to_string(ctx, argv[0]);
  if (value_is_exception(str)) return str;
  const JSString* p = value_string(str);
  string_builder b;
  if (string_builder::init(ctx, &b, static_cast<int>(p->length), false) < 0) {
    release_value(ctx, str);
    return value_exception;
  }
  for (uint32_t k = 0; k < p->length;) {
    uint32_t c = p->unit_at(k++);
    if (c == '%') {
      int v;
      // k already stands past the '%', so the long form skips the 'u' and four digits. If neither
      // form fits, c is still '%' and goes out unchanged, and the characters after it are read as
      // ordinary ones.
      if (k < p->length && p->unit_at(k) == 'u' && (v = read_hex(p, k + 1, 4)) >= 0) {
        c = static_cast<uint32_t>(v);
        k += 5;
      } else if ((v = read_hex(p, k, 2)) >= 0) {
        c = static_cast<uint32_t>(v);
        k += 2;
      }
    }
    b.put_unit(c);
  }
  release_value(ctx, str);
  return b.finish();
}

}  // namespace vjs
