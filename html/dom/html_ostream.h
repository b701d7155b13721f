#pragma once
// Character sinks the serialiser writes to: UTF-8 bytes (ostream_8) or
// UTF-16 text (ostream_w), with a switch that sends text through the
// markup escaper.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace html {

class ostream {
 public:
  virtual ~ostream() = default;
  // Unchanged output.
  virtual void write_wide(const char16_t* text, int32_t n) = 0;
  virtual void write_narrow(const char* text, int32_t n) = 0;
  // Replaces '"', '&', '<', '>' and U+00A0 by their references; nothing
  // else is escaped.
  virtual void write_escaped(const char16_t* text, int32_t n);
  virtual int32_t size() const = 0;

  // Text writers: through the escaper while `escape` is set.
  void write(tool::wchars text) {
    if (escape)
      write_escaped(text.start, text.size());
    else
      write_wide(text.start, text.size());
  }
  void write(char16_t c) { write(tool::wchars(&c, 1)); }
  void write(const char* narrow) { write_narrow(narrow, int32_t(std::char_traits<char>::length(narrow))); }

  bool escape = true;
};

// Writes `text` as UTF-8 at `out` with the escaper's replacements and
// returns the end; `out` needs room for six bytes a unit ("&quot;"). A
// surrogate pair must not be split between two calls.
uint8_t* write_escaped_utf8(uint8_t* out, const char16_t* text, int32_t n);

// UTF-8 output into a byte array.
class ostream_8 final : public ostream {
 public:
  void write_wide(const char16_t* text, int32_t n) override;
  void write_narrow(const char* text, int32_t n) override { data.append(reinterpret_cast<const uint8_t*>(text), n); }
  // Escapes and encodes in one pass straight into the array.
  void write_escaped(const char16_t* text, int32_t n) override;
  int32_t size() const override { return data.length(); }
  tool::string text() const { return tool::string(reinterpret_cast<const char*>(data.begin()), data.length()); }

  // Writers that fill bytes themselves: room() gives the place after the
  // data with room for `extra` bytes (the array grows by half again when it
  // must; null when it cannot grow), and commit() takes the bytes written
  // there up to `end` into the data.
  uint8_t* room(int32_t extra) {
    if (extra > 0 && extra <= data.capacity() - data.length()) return data.begin() + data.length();
    return grow_room(extra);
  }
  void commit(const uint8_t* end) { data.size(int32_t(end - data.begin())); }

  tool::array<uint8_t> data;
  tool::string narrow;  // free for the caller (the clipboard writer keeps its header here)

 private:
  uint8_t* grow_room(int32_t extra);
};

// UTF-16 output.
class ostream_w final : public ostream {
 public:
  void write_wide(const char16_t* text, int32_t n) override { data.append(text, n); }
  void write_narrow(const char* text, int32_t n) override;
  int32_t size() const override { return data.length(); }

  tool::ustring data;
};

}  // namespace html
