#pragma once
// The data object that clipboard and drag-and-drop exchanges carry: a list
// of items, each of one kind. The platform's clipboard fills it; exchange
// events hand its first item to scripts.

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html::clipboard {

// Item kinds.
enum : int32_t {
  ITEM_TEXT = 1,
  ITEM_NARROW_TEXT = 2,
  ITEM_LINK = 4,
  ITEM_JSON = 8,
  ITEM_FILES = 16,
  ITEM_HTML = 32,
  ITEM_IMAGE = 64,
};

struct item {
  int32_t kind = 0;
  tool::string type_name;
  tool::ustring text;         // text, JSON text, the link's URL
  tool::string narrow;        // narrow text
  tool::ustring caption;      // a link's caption
  tool::array<tool::ustring> files;
};

class data : public tool::resource {
 public:
  tool::array<item> items;

  tool::chars class_name() const override { return tool::chars("clipboard::data"); }
};

}  // namespace html::clipboard
