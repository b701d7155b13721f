#pragma once
// The system clipboard in the engine's item model: which clipboard formats
// carry each item kind, readers and writers of one kind, and the clipboard
// host that the editors and scripts reach through html/dom/clipboard.h.
// The block decoders are shared with drag and drop.

#include <cstdint>
#include <functional>

#include "html/dom/clipboard_data.h"
#include "platform/win32_types.h"
#include "tool/array.h"
#include "tool/string.h"

namespace gool {
class bitmap;
class image;
}  // namespace gool

namespace html::clipboard {

// Registered formats, registered on first use.
UINT cf_html_format();           // "HTML Format"
UINT cf_json_format();           // "application/json"
UINT cf_url_format();            // "UniformResourceLocatorW"
UINT cf_file_group_format();     // "FileGroupDescriptorW"
UINT cf_file_contents_format();  // "FileContents"

// ---- blocks (shared with drag and drop) ----

// A movable, zero-initialised global block holding the bytes; null when it
// cannot be allocated.
HGLOBAL global_copy(const void* bytes, size_t size);
// Text of a CF_UNICODETEXT block: up to its NUL; units below 32 other than
// tab, line feed and carriage return read "?".
tool::ustring text_of_wide(const char16_t* units, size_t count);
// Text of a CF_TEXT block (UTF-8, the process's ANSI page): bytes other than
// tab, line feed, carriage return and 32-127 read "?".
tool::ustring text_of_narrow(const char* bytes, size_t count);
// A CF_HDROP block's paths (wide); empty for a block that is not one.
tool::array<tool::ustring> files_of_hdrop(const uint8_t* bytes, size_t size);
// A CF_HDROP block of the paths; "file://" URLs become Windows paths.
HGLOBAL make_hdrop(const tool::array<tool::ustring>& paths);
// The image of a CF_DIB block: 32-bit pixels as they are; 24-bit and
// palette (1, 4, 8 bit) pixels after the colour table; bottom-up rows
// flipped. Null for other depths or a block too short for its header.
tool::handle<gool::bitmap> bitmap_of_dib(const uint8_t* bytes, size_t size);
// A 32-bit top-down CF_DIB block of the image; null when it has no pixels.
HGLOBAL make_dib(gool::image* img);
// A 596-byte FILEGROUPDESCRIPTORW block with one wide file name.
HGLOBAL make_file_group(tool::wchars name);
// The first file name of a FILEGROUPDESCRIPTORW block; empty when none.
tool::ustring file_group_name(const uint8_t* bytes, size_t size);

// ---- the system clipboard ----

// Reports each kind present once, in the clipboard's order, until the
// callback answers true for it.
void available_formats(const std::function<bool(int32_t kind)>& callback);
// Readers of one kind; each opens and closes the clipboard.
bool read_text(tool::ustring& out);
bool read_html_bytes(tool::string& out);
bool read_image(tool::handle<gool::bitmap>& out);
bool read_files(tool::array<tool::ustring>& out);
bool read_link(tool::ustring& url, tool::ustring& caption);
// Everything the clipboard holds.
tool::handle<data> get();
// Writers of one kind into the open clipboard.
void write_text(tool::wchars text);
void write_html_bytes(tool::chars bytes);
void write_files(const tool::array<tool::ustring>& paths);
void write_image(gool::image* img);
// Empties the clipboard and writes text, HTML, files and images (links and
// JSON stay out); true when at least one format was written.
bool put(const data& items);
// Writes a range's text and its CF_HTML (when not empty) at once.
bool put_text_and_html(tool::wchars text, tool::chars cf_html);

// Makes the system clipboard the editors' and scripts' clipboard.
void install_system_clipboard();

}  // namespace html::clipboard
