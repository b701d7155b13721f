// The imaging component of this platform: JPEG through libjpeg-turbo, and
// small decoders of our own for BMP, ICO and CUR.
#include "platform/system_imaging.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace platform {

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sizes the picture and finds memory for its pixels: lent by the caller,
// else the pixel vector, left unwritten (every decoder writes them all);
// false instead of an exception when memory runs out.
bool allocate_pixels(decoded_image& out, int64_t width, int64_t height) {
  out.width = int32_t(width);
  out.height = int32_t(height);
  const size_t count = size_t(width) * size_t(height);
  if (out.lender) {
    out.data = out.lender(out.lender_context, out.width, out.height);
  } else {
    try {
      out.pixels.resize(count);
      out.data = out.pixels.data();
    } catch (...) {
      out.pixels = {};
      out.data = nullptr;
    }
  }
  out.count = out.data ? count : 0;
  return out.data != nullptr;
}

bool size_allowed(int64_t width, int64_t height, int64_t max_pixels) {
  return width > 0 && height > 0 && width <= max_system_image_side && height <= max_system_image_side &&
         width * height <= max_pixels;
}

uint32_t premultiply(uint32_t c) {
  const uint32_t a = c >> 24;
  if (a == 255) return c;
  const uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
  return a << 24 | r << 16 | g << 8 | b;
}

// ---- JPEG ----

struct jpeg_error_jump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool rows_read = false;  // every row decoded: a missing end marker is harmless
};

void jpeg_error_exit_jump(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->jump, 1); }
void jpeg_silent(j_common_ptr) {}

// Warnings are silent, except that a scan needing data past the end (or
// past a marker) before the first scan is complete fails the decode: the
// library would go on with grey filler for the rest of the picture. Running
// out of bytes alone is no failure (the decoder reads ahead, and a file may
// lack its end marker); a progressive file cut in a later scan keeps the
// picture its earlier scans give.
void jpeg_warning(j_common_ptr common, int level) {
  if (level >= 0 || common->err->msg_code != JWRN_HIT_MARKER) return;
  if (reinterpret_cast<jpeg_error_jump*>(common->err)->rows_read) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (!cinfo->progressive_mode || cinfo->input_scan_number <= 1) jpeg_error_exit_jump(common);
}

// A Huffman-coded scan spends at least one bit on every block, so data
// shorter than a bit per block of the smallest component cannot hold a
// first scan: refused before anything is allocated.
bool jpeg_data_can_hold_a_scan(const jpeg_decompress_struct& cinfo, size_t length) {
  if (cinfo.arith_code) return true;  // arithmetic coding can be far denser
  uint64_t fewest = UINT64_MAX;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    const uint64_t blocks = uint64_t(c.width_in_blocks) * uint64_t(c.height_in_blocks);
    if (blocks < fewest) fewest = blocks;
  }
  return fewest == UINT64_MAX || uint64_t(length) * 8 >= fewest;
}

bool decode_jpeg(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_jump error;
  std::vector<uint8_t> cmyk_row;  // before setjmp: a longjmp must not skip its destructor
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_exit_jump;
  error.manager.output_message = jpeg_silent;
  error.manager.emit_message = jpeg_warning;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.reset();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
      !size_allowed(cinfo.image_width, cinfo.image_height, max_pixels) || !jpeg_data_can_hold_a_scan(cinfo, length)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  bool allocated = allocate_pixels(out, cinfo.output_width, cinfo.output_height);
  if (allocated && cmyk) {
    try {
      cmyk_row.resize(size_t(out.width) * 4);
    } catch (...) {
      allocated = false;
    }
  }
  if (!allocated) {
    jpeg_destroy_decompress(&cinfo);
    out.reset();
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    uint32_t* row = out.data + size_t(cinfo.output_scanline) * size_t(out.width);
    JSAMPROW rows[1] = {cmyk ? cmyk_row.data() : reinterpret_cast<JSAMPROW>(row)};
    jpeg_read_scanlines(&cinfo, rows, 1);
    if (cmyk) {  // Adobe files store inverted CMYK: each channel times K
      for (int32_t x = 0; x < out.width; ++x) {
        const uint8_t* p = &cmyk_row[size_t(x) * 4];
        const uint32_t k = p[3];
        const uint32_t r = p[0] * k / 255, g = p[1] * k / 255, b = p[2] * k / 255;
        row[x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
  }
  error.rows_read = true;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (uint32_t& p : out.view()) p |= 0xFF000000u;
  return true;
}

// ---- BMP and the DIBs inside icons ----

bool decode_png_entry(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out);

// Expands a run-length coded DIB (`bits` 8 or 4 per index) into `out`, whose
// pixels start transparent: pixels the stream skips (a delta, an early end of
// line or of bitmap) stay so. Writes outside the image are dropped, and a
// stream cut short keeps the rows already drawn.
void expand_rle(const uint8_t* p, size_t size, int bits, const uint32_t* palette, bool top_down, decoded_image& out) {
  const int64_t width = out.width, height = out.height;
  int64_t x = 0, y = 0;  // y counts rows in stream order
  auto put = [&](uint32_t index) {
    if (x < width && y < height)
      out.data[size_t(top_down ? y : height - 1 - y) * size_t(width) + size_t(x)] = palette[index];
    ++x;
  };
  // The k-th index of a run: 4-bit indices take the high nibble first.
  auto index_at = [bits](const uint8_t* run, uint32_t k) -> uint32_t {
    return bits == 8 ? run[k] : (k % 2 ? run[k / 2] & 15u : uint32_t(run[k / 2]) >> 4);
  };
  size_t i = 0;
  while (y < height && size - i >= 2) {
    const uint32_t count = p[i], value = p[i + 1];
    i += 2;
    if (count) {  // encoded run: `count` pixels of one byte (two alternating nibbles)
      const uint8_t pair[2] = {uint8_t(value), uint8_t(value)};
      for (uint32_t k = 0; k < count && x < width; ++k) put(index_at(pair, bits == 8 ? 0 : k % 2));
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      if (size - i < 2) break;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` indices, padded to a 16-bit word
      const size_t run_bytes = bits == 8 ? value : (value + 1) / 2;
      if (size - i < run_bytes) break;
      for (uint32_t k = 0; k < value && x < width; ++k) put(index_at(p + i, k));
      i += run_bytes + (run_bytes & 1);
      if (i > size) break;
    }
  }
}

struct mask_channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  uint32_t read(uint32_t v) const {
    if (!mask) return 0;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return x >> (bits - 8);
    return bits ? x * 255 / ((1u << bits) - 1) : 0;
  }
  static mask_channel from(uint32_t m) {
    mask_channel c;
    c.mask = m;
    if (!m) return c;
    while (!((m >> c.shift) & 1)) ++c.shift;
    while (c.shift + c.bits < 32 && ((m >> (c.shift + c.bits)) & 1)) ++c.bits;
    return c;
  }
};

// Decodes a DIB: the info header at `header`, its pixels at `bits` (both
// within [data, data + length)). `icon` halves the height and applies the
// AND mask that follows the colour pixels.
bool decode_dib(const uint8_t* data, size_t length, size_t header, size_t bits_at, bool icon, int64_t max_pixels,
                decoded_image& out) {
  if (header > length || length - header < 12) return false;
  const uint8_t* h = data + header;
  const uint32_t header_size = le32(h);
  int64_t width, height;
  uint32_t bit_count, compression = 0, colors_used = 0, size_image = 0;
  if (header_size == 12) {  // the old core header
    width = le16(h + 4);
    height = int16_t(le16(h + 6));
    bit_count = le16(h + 10);
  } else {
    if (header_size < 40 || length - header < header_size) return false;
    width = int32_t(le32(h + 4));
    height = int32_t(le32(h + 8));
    bit_count = le16(h + 14);
    compression = le32(h + 16);
    size_image = le32(h + 20);
    colors_used = le32(h + 32);
  }
  // The bytes after `at`: the header's image size when it fits, else the rest.
  auto payload_size = [&](size_t at) {
    const size_t rest = length - at;
    return size_image && size_image < rest ? size_t(size_image) : rest;
  };
  if (compression == 4 || compression == 5) {  // a whole JPEG or PNG file as the pixels
    if (icon) return false;
    const size_t at = bits_at ? bits_at : header + header_size;
    if (at >= length) return false;
    const size_t size = payload_size(at);
    return compression == 4 ? decode_jpeg(data + at, size, max_pixels, out)
                            : decode_png_entry(data + at, size, max_pixels, out);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (icon) height /= 2;
  if (!size_allowed(width, height, max_pixels)) return false;
  const size_t palette_at = header + header_size;
  const int palette_entry = header_size == 12 ? 3 : 4;
  uint32_t palette_count = 0;
  if (bit_count <= 8) {
    palette_count = colors_used ? colors_used : 1u << bit_count;
    if (palette_count > 256) return false;
  }
  mask_channel red, green, blue, alpha;
  bool has_alpha = false;
  if (compression == 3 || compression == 6) {  // bit fields
    if (bit_count != 16 && bit_count != 32) return false;
    size_t masks_at = header_size >= 52 ? header + 40 : palette_at;
    if (masks_at > length || length - masks_at < 12) return false;
    red = mask_channel::from(le32(data + masks_at));
    green = mask_channel::from(le32(data + masks_at + 4));
    blue = mask_channel::from(le32(data + masks_at + 8));
    if (header_size >= 56 || compression == 6) {
      if (length - masks_at >= 16) alpha = mask_channel::from(le32(data + masks_at + 12));
    }
    has_alpha = alpha.mask != 0;
  } else if (compression == 1 || compression == 2) {  // run-length: 8-bit or 4-bit indices
    if (icon || bit_count != (compression == 1 ? 8u : 4u)) return false;
  } else if (compression != 0) {
    return false;
  } else if (bit_count == 16) {
    red = mask_channel::from(0x7C00), green = mask_channel::from(0x03E0), blue = mask_channel::from(0x001F);
  } else if (bit_count == 32) {
    red = mask_channel::from(0xFF0000), green = mask_channel::from(0xFF00), blue = mask_channel::from(0xFF);
  }
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
    return false;
  uint32_t palette[256] = {};
  if (palette_count) {
    if (palette_at > length || (length - palette_at) / size_t(palette_entry) < palette_count) return false;
    for (uint32_t i = 0; i < palette_count; ++i) {
      const uint8_t* p = data + palette_at + size_t(i) * size_t(palette_entry);
      palette[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    if (icon || bits_at == 0) bits_at = palette_at + size_t(palette_count) * size_t(palette_entry);
  } else if (icon || bits_at == 0) {
    bits_at = palette_at + ((compression == 3 && header_size < 52) ? 12 : 0);
  }
  if (compression == 1 || compression == 2) {
    if (bits_at > length) return false;
    if (!allocate_pixels(out, width, height)) return false;
    std::fill(out.data, out.data + out.count, 0u);
    expand_rle(data + bits_at, payload_size(bits_at), int(bit_count), palette, top_down, out);
    return true;  // palette colours are opaque: nothing to premultiply
  }
  const size_t stride = size_t((uint64_t(width) * bit_count + 31) / 32 * 4);
  const size_t pixel_bytes = stride * size_t(height);
  if (bits_at > length || length - bits_at < pixel_bytes) return false;
  if (!allocate_pixels(out, width, height)) return false;
  bool any_alpha = false;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = data + bits_at + stride * size_t(top_down ? y : height - 1 - y);
    uint32_t* dst = out.data + size_t(y) * size_t(width);
    for (int64_t x = 0; x < width; ++x) {
      uint32_t c;
      switch (bit_count) {
        case 1: c = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        case 4: c = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
        case 8: c = palette[row[x]]; break;
        case 24: c = 0xFF000000u | uint32_t(row[x * 3 + 2]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3]; break;
        case 16: {
          uint32_t v = le16(row + x * 2);
          c = (has_alpha ? alpha.read(v) : 255) << 24 | red.read(v) << 16 | green.read(v) << 8 | blue.read(v);
          break;
        }
        default: {
          uint32_t v = le32(row + x * 4);
          uint32_t a = has_alpha ? alpha.read(v) : (icon ? v >> 24 : 255);
          if (a) any_alpha = true;
          c = a << 24 | red.read(v) << 16 | green.read(v) << 8 | blue.read(v);
          break;
        }
      }
      dst[x] = c;
    }
  }
  if (icon) {
    if (bit_count == 32 && !any_alpha) {
      for (uint32_t& p : out.view()) p |= 0xFF000000u;
    }
    // The AND mask: a set bit makes the pixel transparent (32-bit icons carry alpha instead).
    const size_t mask_stride = size_t((width + 31) / 32 * 4);
    const size_t mask_at = bits_at + pixel_bytes;
    if (bit_count < 32 && mask_at <= length && length - mask_at >= mask_stride * size_t(height)) {
      for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = data + mask_at + mask_stride * size_t(height - 1 - y);
        uint32_t* dst = out.data + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x)
          if ((row[x / 8] >> (7 - x % 8)) & 1) dst[x] = 0;
      }
    }
  }
  for (uint32_t& p : out.view()) p = premultiply(p);
  return true;
}

bool decode_bmp(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out) {
  if (length < 14 + 12) return false;
  const uint32_t bits_at = le32(data + 10);
  return decode_dib(data, length, 14, bits_at, false, max_pixels, out);
}

bool decode_png_entry(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, length)) return false;
  if (!size_allowed(img.width, img.height, max_pixels)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_BGRA;
  if (!allocate_pixels(out, img.width, img.height)) {
    png_image_free(&img);
    return false;
  }
  if (!png_image_finish_read(&img, nullptr, out.data, int32_t(img.width * 4), nullptr)) {
    png_image_free(&img);
    out.reset();
    return false;
  }
  for (uint32_t& p : out.view()) p = premultiply(p);
  return true;
}

bool decode_icon(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out) {
  const uint32_t type = le16(data + 2), count = le16(data + 4);
  if (count == 0 || length < 6 + 16) return false;
  // Frame 0: the first directory entry.
  const uint8_t* entry = data + 6;
  const uint32_t size = le32(entry + 8), offset = le32(entry + 12);
  if (offset > length || length - offset < size || size < 8) return false;
  const uint8_t* image = data + offset;
  bool ok;
  if (std::memcmp(image, "\x89PNG\r\n\x1a\n", 8) == 0) ok = decode_png_entry(image, size, max_pixels, out);
  else ok = decode_dib(image, size, 0, 0, true, max_pixels, out);
  if (ok && type == 2) {
    out.hotspot_x = int32_t(le16(entry + 4));
    out.hotspot_y = int32_t(le16(entry + 6));
  }
  if (!ok) out.reset();
  return ok;
}

}  // namespace

bool decode_system_image(const uint8_t* data, size_t length, int64_t max_pixels, decoded_image& out) {
  out.reset();
  if (!data || length < 6) return false;
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return decode_jpeg(data, length, max_pixels, out);
  if (data[0] == 'B' && data[1] == 'M') {
    if (!decode_bmp(data, length, max_pixels, out)) {
      out.reset();
      return false;
    }
    return true;
  }
  if (le16(data) == 0 && (le16(data + 2) == 1 || le16(data + 2) == 2)) return decode_icon(data, length, max_pixels, out);
  return false;
}

}  // namespace platform
