/*
 * Assembles GIF, PNG, APNG and Exif data byte by byte in memory, so that a test can choose sizes,
 * delays and offsets, including ones an ordinary encoder would not write. A gif_file with its
 * gif_frame records becomes a file through build(), which compresses each frame's indices with
 * gif_lzw_encode. An APNG is made from a list of apng_frame_spec, using png_chunk for the framing
 * and rgba_idat for the pixels. An Exif payload is built separately and then spliced into a
 * finished JPEG. Input is not checked: pixel counts and palettes must fit what the caller
 * declares.
 */
#pragma once

// Builders of small hand-made image files for the reader tests.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zlib.h>

namespace gool_test {

using bytes = std::vector<uint8_t>;

// Keeps the low 16 bits only, so a value above 65535 is cut.
inline void put16le(bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32be(bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void put16be(bytes& b, int v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

// Standard GIF LZW compression of `indices` into data sub-blocks.
inline bytes gif_lzw_encode(const std::vector<uint8_t>& indices, int min_size) {
  bytes packed;
  // Codes are packed from the lowest bit up. At most 7 bits are left over between codes and a code
  // has at most 12, so 32 bits are ample.
  uint32_t bits = 0;
  int count = 0;
  // With min_size 2 the indices are 0 to 3, clear is 4, end is 5, the first new code is 6 and
  // codes start 3 bits wide.
  const int clear = 1 << min_size, end = clear + 1;
  int width = min_size + 1, next = clear + 2;
  auto emit = [&](int code) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  // Maps a known string's code plus the next index to the code of the longer string. Strings of
  // one index need no entry, as the index is its own code.
  std::map<std::pair<int, int>, int> table;
  emit(clear);
  int prefix = -1;
  for (uint8_t c : indices) {
    if (prefix < 0) {
      prefix = c;
      continue;
    }
    auto it = table.find({prefix, c});
    if (it != table.end()) {
      prefix = it->second;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      table[{prefix, c}] = next++;
      // The width grows one code later than the count suggests, because a decoder adds each entry
      // one step behind. At width 3, assigning code 7 makes next 8 and changes nothing; assigning
      // code 8 makes it 9 and the width 4.
      if (next > (1 << width) && width < 12) ++width;
    } else {
      // The clear code must go out at the old width, before width is set back, since the reader
      // has not yet reset either.
      emit(clear);
      table.clear();
      next = clear + 2;
      width = min_size + 1;
    }
    prefix = c;
  }
  // Writes the string still being matched. With no indices prefix is still -1, and only the clear
  // and end codes are written.
  if (prefix >= 0) emit(prefix);
  emit(end);
  if (count > 0) packed.push_back(uint8_t(bits));
  bytes out;
  out.push_back(uint8_t(min_size));
  // A length byte can say at most 255, so 600 bytes become blocks of 255, 255 and 90; the zero
  // pushed afterwards ends the list.
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + n));
  }
  out.push_back(0);
  return out;
}

// One GIF image with its placement and timing. indices needs width x height entries, and
// transparent is -1 when no index is transparent.
struct gif_frame {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<uint8_t> indices;
  bool control = true;  // write a graphic control extension
  int delay = 0, disposal = 0, transparent = -1;
  bool interlaced = false;
  std::vector<uint32_t> local_palette;  // 0xRRGGBB
};

struct gif_file {
  int width = 1, height = 1;
  std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};  // empty: no global table
  int default_size_bits = 1;  // the size bits written without a global table
  int loops = -1;  // -1: no NETSCAPE block
  std::vector<gif_frame> frames;
  bool trailer = true;

  bytes build() const {
    bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16le(b, width);
    put16le(b, height);
    // Finds the smallest s for which 2 << s entries hold n colours: 4 colours give 1, 5 give 2.
    // The field has three bits, so a palette may have at most 256 colours.
    auto table_bits = [](size_t n) {
      int s = 0;
      while ((2u << s) < n) ++s;
      return s;
    };
    auto put_table = [&b](const std::vector<uint32_t>& p, int s) {
      // The table length is always a power of two, so the entries past the palette are written as
      // black.
      for (int i = 0; i < (2 << s); ++i) {
        uint32_t c = i < int(p.size()) ? p[size_t(i)] : 0;
        b.push_back(uint8_t(c >> 16));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c));
      }
    };
    const int gs = palette.empty() ? default_size_bits : table_bits(palette.size());
    b.push_back(uint8_t((palette.empty() ? 0 : 0x80) | gs));
    b.push_back(0);
    b.push_back(0);
    if (!palette.empty()) put_table(palette, gs);
    if (loops >= 0) {
      const char app[] = "NETSCAPE2.0";
      b.insert(b.end(), {0x21, 0xFF, 11});
      // The count of 11 leaves out the string's terminating zero.
      b.insert(b.end(), app, app + 11);
      b.insert(b.end(), {3, 1});
      put16le(b, loops);
      b.push_back(0);
    }
    for (const gif_frame& f : frames) {
      if (f.control) {
        b.insert(b.end(), {0x21, 0xF9, 4});
        // Disposal sits above the two lowest bits and bit 0 says whether the transparent index
        // counts: disposal 2 with a transparent index gives 8 | 1 = 9.
        b.push_back(uint8_t(f.disposal << 2 | (f.transparent >= 0 ? 1 : 0)));
        put16le(b, f.delay);
        b.push_back(uint8_t(f.transparent >= 0 ? f.transparent : 0));
        b.push_back(0);
      }
      b.push_back(0x2C);
      put16le(b, f.left);
      put16le(b, f.top);
      put16le(b, f.width);
      put16le(b, f.height);
      const int ls = table_bits(f.local_palette.size());
      // This only sets the interlace flag. The indices are written in the order given, so an
      // interlaced frame must supply its rows already in interlaced order.
      b.push_back(uint8_t((f.local_palette.empty() ? 0 : 0x80 | ls) | (f.interlaced ? 0x40 : 0)));
      if (!f.local_palette.empty()) put_table(f.local_palette, ls);
      // GIF allows no code size below 2. It grows with the largest index used, not with the
      // palette: index 4 makes it 3.
      int min_size = 2;
      for (uint8_t i : f.indices)
        while (i >= (1 << min_size)) ++min_size;
      bytes data = gif_lzw_encode(f.indices, min_size);
      b.insert(b.end(), data.begin(), data.end());
    }
    if (trailer) b.push_back(0x3B);
    return b;
  }
};

// ---- PNG and APNG ----

inline void png_chunk(bytes& out, const char* type, const bytes& data) {
  put32be(out, uint32_t(data.size()));
  // Marks where the type begins: the checksum covers type and data, hence the + 4 below, while the
  // length field counts the data alone.
  size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32be(out, uint32_t(crc32(0, out.data() + at, uInt(data.size() + 4))));
}

// The zlib data of an RGBA image (filter 0 rows); pixels are 0xRRGGBBAA.
inline bytes rgba_idat(int w, int h, const std::vector<uint32_t>& px) {
  bytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) put32be(raw, px[size_t(y * w + x)]);
  }
  // compress needs room for the worst case and then sets n to the size really used, so the buffer
  // is trimmed afterwards.
  uLongf n = compressBound(uLong(raw.size()));
  bytes z(n);
  compress(z.data(), &n, raw.data(), uLong(raw.size()));
  z.resize(n);
  return z;
}

inline bytes png_ihdr(int w, int h) {
  bytes d;
  put32be(d, uint32_t(w));
  put32be(d, uint32_t(h));
  // Eight bits per channel, colour type 6 for RGBA, then standard compression, standard filtering
  // and no interlacing.
  d.insert(d.end(), {8, 6, 0, 0, 0});
  return d;
}

struct apng_frame_spec {
  int w, h, x, y;
  int delay_num, delay_den, dispose, blend;
  std::vector<uint32_t> px;  // 0xRRGGBBAA
};

// An APNG whose frame 0 is the default image.
inline bytes build_apng(int w, int h, int plays, const std::vector<apng_frame_spec>& frames) {
  bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png_chunk(out, "IHDR", png_ihdr(w, h));
  bytes actl;
  put32be(actl, uint32_t(frames.size()));
  put32be(actl, uint32_t(plays));
  png_chunk(out, "acTL", actl);
  // Frame headers and later frame data share one counter, while the IDAT of frame 0 carries no
  // number. Three frames use fcTL 0, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  uint32_t seq = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& f = frames[i];
    bytes fc;
    put32be(fc, seq++);
    put32be(fc, uint32_t(f.w));
    put32be(fc, uint32_t(f.h));
    put32be(fc, uint32_t(f.x));
    put32be(fc, uint32_t(f.y));
    put16be(fc, f.delay_num);
    put16be(fc, f.delay_den);
    fc.push_back(uint8_t(f.dispose));
    fc.push_back(uint8_t(f.blend));
    png_chunk(out, "fcTL", fc);
    bytes z = rgba_idat(f.w, f.h, f.px);
    if (i == 0) {
      png_chunk(out, "IDAT", z);
    } else {
      bytes fd;
      put32be(fd, seq++);
      fd.insert(fd.end(), z.begin(), z.end());
      png_chunk(out, "fdAT", fd);
    }
  }
  png_chunk(out, "IEND", {});
  return out;
}

// ---- JPEG markers with an Exif block ----

struct exif_entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// The payload of an APP1 segment: "Exif", padding, TIFF header, IFD0 at 8.
inline bytes exif_payload(bool little, const std::vector<exif_entry>& ifd0,
                          const std::vector<exif_entry>& sub = {}) {
  bytes t;
  auto p16 = [&](bytes& b, uint32_t v) {
    if (little) put16le(b, int(v));
    else put16be(b, int(v));
  };
  auto p32 = [&](bytes& b, uint32_t v) {
    if (little) {
      put16le(b, int(v & 0xFFFF));
      put16le(b, int(v >> 16));
    } else {
      put32be(b, v);
    }
  };
  auto value_bytes = [&](const exif_entry& e) {
    bytes v;
    // Type 3 is a 16-bit value that fills the first half of the four-byte field. In big-endian
    // order 6 must be 00 06 00 00; written as 32 bits it would land in the wrong half.
    if (e.type == 3) {
      p16(v, e.value);
      p16(v, 0);
    } else {
      p32(v, e.value);
    }
    return v;
  };
  t.push_back(little ? 'I' : 'M');
  t.push_back(little ? 'I' : 'M');
  p16(t, 42);
  p32(t, 8);
  // The second directory follows the 8-byte header, the entry count, 12 bytes per entry and the
  // 4-byte link to a next directory. With one entry that is 26.
  const uint32_t sub_at = uint32_t(8 + 2 + ifd0.size() * 12 + 4);
  p16(t, uint32_t(ifd0.size()));
  for (const auto& e : ifd0) {
    p16(t, e.tag);
    p16(t, e.type);
    p32(t, e.count);
    // Tag 34665 points to the second directory, so the computed offset replaces whatever value the
    // entry carries.
    bytes v = e.tag == 34665 ? bytes() : value_bytes(e);
    if (e.tag == 34665) p32(v, sub_at);
    t.insert(t.end(), v.begin(), v.end());
  }
  p32(t, 0);
  if (!sub.empty()) {
    p16(t, uint32_t(sub.size()));
    for (const auto& e : sub) {
      p16(t, e.tag);
      p16(t, e.type);
      p32(t, e.count);
      bytes v = value_bytes(e);
      t.insert(t.end(), v.begin(), v.end());
    }
    p32(t, 0);
  }
  while (t.size() < 40) t.push_back(0);
  // The six identifying bytes go in front only now, because the offsets inside count from the TIFF
  // header.
  bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), t.begin(), t.end());
  return payload;
}

// The length field counts its own two bytes but not the marker, so a payload may have at most
// 65533 bytes.
inline void jpeg_segment(bytes& out, uint8_t code, const bytes& payload) {
  out.push_back(0xFF);
  out.push_back(code);
  put16be(out, int(payload.size() + 2));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Inserts an APP1 segment right after the start-of-image marker.
inline bytes with_app1(const bytes& jpeg, const bytes& payload) {
  bytes out(jpeg.begin(), jpeg.begin() + 2);
  jpeg_segment(out, 0xE1, payload);
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace gool_test
