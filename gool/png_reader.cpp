// PNG through libpng. APNG animations are read here from their acTL, fcTL
// and fdAT chunks: each frame is handed to libpng as a small PNG stream of
// its own (the file's header chunks with the frame's size, then its data).
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "gool/image_reader.h"

namespace gool {

namespace {

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The casts come before the shifts because a byte would otherwise promote to a signed int, and one
// of 0x80 or more shifted by 24 would not fit.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

// A read position over borrowed bytes. `pos` never passes `length`, so the subtraction in
// `read_from_source` cannot wrap.
struct read_source {
  const uint8_t* data;
  size_t length;
  size_t pos;
};

void read_from_source(png_structp png, png_bytep out, png_size_t n) {
  auto* s = static_cast<read_source*>(png_get_io_ptr(png));
  // Compares with what is left rather than adding to `pos`, which could overflow. png_error does
  // not return, so the copy runs only when all `n` bytes are there.
  if (n > s->length - s->pos) png_error(png, "PNG read error");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void ignore_warning(png_structp, png_const_charp) {}
// Ends the read without printing: a damaged file is an ordinary null result.
void silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// What survives a longjmp out of libpng: created before setjmp.
struct png_decode_state {
  tool::handle<bitmap> result;
  tool::array<uint8_t> buffer;
  tool::array<png_bytep> rows;
};

// Decodes one PNG stream into a bitmap; null on any libpng error.
tool::handle<bitmap> decode_png_stream(const uint8_t* data, size_t length) {
  png_decode_state state;
  read_source source{data, length, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, ignore_warning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  // Each png_error below, and each failure inside libpng, lands here with a nonzero value. The
  // jump runs no destructors, so a local that owns memory must not be added below; it belongs in
  // `state`.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;  // `state` releases the partial bitmap
  }
  png_set_read_fn(png, &source, read_from_source);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Checked from the header alone, before pixel memory is allocated.
  if (!image_limits::current().allows(width, height)) png_error(png, "PNG too large");
  const int color_type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  // Blue first is the byte order of `argb` in memory, which lets four-byte rows be read straight
  // into the bitmap.
  png_set_bgr(png);
  // These steps turn palette, grey, low-depth and 16-bit input into 8-bit colour. A tRNS chunk
  // becomes a real alpha channel, so a palette image with transparency arrives with four bytes per
  // pixel and one without it with three.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  double file_gamma = 0;
  // Without a gAMA chunk the assumed file gamma is 1/2.2; multiplied by the screen's 2.2 it gives
  // about 1, which leaves the samples unchanged.
  png_set_gamma(png, 2.2, png_get_gAMA(png, info, &file_gamma) ? file_gamma : 0.45455);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (interlaced) png_set_interlace_handling(png);
  // Has to follow all the transformations above: only then does the row size describe the
  // converted output. A row 10 pixels wide without alpha then has 30 bytes, giving 3 per pixel.
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const size_t bytes_per_pixel = row_bytes / width;
  if (bytes_per_pixel != 3 && bytes_per_pixel != 4) png_error(png, "unsupported pixel layout");
  state.result = new bitmap(int32_t(width), int32_t(height), bytes_per_pixel == 4, false);
  pixel_view v = state.result->ensure_pixels_to_overwrite();
  if (v.is_empty()) png_error(png, "out of memory");
  if (bytes_per_pixel == 4) {
    if (!state.rows.size(int32_t(height))) png_error(png, "out of memory");
    // The row pointers lead into the bitmap itself, so libpng decodes in place with no second
    // buffer.
    for (png_uint_32 y = 0; y < height; ++y) state.rows.target()[int32_t(y)] = reinterpret_cast<png_bytep>(v.row(int32_t(y)));
    png_read_image(png, state.rows.target().begin());
    // PNG stores straight alpha, while the engine's pixels are premultiplied.
    state.result->premultiply_all();
  } else {
    auto store = [&v, width](const uint8_t* in, png_uint_32 y) {
      argb* out = v.row(int32_t(y));
      for (png_uint_32 x = 0; x < width; ++x, in += 3) out[x] = argb(in[2], in[1], in[0], 255);
    };
    // An interlaced image is built up over several passes, so the whole three-byte image must be
    // kept until the last one. Otherwise a single row buffer is reused.
    if (interlaced) {
      // The product is taken in 64 bits because the array size is an int32_t: 90,000 bytes per row
      // times 30,000 rows is 2,700,000,000, above INT32_MAX, and is refused.
      if (uint64_t(row_bytes) * height > uint64_t(INT32_MAX) || !state.buffer.size(int32_t(row_bytes * height)) ||
          !state.rows.size(int32_t(height)))
        png_error(png, "out of memory");
      for (png_uint_32 y = 0; y < height; ++y) state.rows.target()[int32_t(y)] = state.buffer.target().begin() + row_bytes * y;
      png_read_image(png, state.rows.target().begin());
      for (png_uint_32 y = 0; y < height; ++y) store(state.rows[int32_t(y)], y);
    } else {
      if (!state.buffer.size(int32_t(row_bytes))) png_error(png, "out of memory");
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, state.buffer.target().begin(), nullptr);
        store(state.buffer.begin(), y);
      }
    }
  }
  // Reads on to the end of the stream. An error here still discards the image, although its pixels
  // are complete.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return state.result;
}

// ---- APNG ----

struct png_chunk {
  // Counts the data bytes only, without type and CRC. The pointers below borrow from the file's
  // bytes, which must outlive the chunk.
  uint32_t length;
  const uint8_t* type;  // 4 bytes
  const uint8_t* data;
};

struct apng_frame {
  uint32_t width, height, x, y;
  uint16_t delay_num, delay_den;
  uint8_t dispose, blend;
  std::vector<png_chunk> data;  // IDAT chunks, or fdAT chunks (sequence number first)
  bool from_fdat = false;
};

// Splits the file into chunks; false when a chunk runs past the data.
bool split_chunks(const uint8_t* data, size_t length, std::vector<png_chunk>& out) {
  size_t pos = 8;
  while (pos < length) {
    // Length, type and CRC take 12 bytes even in an empty chunk. With 20 bytes left, the data may
    // be at most 8 long. The CRC itself is not checked here.
    if (length - pos < 12) return false;
    const uint32_t n = be32(data + pos);
    if (n > length - pos - 12) return false;
    out.push_back(png_chunk{n, data + pos + 4, data + pos + 8});
    // Bytes after IEND are ignored. A file without IEND is still accepted if its last chunk ends
    // exactly at the end.
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0) break;
    pos += 12 + size_t(n);
  }
  return true;
}

bool chunk_is(const png_chunk& c, const char* type) { return std::memcmp(c.type, type, 4) == 0; }

// `data` may be null when `length` is 0, as for IEND. The CRC covers type and data but not the
// length field, so the type's position is remembered; an index stays valid when the vector grows.
void append_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, uint32_t length) {
  put_be32(out, length);
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (length) out.insert(out.end(), data, data + length);
  put_be32(out, uint32_t(crc32(0, out.data() + type_at, uInt(length + 4))));
}

// The PNG stream of one frame: signature, IHDR with the frame's size, the
// file's other header chunks, the frame's data as IDAT, IEND.
std::vector<uint8_t> frame_stream(const png_chunk& ihdr, const std::vector<png_chunk>& header_chunks,
                                  const apng_frame& f) {
  std::vector<uint8_t> out(png_signature, png_signature + 8);
  uint8_t header[13];
  std::memcpy(header, ihdr.data, 13);
  // Replaces the first 8 of the 13 IHDR bytes, high byte first: a width of 258 becomes 0, 0, 1, 2.
  // Depth, colour type and the rest stay as in the file.
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(f.width >> (24 - 8 * i));
    header[4 + i] = uint8_t(f.height >> (24 - 8 * i));
  }
  append_chunk(out, "IHDR", header, 13);
  for (const png_chunk& c : header_chunks) {
    char type[4];
    std::memcpy(type, c.type, 4);
    append_chunk(out, type, c.data, c.length);
  }
  for (const png_chunk& c : f.data) {
    // Drops the 4-byte sequence number. `decode_apng` has refused fdAT chunks shorter than that,
    // so the length cannot wrap.
    if (f.from_fdat) append_chunk(out, "IDAT", c.data + 4, c.length - 4);
    else append_chunk(out, "IDAT", c.data, c.length);
  }
  append_chunk(out, "IEND", nullptr, 0);
  return out;
}

// Reads an APNG from the file's chunks; `is_apng` is false when the file has
// no animation control chunk (then the caller decodes a still PNG).
tool::handle<image> decode_apng(const std::vector<png_chunk>& chunks, bool& is_apng) {
  is_apng = false;
  // A null result is final for the caller only once `is_apng` is set; until then it leads to the
  // still decoder.
  if (chunks.empty() || !chunk_is(chunks[0], "IHDR") || chunks[0].length != 13) return nullptr;
  const png_chunk& ihdr = chunks[0];
  const uint32_t width = be32(ihdr.data), height = be32(ihdr.data + 4);
  uint32_t announced = 0, plays = 0;
  bool seen_idat = false;
  std::vector<png_chunk> header_chunks;
  std::vector<apng_frame> frames;
  apng_frame* current = nullptr;
  for (size_t i = 1; i < chunks.size(); ++i) {
    const png_chunk& c = chunks[i];
    if (chunk_is(c, "acTL")) {
      // An acTL after the first IDAT does not count, and such a file is read as a still image.
      if (c.length < 8 || seen_idat) continue;
      is_apng = true;
      announced = be32(c.data);
      plays = be32(c.data + 4);
    } else if (chunk_is(c, "fcTL")) {
      if (c.length < 26) return nullptr;
      apng_frame f;
      f.width = be32(c.data + 4);
      f.height = be32(c.data + 8);
      f.x = be32(c.data + 12);
      f.y = be32(c.data + 16);
      f.delay_num = be16(c.data + 20);
      f.delay_den = be16(c.data + 22);
      f.dispose = c.data[24];
      f.blend = c.data[25];
      frames.push_back(f);
      // Taken again after each push_back, since growing the vector moves the frames.
      current = &frames.back();
    } else if (chunk_is(c, "IDAT")) {
      seen_idat = true;
      // With no fcTL before it, the IDAT image is not part of the animation and is left out.
      if (current && !current->from_fdat) current->data.push_back(c);  // the default image is frame 0
    } else if (chunk_is(c, "fdAT")) {
      if (!current || c.length < 4) return nullptr;
      // A frame's first data chunk fixes its kind; fdAT following IDAT within one frame is
      // refused.
      if (current->data.empty()) current->from_fdat = true;
      if (!current->from_fdat) return nullptr;
      current->data.push_back(c);
    } else if (!seen_idat && !chunk_is(c, "IEND")) {
      // Palette, transparency, gamma and the like are repeated in each frame's stream, because
      // each is decoded on its own.
      header_chunks.push_back(c);
    }
  }
  if (!is_apng) return nullptr;
  if (frames.empty()) {
    is_apng = false;  // no frame control at all: the still image
    return nullptr;
  }
  if (!image_limits::current().allows(width, height)) return nullptr;
  tool::handle<animated_image> result = new animated_image(int32_t(width), int32_t(height));
  // Counts above INT32_MAX become 0, the APNG value for endless play.
  result->set_loop_count(int32_t(plays > INT32_MAX ? 0 : plays));
  int32_t next_disposal = 0;
  const int64_t max_total = image_limits::current().max_animation_pixels;
  int64_t total_pixels = 0;
  // The smaller of the announced and found counts, or all found when 0 is announced: 3 announced
  // with 6 found gives 3, and 10 announced gives 6.
  const size_t count = announced && announced < frames.size() ? announced : frames.size();
  for (size_t i = 0; i < count; ++i) {
    apng_frame& f = frames[i];
    if (f.width < 1 || f.height < 1) {
      f.width = width;
      f.height = height;
    }
    if (f.data.empty() || !image_limits::current().allows(f.width, f.height) || f.x > width || f.y > height)
      return nullptr;
    // The running sum is checked before the frame is decoded, so many frames that each pass the
    // size limit still cannot exceed the total.
    total_pixels += int64_t(f.width) * f.height;
    if (total_pixels > max_total) return nullptr;
    std::vector<uint8_t> stream = frame_stream(ihdr, header_chunks, f);
    tool::handle<bitmap> pixels = decode_png_stream(stream.data(), stream.size());
    if (!pixels) return nullptr;
    int32_t delay = 1;
    if (f.delay_num != 0) {
      // The delay is a fraction of a second turned into milliseconds, and a zero denominator means
      // 100: 5/0 gives 50 ms. 1/2000 truncates to 0 and is raised to 1. The largest product,
      // 65,535,000, fits in 32 bits.
      const uint32_t den = f.delay_den ? f.delay_den : 100;
      delay = int32_t(uint32_t(f.delay_num) * 1000 / den);
      if (delay == 0) delay = 1;
    }
    const int32_t replace = f.blend == 1 ? 0 : 1;
    result->add_frame(pixels.ptr(), delay, next_disposal, int32_t(f.x), int32_t(f.y), replace);
    // The disposal is passed along with the following frame, so each add_frame call gets its
    // predecessor's and the first gets 0. APNG codes 0, 1 and 2 become 1, 2 and 3.
    next_disposal = f.dispose == 1 ? 2 : f.dispose == 2 ? 3 : 1;
  }
  result->fit_to_frames();
  return result;
}

}  // namespace

tool::handle<image> png_reader::read(void*) {
  if (length_ <= 8 || std::memcmp(data_, png_signature, 8) != 0) return nullptr;
  // A chunk longer than the bytes left is refused here: libpng takes an
  // oversized ancillary chunk for a benign error and allocates and clears
  // its declared length before the read fails.
  std::vector<png_chunk> chunks;
  if (!split_chunks(data_, length_, chunks)) return nullptr;
  bool is_apng = false;
  tool::handle<image> animation = decode_apng(chunks, is_apng);
  // Once an acTL was accepted and a frame found, a failed animation gives null and is not retried
  // as a still image.
  if (is_apng) return animation;
  return decode_png_stream(data_, length_);
}

}  // namespace gool
