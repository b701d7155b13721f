// Images, device copies of bitmaps, clips and layers of the 2-D graphics.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "d2d/graphics.h"
#include "d2d/path.h"
#include "gool/bitmap.h"
#include "tool/startup.h"

namespace d2d {

namespace {

// Turns gool images and bitmaps into device bitmaps and brushes, draws or tiles them on the
// current target, and keeps the stack of clips and layers. Drawing calls first rasterize an image,
// then go through device_bitmap, which shares the bitmap's pixels or finds or makes a copy per
// device; image_brush adds a ring of ready brushes on top. The direct pushes here put one record
// on layers_ for each clip or layer opened on the target, and pop_layer undoes the newest one, so
// pushes and pops must nest. A filtered layer swaps target_ for a target of its own until its pop,
// which filters the pixels and composes them back.
d2d1::rect_f to_rect(const gool::rect& r) { return {float(r.left), float(r.top), float(r.right), float(r.bottom)}; }

}  // namespace

// ---- device copies ----

gool::bitmap::link* graphics::link_for(gool::bitmap* b) {
  // Links are matched by the device's address, so without a target there is no key to look up and
  // the result is null.
  if (!b || !target_) return nullptr;
  const void* key = target_->get_device();
  auto& ring = b->device_links();
  for (int i = 0; i < ring.count(); ++i) {
    gool::bitmap::link* l = ring[i].ptr();
    if (l && l->device == key) return l;
  }
  tool::handle<gool::bitmap::link> l(new gool::bitmap::link());
  l->device = key;
  l->device_object = target_->get_device();
  // The new link carries no device bitmap yet, so device_bitmap skips it in its search.
  l->generation = b->generation();
  ring.push(l);
  // The caller gets a plain pointer, which the ring's own handle keeps alive; it is valid only
  // while the ring still holds the link.
  return l.ptr();
}

// Fills the bitmap's pixels from a device copy. The copy is premultiplied
// already, so the pixels are taken as they are: no second premultiplication.
bool read_back(gool::bitmap* b, d2d1::bitmap* from) {
  if (!b || !from) return false;
  gool::pixel_view view = b->ensure_pixels_to_overwrite();
  if (view.is_empty()) return false;
  const d2d1::size_u size = from->pixel_size();
  // The two sizes may differ, so only the shared top-left part is copied: a 100 x 50 view and an
  // 80 x 60 copy give 80 x 50 pixels. Rows are copied one by one because the source steps by its
  // pitch, not by the view's width.
  const int32_t w = std::min<int32_t>(view.width, int32_t(size.width));
  const int32_t h = std::min<int32_t>(view.height, int32_t(size.height));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(reinterpret_cast<const gool::argb*>(from->pixels() + size_t(y) * from->pitch()), w, view.row(y));
  // Without alpha the fourth byte copied from the device has no meaning to the bitmap, so every
  // pixel is made opaque.
  if (!b->has_alpha())
    for (int64_t i = 0; i < view.length(); ++i) view.pixels[i].a = 255;
  b->touch();
  return true;
}

// Tries the cheapest source first: the bitmap's own pixels, then this device's copy from the link
// ring, then a new copy. A bitmap without pixels is first filled from another device's copy if one
// exists.
tool::handle<d2d1::bitmap> graphics::device_bitmap(gool::bitmap* b) {
  if (!b || !target_) return nullptr;
  // A bitmap with pixels is drawn from them: the device bitmap shares them
  // and holds the bitmap, so a brush or drawer keeping it cannot outlive
  // them. The bitmap replaces its buffer only together with a generation
  // change, and every cache of device bitmaps checks the generation before
  // reuse. Drawing a bitmap into itself takes a copy.
  const gool::pixel_view own = b->pixels();
  // Equal pixel addresses mean the target is drawing into this very bitmap, which would make
  // source and destination the same memory; that case falls through to the copies below.
  const d2d1::bitmap* drawn_into = target_->get_bitmap();
  if (!own.is_empty() && !(drawn_into && drawn_into->pixels() == reinterpret_cast<const uint8_t*>(own.pixels)))
    if (tool::handle<d2d1::bitmap> over = d2d1::bitmap::create_over(
            target_->get_device(), {uint32_t(own.width), uint32_t(own.height)},
            reinterpret_cast<uint8_t*>(own.pixels),
            b->has_alpha() ? d2d1::alpha_mode::premultiplied : d2d1::alpha_mode::ignore,
            tool::handle<tool::resource>(b)))
      return over;
  const void* key = target_->get_device();
  auto& ring = b->device_links();
  // Remembers a copy that belongs to another device. It cannot be drawn here, but its content can
  // be read back if the bitmap has no pixels of its own.
  d2d1::bitmap* elsewhere = nullptr;
  for (int i = 0; i < ring.count(); ++i) {
    gool::bitmap::link* l = ring[i].ptr();
    if (!l || !l->device_bitmap) continue;
    auto* copy = static_cast<d2d1::bitmap*>(l->device_bitmap.ptr());
    if (l->device != key) {
      elsewhere = copy;
      continue;
    }
    // The copy is older than the bitmap. It is refreshed in place, so brushes already holding it
    // see the new content; a bitmap without pixels leaves the copy's content as it is and only the
    // link's generation moves on.
    if (l->generation != b->generation()) {
      const gool::pixel_view view = b->pixels();
      if (!view.is_empty()) copy->copy_from_memory(view.pixels, uint32_t(view.width) * 4);
      l->generation = b->generation();
    }
    return copy;
  }
  // This must come before the copy is created: read_back fills the bitmap's pixels, and the upload
  // below then finds them.
  if (b->pixels().is_empty() && elsewhere) read_back(b, elsewhere);
  // A negative size is raised to 0 before the cast, since -1 would become 4294967295 as an
  // unsigned value.
  const d2d1::size_u size{uint32_t(std::max(0, b->width())), uint32_t(std::max(0, b->height()))};
  tool::handle<d2d1::bitmap> copy;
  {
    // One lock covers both the creation and the first upload of the copy, and it is released
    // before the link is added.
    std::lock_guard<tool::mutex> lock(tool::startup().global_lock);
    copy = d2d1::bitmap::create(target_->get_device(), size,
                                b->has_alpha() ? d2d1::alpha_mode::premultiplied : d2d1::alpha_mode::ignore);
    if (!copy) return nullptr;
    const gool::pixel_view view = b->pixels();
    // Rows keep their full pitch: a bitmap over the device limit shows its
    // top-left part.
    if (!view.is_empty()) copy->copy_from_memory(view.pixels, uint32_t(view.width) * 4);
  }
  tool::handle<gool::bitmap::link> l(new gool::bitmap::link());
  l->device = key;
  l->device_object = target_->get_device();
  l->device_bitmap = copy.ptr();
  // Read after any read_back above, so the link records the generation the uploaded pixels belong
  // to.
  l->generation = b->generation();
  ring.push(l);
  return copy;
}

// ---- image brushes ----

int graphics::image_brush_count() const {
  int n = 0;
  // Slots cleared for a stale image stay in the ring without a brush, so this can be less than the
  // ring's size.
  for (const auto& e : image_brushes_) n += e.brush ? 1 : 0;
  return n;
}

// The brush returned is the cached object itself, shared by all users of the same image and
// source. A caller that depends on its transform or opacity must set them before drawing, since an
// earlier user may have left others there.
tool::handle<d2d1::bitmap_brush> graphics::image_brush(gool::image* img, const gool::rect& source) {
  if (!img || !target_) return nullptr;
  for (size_t n = 0; n < image_brushes_.size(); ++n) {
    // Newest first.
    const size_t i = (image_brush_next_ + image_brushes_.size() - 1 - n) % image_brushes_.size();
    // With 32 entries and the next slot at 5, the search visits 4, 3, 2, 1, 0, then 31 down to 5.
    image_brush_entry& e = image_brushes_[i];
    if (e.image.ptr() != img) continue;
    if (e.generation == img->generation() && e.source == source) return e.brush;
    // An outdated entry is emptied in place, which releases its image and brush without shifting
    // the ring. An entry of the same generation but another source rectangle is still good and
    // stays.
    if (e.generation != img->generation()) e = image_brush_entry();
  }
  const int w = std::abs(source.width()), h = std::abs(source.height());
  if (w == 0 || h == 0) return nullptr;
  tool::handle<gool::bitmap> bmp = img->rasterize(nullptr, w, h);
  if (!bmp) return nullptr;
  tool::handle<d2d1::bitmap> device = device_bitmap(bmp.ptr());
  if (!device) return nullptr;
  // Wrapping repeats the whole bitmap of a brush, so a part needs a bitmap of its own: a 16 x 16
  // source in a 64 x 64 bitmap is cut out here, while a bitmap that already has the tile's size is
  // used directly.
  if (uint32_t(w) != device->pixel_size().width || uint32_t(h) != device->pixel_size().height) {
    tool::handle<d2d1::bitmap> part = d2d1::bitmap::create(
        target_->get_device(), {uint32_t(w), uint32_t(h)},
        bmp->has_alpha() ? d2d1::alpha_mode::premultiplied : d2d1::alpha_mode::ignore);
    if (!part) return nullptr;
    part->copy_from_bitmap(0, 0, *device, to_rect(source));
    device = part;
  }
  tool::handle<d2d1::bitmap_brush> brush(new d2d1::bitmap_brush(device.ptr(), d2d1::extend_mode::wrap,
                                                                d2d1::extend_mode::wrap,
                                                                d2d1::interpolation_mode::nearest_neighbor));
  image_brush_entry entry{img, bmp->generation(), source, brush};
  // The ring grows to 32 entries and then overwrites the oldest. Adding the 32nd sets the next
  // slot to 0, where the first entry lies.
  if (image_brushes_.size() < 32) {
    image_brushes_.push_back(entry);
    image_brush_next_ = image_brushes_.size() % 32;
  } else {
    image_brushes_[image_brush_next_] = entry;
    image_brush_next_ = (image_brush_next_ + 1) % 32;
  }
  return brush;
}

void graphics::tile_image(gool::bitmap* b, const gool::rect& destination, int offset_x, int offset_y) {
  if (!b) return;
  // Tile sizes of 0 mean the source's own size.
  tile_image_part(b, destination, gool::rect(0, 0, b->width(), b->height()), offset_x, offset_y, 0, 0);
}

void graphics::tile_image_part(gool::bitmap* b, const gool::rect& destination, const gool::rect& source,
                               int offset_x, int offset_y, int tile_width, int tile_height) {
  if (!b || !target_ || destination.is_empty()) return;
  if (source.width() < 1 || source.height() < 1) return;
  // Small tiles of one colour are one fill.
  if (source.width() < 9 || source.height() <= 8) {
    gool::argb single(0, 0, 0, 255);
    if (b->single_color(source, single)) {
      fill_rect_color(single, destination);
      return;
    }
  }
  tool::handle<d2d1::bitmap_brush> brush = image_brush(b, source);
  if (brush) {
    d2d1::matrix m;
    // Scaling comes before the translation, so the offset is not scaled. A 16 pixel source with 32
    // pixel tiles is scaled by 2, and with left 100 and offset 5 tile edges fall at 105, 137 and
    // so on, and also at 73 by wrapping.
    if (tile_width > 0 && tile_height > 0 && (tile_width != source.width() || tile_height != source.height()))
      m = d2d1::matrix::scale(float(tile_width) / source.width(), float(tile_height) / source.height(), {0, 0});
    m = m * d2d1::matrix::translation(float(destination.left + offset_x), float(destination.top + offset_y));
    brush->set_transform(m);
    brush->set_opacity(1);
    target_->fill_rectangle(to_rect(destination), brush.ptr());
    return;
  }
  if (tile_width <= 0) tile_width = source.width();
  if (tile_height <= 0) tile_height = source.height();
  // Without a brush the tiles are drawn one at a time. They start one tile before the destination,
  // so that a positive offset of up to a tile leaves no gap at the left or top, and the clip cuts
  // off what sticks out. With left 100, right 200, tile 40 and offset 5, x runs over 65, 105, 145
  // and 185.
  gool::graphics::clip_guard clip(this, destination, true, 255);
  for (int y = destination.top - tile_height + offset_y; y - offset_y < destination.bottom; y += tile_height)
    for (int x = destination.left - tile_width + offset_x; x - offset_x < destination.right; x += tile_width)
      draw_bitmap(b, gool::rectf(float(x), float(y), float(x + tile_width), float(y + tile_height)), source, 255);
}

void graphics::fill_path_image(gool::path* p, gool::image* img) {
  auto* dp = dynamic_cast<path*>(p);
  if (!dp || !img || !target_) return;
  const gool::size s = img->pixel_size();
  tool::handle<d2d1::bitmap_brush> brush = image_brush(img, gool::rect(0, 0, s.width, s.height));
  if (!brush) return;
  // The cached brush may still carry a transform from tile_image_part. The identity anchors the
  // tiles at the origin of the drawing coordinates, not at the path.
  brush->set_transform(d2d1::matrix());
  brush->set_opacity(1);
  target_->fill_geometry(dp->geometry(), brush.ptr());
}

void graphics::set_fill_image(gool::image* img) {
  if (!img) return;
  const gool::size s = img->pixel_size();
  tool::handle<d2d1::bitmap_brush> brush = image_brush(img, gool::rect(0, 0, s.width, s.height));
  // On failure the previous fill brush stays in the state.
  if (!brush) return;
  // The brush is scaled by the inverse of the base scale: a base scale of 2 gives a brush scale of
  // 0.5.
  const gool::sizef base = get_base_scale();
  if (base.width > 0 && base.height > 0)
    brush->set_transform(d2d1::matrix::scale(1 / base.width, 1 / base.height, {0, 0}));
  state_.fill_brush = brush.ptr();
}

void graphics::draw_bitmap(gool::bitmap* b, const gool::rectf& destination, const gool::rect& source,
                           uint8_t opacity) {
  if (!b || !target_) return;
  // The comparisons are negated so that a NaN edge, for which every comparison is false, is
  // rejected along with empty and reversed rectangles.
  if (!(destination.left < destination.right) || !(destination.top < destination.bottom) || source.is_empty()) return;
  tool::handle<gool::bitmap> raster =
      b->rasterize(nullptr, int(std::fabs(destination.width())), int(std::fabs(destination.height())));
  if (!raster) return;
  tool::handle<d2d1::bitmap> device = device_bitmap(raster.ptr());
  if (!device) return;
  const d2d1::rect_f dst{destination.left, destination.top, destination.right, destination.bottom};
  const d2d1::rect_f src = to_rect(source);
  target_->draw_bitmap(device.ptr(), &dst, opacity / 255.0f, interpolation_, &src);
}

// Prepares a bitmap once for many draws, so that the usual drawer does no rasterizing or cache
// lookup per call.
gool::graphics::bitmap_drawer graphics::make_bitmap_drawer(gool::bitmap* b) {
  tool::handle<gool::bitmap> raster = b ? b->rasterize(nullptr, b->width(), b->height()) : nullptr;
  if (!raster) {
    // Without a raster each call goes through draw_image_part, and the handles keep this graphics
    // and the bitmap alive as long as the drawer.
    tool::handle<graphics> self(this);
    tool::handle<gool::bitmap> held(b);
    return [self, held](const gool::rect& d, const gool::rect& s) { self->draw_image_part(held.ptr(), d, s, 255); };
  }
  tool::handle<d2d1::bitmap> device = device_bitmap(raster.ptr());
  if (!device) return [](const gool::rect&, const gool::rect&) {};
  // The target and the interpolation mode are captured now. A later set_target, a filtered layer
  // or a change of image rendering does not affect a drawer that already exists.
  tool::handle<d2d1::render_target> target = target_;
  const d2d1::interpolation_mode mode = interpolation_;
  return [target, device, mode](const gool::rect& d, const gool::rect& s) {
    const d2d1::rect_f dst = to_rect(d), src = to_rect(s);
    target->draw_bitmap(device.ptr(), &dst, 1, mode, &src);
  };
}

// ---- clips ----

bool graphics::push_clip_rect(const gool::rect& r) { return push_state_layer(r, 255, nullptr) || true; }

void graphics::push_clip_rect_f(const gool::rectf& r) {
  if (!target_) return;
  target_->push_axis_aligned_clip({r.left, r.top, r.right, r.bottom}, d2d1::antialias_mode::aliased);
  // is_layer stays false, which tells pop_layer to pop an axis-aligned clip rather than a layer.
  layer_record rec;
  rec.x = r.left, rec.y = r.top, rec.width = r.width(), rec.height = r.height();
  layers_.push_back(std::move(rec));
  // The clip is pushed directly on the target instead of through push_state_layer, so the state's
  // layer count is raised here.
  if (state_record* s = state()) ++s->layer_count;
}

bool graphics::push_clip_path(gool::path* p) {
  (void)push_state_layer_path(p, 255);
  return true;
}

void graphics::push_clip_shape(gool::path* p) {
  auto* dp = dynamic_cast<path*>(p);
  // A path that is a single rectangle needs only an axis-aligned clip; other shapes need a layer
  // masked by their geometry.
  if (dp && dp->is_single_rect()) push_clip_rect_f(dp->single_rect());
  else (void)push_state_layer_path(p, 255);
}

void graphics::pop_clip() { (void)pop_state_layer(); }

// ---- layers ----

bool graphics::push_layer(const gool::rect& r, uint8_t opacity, layer_filter filter) {
  if (!target_) return false;
  layer_record rec;
  rec.x = float(r.left), rec.y = float(r.top), rec.width = float(std::abs(r.width())),
  rec.height = float(std::abs(r.height()));
  rec.opacity = opacity;
  if (filter) {
    // The content goes to a target of its own; the filter runs over its
    // pixels when the layer is popped.
    tool::handle<d2d1::render_target> layer = target_->create_compatible({rec.width, rec.height});
    // If no separate target can be made, the filter is dropped and the layer becomes a plain clip
    // or opacity layer below.
    if (layer) {
      const d2d1::matrix current = target_->get_transform();
      // The record takes its handle before set_target drops the old target, and the transform
      // above is read from the old target for the same reason.
      rec.saved_target = target_;
      rec.layer_target = layer;
      rec.filter = std::move(filter);
      set_target(layer.ptr());
      // The shift comes after the current transform, moving device positions into the layer's own:
      // with x at 50, a point that lands on 60 in the old target lands on 10 here.
      target_->set_transform(current * d2d1::matrix::translation(-rec.x, -rec.y));
      target_->begin_draw();
      target_->clear({1, 1, 1, 0});
    }
  }
  if (rec.layer_target) {
    // The layer's own target bounds it; its opacity applies when it is
    // composed. The clip stands only so that the pop finds one.
    const d2d1::matrix m = target_->get_transform();
    // The clip is given in the layer's own pixels, so it is pushed under the identity, and the
    // drawing transform is put back afterwards.
    target_->set_transform(d2d1::matrix());
    target_->push_axis_aligned_clip({0, 0, rec.width, rec.height}, d2d1::antialias_mode::aliased);
    target_->set_transform(m);
  } else if (opacity == 255) {
    target_->push_axis_aligned_clip(to_rect(r), d2d1::antialias_mode::aliased);
  } else {
    d2d1::layer_parameters p;
    p.content_bounds = to_rect(r);
    // Opacities of 0 to 2 are raised to 0.01; 3 gives about 0.0118 and passes unchanged.
    p.opacity = std::clamp(opacity / 255.0f, 0.01f, 1.0f);
    target_->push_layer(p);
    rec.is_layer = true;
  }
  layers_.push_back(std::move(rec));
  return true;
}

bool graphics::push_layer_path(gool::path* p, uint8_t opacity) {
  auto* dp = dynamic_cast<path*>(p);
  if (!target_ || !dp) return false;
  d2d1::layer_parameters params;
  d2d1::path_geometry* g = dp->geometry();
  params.content_bounds = g->bounds(d2d1::matrix());
  // Inverted or NaN bounds, as an empty geometry can give, become a zero rectangle.
  if (!(params.content_bounds.left <= params.content_bounds.right)) params.content_bounds = {0, 0, 0, 0};
  params.geometric_mask = g;
  params.opacity = opacity / 255.0f;
  target_->push_layer(params);
  layer_record rec;
  rec.is_layer = true;
  rec.opacity = opacity;
  layers_.push_back(std::move(rec));
  return true;
}

bool graphics::push_layer_mask(gool::image* mask, const gool::rect& r) {
  if (!target_ || !mask) return false;
  const gool::size s = mask->pixel_size();
  tool::handle<gool::bitmap> bmp = mask->rasterize(nullptr, s.width, s.height);
  if (!bmp) return false;
  tool::handle<d2d1::bitmap> device = device_bitmap(bmp.ptr());
  if (!device) return false;
  tool::handle<d2d1::bitmap_brush> brush(new d2d1::bitmap_brush(
      device.ptr(), d2d1::extend_mode::clamp, d2d1::extend_mode::clamp, d2d1::interpolation_mode::nearest_neighbor));
  d2d1::layer_parameters p;
  // An empty rectangle means no limit is asked for, so the bounds of a default layer_parameters
  // are used.
  p.content_bounds = r.is_empty() ? d2d1::layer_parameters().content_bounds : to_rect(r);
  p.opacity_brush = brush.ptr();
  target_->push_layer(p);
  layer_record rec;
  rec.is_layer = true;
  layers_.push_back(std::move(rec));
  return true;
}

bool graphics::pop_layer() {
  if (layers_.empty() || !target_) return false;
  layer_record rec = std::move(layers_.back());
  layers_.pop_back();
  // The clip or layer is closed before end_draw, because Direct2D expects pushes and pops to
  // balance within one drawing pass.
  if (rec.is_layer) target_->pop_layer();
  else target_->pop_axis_aligned_clip();
  if (rec.saved_target && rec.saved_target.ptr() != target_.ptr()) {
    (void)target_->end_draw();
    // The plain pointer outlives the switch of targets below because rec.layer_target still holds
    // the layer's target.
    d2d1::bitmap* content = target_->get_bitmap();
    set_target(rec.saved_target.ptr());
    const d2d1::size_u size = content->pixel_size();
    tool::handle<gool::bitmap> pixels(new gool::bitmap(int32_t(size.width), int32_t(size.height), true, false));
    if (read_back(pixels.ptr(), content)) {
      rec.filter(pixels.ptr());
      tool::handle<d2d1::bitmap> filtered = device_bitmap(pixels.ptr());
      if (filtered) {
        // The filtered pixels are in device space: drawn without the
        // world transform.
        const d2d1::matrix current = target_->get_transform();
        target_->set_transform(d2d1::matrix());
        const d2d1::rect_f dst{rec.x, rec.y, rec.x + float(size.width), rec.y + float(size.height)};
        // The layer's opacity is applied here, once, to the filtered result, as the content was
        // drawn into its own target without it.
        target_->draw_bitmap(filtered.ptr(), &dst, rec.opacity / 255.0f, d2d1::interpolation_mode::linear, nullptr);
        target_->set_transform(current);
      }
    }
  }
  return true;
}

}  // namespace d2d
