#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The byte-range file interface under the database: a single file, a file of
// consecutive segments, or a file striped block by block over segments.
// Every operation answers 0 on success, -1 for a short transfer (end of file
// on reading), or the system's error number.
namespace storage {

enum open_flags : int {
  open_read_only = 1,
  open_truncate = 2,
  open_sequential = 4,
  open_no_buffering = 8,
};

// Consecutive 4096-byte pages written at `position`.
struct page_run {
  uint32_t position = 0;
  const uint8_t* const* pages = nullptr;
  uint32_t count = 0;
};

// One operating-system file. Writable opens take an exclusive lock, read-only
// ones a shared lock, so two writers never share a database file.
class dbFile {
 public:
  dbFile() = default;
  dbFile(const dbFile&) = delete;
  dbFile& operator=(const dbFile&) = delete;
  virtual ~dbFile();

  virtual int write(uint32_t position, const void* buffer, uint32_t length);
  virtual int read(uint32_t position, void* buffer, uint32_t length);
  virtual int flush();
  virtual int close();
  virtual int setSize(uint32_t size);
  // Whether the file holds no byte at all: only such a file may become a new
  // database. False when that cannot be told.
  virtual bool is_empty();
  // Writes `count` 4096-byte pages to consecutive positions from `position`;
  // one call where the system allows it.
  virtual int write_pages(uint32_t position, const uint8_t* const* pages, uint32_t count);
  // Reads `count` 4096-byte pages from consecutive positions from
  // `position`, one call where the system allows it; -1 when the file ends
  // before the last.
  virtual int read_pages(uint32_t position, uint8_t* const* pages, uint32_t count);
  // Writes every run; the order in which they reach the disk is not defined,
  // so callers flush before anything depends on them. A file open for direct
  // transfers hands all runs to the system at once and waits for them, so the
  // device works on them together instead of one round trip each.
  virtual int write_runs(const page_run* runs, size_t count);
  // Reads every run (the pages are written to, whatever the pointer type
  // says), all handed to the system at once where it allows; -1 when the
  // file ends before a run does.
  virtual int read_runs(const page_run* runs, size_t count);

  // Opens `path` (UTF-8) with `flags`; 0 or the error number. A new file's
  // folder is flushed so that its entry survives a power cut.
  int open(const char* path, int flags);

 protected:
  int handle_ = -1;
  bool direct_ = false;  // O_DIRECT took: transfers must be sector-aligned

 private:
  enum class transfer { read, write };
  // Moves `count` pages at consecutive positions, one call where it can.
  int move_pages(transfer direction, uint32_t position, uint8_t* const* pages, uint32_t count);
  // Submits the runs together; ENOSYS when the system offers no
  // asynchronous transfers, before anything was moved.
  int submit_runs(const page_run* runs, size_t count, transfer direction);
  unsigned long transfer_context_ = 0;  // the kernel's asynchronous I/O context, 0 before the first use
  bool transfers_refused_ = false;      // the context could not be had: runs go one by one
};

// A logical file made of consecutive segments; the last one has no limit.
class dbMultiFile : public dbFile {
 public:
  class dbFileSegment : public dbFile {
   public:
    uint64_t size = 0;    // bytes
    uint64_t offset = 0;  // start inside its own file
    bool is_empty() override;  // nothing at or past `offset`
  };

  // One segment of the configuration: file name, size in 4096-byte pages,
  // start offset in bytes.
  struct segment_descriptor {
    std::string name;
    uint32_t pages = 0;
    uint32_t offset = 0;
  };

  ~dbMultiFile() override;
  int write(uint32_t position, const void* buffer, uint32_t length) override;
  int read(uint32_t position, void* buffer, uint32_t length) override;
  int flush() override;
  int close() override;
  int setSize(uint32_t) override { return 0; }
  bool is_empty() override;

  int open(const std::vector<segment_descriptor>& segments, int flags);
  size_t segment_count() const { return segments_.size(); }

 protected:
  std::vector<std::unique_ptr<dbFileSegment>> segments_;
};

// A logical file striped over its segments in blocks of `block_size` bytes.
class dbRaidFile : public dbMultiFile {
 public:
  explicit dbRaidFile(uint32_t block_size) : block_size_(block_size) {}
  int write(uint32_t position, const void* buffer, uint32_t length) override;
  int read(uint32_t position, void* buffer, uint32_t length) override;
  uint32_t block_size() const { return block_size_; }

 private:
  template <class Transfer>
  int stripe(uint32_t position, uint32_t length, Transfer transfer);
  uint32_t block_size_;
};

// Serves database names instead of the operating system's files (tests use
// an in-memory disk); null restores them. Not for use while databases open.
using file_opener = std::unique_ptr<dbFile> (*)(const char* name, int flags, void* data);
void set_file_opener(file_opener opener, void* data);

// Opens the file a database name selects: a path, or "@" and the path of a
// segment configuration. Failures are reported to `report` with code 2 and
// give null; `system_error`, when given, receives the system's error number
// of a file that could not be opened (0 for other failures).
std::unique_ptr<dbFile> open_database_file(const char* name, int flags,
                                           const std::function<void(int, const char*)>& report,
                                           int* system_error = nullptr);

}  // namespace storage
