#pragma once
// The data object that clipboard and drag-and-drop exchanges carry: a list
// of items, at most one of each kind. The platform's clipboard fills it;
// exchange events hand its first item to scripts.

#include <cstdint>

#include "gool/image.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html::clipboard {

// Item kinds; each is also the item's bit in available_formats().
enum : int32_t {
  ITEM_TEXT = 1,
  ITEM_HTML = 2,
  ITEM_LINK = 4,
  ITEM_JSON = 8,
  ITEM_FILES = 0x10,
  ITEM_IMAGE = 0x20,
};

struct item {
  int32_t kind = 0;
  tool::string type_name;
  tool::ustring text;         // text, JSON text, the link's URL
  tool::string narrow;        // HTML bytes (UTF-8; complete CF_HTML when written to the system clipboard)
  tool::string source_url;    // where the HTML or the image came from
  tool::ustring caption;      // a link's caption
  tool::array<tool::ustring> files;
  tool::handle<gool::image> image;
};

// The bytes an item stands for: text, the link's URL, a NUL and its
// caption, JSON and paths (NUL-separated) in UTF-8; HTML as held; nothing
// for images.
tool::string item_bytes(const item& it);
// "text", "html", "link", "json", "file", "image"; empty for other kinds.
tool::chars kind_name(int32_t kind);

class data : public tool::resource {
 public:
  tool::array<item> items;

  // Replaces the item of the same kind, or appends it.
  void set_item(item it);
  // The first item of a kind, or null.
  const item* find(int32_t kind) const;
  const item* find_text() const { return find(ITEM_TEXT); }
  const item* find_html() const { return find(ITEM_HTML); }
  const item* find_link() const { return find(ITEM_LINK); }
  const item* find_image() const { return find(ITEM_IMAGE); }

  tool::chars class_name() const override { return tool::chars("clipboard::data"); }
};

}  // namespace html::clipboard
