#pragma once

#include <cstddef>
#include <cstdint>

namespace gool {

// The result of scanning a JPEG file's markers for its Exif orientation.
struct exif_scan {
  bool reached_scan = false;  // the start-of-scan marker was met
  int orientation = 0;        // 1-8, or 0 when none was found
};

// Scans the JPEG segments up to the image data; the first Orientation tag
// found decides. Data that does not start with the JPEG start-of-image
// marker gives {false, 0}. Every offset is bounds-checked.
exif_scan exif_orientation(const uint8_t* data, size_t length);

class bitmap;
// Turns a bitmap upright for an orientation of 2-8; other values do nothing.
void apply_orientation(bitmap& b, int orientation);

}  // namespace gool
