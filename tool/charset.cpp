/*
 * Maps charset labels to code page numbers and converts text between those code pages and UTF-16.
 * A label is lowercased and searched for in an index built on first use, and the resulting number
 * picks the route: UTF-8 and UTF-16 are handled without a converter, the rest go through an ICU
 * converter opened for that one call and closed before it returns. Output goes after what `out`
 * already holds: grow makes room, and where that room was an upper bound the length is cut back
 * afterwards.
 */
#include "tool/charset.h"

#include <unicode/ucnv.h>

#include <cstdio>

#include "tool/name_index.h"
#include "tool/utf8.h"

namespace tool {

namespace {

// The longest labels in the table, such as "x-ebcdic-cyrillicserbianbulgarian", have exactly this
// length; charset_code_page turns longer ones away before searching.
constexpr size_t max_label_length = 33;

const char* label_name(int row) { return charset_labels[row].label; }

const detail::name_index<256>& label_index() {
  static const detail::name_index<256> index(charset_label_count, label_name);
  return index;
}

bool reads_as_utf8(int code_page) {
  return code_page == code_page_ansi || code_page == code_page_oem || code_page == code_page_utf8;
}

// Single-byte EBCDIC pages numbered 20000 + their IBM number.
bool is_ibm_numbered(int code_page) {
  // Only the listed numbers may lose their 20000: 20866 is koi8-r in the label table while 866 is
  // cp866, so subtracting there would ask for a different charset.
  return (code_page >= 20273 && code_page <= 20299) || (code_page >= 20420 && code_page <= 20424) ||
         code_page == 20833 || code_page == 20838 || code_page == 20871 || code_page == 20880 ||
         code_page == 20905 || code_page == 21025;
}

// The caller owns the converter and must ucnv_close it. ICU warnings do not count as failure.
UConverter* try_open(const char* name) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &error);
  if (U_FAILURE(error)) {
    if (converter) ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

// A converter for a Windows code page: by its Windows and IBM names first,
// then by the labels that name it. Null when none is known here.
UConverter* open_converter(int code_page) {
  char name[40];
  std::snprintf(name, sizeof name, "windows-%d", code_page);
  if (UConverter* c = try_open(name)) return c;
  std::snprintf(name, sizeof name, "cp%d", code_page);
  if (UConverter* c = try_open(name)) return c;
  if (is_ibm_numbered(code_page)) {
    std::snprintf(name, sizeof name, "ibm-%d", code_page - 20000);
    if (UConverter* c = try_open(name)) return c;
  }
  // Several labels can share a code page and are tried in table order: for 936, "gbk" comes before
  // "gb2312".
  for (int i = 0; i < charset_label_count; ++i)
    if (charset_labels[i].code_page == code_page)
      if (UConverter* c = try_open(charset_labels[i].label)) return c;
  return nullptr;
}

// Grows `out` by n units and returns where they start; null when it cannot.
char16_t* grow(ustring& out, int64_t n) {
  int32_t at = out.length();
  // The sum is done in 64 bits, so it can be compared with INT32_MAX before narrowing. A count of
  // zero also gives null, so callers deal with empty input first.
  if (n <= 0 || at + n > INT32_MAX || !out.set_length(static_cast<int32_t>(at + n), true)) return nullptr;
  return out.target().start + at;
}

uint8_t* grow(array<uint8_t>& out, int64_t n) {
  int32_t at = out.length();
  if (n <= 0 || at + n > INT32_MAX || !out.size(static_cast<int32_t>(at + n))) return nullptr;
  return out.target().start + at;
}

bool append_utf8(ustring& out, bytes text) {
  int32_t at = out.length();
  // One unit per byte is enough: a UTF-8 sequence of one to three bytes gives one unit, and one of
  // four bytes gives two.
  char16_t* w = grow(out, text.size());
  if (!w) return false;
  bool ok;
  out.set_length(at + utf8_decode_units(w, text.start, text.size(), false, at == 0, ok), true);
  return true;
}

}  // namespace

int charset_code_page(chars label) {
  int32_t length = label.size();
  if (length == 0 || length > static_cast<int32_t>(max_label_length)) return 0;
  char lower[max_label_length];
  for (int32_t i = 0; i < length; ++i) {
    char c = label.start[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  int row = label_index().find(lower, static_cast<size_t>(length), label_name);
  return row < 0 ? 0 : charset_labels[row].code_page;
}

bool decode_code_page(ustring& out, int code_page, bytes text) {
  if (text.empty()) return true;
  const uint8_t* b = text.start;
  const int32_t count = text.size();
  if (reads_as_utf8(code_page)) return append_utf8(out, text);
  if (code_page == code_page_utf16le || code_page == code_page_utf16be) {
    // UTF-16BE pads a missing last byte with 0; UTF-16LE drops it.
    bool big_endian = code_page == code_page_utf16be;
    // Three bytes make (3 + 1) / 2 = 2 units in big-endian order but 3 / 2 = 1 in little-endian
    // order.
    int32_t units = big_endian ? (count + 1) / 2 : count / 2;
    if (!units) return true;
    char16_t* w = grow(out, units);
    if (!w) return false;
    for (int32_t i = 0; i < units; ++i) {
      uint8_t first = b[2 * i];
      uint8_t second = 2 * i + 1 < count ? b[2 * i + 1] : 0;
      w[i] = big_endian ? static_cast<char16_t>(first << 8 | second) : static_cast<char16_t>(second << 8 | first);
    }
    return true;
  }
  UConverter* converter = open_converter(code_page);
  if (!converter) return append_utf8(out, text);  // a code page no converter here knows reads as UTF-8
  // Size first, then convert.
  bool ok = true;
  UErrorCode error = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, nullptr, 0, reinterpret_cast<const char*>(b), count, &error);
  if (needed > 0) {
    int32_t at = out.length();
    // The extra unit takes the terminating zero that ICU writes when there is room; set_length
    // below cuts it off again.
    char16_t* w = grow(out, int64_t(needed) + 1);
    ok = w != nullptr;
    if (ok) {
      // The sizing call ends with U_BUFFER_OVERFLOW_ERROR, and ICU functions do nothing when
      // handed a failure code, so it must be cleared before the real conversion.
      error = U_ZERO_ERROR;
      ucnv_reset(converter);
      int32_t written = ucnv_toUChars(converter, w, needed + 1, reinterpret_cast<const char*>(b), count, &error);
      out.set_length(at + (U_FAILURE(error) ? 0 : written), true);
    }
  }
  ucnv_close(converter);
  return ok;
}

bool decode_charset(ustring& out, chars label, bytes text) {
  return decode_code_page(out, charset_code_page(label), text);
}

bool encode_code_page(array<uint8_t>& out, int code_page, wchars text) {
  // Tested before the empty check, so an unknown label, which arrives as 0, fails even with no
  // text.
  if (code_page == code_page_ansi) return false;
  if (text.empty()) return true;
  const int32_t count = text.size();
  if (code_page == code_page_oem || code_page == code_page_utf8) return utf8_encode(out, false, text.start, count);
  if (code_page == code_page_utf16le || code_page == code_page_utf16be) {
    uint8_t* w = grow(out, int64_t(count) * 2);
    if (!w) return false;
    bool big_endian = code_page == code_page_utf16be;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t lo = static_cast<uint8_t>(text.start[i] & 0xFF), hi = static_cast<uint8_t>(text.start[i] >> 8);
      w[2 * i] = big_endian ? hi : lo;
      w[2 * i + 1] = big_endian ? lo : hi;
    }
    return true;
  }
  UConverter* converter = open_converter(code_page);
  // Unlike decoding there is no fallback to UTF-8, which would yield bytes in another charset than
  // the one asked for.
  if (!converter) return false;
  UErrorCode error = U_ZERO_ERROR;
  // Characters the charset cannot hold become '?' in that charset, not the
  // converter's control-code substitute; a charset without '?' keeps its own.
  static const UChar question_mark[] = {u'?'};
  ucnv_setSubstString(converter, question_mark, 1, &error);
  error = U_ZERO_ERROR;
  int32_t needed = ucnv_fromUChars(converter, nullptr, 0, text.start, count, &error);
  // Overflow is the expected outcome of the sizing call, since it was given no buffer.
  bool ok = needed >= 0 && (error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error));
  if (ok && needed > 0) {
    int32_t at = out.length();
    uint8_t* w = grow(out, int64_t(needed) + 1);
    ok = w != nullptr;
    if (ok) {
      error = U_ZERO_ERROR;
      ucnv_reset(converter);
      int32_t written =
          ucnv_fromUChars(converter, reinterpret_cast<char*>(w), needed + 1, text.start, count, &error);
      ok = U_SUCCESS(error);
      // A failed conversion restores the old length, so the caller gets false and no partial
      // bytes.
      out.size(at + (ok ? written : 0));
    }
  }
  ucnv_close(converter);
  return ok;
}

bool encode_charset(array<uint8_t>& out, chars label, wchars text) {
  return encode_code_page(out, charset_code_page(label), text);
}

}  // namespace tool
