/*
 * Encodes an image as PNG, JPEG or WebP and appends the result to the caller's array;
 * image::encode picks the writer by type. Each writer obtains a bitmap through bitmap_of, undoes
 * the alpha premultiplication in a separate buffer and feeds that to its library. Fatal errors in
 * libpng and libjpeg come back to write() by longjmp, which then cuts the array to its former
 * length. Success returns the array's total length: 10 bytes already present plus a 90-byte
 * picture give 100.
 */
#include "gool/image_writer.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "gool/bitmap.h"
#include "gool/pixel_ops.h"

namespace gool {

namespace {

// The valid bitmap an image rasterizes to, or null.
tool::handle<bitmap> bitmap_of(image* img) {
  if (!img || !img->is_valid()) return nullptr;
  // morphing_image answers null here, so encoding one makes the writers return 0.
  tool::handle<bitmap> b = img->rasterize(nullptr, 0, 0);
  if (!b || !b->is_valid() || b->width() <= 0 || b->height() <= 0) return nullptr;
  return b;
}

void png_write_to_array(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<tool::array<uint8_t>*>(png_get_io_ptr(png));
  // The size is checked before it is narrowed to int32_t. png_error does not return: it ends in
  // the setjmp branch of png_writer::write.
  if (length > size_t(INT32_MAX) || !out->append(data, int32_t(length))) png_error(png, "PNG write error");
}
void png_flush_nothing(png_structp) {}
// libpng requires that an error handler never return, hence the jump.
void png_silent_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

int32_t png_writer::write(image* img, int) {
  tool::handle<bitmap> b = bitmap_of(img);
  if (!b) return 0;
  pixel_view v = b->pixels();
  tool::array<argb> straight;
  // Un-premultiplying works on this copy, so the bitmap's own pixels stay as they are.
  if (!straight.assign(tool::slice<argb>(v.pixels, int32_t(v.length())))) return 0;
  demultiply_pixels(straight.target().begin(), v.length());

  const volatile int32_t before = output_.length();  // read after a longjmp
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_silent_error, nullptr);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  // An error in the png calls below resumes here with setjmp returning non-zero. The cleanup
  // relies on `png` and `info`, which were set before setjmp and not changed since. When `info`
  // could not be created, the struct is destroyed without it.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    output_.size(before);
    return 0;
  }
  png_set_write_fn(png, &output_, png_write_to_array, png_flush_nothing);
  png_set_IHDR(png, info, uint32_t(v.width), uint32_t(v.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The pixels lie in memory as B, G, R, A; this makes libpng swap them into the RGBA order the
  // header declares.
  png_set_bgr(png);
  for (int32_t y = 0; y < v.height; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(straight.begin() + int64_t(y) * v.width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return output_.length();
}

void jpg_writer::write_row_rgb(const argb* p, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, out += 3) {
    const argb c = p[x];
    // Opaque pixels are the same in both alpha forms and skip the division.
    if (c.a == 255) {
      out[0] = c.r, out[1] = c.g, out[2] = c.b;
    } else if (c.a == 0) {
      out[0] = out[1] = out[2] = 0;
    } else {
      // The alpha is dropped, not blended with a background: a red of 64 at alpha 128 comes out
      // near 127, its full-strength value.
      const argb s = demultiply(c);
      out[0] = s.r, out[1] = s.g, out[2] = s.b;
    }
  }
}

namespace {

// A 256-byte destination buffer flushed into the output array.
struct jpeg_array_destination {
  // Must stay the first member: libjpeg passes back a pointer to the manager, and the callbacks
  // cast it to the whole struct.
  jpeg_destination_mgr manager;
  tool::array<uint8_t>* output;
  // Set when an append fails. Encoding runs on regardless, and jpg_writer::write tests the flag at
  // the end.
  bool failed;
  JOCTET buffer[256];
};

void jpeg_init_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<jpeg_array_destination*>(cinfo->dest);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
}

boolean jpeg_empty_buffer(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<jpeg_array_destination*>(cinfo->dest);
  // libjpeg expects the whole buffer to be taken here, whatever free_in_buffer says. A 600-byte
  // stream is flushed twice by this function, and the last 88 bytes by jpeg_term_destination.
  if (!d->output->append(d->buffer, int32_t(sizeof d->buffer))) d->failed = true;
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = sizeof d->buffer;
  // TRUE means the buffer was emptied; FALSE would ask libjpeg to suspend.
  return TRUE;
}

void jpeg_term_destination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<jpeg_array_destination*>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->manager.free_in_buffer;
  if (!d->output->append(d->buffer, int32_t(used))) d->failed = true;
}

// libjpeg's error exit would end the process: jump back instead.
struct jpeg_error_jump {
  // Must stay the first member, because the error exit casts cinfo->err back to this struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpeg_error_exit_jump(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->jump, 1);
}
void jpeg_output_nothing(j_common_ptr) {}

}  // namespace

int32_t jpg_writer::write(image* img, int quality) {
  tool::handle<bitmap> b = bitmap_of(img);
  if (!b) return 0;
  pixel_view v = b->pixels();
  const volatile int32_t before = output_.length();  // read after a longjmp
  jpeg_compress_struct cinfo;
  jpeg_error_jump error;
  jpeg_array_destination destination{};
  // Declared before setjmp, so a jump back stays within the vector's lifetime and it is still
  // freed on return.
  std::vector<uint8_t> row(size_t(v.width) * 3);
  cinfo.err = jpeg_std_error(&error.manager);
  // These overrides follow jpeg_std_error, which fills in the whole manager and would undo them.
  error.manager.error_exit = jpeg_error_exit_jump;
  error.manager.output_message = jpeg_output_nothing;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    output_.size(before);
    return 0;
  }
  jpeg_create_compress(&cinfo);
  destination.manager.init_destination = jpeg_init_destination;
  destination.manager.empty_output_buffer = jpeg_empty_buffer;
  destination.manager.term_destination = jpeg_term_destination;
  destination.output = &output_;
  cinfo.dest = &destination.manager;
  cinfo.image_width = JDIMENSION(v.width);
  cinfo.image_height = JDIMENSION(v.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults are derived from in_color_space, so that field has to be set first; the quality
  // then adjusts the tables the defaults installed.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int32_t y = 0; y < v.height; ++y) {
    write_row_rgb(v.row(y), v.width, row.data());
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Calls jpeg_term_destination, so `failed` is final only after this line.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (destination.failed) {
    output_.size(before);
    return 0;
  }
  return output_.length();
}

int32_t webp_writer::write(image* img, int quality) {
  // Unlike the other two writers, this one refuses an image that is not already a bitmap instead
  // of rasterizing it.
  if (!img || !img->is_bitmap()) return 0;
  tool::handle<bitmap> b = bitmap_of(img);
  if (!b) return 0;
  pixel_view v = b->pixels();
  // The WebP format cannot hold a side longer than this.
  if (v.width > WEBP_MAX_DIMENSION || v.height > WEBP_MAX_DIMENSION) return 0;
  tool::array<argb> straight;
  if (!straight.assign(tool::slice<argb>(v.pixels, int32_t(v.length())))) return 0;
  demultiply_pixels(straight.target().begin(), v.length());
  const auto* bytes = reinterpret_cast<const uint8_t*>(straight.begin());
  uint8_t* encoded = nullptr;
  size_t length = 0;
  if (quality == 0) {
    length = WebPEncodeLosslessBGRA(bytes, v.width, v.height, v.width * 4, &encoded);
  } else {
    // Zero has already gone to the lossless branch, so -5 means lossy at 0 and 150 means lossy at
    // 100.
    const float q = float(quality < 0 ? 0 : quality > 100 ? 100 : quality);
    length = WebPEncodeBGRA(bytes, v.width, v.height, v.width * 4, q, &encoded);
  }
  int32_t result = 0;
  // This append is the only step that touches the output, so a failed encode leaves nothing to cut
  // back.
  if (length > 0 && length <= size_t(INT32_MAX) && output_.append(encoded, int32_t(length))) result = output_.length();
  // The buffer belongs to libwebp's allocator and is released on success and failure alike; null
  // is accepted.
  WebPFree(encoded);
  return result;
}

int32_t image::encode(image* img, tool::array<uint8_t>& output, image_type type, int quality) {
  switch (type) {
    case image_type::png: return png_writer(output).write(img, quality);
    case image_type::jpeg: return jpg_writer(output).write(img, quality);
    case image_type::webp: return webp_writer(output).write(img, quality);
    // Types without a writer, such as gif or svg, return 0 and leave the output untouched.
    default: return 0;
  }
}

}  // namespace gool
