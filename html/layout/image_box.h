#pragma once
// The image box: an element laid out as one image (layout kind 15, IMG and
// ICON by their tag styles). It fetches its image through the document's
// image records ("src", or "icon:" + "type" for an ICON) or holds one set
// as its value, reports the image's size in device pixels as its own
// (keeping the aspect ratio when one side is given), and tells the element
// how the fetch goes: state 0x800 while it has no image, 0x80000 while the
// fetch is pending, and a load (30) or error (31) behavior event at its end.

#include <cstdint>

#include "html/dom/style.h"
#include "html/layout/block_layout.h"

namespace gool {
class image;
}
namespace tool {
class value;
}

namespace html {

// The layout kind of an image box.
constexpr int32_t image_box_kind = 15;

class image_box_data : public block_layout_data {
 public:
  // Set as the value: wins over the record.
  tool::handle<gool::image> image;
  // The document's record for the URL last requested.
  image_ref record;
  tool::string src;
  // A fetch this box started has not ended yet.
  bool pending = false;

  tool::chars class_name() const override { return tool::chars("html::block_image::layout_data"); }

 protected:
  ~image_box_data() override = default;
};

// Turns the element into an image box with an empty record unless it is one.
void setup_image_box(element* el);
// Chooses the URL and, when it changed, takes the document's record for it
// and starts its fetch.
void load_image_box(view* v, element* el);
// The image shown: the value's, else the record's (loading first when no
// record is held); null when there is none.
gool::image* image_box_image(view* v, element* el);
// The size the box asks for: the image's in device pixels (16 x 16 without
// one); a given height scales the width, a given width the height.
int32_t image_box_width(view* v, element* el);
int32_t image_box_height(view* v, element* el, int32_t width);
void image_box_intrinsic_widths(view* v, element* el);
// A fetch of `rec` ended: states, an update and the load or error event.
void image_box_arrived(view* v, element* el, image_rec& rec);
// "src" changed (or was removed): the old image and record go.
void image_box_source_changed(view* v, element* el, bool removed);
// The value: bytes (decoded, named "temp:" + their MD5), a URL text, or an
// image object. False for anything else and for bytes that do not decode;
// nothing changes then.
bool image_box_set_value(view* v, element* el, const tool::value& value);
bool image_box_get_value(view* v, element* el, tool::value& out);

}  // namespace html
