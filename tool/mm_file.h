#pragma once

#include <cstdint>

#include "tool/string.h"

namespace tool {

// Read access to a whole file as one block of memory: the file is mapped
// read-only and pages are read from disk as they are touched. The data and
// any slice of it stay valid until close() or destruction.
class mm_file {
 public:
  // The largest file mapped: the size is a 32-bit count, so files of 4 GiB
  // or more are refused.
  static constexpr uint64_t max_size = 0xFFFFFFFFull;

  int file = -1;                 // descriptor, -1 when nothing is open
  const uint8_t* data = nullptr;  // start of the mapped view
  uint32_t size = 0;             // bytes in the view
  bool read_only = true;         // every mapping is read-only
  ustring real_path;             // the file's final path, or the path opened

  mm_file() = default;
  mm_file(const mm_file&) = delete;
  mm_file& operator=(const mm_file&) = delete;
  virtual ~mm_file() { close(); }

  // Maps the whole file named by a path or a "file://" or "home://" URL and
  // returns its data; null (nothing left open) when the file is missing,
  // unreadable, empty, 4 GiB or larger, or cannot be mapped. An object that
  // is already open is closed first.
  [[nodiscard]] const uint8_t* open(wchars path);
  [[nodiscard]] const uint8_t* open(chars utf8_path);
  // Unmaps and closes; safe when nothing is open and when called twice.
  void close();

  slice<uint8_t> bytes() const { return slice<uint8_t>(data, static_cast<int32_t>(size)); }
};

}  // namespace tool
