// GIF decoding: header, colour tables, extensions, the LZW decoder and the
// frame layout (the GIF89a format).
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "gool/animated_image.h"

namespace gool {

namespace {

constexpr int max_codes = 4096;  // codes never exceed 12 bits

struct palette {
  argb colors[256]{};
  int count = 0;
};

// Reads little-endian fields from the file with bounds checks.
struct gif_stream {
  const uint8_t* data;
  size_t length;
  size_t pos = 0;

  bool has(size_t n) const { return n <= length - pos; }
  int byte() { return pos < length ? data[pos++] : -1; }
  int word() {
    if (!has(2)) return -1;
    int v = data[pos] | data[pos + 1] << 8;
    pos += 2;
    return v;
  }
  // Skips data sub-blocks up to and including the zero-length one; false
  // when the data ends first.
  bool skip_sub_blocks() {
    for (;;) {
      int n = byte();
      if (n < 0) return false;
      if (n == 0) return true;
      if (!has(size_t(n))) {
        pos = length;
        return false;
      }
      pos += size_t(n);
    }
  }
};

bool read_color_table(gif_stream& s, int entries, palette& p) {
  if (!s.has(size_t(entries) * 3)) return false;
  for (int i = 0; i < 256; ++i) p.colors[i] = argb(0, 0, 0, 255);
  for (int i = 0; i < entries; ++i) {
    const uint8_t* c = s.data + s.pos + i * 3;
    p.colors[i] = argb(c[0], c[1], c[2], 255);
  }
  s.pos += size_t(entries) * 3;
  p.count = entries;
  return true;
}

void default_palette(palette& p, int count) {
  static const int hue[8] = {0, 7, 1, 2, 4, 3, 5, 6};
  for (int i = 0; i < 256; ++i) {
    const int k = hue[i % 8];
    const int v = i < 248 ? ((255 - i) & ~7) : 4;
    p.colors[i] = argb(uint8_t(k & 1 ? v : 0), uint8_t(k & 2 ? v : 0), uint8_t(k & 4 ? v : 0), 255);
  }
  p.count = count;
}

// The LZW decoder: turns the image data sub-blocks into colour indices.
class gif_lzw {
 public:
  gif_lzw(gif_stream& s, int min_code_size) : s_(s), min_size_(min_code_size) { clear(); }

  // Decodes `total` indices into `out`; then reads the remaining codes up to
  // the end code and skips what is left of the data. False on a data error
  // or when the data ends before the last index.
  bool decode(uint8_t* out, size_t total) {
    size_t pos = 0;
    for (;;) {
      int code = read_code();
      if (code < 0) return pos >= total && finish_after_error();
      if (code == clear_code_) {
        clear();
        continue;
      }
      if (code == end_code_) {
        if (!end_of_data_) {  // the rest of this sub-block, then the others
          if (s_.has(size_t(block_left_))) s_.pos += size_t(block_left_);
          s_.skip_sub_blocks();
        }
        return pos >= total;
      }
      if (pos >= total) continue;  // trailing codes after the last pixel
      if (old_ < 0) {
        // The first code after a clear is output directly.
        out[pos++] = uint8_t(code < clear_code_ ? code : 0);
        old_ = code < clear_code_ ? code : 0;
        first_ = uint8_t(old_);
        continue;
      }
      int length;
      if (code >= next_) {
        // Not yet in the table: the old string followed by its first character.
        length = length_[old_] + 1;
        size_t end = pos + size_t(length);
        if (end <= total) out[pos + size_t(length) - 1] = first_;
        write_string(old_, out, pos, total, length - 1);
        pos = end < total ? end : total;
        code = next_;  // a code beyond the next free one stands for that one
      } else {
        length = length_[code];
        write_string(code, out, pos, total, length);
        first_ = out_first_;
        pos = pos + size_t(length) < total ? pos + size_t(length) : total;
      }
      if (next_ < max_codes) {
        prefix_[next_] = uint16_t(old_);
        suffix_[next_] = first_;
        first_char_[next_] = first_char_[old_];
        length_[next_] = uint16_t(length_[old_] + 1);
        ++next_;
        if (next_ >= limit_ && limit_ < max_codes) {
          ++width_;
          limit_ *= 2;
        }
      }
      old_ = code;
    }
  }

 private:
  void clear() {
    clear_code_ = 1 << min_size_;
    end_code_ = clear_code_ + 1;
    next_ = clear_code_ + 2;
    width_ = min_size_ + 1;
    limit_ = clear_code_ * 2;
    old_ = -1;
    for (int i = 0; i < clear_code_; ++i) {
      prefix_[i] = 0;
      suffix_[i] = uint8_t(i);
      first_char_[i] = uint8_t(i);
      length_[i] = 1;
    }
    for (int i = clear_code_; i < clear_code_ + 2; ++i) {
      prefix_[i] = 0;
      suffix_[i] = 0;
      first_char_[i] = 0;
      length_[i] = 1;
    }
  }

  // Writes the string of `code` at out[pos..], keeping only what fits below
  // `total`; `length` is the string's length. Sets out_first_.
  void write_string(int code, uint8_t* out, size_t pos, size_t total, int length) {
    out_first_ = first_char_[code];
    size_t end = pos + size_t(length);
    // Walk from the last character back; characters at or past `total` are dropped.
    int c = code;
    for (size_t i = end; i > pos; --i) {
      if (i - 1 < total) out[i - 1] = suffix_[c];
      c = prefix_[c];
    }
    if (length > 0 && pos < total) out[pos] = out_first_;
  }

  // The next code, least significant bit first across sub-blocks; -1 when
  // the data ends.
  int read_code() {
    while (bit_count_ < width_) {
      if (block_left_ == 0) {
        if (end_of_data_) return -1;
        int n = s_.byte();
        if (n <= 0) {
          end_of_data_ = true;
          return -1;
        }
        block_left_ = n;
      }
      int b = s_.byte();
      if (b < 0) {
        end_of_data_ = true;
        return -1;
      }
      --block_left_;
      bits_ |= uint32_t(b) << bit_count_;
      bit_count_ += 8;
    }
    int code = int(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    bit_count_ -= width_;
    return code;
  }

  // The data ended after the last pixel: what remains of the current
  // sub-block was already consumed or is skipped here.
  bool finish_after_error() {
    if (block_left_ > 0 && s_.has(size_t(block_left_))) s_.pos += size_t(block_left_);
    return true;
  }

  gif_stream& s_;
  int min_size_;
  int clear_code_ = 0, end_code_ = 0, next_ = 0, width_ = 0, limit_ = 0;
  int old_ = -1;
  uint8_t first_ = 0, out_first_ = 0;
  uint32_t bits_ = 0;
  int bit_count_ = 0;
  int block_left_ = 0;
  bool end_of_data_ = false;
  uint16_t prefix_[max_codes] = {};
  uint8_t suffix_[max_codes] = {};
  uint8_t first_char_[max_codes] = {};
  uint16_t length_[max_codes] = {};
};

struct graphic_control {
  int transparent = -1;
  int delay = -1;
  int user_input = -1;
  int disposal = 0;
};

// Decodes one frame at an image descriptor; null on any error.
tool::handle<bitmap> gif_decode_frame(gif_stream& s, int screen_width, int screen_height, const palette& global,
                                      const graphic_control& gc, int& left_out, int& top_out) {
  int left = s.word(), top = s.word(), width = s.word(), height = s.word(), packed = s.byte();
  if (packed < 0) return nullptr;
  if (left > screen_width) left = screen_width;
  if (top > screen_height) top = screen_height;
  if (width > screen_width - left) width = screen_width - left;
  if (height > screen_height - top) height = screen_height - top;
  if (width <= 0 || height <= 0) return nullptr;
  palette local;
  const palette* colors = &global;
  if (packed & 0x80) {
    if (!read_color_table(s, 1 << ((packed & 7) + 1), local)) return nullptr;
    colors = &local;
  }
  const int min_code_size = s.byte();
  if (min_code_size < 1 || min_code_size > 11) return nullptr;

  const size_t total = size_t(width) * size_t(height);
  // Failed allocations are a null result, not an exception.
  std::unique_ptr<uint8_t[]> indices(new (std::nothrow) uint8_t[total]);
  std::unique_ptr<gif_lzw> lzw(new (std::nothrow) gif_lzw(s, min_code_size));
  if (!indices || !lzw || !lzw->decode(indices.get(), total)) return nullptr;

  const bool has_transparency = gc.transparent >= 0;
  tool::handle<bitmap> b = new bitmap(width, height, has_transparency, false);
  pixel_view v = b->ensure_pixels();
  if (v.is_empty()) return nullptr;
  argb lut[256]{};
  for (int i = 0; i < 256; ++i) lut[i] = colors->colors[i];
  if (has_transparency && gc.transparent < 256) lut[gc.transparent] = argb(0, 0, 0, 0);
  const int count = colors->count;
  // Rows in order, or the four interlace passes.
  const bool interlaced = packed & 0x40;
  static const int pass_start[4] = {0, 4, 2, 1}, pass_step[4] = {8, 8, 4, 2};
  const uint8_t* in = indices.get();
  int pass = 0, y = 0;
  for (int r = 0; r < height; ++r) {
    int row_index = r;
    if (interlaced) {
      while (y >= height) {
        ++pass;
        y = pass_start[pass];
      }
      row_index = y;
      y += pass_step[pass];
    }
    argb* out = v.row(row_index);
    uint8_t max_index = 0;
    for (int x = 0; x < width; ++x) {
      const uint8_t i = in[x];
      max_index |= uint8_t(i >= count ? 0xFF : 0);
      out[x] = lut[i];
    }
    if (max_index && count < 256) return nullptr;  // an index outside the palette
    in += width;
  }
  left_out = left;
  top_out = top;
  return b;
}

}  // namespace

bool gif_decode(const uint8_t* bytes, size_t length, tool::handle<animated_image>& out) {
  out = nullptr;
  if (!bytes || length < 13) return false;
  if (std::memcmp(bytes, "GIF87a", 6) != 0 && std::memcmp(bytes, "GIF89a", 6) != 0) return false;
  gif_stream s{bytes, length, 6};
  const int screen_width = s.word(), screen_height = s.word(), packed = s.byte();
  s.byte();  // background index
  s.byte();  // aspect
  // A small file must not claim a huge canvas.
  if (!image_limits::current().allows(screen_width, screen_height)) return false;
  palette global;
  const int global_entries = 2 << (packed & 7);
  if (packed & 0x80) {
    if (!read_color_table(s, global_entries, global)) return false;
  } else {
    default_palette(global, global_entries);
  }

  tool::handle<animated_image> result;
  const int64_t max_total = image_limits::current().max_animation_pixels;
  int64_t total_pixels = 0;
  graphic_control gc;
  int previous_disposal = 0;
  int loop_count = -1;
  bool store_loop = false;
  for (;;) {
    const int block = s.byte();
    if (block < 0) break;  // ran out between blocks
    if (block == 0x21) {
      const int label = s.byte();
      if (label < 0) {
        store_loop = true;
        break;
      }
      if (label == 0xF9) {
        const int n = s.byte();
        if (n < 0) break;
        if (n >= 4 && s.has(size_t(n))) {
          const uint8_t* p = s.data + s.pos;
          gc.disposal = (p[0] >> 2) & 7;
          gc.user_input = (p[0] >> 1) & 1;
          gc.delay = p[2] * 256 + p[1];
          if (p[0] & 1) gc.transparent = p[3];
        }
        if (!s.has(size_t(n))) break;
        s.pos += size_t(n);
        if (n && !s.skip_sub_blocks()) break;
      } else if (label == 0x01) {
        gc = graphic_control();
        if (!s.skip_sub_blocks()) break;
      } else if (label == 0xFE) {
        if (!s.skip_sub_blocks()) break;
      } else if (label == 0xFF) {
        const int n = s.byte();
        if (n < 0) break;
        if (n == 11 && s.has(11) && std::memcmp(s.data + s.pos, "NETSCAPE2.0", 11) == 0) {
          s.pos += 11;
          const int m = s.byte();
          if (m == 3 && s.has(3) && s.data[s.pos] == 1) loop_count = s.data[s.pos + 1] | s.data[s.pos + 2] << 8;
          if (m > 0) {
            if (!s.has(size_t(m))) break;
            s.pos += size_t(m);
          }
          if (m > 0 && !s.skip_sub_blocks()) break;
        } else {
          if (!s.has(size_t(n))) break;
          s.pos += size_t(n);
          if (n && !s.skip_sub_blocks()) break;
        }
      } else {
        s.skip_sub_blocks();
        store_loop = true;
        break;
      }
    } else if (block == 0x2C) {
      int x = 0, y = 0;
      tool::handle<bitmap> frame = gif_decode_frame(s, screen_width, screen_height, global, gc, x, y);
      if (!frame) return false;  // no partial image survives
      total_pixels += int64_t(frame->width()) * frame->height();
      if (total_pixels > max_total) return false;
      // A delay of 0, or no control extension at all, shows the frame 100 ms.
      const int delay = (gc.delay <= 0 ? 10 : gc.delay) * 10;
      if (!result) result = new animated_image(screen_width, screen_height);
      result->add_frame(frame.ptr(), delay, previous_disposal, x, y, 0);
      previous_disposal = gc.disposal;
      gc = graphic_control();
    } else {
      store_loop = true;  // the trailer or an unknown block
      break;
    }
  }
  if (!result) return false;
  result->fit_to_frames();
  // NETSCAPE's count is repeats after the first play (as viewers play it);
  // the image counts plays, as APNG's and WebP's counts do. 0 stays forever.
  if (store_loop && loop_count >= 0) result->set_loop_count(loop_count == 0 ? 0 : loop_count + 1);
  out = result;
  return true;
}

}  // namespace gool
