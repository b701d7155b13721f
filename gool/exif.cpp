/*
 * Walks a JPEG's marker segments, looks for an Orientation in its Exif blocks, and turns a bitmap
 * by such a number. `exif_orientation` hops from segment to segment and hands an Exif payload to
 * `exif_parse_tiff`, which sets up a bounds-checked `tiff_block` and starts the recursive IFD
 * walk. One `ifd_walk` is shared by all levels of that recursion, so its result and visit budget
 * span the whole block. `apply_orientation` stands apart and needs just the number.
 */
#include "gool/exif.h"

#include <cstring>

#include "gool/bitmap.h"

namespace gool {

namespace {

constexpr int max_ifd_depth = 4;
constexpr uint32_t max_entry_count = 65536;
constexpr int max_ifds = 16;  // IFDs walked per block: sub-IFD links may form cycles

// The TIFF structure inside an APP1 payload; offsets are relative to `tiff`.
struct tiff_block {
  const uint8_t* tiff;
  size_t length;  // bytes of TIFF data
  bool little_endian;

  uint32_t u16(size_t at) const {
    // Testing `at > length` first keeps the unsigned `length - at` from wrapping; a read that does
    // not fit yields 0.
    if (at > length || length - at < 2) return 0;
    const uint8_t* p = tiff + at;
    return little_endian ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  }
  uint32_t u32(size_t at) const {
    if (at > length || length - at < 4) return 0;
    const uint8_t* p = tiff + at;
    return little_endian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                         : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
};

int type_size(uint32_t type) {
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? sizes[type] : 0;
}

// The value of an entry as a number; `at` is the value's offset in the TIFF data.
double exif_value(const tiff_block& t, size_t at, uint32_t type) {
  switch (type) {
    case 1: return at < t.length ? t.tiff[at] : 0;
    case 3: return t.u16(at);
    case 4: return t.u32(at);
    case 5: {
      uint32_t d = t.u32(at + 4);
      return d ? double(t.u32(at)) / d : 0;
    }
    case 10: {
      int32_t d = int32_t(t.u32(at + 4));
      return d ? double(int32_t(t.u32(at))) / d : 0;
    }
    case 6: return at < t.length ? int8_t(t.tiff[at]) : 0;
    case 8: return int16_t(t.u16(at));
    case 9: return int32_t(t.u32(at));
    case 11: {
      if (at > t.length || t.length - at < 4) return 0;
      float f;
      std::memcpy(&f, t.tiff + at, 4);
      return f;
    }
    case 12: {
      if (at > t.length || t.length - at < 8) return 0;
      double d;
      std::memcpy(&d, t.tiff + at, 8);
      return d;
    }
    // 100 lies outside 0-8, so an Orientation stored as some other type, text for instance, ends
    // up as 0.
    default: return 100;
  }
}

struct ifd_walk {
  int seen = 0;  // Orientation tags met
  int orientation = 0;
  size_t visited[max_ifds];
  int visited_count = 0;

  // False when the IFD was walked before or the budget is spent.
  bool enter(size_t offset) {
    if (visited_count >= max_ifds) return false;
    for (int i = 0; i < visited_count; ++i)
      if (visited[i] == offset) return false;
    // Recorded before the IFD's entries are read, so a link back to this IFD or to an ancestor is
    // refused.
    visited[visited_count++] = offset;
    return true;
  }
};

void exif_read_ifd(const tiff_block& t, size_t offset, int depth, ifd_walk& walk) {
  if (depth > max_ifd_depth) return;
  if (offset > t.length || t.length - offset < 2) return;
  if (!walk.enter(offset)) return;
  int& seen = walk.seen;
  int& orientation = walk.orientation;
  const uint32_t count = t.u16(offset);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = offset + 2 + size_t(i) * 12;
    if (entry > t.length || t.length - entry < 12) return;  // the table runs past the data
    const uint32_t tag = t.u16(entry), type = t.u16(entry + 2), n = t.u32(entry + 4);
    if (type > 12 || n > max_entry_count) continue;
    const uint64_t size = uint64_t(n) * uint64_t(type_size(type));
    // A value of at most 4 bytes sits in the entry itself; a larger one is replaced by its offset.
    // One type 3 number takes 2 bytes and is read at `entry + 8`; one type 5 fraction takes 8 and
    // is read where the offset points.
    size_t value_at = entry + 8;
    if (size > 4) {
      const uint64_t at = t.u32(entry + 8);
      if (at + size > t.length) continue;  // 64-bit sum: cannot wrap
      value_at = size_t(at);
    }
    if (tag == 274) {
      // The first tag met decides: `seen` grows even when its value was unusable, so a later tag
      // in this block cannot replace it.
      if (seen >= 2) continue;
      if (seen == 0) {
        double v = exif_value(t, value_at, type);
        int o = v >= 0 && v <= 8 ? int(v) : 0;
        orientation = o;
      }
      ++seen;
    } else if (tag == 34665 || tag == 40965) {
      const uint32_t sub = t.u32(entry + 8);
      if (sub < t.length) exif_read_ifd(t, sub, depth + 1, walk);
    }
  }
}

void exif_parse_tiff(const uint8_t* payload, size_t segment_length, int& orientation) {
  // payload: "Exif", 2 bytes of padding, then the TIFF header.
  if (segment_length < 8 + 8) return;
  // `segment_length` counts the 2 length bytes ahead of `payload`, so the TIFF data after the
  // 6-byte prefix is `segment_length - 8` long: a segment of 100 leaves 92 bytes.
  tiff_block t{payload + 6, segment_length - 8, payload[6] == 'I' && payload[7] == 'I'};
  const uint32_t o = t.u32(4);
  const bool ok = (o >= 8 && o <= 16) || (o >= 16 && segment_length >= 16 && o <= segment_length - 16);
  if (!ok) return;
  ifd_walk walk;
  exif_read_ifd(t, o, 0, walk);
  orientation = walk.orientation;
}

}  // namespace

exif_scan exif_orientation(const uint8_t* data, size_t length) {
  exif_scan result;
  if (!data || length < 2 || data[0] != 0xFF || data[1] != 0xD8) return result;
  size_t pos = 2;
  for (;;) {
    // The next marker: 0xFF then a code other than 0xFF (fill bytes skipped).
    while (pos < length && data[pos] != 0xFF) ++pos;
    while (pos < length && data[pos] == 0xFF) ++pos;
    if (pos >= length) return result;
    const uint8_t code = data[pos++];
    if (length - pos < 2) return result;
    const size_t segment = size_t(data[pos]) << 8 | data[pos + 1];
    // The length field counts its own 2 bytes, so less than 2 is malformed. The check also
    // guarantees that `pos += segment` moves on and stays within the data.
    if (segment < 2 || length - pos < segment) return result;
    const uint8_t* payload = data + pos + 2;
    const size_t payload_length = segment - 2;
    if (code == 0xD9) return result;
    if (code == 0xDA) {
      result.reached_scan = true;
      return result;
    }
    // A block that yielded 0 leaves the way open for a later Exif segment; after a nonzero result
    // the scan goes on just to set `reached_scan`.
    if (code == 0xE1 && payload_length >= 4 && std::memcmp(payload, "Exif", 4) == 0 && result.orientation == 0)
      exif_parse_tiff(payload, segment, result.orientation);
    pos += segment;
  }
}

void apply_orientation(bitmap& b, int orientation) {
  switch (orientation) {
    case 2: b.mirror_horizontally(); break;
    case 3: b.mirror_vertically(); b.mirror_horizontally(); break;
    case 4: b.mirror_vertically(); break;
    case 5: b.transpose(); break;
    // The order counts: transpose then horizontal mirror is a quarter turn clockwise, while
    // mirroring first would give the turn of case 8.
    case 6: b.transpose(); b.mirror_horizontally(); break;
    case 7: b.transpose(); b.mirror_horizontally(); b.mirror_vertically(); break;
    case 8: b.transpose(); b.mirror_vertically(); break;
    default: break;
  }
}

}  // namespace gool
