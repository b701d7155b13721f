#pragma once
// The clipboard as the editors use it: text in, text out, and which formats
// it holds. The platform installs its system clipboard at start-up; until
// then (and in tests) a process-local clipboard serves.

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"

namespace html::clipboard {

class data;

// Format bits of available_formats: the item kinds of clipboard_data.h.
enum : uint32_t { FORMAT_TEXT = 1, FORMAT_HTML = 2, FORMAT_LINK = 4, FORMAT_JSON = 8, FORMAT_FILES = 0x10,
                  FORMAT_IMAGE = 0x20 };

// What a platform clipboard implements.
class host {
 public:
  virtual tool::ustring get_text() = 0;
  // Replaces the clipboard's content with the text; false when the
  // clipboard could not be opened.
  virtual bool put_text(tool::wchars text) = 0;
  virtual void empty() = 0;
  virtual uint32_t available_formats() = 0;
  // The whole content as items; a host that keeps only text answers its
  // text as one item.
  virtual tool::handle<data> get_data();
  // Replaces the whole content with the items at once (none: empties it);
  // a host that keeps only text keeps the text item.
  virtual bool put_data(const data& items);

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
// The item kinds the clipboard holds, ORed (the same as available_formats).
uint32_t available_mask();
// Whether every bit of `formats` is available.
bool has_formats(uint32_t formats);
// The whole content, never null (an empty set when nothing is held).
tool::handle<data> get_data();
bool put_data(const data& items);

}  // namespace html::clipboard
