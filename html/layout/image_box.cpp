/*
 * Lays an element out as one picture and keeps it in step with its source. Loading resolves the
 * source, takes an image record from the document and may queue a request; the arrival function
 * later ends the wait and posts the event. An image set as the value stands before the record:
 * sizes use it first, and arrivals for the record are then ignored. The state shared by all these
 * steps is in the element's image_box_data, and a change of image ends in a resize or repaint
 * request.
 */
#include "html/layout/image_box.h"

#include <algorithm>

#include "gool/image.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/spring_list.h"
#include "tool/md5.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tool/value.h"

namespace html {

namespace {

// The layout dump tests these two bits by their literal values, so a change here has to be made
// there as well.
constexpr uint32_t state_incomplete = 0x800, state_busy = 0x80000;
constexpr int32_t update_repaint = 2, update_resize = 4;
constexpr int32_t no_image_side = 16;

// The cast doubles as the kind check: a null element and a record of another type both give null.
image_box_data* box_data(element* el) { return el ? dynamic_cast<image_box_data*>(el->layout_record()) : nullptr; }

int32_t src_attribute() {
  static const int32_t id = attribute_id("src");
  return id;
}

// The box's size follows its image: a resize, else a repaint is enough.
void request_box_update(view* v, element* el) {
  const style* s = el->used_style_of(v);
  // A missing or null style counts as a fixed size, so only a repaint is asked for.
  el->request_update(v, s && !s->is_null() && s->box.size_depends_on_content() ? update_resize : update_repaint);
}

// The document gets its record back before the reference is dropped; without a document the
// reference is just cleared. An empty reference is fine, so callers need not test first.
void release_record(element* el, image_box_data& d) {
  if (document* doc = el->get_document()) {
    if (d.record.record) doc->release_image_rec(d.record);
  }
  d.record = image_ref();
}

// The image's size in device pixels, 64-bit products kept in range.
gool::size converted_size(view* v, gool::image* img) {
  const gool::size dips = img->pixel_size();
  if (!v) return dips;
  const gool::sizef px = v->dips_to_pixels_f(float(dips.width), float(dips.height));
  // Clamped while still a float, because casting a float beyond the int32 range is undefined.
  auto clamp = [](float f) { return int32_t(std::clamp(f, 0.0f, float(layout_limit))); };
  return gool::size(clamp(px.width), clamp(px.height));
}

}  // namespace

void setup_image_box(element* el) {
  if (el->get_layout_class() == element::layout_class::image && box_data(el)) return;
  el->flags |= EF_LAYOUT_VALID;
  if (el->get_layout_class() != element::layout_class::image) el->retype(element::layout_class::image);
  el->set_layout_record(new image_box_data());
}

void load_image_box(view* v, element* el) {
  image_box_data* d = box_data(el);
  if (!d) return;
  // Keeps the layout record alive to the end of the function, even if a call below makes the
  // element drop it.
  tool::handle<layout_data> hold(d);
  tool::ustring text;
  if (!el->attributes.try_get(src_attribute(), text) || text.is_empty()) {
    tool::ustring type;
    text = tool::ustring();
    // An ICON without `src` whose type is "close" asks for "icon:close"; another tag without `src`
    // goes on with an empty text.
    if (el->tag_id() == TAG_ICON && el->attributes.try_get(ATTR_TYPE, type) && !type.is_empty()) {
      text = tool::ustring(u"icon:");
      text.append(type.chars());
    }
  }
  const tool::string url = tool::to_utf8(text.chars());
  // Compares the text as written, not the resolved URL. Repeated calls with one source therefore
  // cost little, and they do not retry a fetch that failed.
  if (url == d->src) return;
  d->src = url;
  document* doc = el->get_document();
  if (!doc) return;
  if (url.is_empty()) {
    release_record(el, *d);
    return;
  }
  image_rec* held = d->record.record.ptr();
  const tool::string resolved = tool::url::resolve(tool::to_utf8(doc->url().chars()).chars(), url.chars());
  const tool::string& key = resolved.is_empty() ? url : resolved;
  // A new spelling that resolves to the URL already held, with its image there, keeps the record
  // and fetches nothing.
  if (!(held && held->image && held->url == key)) {
    release_record(el, *d);
    d->record = doc->get_image_rec(text.chars());
    d->pending = false;
    image_rec* rec = d->record.record.ptr();
    // Only state 255 starts a fetch. Moving it to 1 keeps a later load that meets the same record
    // from queuing a second request. Without a view nothing is queued.
    if (rec && rec != image_rec::empty() && rec->state == 255 && !rec->image && v) {
      // Fetched through the view's loader, so the box knows it is pending
      // until the document hands the bytes on.
      rec->state = 1;
      tool::ustring wide = tool::from_utf8(rec->url.chars());
      tool::handle<request> rq = request::create(wide.chars(), 1);
      rq->requester = el;
      d->pending = true;
      (void)v->request_data_queued(rq.ptr());
      // The request can be done by the time the call returns; then there is no fetch left to wait
      // for.
      if (rq->done.load()) d->pending = false;
    }
  }
  image_rec* rec = d->record.record.ptr();
  // A fetch still running gives 0x80800, a record without an image and without a fetch from this
  // box 0x800. An image already there needs just the update.
  uint32_t bits = 0;
  if (!rec || !rec->image) bits |= state_incomplete;
  if (d->pending) bits |= state_busy;
  if (bits)
    (void)el->set_state(v, bits);
  else
    request_box_update(v, el);
}

gool::image* image_box_image(view* v, element* el) {
  image_box_data* d = box_data(el);
  if (!d) return nullptr;
  if (d->image) return d->image.ptr();
  if (!d->record.record) load_image_box(v, el);
  image_rec* rec = d->record.record.ptr();
  return rec ? rec->image.ptr() : nullptr;
}

void image_box_intrinsic_widths(view* v, element* el) {
  layout_data* d = el->layout_record();
  gool::image* img = image_box_image(v, el);
  if (!img) return;
  const gool::size size = converted_size(v, img);
  d->min_content_width = 0;
  d->max_content_width = size.width;
}

int32_t image_box_width(view* v, element* el) {
  gool::image* img = image_box_image(v, el);
  const gool::size size = img ? converted_size(v, img) : gool::size(no_image_side, no_image_side);
  const style* s = el->used_style_of(v);
  if (!s || s->is_null() || s->box.height.is_auto()) return size.width;
  // A border-box height holds the inner borders and paddings; the ratio
  // holds between the content's sides.
  const int32_t inner = s->box.box_sizing != style_unset ? inner_height_extras(el->layout_record()) : 0;
  // For a 200 x 100 image and a border-box height of 60 with 10 of inner extras, the content
  // height is 50 and the width 50 * 200 / 100 = 100. The 64-bit type keeps the product from
  // overflowing.
  const int64_t height = std::max(0, length_pixels(v, el, s->box.height, 0, 0, false) - inner);
  return int32_t(std::clamp<int64_t>(height * size.width / std::max(size.height, 1), 0, layout_limit));
}

int32_t image_box_height(view* v, element* el, int32_t width) {
  gool::image* img = image_box_image(v, el);
  const gool::size size = img ? converted_size(v, img) : gool::size(no_image_side, no_image_side);
  // The natural width gives the natural height without a division. Otherwise a 300 x 200 image at
  // width 150 gives 200 * 150 / 300 = 100.
  if (width == size.width) return size.height;
  return int32_t(std::clamp<int64_t>(int64_t(size.height) * width / std::max(size.width, 1), 0, layout_limit));
}

void image_box_arrived(view* v, element* el, image_rec& rec) {
  image_box_data* d = box_data(el);
  // A box showing a value image, or one that has moved to another record, takes no state change
  // and posts no event.
  if (!d || d->image || d->record.record.ptr() != &rec) return;
  tool::handle<element> hold(el);
  d->pending = false;
  // A failed fetch clears just the busy bit, so the box stays incomplete.
  if (el->state.has_low(state_busy) || el->state.has_low(state_incomplete))
    (void)el->clear_state(v, rec.image ? state_busy | state_incomplete : state_busy);
  request_box_update(v, el);
  if (v) v->post_event(event_behavior(el, el, rec.image ? BEHAVIOR_LOAD : BEHAVIOR_ERROR, 0), true);
}

void image_box_source_changed(view* v, element* el, bool removed) {
  image_box_data* d = box_data(el);
  if (!d) return;
  d->image = nullptr;
  release_record(el, *d);
  // An empty `src` gets the load below past its same-source test, even when the text is unchanged.
  d->src = tool::string();
  d->pending = false;
  if (!v) return;
  if (removed)
    (void)el->clear_state(v, state_busy | state_incomplete);
  else
    load_image_box(v, el);
  request_box_update(v, el);
}

namespace {

// Both bits go even while a fetch runs, since the arrival is ignored once `image` is set. The
// intrinsic widths are dropped because they came from the former image.
void set_image(view* v, element* el, image_box_data& d, gool::image* img) {
  if (el->state.has_low(state_busy) || el->state.has_low(state_incomplete))
    (void)el->clear_state(v, state_busy | state_incomplete);
  d.image = img;
  el->layout_record()->drop_intrinsics();
  request_box_update(v, el);
}

}  // namespace

bool image_box_set_value(view* v, element* el, const tool::value& value) {
  image_box_data* d = box_data(el);
  if (!d) return false;
  if (value.is_bytes()) {
    const tool::bytes bytes = value.get_bytes();
    uint8_t digest[16];
    tool::md5_digest(bytes.start, size_t(bytes.size()), digest);
    tool::string url("temp:");
    url.append(tool::md5_to_hex(digest).chars());
    tool::handle<gool::image> img = gool::image::decode(bytes, url, el->get_document());
    if (!img) return false;
    set_image(v, el, *d, img.ptr());
    return true;
  }
  if (value.is_string()) {
    tool::ustring text = value.to_string();
    // `|| true` reports success whatever set_attribute returns; the call itself still runs.
    return el->set_attribute(src_attribute(), text.chars(), v) || true;
  }
  if (value.is_resource()) {
    auto* img = dynamic_cast<gool::image*>(value.get_resource());
    if (!img) return false;
    set_image(v, el, *d, img);
    return true;
  }
  return false;
}

bool image_box_get_value(view* v, element* el, tool::value& out) {
  gool::image* img = image_box_image(v, el);
  if (img)
    out.set_object(img, 0);
  else
    out = tool::value();
  return true;
}

}  // namespace html
