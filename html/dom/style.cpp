#include "html/dom/style.h"

#include "gool/image.h"

namespace html {

image_rec::~image_rec() = default;

tool::value image_ref::url_value() const {
  if (!record || record->url.is_empty()) return tool::value();
  return tool::value::from_string(tool::ustring(record->url), tool::value::string_url);
}

}  // namespace html
