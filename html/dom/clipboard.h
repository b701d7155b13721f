#pragma once
// The clipboard as the editors use it: text in, text out, and which formats
// it holds. The platform installs its system clipboard at start-up; until
// then (and in tests) a process-local clipboard serves.

#include <cstdint>

#include "tool/string.h"

namespace html::clipboard {

// Format bits of available_formats.
enum : uint32_t { FORMAT_TEXT = 1, FORMAT_HTML = 2, FORMAT_OTHER = 4, FORMAT_FILES = 0x10, FORMAT_IMAGE = 0x20 };

// What a platform clipboard implements.
class host {
 public:
  virtual tool::ustring get_text() = 0;
  // Replaces the clipboard's content with the text; false when the
  // clipboard could not be opened.
  virtual bool put_text(tool::wchars text) = 0;
  virtual void empty() = 0;
  virtual uint32_t available_formats() = 0;

 protected:
  ~host() = default;
};

// Installs the platform clipboard (null returns to the process-local one);
// the caller keeps it alive while installed.
void set_host(host* h);

tool::ustring get_text();
bool put_text(tool::wchars text);
void empty();
uint32_t available_formats();
// Whether every bit of `formats` is available.
bool has_formats(uint32_t formats);

}  // namespace html::clipboard
