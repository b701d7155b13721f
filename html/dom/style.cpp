#include "html/dom/style.h"

#include "gool/image.h"
#include "tool/data_loader.h"

namespace html {

image_rec::~image_rec() = default;

image_rec* image_rec::empty() {
  struct maker : image_rec {};
  static image_rec* const record = [] {
    image_rec* r = new maker();
    r->add_ref();  // kept for the life of the process
    return r;
  }();
  return record;
}

void image_ref::set_empty() {
  record = image_rec::empty();
  base = nullptr;
}

tool::value image_ref::url_value() const {
  if (!record || record->url.is_empty()) return tool::value();
  return tool::value::from_string(tool::ustring(record->url), tool::value::string_url);
}

namespace {

// Fills `rec` from the host's bytes for its URL; false when there are none
// or they do not decode.
bool load_from_host(image_rec& rec) {
  if (!api::data_loader || rec.url.is_empty()) return false;
  tool::slice<unsigned char> bytes = api::data_loader(rec.url);
  if (bytes.length == 0) return false;
  rec.image = gool::image::decode(tool::slice<uint8_t>(bytes.start, bytes.length), rec.url);
  return bool(rec.image);
}

}  // namespace

bool image_ref::load(view*, element*) const {
  if (!record) return false;
  if (record->image) return true;
  if (record->state != 255) return false;  // requested before: it arrives on its own
  record->state = 1;
  // FIXME: image maps, the stock, icon and path schemes, the named part of
  // a base image and the request with the element's completion arrive with
  // the document's image table.
  if (base) {
    base->state = 1;
    if (!base->image) (void)load_from_host(*base);
    return false;
  }
  return load_from_host(*record);
}

}  // namespace html
