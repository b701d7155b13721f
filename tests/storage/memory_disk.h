#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "storage/db_file.h"

// A disk image in memory for the storage tests: it records every write and
// flush, can die at a given operation (a power cut) or fail one, and builds
// the image a power cut leaves behind.
namespace storage_test {

struct memory_disk {
  std::vector<uint8_t> durable;  // what flushes made safe
  std::vector<uint8_t> current;  // what reads see
  struct pending_write {
    uint64_t position;
    std::vector<uint8_t> bytes;
  };
  std::vector<pending_write> pending;
  uint64_t operations = 0;  // writes and flushes so far
  uint64_t crash_at = 0;    // the operation at which power goes (0: never)
  uint64_t fail_at = 0;     // the operation that fails once with EIO
  bool dead = false;
  // When set, every flush that makes a switched header durable records the
  // operation count and the image: one entry per completed commit.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>>* commits = nullptr;
  // When set, every write appends its position and every flush -1.
  std::vector<int64_t>* trace = nullptr;

  // The image after a power cut: the flushed state plus a seeded subset of
  // the later writes, each possibly torn at a 512-byte boundary.
  std::vector<uint8_t> crash_image(uint32_t seed) const {
    std::vector<uint8_t> image = durable;
    std::mt19937 random(seed);
    for (const pending_write& w : pending) {
      uint32_t choice = random() % 4;
      if (choice == 0) continue;  // lost
      size_t length = w.bytes.size();
      if (choice == 1 && length > 512) length = 512 * (1 + random() % (length / 512));  // torn
      if (image.size() < w.position + length) image.resize(w.position + length, 0);
      std::memcpy(image.data() + w.position, w.bytes.data(), length);
    }
    return image;
  }
};

class memory_file : public storage::dbFile {
 public:
  explicit memory_file(memory_disk& disk) : disk_(disk) {}
  int write(uint32_t position, const void* buffer, uint32_t length) override {
    if (int error = count()) return error;
    std::vector<uint8_t>& image = disk_.current;
    if (image.size() < uint64_t{position} + length) image.resize(uint64_t{position} + length, 0);
    std::memcpy(image.data() + position, buffer, length);
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    disk_.pending.push_back({position, std::vector<uint8_t>(p, p + length)});
    if (disk_.trace) disk_.trace->push_back(position);
    return 0;
  }
  int read(uint32_t position, void* buffer, uint32_t length) override {
    if (disk_.dead) return EIO;
    const std::vector<uint8_t>& image = disk_.current;
    if (uint64_t{position} + length <= image.size()) {
      std::memcpy(buffer, image.data() + position, length);
      return 0;
    }
    if (position < image.size()) std::memcpy(buffer, image.data() + position, image.size() - position);
    return -1;
  }
  int flush() override {
    if (int error = count()) return error;
    if (disk_.commits && disk_.durable.size() >= 4 && disk_.current.size() >= 4 &&
        std::memcmp(disk_.durable.data(), disk_.current.data(), 4) != 0)
      disk_.commits->emplace_back(disk_.operations, disk_.current);
    disk_.durable = disk_.current;
    disk_.pending.clear();
    if (disk_.trace) disk_.trace->push_back(-1);
    return 0;
  }
  int close() override { return 0; }
  int setSize(uint32_t size) override {
    disk_.current.resize(size);
    return 0;
  }
  bool is_empty() override { return disk_.current.empty(); }

 private:
  int count() {
    if (disk_.dead) return EIO;
    ++disk_.operations;
    if (disk_.operations == disk_.crash_at) {
      disk_.dead = true;
      return EIO;
    }
    if (disk_.operations == disk_.fail_at) return EIO;
    return 0;
  }
  memory_disk& disk_;
};

}  // namespace storage_test
