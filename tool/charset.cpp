#include "tool/charset.h"

#include <unicode/ucnv.h>

#include <cstdio>

#include "tool/name_index.h"
#include "tool/utf8.h"

namespace tool {

namespace {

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
  return (code_page >= 20273 && code_page <= 20299) || (code_page >= 20420 && code_page <= 20424) ||
         code_page == 20833 || code_page == 20838 || code_page == 20871 || code_page == 20880 ||
         code_page == 20905 || code_page == 21025;
}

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
  for (int i = 0; i < charset_label_count; ++i)
    if (charset_labels[i].code_page == code_page)
      if (UConverter* c = try_open(charset_labels[i].label)) return c;
  return nullptr;
}

void append_utf8(std::u16string& out, const uint8_t* bytes, size_t count) {
  size_t at = out.size();
  out.resize(at + count);
  bool ok;
  out.resize(at + static_cast<size_t>(utf8_decode_units(out.data() + at, bytes, static_cast<int32_t>(count),
                                                        false, at == 0, ok)));
}

}  // namespace

int charset_code_page(const char* label, size_t length) {
  if (!label || length == 0 || length > max_label_length) return 0;
  char lower[max_label_length];
  for (size_t i = 0; i < length; ++i) {
    char c = label[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  int row = label_index().find(lower, length, label_name);
  return row < 0 ? 0 : charset_labels[row].code_page;
}

bool decode_code_page(std::u16string& out, int code_page, const uint8_t* bytes, size_t count) {
  if (!bytes || !count) return true;
  if (reads_as_utf8(code_page)) {
    append_utf8(out, bytes, count);
    return true;
  }
  if (code_page == code_page_utf16le) {
    for (size_t i = 0; i + 1 < count; i += 2) out.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return true;
  }
  if (code_page == code_page_utf16be) {
    for (size_t i = 0; i < count; i += 2)
      out.push_back(static_cast<char16_t>(bytes[i] << 8 | (i + 1 < count ? bytes[i + 1] : 0)));
    return true;
  }
  UConverter* converter = open_converter(code_page);
  if (!converter) {  // a code page no converter here knows reads as UTF-8
    append_utf8(out, bytes, count);
    return true;
  }
  // Multi-byte pages give at most one unit per byte, UTF-7 and the like a
  // little more: size first, then convert.
  UErrorCode error = U_ZERO_ERROR;
  int32_t needed = ucnv_toUChars(converter, nullptr, 0, reinterpret_cast<const char*>(bytes),
                                 static_cast<int32_t>(count), &error);
  if (needed > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(needed) + 1);
    error = U_ZERO_ERROR;
    ucnv_reset(converter);
    int32_t written = ucnv_toUChars(converter, out.data() + at, needed + 1, reinterpret_cast<const char*>(bytes),
                                    static_cast<int32_t>(count), &error);
    out.resize(at + (U_FAILURE(error) ? 0 : static_cast<size_t>(written)));
  }
  ucnv_close(converter);
  return true;
}

bool decode_charset(std::u16string& out, const char* label, size_t label_length, const uint8_t* bytes,
                    size_t count) {
  return decode_code_page(out, charset_code_page(label, label_length), bytes, count);
}

bool encode_code_page(std::string& out, int code_page, const char16_t* text, size_t count) {
  if (code_page == code_page_ansi) return false;
  if (!text || !count) return true;
  if (code_page == code_page_oem || code_page == code_page_utf8) {
    size_t at = out.size();
    out.resize(at + count * 3);
    out.resize(at + static_cast<size_t>(utf8_encode_units(reinterpret_cast<uint8_t*>(out.data() + at), text,
                                                          static_cast<int32_t>(count))));
    return true;
  }
  if (code_page == code_page_utf16le || code_page == code_page_utf16be) {
    bool big_endian = code_page == code_page_utf16be;
    for (size_t i = 0; i < count; ++i) {
      char lo = static_cast<char>(text[i] & 0xFF), hi = static_cast<char>(text[i] >> 8);
      out.push_back(big_endian ? hi : lo);
      out.push_back(big_endian ? lo : hi);
    }
    return true;
  }
  UConverter* converter = open_converter(code_page);
  if (!converter) return false;
  UErrorCode error = U_ZERO_ERROR;
  int32_t needed = ucnv_fromUChars(converter, nullptr, 0, text, static_cast<int32_t>(count), &error);
  bool ok = needed >= 0 && (error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error));
  if (ok && needed > 0) {
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(needed) + 1);
    error = U_ZERO_ERROR;
    ucnv_reset(converter);
    int32_t written = ucnv_fromUChars(converter, out.data() + at, needed + 1, text, static_cast<int32_t>(count), &error);
    ok = U_SUCCESS(error);
    out.resize(at + (ok ? static_cast<size_t>(written) : 0));
  }
  ucnv_close(converter);
  return ok;
}

bool encode_charset(std::string& out, const char* label, size_t label_length, const char16_t* text,
                    size_t count) {
  return encode_code_page(out, charset_code_page(label, label_length), text, count);
}

}  // namespace tool
