#include "html/dom/style.h"

#include <atomic>
#include <cstring>
#include <type_traits>

#include "gool/bitmap.h"
#include "gool/file_icon_list.h"
#include "gool/image.h"
#include "gool/path_image.h"
#include "gool/resolution_provider.h"
#include "gool/stock_image.h"
#include "html/dom/element.h"
#include "html/dom/image_map.h"
#include "html/dom/request.h"
#include "tool/data_loader.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

uint64_t style::next_edit_stamp() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void style::take_measures_key() {
  const rect_style& b = box;
  measure_key& k = measures_key;
  const length_spec* const lengths[measure_key::lengths] = {
      &b.margin[0],       &b.margin[1],       &b.margin[2],       &b.margin[3],       &b.padding[0],
      &b.padding[1],      &b.padding[2],      &b.padding[3],      &b.border_width[0], &b.border_width[1],
      &b.border_width[2], &b.border_width[3], &b.width,           &b.min_width,       &b.max_width,
      &b.height,          &b.min_height,      &b.max_height};
  static_assert(std::is_standard_layout_v<length_spec> && offsetof(length_spec, unit) == 0 &&
                offsetof(length_spec, value) == 12);
  for (int32_t i = 0; i < measure_key::lengths; ++i)
    std::memcpy(k.heads[i], static_cast<const void*>(lengths[i]), sizeof k.heads[i]);
  std::memcpy(k.border_style, b.border_style, sizeof k.border_style);
  k.box_sizing = b.box_sizing;
  k.overflow_x = b.overflow_x;
  k.overflow_y = b.overflow_y;
  k.display = b.display;
  k.position = b.position;
  k.flow = b.flow;
  k.float_code = element::float_code(*this);
  k.reserved = 0;
  k.flow_function = b.flow_function.ptr();
  measures_key_stamp = edit_stamp;
}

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

// The document an image decodes for: an SVG drawing is read into a
// document of the requester's view.
document* decoding_context(element* requester) { return requester ? requester->get_document() : nullptr; }

// Fills `rec` from the host's bytes for its URL; false when there are none
// or they do not decode.
bool load_from_host(image_rec& rec, element* requester) {
  if (!api::data_loader || rec.url.is_empty()) return false;
  tool::slice<unsigned char> bytes = api::data_loader(rec.url);
  if (bytes.length == 0) return false;
  rec.image =
      gool::image::decode(tool::slice<uint8_t>(bytes.start, bytes.length), rec.url, decoding_context(requester));
  return bool(rec.image);
}

// Requests the record's URL at once through the engine's loader on behalf
// of `requester`, decodes what arrives into the record and hands the
// delivered request to the requester. Without the loader (html_dom alone),
// or without a view when the loader has nothing, the host's data loader
// serves. False when no image came.
bool request_image(view* v, element* requester, image_rec& rec) {
  engine_resource_loader load = installed_engine_resource_loader();
  if (!load) return load_from_host(rec, requester);
  tool::handle<request> rq = request::create(tool::from_utf8(rec.url.chars()).chars(), 1);
  rq->requester = requester;
  rq->synchronous = true;
  const bool arrived = load(rq.ptr(), v, false) && !rq->data.is_empty();
  if (arrived)
    rec.image = gool::image::decode(tool::bytes(rq->data.begin(), rq->data.length()), rec.url,
                                    decoding_context(requester));
  rq->delivery_state = 1;
  if (requester && v) requester->on_data_arrived(v, rq.ptr());
  if (!arrived && !v) return load_from_host(rec, requester);
  return bool(rec.image);
}

// The image a URL of the "stock", "icon" or "path" scheme names, made on
// the spot; null for other URLs (and for names that name nothing).
tool::handle<gool::image> scheme_image(const tool::string& url, bool& has_scheme) {
  auto after = [&](const char* scheme, tool::chars& rest) {
    const int32_t n = int32_t(std::char_traits<char>::length(scheme));
    if (url.length() < n || std::char_traits<char>::compare(url.c_str(), scheme, size_t(n)) != 0) return false;
    rest = tool::chars(url.c_str() + n, url.length() - n);
    return true;
  };
  tool::chars rest;
  has_scheme = true;
  if (after("stock:", rest)) return gool::stock_image::by_name(rest).ptr();
  if (after("icon:", rest)) {
    // The shell's large icons (size code 0, 32 px).
    gool::icon::file_icon_list* list = gool::icon::file_icon_list::shared(0);
    if (!list) return nullptr;
    tool::handle<gool::bitmap> icon = list->get(tool::url::unescape(rest), false);
    return tool::handle<gool::image>(icon.ptr());
  }
  if (after("path:", rest)) return new gool::path_image(tool::url::unescape_bytes(rest));
  has_scheme = false;
  return nullptr;
}

// The part of `whole` the fragment names; null without one.
tool::handle<gool::image> part_of(gool::image* whole, tool::chars fragment) {
  if (!whole) return nullptr;
  return tool::handle<gool::image>(whole->fragment(fragment));
}

}  // namespace

bool image_ref::load(view* v, element* requester) const {
  if (!record) return false;
  if (gool::image* img = record->image.ptr()) {
    // An image map is present when the source chosen for the resolution is.
    const image_map* map = dynamic_cast<const image_map*>(img);
    if (auto* fragment = dynamic_cast<const image_map_fragment*>(img)) map = fragment->map();
    if (!map) return true;
    const image_map::source* chosen = map->source_for(gool::current_resolution_provider().get_resolution().x);
    return chosen && chosen->image.record.ptr() != record.ptr() && chosen->image.load(v, requester);
  }
  if (record->state != 255) return false;  // requested before: it arrives on its own
  record->state = 1;
  if (base) base->state = 1;
  const tool::string& url = record->url;
  bool has_scheme = false;
  tool::handle<gool::image> made = scheme_image(url, has_scheme);
  if (has_scheme) {
    record->image = made;
    return bool(made);
  }
  const int32_t hash = url.chars().index_of('#');
  const tool::chars fragment = base && hash >= 0 ? url.chars().substr(hash + 1) : tool::chars();
  if (base && base->image) {
    record->image = part_of(base->image.ptr(), fragment);
    return bool(record->image);
  }
  // The whole image (the base record's when there is one) is requested.
  image_rec& target = base ? *base : *record;
  const bool loaded = request_image(v, requester, target);
  if (base) record->image = part_of(base->image.ptr(), fragment);
  return loaded && bool(record->image);
}

}  // namespace html
