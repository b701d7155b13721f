/*
 * Stores an image as one array of 32-bit pixels and copies, blends, fills, flips and filters it.
 * The buffer may come later than the object: a bitmap made without clearing has a size but no
 * pixels until an ensure_* call or set_pixels() supplies them, and until then copy_region(),
 * blend_region() and the fills do nothing. Mirrored, transposed and filtered copies are made on
 * demand and kept with the bitmap. Bitmaps are also threaded into one process-wide list, guarded
 * by the global lock, through which drop_all_caches() reaches them.
 */
#include "gool/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gool/dib32.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"
#include "platform/gdi32.h"
#include "platform/user32.h"
#include "tool/mutex.h"
#include "tool/startup.h"

namespace gool {

namespace {

// The constructors take the incremented value, so ids begin at 1 and a copy gets an id of its own.
std::atomic<int32_t> last_bitmap_id{0};

tool::mutex& list_lock() { return tool::startup().global_lock; }

}  // namespace

void pixel_view::fill_region(const rect& r, argb color) const {
  if (!pixels) return;
  rect c = r;
  c &= rect(0, 0, width, height);
  if (c.is_empty()) return;
  for (int32_t y = c.top; y < c.bottom; ++y) std::fill(row(y) + c.left, row(y) + c.right, color);
}

// The list is threaded through prev_/next_; the first bitmap's prev_ points
// at itself so that is_listed() holds for every member.
static bitmap* list_head = nullptr;

// Negative sizes count as 0, and a bitmap without area stays out of the list. With `clear` false
// the buffer is left unallocated.
bitmap::bitmap(int32_t width, int32_t height, bool has_alpha, bool clear)
    : width_(width), height_(height), has_alpha_(has_alpha), id_(++last_bitmap_id) {
  if (width_ < 0) width_ = 0;
  if (height_ < 0) height_ = 0;
  if (clear) allocate(true);
  if (width_ > 0 && height_ > 0) link_into_list();
}

bitmap::bitmap(const bitmap& other)
    : image(other), width_(other.width_), height_(other.height_), has_alpha_(other.has_alpha_),
      id_(++last_bitmap_id) {
  pixels_ = other.pixels_;
  link_into_list();
}

bitmap::bitmap(const dib32& dib, bool has_alpha)
    : width_(dib.width()), height_(dib.height()), has_alpha_(has_alpha), id_(++last_bitmap_id) {
  // Clearing is asked for only when the DIB has no pixels to copy over the new buffer.
  if (allocate(!dib.pixels()) && dib.pixels()) {
    for (int32_t y = 0; y < height_; ++y) std::memcpy(row(y), dib.row(y), size_t(width_) * 4);
    premultiply_all();
  }
  link_into_list();
}

bitmap::bitmap(HBITMAP source, bool has_alpha) : has_alpha_(has_alpha), id_(++last_bitmap_id) {
  BITMAP header{};
  if (source && GetObjectW(source, sizeof header, &header) && header.bmWidth > 0 && header.bmHeight > 0) {
    width_ = header.bmWidth;
    height_ = header.bmHeight;
    BITMAPINFO info{};
    // The negative height asks for rows from the top down, the order row() assumes. 32-bit BI_RGB
    // pixels are laid out blue, green, red, spare byte, which matches argb.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The && keeps GetDIBits from running without a buffer, and anything short of all rows counts
    // as a failure.
    bool read = allocate(false) &&
                GetDIBits(dc, source, 0, UINT(height_), pixels_.target().begin(), &info, DIB_RGB_COLORS) == height_;
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    if (!read) {
      // An unreadable bitmap gives an empty one rather than stale pixels.
      pixels_.release();
      width_ = height_ = 0;
    } else if (!has_alpha_) {
      // For an opaque bitmap the fourth byte read from GDI carries no alpha, so it is set to 255.
      for (argb& c : pixels_.target()) c.a = 255;
    }
  }
  link_into_list();
}

bitmap::~bitmap() {
  drop_caches();
  unlink_from_list();
}

void bitmap::link_into_list() {
  tool::cs_guard guard(list_lock());
  next_ = list_head;
  // The old head pointed at itself and now points at its new predecessor; this must happen before
  // list_head changes.
  if (list_head) list_head->prev_ = this;
  prev_ = this;  // the head points at itself
  list_head = this;
}

void bitmap::unlink_from_list() {
  // A null prev_ means the bitmap is not in the list; even the head has a non-null one.
  if (!prev_) return;
  tool::cs_guard guard(list_lock());
  if (list_head == this) {
    list_head = next_;
    // The new head must point at itself, or it would look unlisted and its own removal would be
    // skipped.
    if (next_) next_->prev_ = next_;
  } else {
    prev_->next_ = next_;
    if (next_) next_->prev_ = prev_;
  }
  prev_ = next_ = nullptr;
}

void bitmap::drop_all_caches() {
  tool::cs_guard guard(list_lock());
  // next_ is read only after the drop, because dropping can destroy cached copies that are in this
  // list too, and a pointer taken earlier could be one of them. Their destructors take the same
  // lock again on this thread, so it has to be re-entrant.
  for (bitmap* b = list_head; b; b = b->next_) b->drop_caches();
}

bool bitmap::allocate(bool clear_pixels) {
  // The product is formed in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits, but here it is
  // 4294967296 and is refused.
  const int64_t n = int64_t(width_) * height_;
  if (n <= 0 || n > INT32_MAX) return false;
  // A buffer of the right length is kept with its contents, even when clearing was asked for. This
  // lets ensure_pixels() be called repeatedly without wiping the image.
  if (pixels_.length() == n) return true;
  // New places are zero bytes; pages of a large buffer are only mapped in
  // when first written, so a decoder that fails early costs little.
  if (!pixels_.size(int32_t(n))) return false;
  // Only opaque bitmaps need filling; with alpha, the zero bytes already mean transparent.
  if (clear_pixels && !has_alpha_) std::fill(pixels_.target().begin(), pixels_.target().end(), argb(0, 0, 0, 255));
  return true;
}

tool::handle<image> bitmap::create_similar(int width, int height) const {
  return new bitmap(width, height, has_alpha_, true);
}

// False also for a bitmap that has a size but no buffer yet, not just for an empty one.
bool bitmap::is_valid() const {
  return width_ > 0 && height_ > 0 && pixels_.length() == int64_t(width_) * height_;
}

pixel_view bitmap::pixels() const {
  if (!is_valid()) return {};
  return pixel_view{const_cast<argb*>(pixels_.begin()), width_, height_};
}

argb* bitmap::row(int32_t y) const {
  if (y < 0 || y >= height_ || !is_valid()) return nullptr;
  return const_cast<argb*>(pixels_.begin()) + int64_t(y) * width_;
}

pixel_view bitmap::ensure_pixels() {
  if (!allocate(true)) return {};
  touch();
  return pixels();
}

// A fresh buffer holds zeros here, even for an opaque bitmap whose alpha should be 255, so the
// caller must write every pixel.
pixel_view bitmap::ensure_pixels_to_overwrite() {
  if (!allocate(false)) return {};
  touch();
  return pixels();
}

// Unlike the two methods above, this one does not call touch(), since the caller only reads.
const argb* bitmap::ensure_pixels_for_reading() {
  if (!allocate(true)) return nullptr;
  return pixels_.begin();
}

// The slice must hold exactly width x height pixels, 12 for a 4 x 3 bitmap. They are stored as
// given, with no premultiplying.
bool bitmap::set_pixels(tool::slice<argb> p) {
  if (int64_t(p.size()) != int64_t(width_) * height_ || p.empty()) return false;
  if (!pixels_.assign(p)) return false;
  touch();
  return true;
}

tool::slice<uint8_t> bitmap::pixel_bytes() const {
  return tool::slice<uint8_t>(reinterpret_cast<const uint8_t*>(pixels_.begin()), pixels_.length() * 4);
}

void bitmap::premultiply_all() {
  pixel_view v = pixels();
  if (v.is_empty()) return;
  if (has_alpha_) {
    premultiply_pixels(v.pixels, v.length());
  } else {
    // Without alpha there is nothing to multiply by; the colours stay and only the alpha byte is
    // forced to 255.
    for (int64_t i = 0; i < v.length(); ++i) v.pixels[i].a = 255;
  }
}

void bitmap::demultiply_all() {
  pixel_view v = pixels();
  if (!v.is_empty()) demultiply_pixels(v.pixels, v.length());
}

void bitmap::mirror_horizontally() {
  pixel_view v = pixels();
  for (int32_t y = 0; y < v.height; ++y) std::reverse(v.row(y), v.row(y) + v.width);
}

void bitmap::mirror_vertically() {
  tool::cs_guard guard(list_lock());
  pixel_view v = pixels();
  // Rows are swapped in pairs from the outside in. Of 5 rows, 0 and 4 then 1 and 3 change places,
  // and the middle one stays.
  for (int32_t y = 0; y < v.height / 2; ++y) std::swap_ranges(v.row(y), v.row(y) + v.width, v.row(v.height - 1 - y));
}

// Pixel (x, y) moves to (y, x). In a 3 x 2 bitmap, pixel (2, 1) goes to index 2 x 2 + 1 = 5, the
// last place of the 2 x 3 result. A second buffer is used because the row length changes, and if
// it cannot be allocated the bitmap stays as it was.
void bitmap::transpose() {
  pixel_view v = pixels();
  if (v.is_empty()) return;
  tool::array<argb> out;
  if (!out.size(int32_t(v.length()))) return;
  argb* o = out.target().begin();
  for (int32_t y = 0; y < v.height; ++y) {
    const argb* r = v.row(y);
    for (int32_t x = 0; x < v.width; ++x) o[int64_t(x) * v.height + y] = r[x];
  }
  pixels_ = std::move(out);
  std::swap(width_, height_);
}

namespace {

// Clamps a copy of `src_rect` from a source of `src_size` to a point of a
// destination of `dst_size`; false when nothing remains.
bool clamp_copy(point& dst, rect& src, size src_size, size dst_size) {
  src &= rect(0, 0, src_size.width, src_size.height);
  if (src.is_empty()) return false;
  // Columns left of the destination are skipped in the source as well: with dst.x = -3, src.left
  // moves right by 3 and the copy starts at column 0.
  if (dst.x < 0) {
    src.left -= dst.x;
    dst.x = 0;
  }
  if (dst.y < 0) {
    src.top -= dst.y;
    dst.y = 0;
  }
  // The copy ends at the destination's edge: at dst.x = 90 in a width of 100, at most 10 columns
  // remain.
  src.right = std::min(src.right, src.left + (dst_size.width - dst.x));
  src.bottom = std::min(src.bottom, src.top + (dst_size.height - dst.y));
  return !src.is_empty();
}

}  // namespace

void bitmap::copy_region(point dst, const bitmap& source, rect src) {
  if (!is_valid() || !source.is_valid()) return;
  if (!clamp_copy(dst, src, source.pixel_size(), pixel_size())) return;
  // memcpy requires separate memory, so copying within one bitmap works only when the two areas do
  // not overlap.
  for (int32_t y = src.top; y < src.bottom; ++y)
    std::memcpy(row(dst.y + y - src.top) + dst.x, source.row(y) + src.left, size_t(src.width()) * 4);
  touch();
}

void bitmap::copy_from(point dst, const bitmap& source) {
  copy_region(dst, source, rect(0, 0, source.width(), source.height()));
}

void bitmap::blend_region(point dst, const bitmap& source, rect src) {
  if (!is_valid() || !source.is_valid()) return;
  if (!clamp_copy(dst, src, source.pixel_size(), pixel_size())) return;
  for (int32_t y = src.top; y < src.bottom; ++y)
    blend_pixels(row(dst.y + y - src.top) + dst.x, source.row(y) + src.left, src.width());
  touch();
}

// The colour is written as it is and so must already be premultiplied; fill() takes a straight
// colour and premultiplies it.
void bitmap::fill_region(const rect& r, argb color) {
  pixel_view v = pixels();
  if (v.is_empty()) return;
  v.fill_region(r, color);
  touch();
}

void bitmap::update_with(pixel_writer& writer, intptr_t arg1, intptr_t arg2) {
  pixel_view v = ensure_pixels();
  if (v.is_empty()) return;
  writer.write(v.pixels, v.width, v.height, arg1, arg2);
  // ensure_pixels() called touch() before the writer ran; this call covers the changes the writer
  // made since.
  touch();
}

bool bitmap::single_color(const rect& area, argb& out) const {
  const int32_t x1 = std::max(area.left, 0), x2 = std::min(area.right, width_);
  const int32_t y1 = std::max(area.top, 0), y2 = std::min(area.bottom, height_);
  // An area wholly outside the bitmap counts as one colour, transparent. This is decided before
  // the validity test, so it holds even without pixels.
  if (x1 >= x2 || y1 >= y2) {
    out = argb(0, 0, 0, 0);
    return true;
  }
  if (!is_valid()) return false;
  const argb ref = row(y1)[x1];
  for (int32_t y = y1; y < y2; ++y) {
    const argb* r = row(y);
    for (int32_t x = x1; x < x2; ++x)
      if (r[x] != ref) return false;
  }
  out = ref;
  return true;
}

// The encoded bytes are not among the caches dropped here.
void bitmap::drop_caches() {
  filtered_.clear();
  mirrored_ = nullptr;
  transposed_ = nullptr;
  backend_copy_ = nullptr;
}

void bitmap::fill(argb color) {
  pixel_view v = pixels();
  if (v.is_empty()) return;
  std::fill(v.pixels, v.pixels + v.length(), premultiply(color));
  touch();
}

tool::handle<image> bitmap::mirrored() {
  if (!mirrored_) {
    tool::handle<bitmap> copy = new bitmap(*this);
    copy->mirror_horizontally();
    mirrored_ = copy;
  }
  // Callers share the one cached bitmap, so changing it would change it for the others too.
  return mirrored_;
}

tool::handle<image> bitmap::transposed() {
  if (!transposed_) {
    tool::handle<bitmap> copy = new bitmap(*this);
    copy->transpose();
    transposed_ = copy;
  }
  return transposed_;
}

tool::handle<image> bitmap::filtered(image_filter* chain) {
  if (!chain) return this;
  for (int32_t i = filtered_.count() - 1; i >= 0; --i) {
    // Chains are compared by content, not by address, so an equal chain built anew finds the
    // earlier result.
    if (image_filter::chains_equal(filtered_[i].chain.ptr(), chain)) return filtered_[i].result;
  }
  tool::handle<bitmap> copy = new bitmap(*this);
  // The filters run in chain order on the same copy, each working on the result of the one before;
  // this bitmap is left unchanged.
  for (const image_filter* f = chain; f; f = f->next()) f->apply(*copy);
  filtered_.push(filtered_entry{chain, copy});
  return copy;
}

const tool::array<uint8_t>& bitmap::encoded_bytes() {
  // Bytes that have a known type are returned as they are. Otherwise the PNG is built in a local
  // array, so a failed encoding leaves encoded_ and type_ untouched and the next call tries again.
  if (encoded_.is_empty() || type_ == image_type::none) {
    tool::array<uint8_t> png;
    if (image::encode(this, png, image_type::png, 0) > 0) {
      encoded_ = std::move(png);
      type_ = image_type::png;
    }
  }
  return encoded_;
}

}  // namespace gool
