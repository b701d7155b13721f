// Fuzz target of database layouts: the bytes are a segment configuration
// (names, page counts, "[offset]" suffixes, a stripe block size), opened as
// "@" and its file name the way a database is. The file it gives is written
// and read across its segment and stripe boundaries, then opened again
// read-only and read. Everything happens in a folder of the run's own,
// emptied before each input; inputs naming another folder are skipped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_work_folder.h"
#include "storage/db_file.h"

namespace {

// Larger configurations only name more segments.
constexpr size_t max_input = 4096;
// Bytes of each transfer: a few pages, so that a one-byte stripe stays cheap.
constexpr uint32_t transfer_bytes = 3 * 4096 + 17;
// Where the transfers start: the start, page and stripe boundaries a
// configuration likely names, and the top of the 32-bit range.
constexpr uint32_t positions[] = {0, 4095, 4096 * 16 - 5, 1048576 - 3, 0xFFFFFFFFu - 5};

const fuzz_fixture::work_folder& folder() {
  static const fuzz_fixture::work_folder made("layout");
  return made;
}

void exercise(storage::dbFile& file, bool writable) {
  std::vector<uint8_t> bytes(transfer_bytes);
  for (uint32_t at : positions) {
    if (writable) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(at + i);
      (void)file.write(at, bytes.data(), uint32_t(bytes.size()));
    }
    (void)file.read(at, bytes.data(), uint32_t(bytes.size()));
  }
  (void)file.is_empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input || (size > 0 && std::memchr(data, '/', size))) return 0;
  const fuzz_fixture::work_folder& where = folder();
  where.enter();
  where.empty();
  if (FILE* config = std::fopen("layout.cfg", "wb")) {
    const bool written = size == 0 || std::fwrite(data, 1, size, config) == size;
    if (std::fclose(config) == 0 && written) {
      auto quiet = [](int, const char*) {};
      for (int flags : {0, int(storage::open_read_only)}) {
        std::unique_ptr<storage::dbFile> file = storage::open_database_file("@layout.cfg", flags, quiet);
        if (!file) continue;
        exercise(*file, flags == 0);
        (void)file->close();
      }
    }
  }
  where.leave();
  return 0;
}
