/*
 * Moves bytes and 4096-byte pages between memory and one or several operating-system files through
 * Linux system calls. open_database_file picks the kind of file from the name and opens it;
 * transfers then end in pread, pwrite, their vector forms, or a batch of kernel asynchronous
 * transfers. Files made of segments leave their own handle_ at -1, which steers page and run calls
 * to the virtual read and write, where a logical position becomes a segment and a place inside it.
 * The asynchronous context is created by the first batch that needs it, kept for later ones and
 * torn down by close.
 */
#include "storage/db_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace storage {

namespace {

constexpr size_t max_path_bytes = 4095;
constexpr size_t max_segment_name_bytes = 1023;
constexpr size_t max_segments = 64;
// The unit of page transfers and of segment sizes in a configuration; the page_run contract in the
// header fixes the same 4096 bytes.
constexpr uint32_t page_size = 4096;
// Transfers in flight at once, and pages per transfer (the system's vector limit).
constexpr size_t max_in_flight = 256;
constexpr uint32_t max_pages_per_transfer = 1024;

// Flushes the folder holding `path`, so that a new entry in it is durable.
void sync_parent_folder(const char* path) {
  // The folder part of the path: "data/x.dbs" gives "data", "x.dbs" gives "." and "/x.dbs" gives
  // "/", which would otherwise become an empty name.
  std::string folder(path);
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

dbFile::~dbFile() { dbFile::close(); }

// The object takes the descriptor into handle_ only after the lock is held; earlier failures leave
// it closed. An object that is already open is closed first, so it can be reused for another path.
int dbFile::open(const char* path, int flags) {
  if (handle_ >= 0) close();
  if (!path || std::strlen(path) > max_path_bytes) return ENAMETOOLONG;
  int mode = (flags & open_read_only) ? O_RDONLY : O_RDWR;
  // Writable opens create a missing file; a read-only open neither creates nor truncates, even
  // when open_truncate is given too.
  if (!(flags & open_read_only)) mode |= (flags & open_truncate) ? O_CREAT | O_TRUNC : O_CREAT;
  // Asked before the open, because afterwards a file just made by O_CREAT looks the same as an old
  // one.
  bool existed = ::access(path, F_OK) == 0;
  int fd = -1;
  direct_ = false;
  if (flags & open_no_buffering) {
    fd = ::open(path, mode | O_CLOEXEC | O_DIRECT, 0644);
    if (fd >= 0) direct_ = true;
    // File systems without direct transfers (tmpfs) refuse the flag.
    else if (errno != EINVAL) return errno;
  }
  // Reached without a descriptor either when direct transfers were not asked for or when the file
  // system refused them; direct_ then stays false and runs are moved synchronously.
  if (fd < 0) fd = ::open(path, mode | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  // No sharing for writers: a second writable open of the file fails.
  if (::flock(fd, ((flags & open_read_only) ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    // A lock held elsewhere becomes EBUSY, so callers can tell a database in use from other
    // failures. errno is saved before close can overwrite it.
    int error = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return error;
  }
  if (flags & open_sequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  else ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (!existed) sync_parent_folder(path);
  handle_ = fd;
  return 0;
}

// pwrite may move fewer bytes than asked, so the loop advances until nothing is left. An
// interrupted call is repeated from the same place, and a call that moves nothing ends the loop
// with -1 instead of spinning.
int dbFile::write(uint32_t position, const void* buffer, uint32_t length) {
  const char* p = static_cast<const char*>(buffer);
  uint64_t at = position;
  while (length > 0) {
    ssize_t n = ::pwrite(handle_, p, length, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    p += n;
    at += static_cast<uint64_t>(n);
    length -= static_cast<uint32_t>(n);
  }
  return 0;
}

// Same loop as in write; here a zero from pread means the end of the file, so -1 tells the caller
// that the buffer is filled only in part.
int dbFile::read(uint32_t position, void* buffer, uint32_t length) {
  char* p = static_cast<char*>(buffer);
  uint64_t at = position;
  while (length > 0) {
    ssize_t n = ::pread(handle_, p, length, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return -1;
    p += n;
    at += static_cast<uint64_t>(n);
    length -= static_cast<uint32_t>(n);
  }
  return 0;
}

// fdatasync writes the data and the metadata needed to read it back, such as a grown file size,
// but may skip timestamps.
int dbFile::flush() { return ::fdatasync(handle_) == 0 ? 0 : errno; }

// May be called repeatedly: a closed file answers 0. The asynchronous context goes first, since
// destroying it waits for transfers that still use the descriptor.
int dbFile::close() {
  if (transfer_context_) {
    ::syscall(SYS_io_destroy, transfer_context_);
    transfer_context_ = 0;
  }
  if (handle_ < 0) return 0;
  // On Linux the descriptor is already released when close reports EINTR, so that counts as
  // closed; a second close could hit a descriptor reused by another thread.
  if (::close(handle_) != 0 && errno != EINTR) return errno;
  handle_ = -1;
  return 0;
}

int dbFile::setSize(uint32_t size) { return ::ftruncate(handle_, size) == 0 ? 0 : errno; }

bool dbFile::is_empty() {
  struct stat st {};
  return handle_ >= 0 && ::fstat(handle_, &st) == 0 && st.st_size == 0;
}

bool dbMultiFile::dbFileSegment::is_empty() {
  struct stat st {};
  return handle_ >= 0 && ::fstat(handle_, &st) == 0 && static_cast<uint64_t>(st.st_size) <= offset;
}

// Shared by write_pages and read_pages. The pages may lie anywhere in memory; only their positions
// in the file are consecutive.
int dbFile::move_pages(transfer direction, uint32_t position, uint8_t* const* pages, uint32_t count) {
  // Calls the virtual write and read, so for a segmented or striped file each page passes through
  // that class's own position mapping.
  auto one = [&](uint32_t at, uint8_t* page) {
    return direction == transfer::write ? write(at, page, page_size) : read(at, page, page_size);
  };
  if (handle_ < 0) {
    // Not a single file: page by page through the kind's own transfer.
    for (uint32_t i = 0; i < count; ++i)
      if (int result = one(position + i * page_size, pages[i])) return result;
    return 0;
  }
  // Keeps the vector array on the stack small; one call moves at most 256 pages, that is 1 MiB,
  // and the outer loop issues as many calls as needed.
  constexpr uint32_t batch = 256;
  struct iovec parts[batch];
  while (count > 0) {
    uint32_t n = std::min(count, batch);
    for (uint32_t i = 0; i < n; ++i) parts[i] = {pages[i], page_size};
    ssize_t moved = direction == transfer::write
                        ? ::pwritev(handle_, parts, static_cast<int>(n), static_cast<off_t>(position))
                        : ::preadv(handle_, parts, static_cast<int>(n), static_cast<off_t>(position));
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return errno;
    // The division rounds down, so a page moved in part is moved again whole: 10000 bytes moved
    // means pages 0 and 1 are done and the loop resumes at page 2. On reading past the end, this
    // is where -1 comes from.
    if (static_cast<size_t>(moved) != size_t{n} * page_size) {
      // A short vector transfer: finish page by page.
      for (uint32_t i = static_cast<uint32_t>(moved) / page_size; i < n; ++i)
        if (int result = one(position + i * page_size, pages[i])) return result;
    }
    pages += n;
    position += n * page_size;
    count -= n;
  }
  return 0;
}

int dbFile::write_pages(uint32_t position, const uint8_t* const* pages, uint32_t count) {
  return move_pages(transfer::write, position, const_cast<uint8_t* const*>(pages), count);
}

int dbFile::read_pages(uint32_t position, uint8_t* const* pages, uint32_t count) {
  return move_pages(transfer::read, position, pages, count);
}

int dbFile::write_runs(const page_run* runs, size_t count) {
  // Linux runs these transfers truly asynchronously only for files open with O_DIRECT, and a
  // single run gains nothing from a batch. ENOSYS from submit_runs means nothing was moved, so the
  // loop below can start from the first run.
  if (handle_ >= 0 && direct_ && count > 1 && !transfers_refused_) {
    int result = submit_runs(runs, count, transfer::write);
    if (result != ENOSYS) return result;
  }
  for (size_t i = 0; i < count; ++i)
    if (int result = write_pages(runs[i].position, runs[i].pages, runs[i].count)) return result;
  return 0;
}

int dbFile::read_runs(const page_run* runs, size_t count) {
  if (handle_ >= 0 && direct_ && count > 1 && !transfers_refused_) {
    int result = submit_runs(runs, count, transfer::read);
    if (result != ENOSYS) return result;
  }
  for (size_t i = 0; i < count; ++i)
    if (int result = read_pages(runs[i].position, const_cast<uint8_t* const*>(runs[i].pages), runs[i].count))
      return result;
  return 0;
}

// Prepares one control block per transfer, submits them in batches and waits for each batch before
// sending the next. After a failed transfer the remaining ones are still attempted, and the first
// error is the one returned.
int dbFile::submit_runs(const page_run* runs, size_t count, transfer direction) {
  if (!transfer_context_) {
    aio_context_t context = 0;
    if (::syscall(SYS_io_setup, max_in_flight, &context) != 0) {
      // Remembered for the life of the object, so later runs skip the attempt and go straight to
      // the synchronous path.
      transfers_refused_ = true;
      return ENOSYS;
    }
    transfer_context_ = context;
  }
  // One transfer per run, longer runs split at the vector limit.
  struct part {
    uint32_t position;
    const uint8_t* const* pages;
    uint32_t count;
  };
  std::vector<part> transfers;
  size_t total_pages = 0;
  for (size_t i = 0; i < count; ++i) {
    // A run of 2500 pages becomes transfers of 1024, 1024 and 452 pages, each starting where the
    // one before it ends.
    for (uint32_t done = 0; done < runs[i].count; done += max_pages_per_transfer) {
      uint32_t n = std::min(runs[i].count - done, max_pages_per_transfer);
      transfers.push_back({runs[i].position + done * page_size, runs[i].pages + done, n});
      total_pages += n;
    }
  }
  // All three arrays get their final size here: the control blocks point into vectors and the
  // queue points into blocks, so growing either later would leave the kernel with dangling
  // addresses.
  std::vector<iovec> vectors(total_pages);
  std::vector<iocb> blocks(transfers.size());
  std::vector<iocb*> queue(transfers.size());
  size_t next_vector = 0;
  for (size_t i = 0; i < transfers.size(); ++i) {
    const part& t = transfers[i];
    for (uint32_t k = 0; k < t.count; ++k) vectors[next_vector + k] = {const_cast<uint8_t*>(t.pages[k]), page_size};
    iocb& b = blocks[i];
    std::memset(&b, 0, sizeof b);
    // Comes back in the completion event, which is how an outcome finds its transfer: completions
    // may arrive in any order.
    b.aio_data = i;
    b.aio_lio_opcode = direction == transfer::write ? IOCB_CMD_PWRITEV : IOCB_CMD_PREADV;
    b.aio_fildes = static_cast<uint32_t>(handle_);
    b.aio_buf = reinterpret_cast<uint64_t>(&vectors[next_vector]);
    // For the vector opcodes this field holds the number of vectors, not bytes, and aio_buf the
    // address of the first one.
    b.aio_nbytes = t.count;
    b.aio_offset = t.position;
    queue[i] = &b;
    next_vector += t.count;
  }
  // Moves what a transfer left undone, page by page.
  auto finish = [&](const part& t, uint64_t done) {
    // Restarts at the first page not moved completely, rewriting a partial page from its
    // beginning, which also keeps direct transfers aligned to pages.
    for (uint32_t k = static_cast<uint32_t>(done / page_size); k < t.count; ++k) {
      int result = direction == transfer::write
                       ? write(t.position + k * page_size, t.pages[k], page_size)
                       : read(t.position + k * page_size, const_cast<uint8_t*>(t.pages[k]), page_size);
      if (result) return result;
    }
    return 0;
  };
  int error = 0;
  io_event events[max_in_flight];
  for (size_t next = 0; next < queue.size();) {
    // Never more than max_in_flight, which is both the capacity the context was set up with and
    // the length of the events array.
    long batch = static_cast<long>(std::min(max_in_flight, queue.size() - next));
    long submitted = ::syscall(SYS_io_submit, transfer_context_, batch, &queue[next]);
    if (submitted < 0) {
      if (errno == EINTR) continue;
      // Limited to the very first submission: ENOSYS makes the caller repeat all runs, which must
      // not happen once some have been moved. A later EINVAL is recorded as an ordinary error.
      if (errno == EINVAL && next == 0 && !error) {
        // Nothing went out: the system takes no such transfers on this file.
        transfers_refused_ = true;
        return ENOSYS;
      }
      // Still refused (out of resources, say): this one goes synchronously.
      const part& t = transfers[next];
      // A full queue is no failure of the transfer itself, so it is done with plain calls; other
      // errors are kept and the loop goes on with the next transfer.
      int result = errno == EAGAIN ? finish(t, 0) : errno;
      if (!error) error = result;
      ++next;
      continue;
    }
    // Every submitted transfer is waited for: they point into our vectors.
    for (long reaped = 0; reaped < submitted;) {
      long waiting = submitted - reaped;
      // Minimum and maximum are equal, so the call normally returns once the whole rest of the
      // batch is complete; the loop covers an early return with fewer events.
      long got = ::syscall(SYS_io_getevents, transfer_context_, waiting, waiting, events, nullptr);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Cannot wait: tearing the context down waits for what is in flight.
        int result = errno;
        ::syscall(SYS_io_destroy, transfer_context_);
        transfer_context_ = 0;
        return result;
      }
      for (long e = 0; e < got; ++e) {
        const part& t = transfers[events[e].data];
        int64_t result = events[e].res;
        int outcome = 0;
        if (result < 0)
          outcome = static_cast<int>(-result);
        else if (static_cast<uint64_t>(result) < uint64_t{t.count} * page_size)
          outcome = finish(t, static_cast<uint64_t>(result));  // a short write
        if (outcome && !error) error = outcome;
      }
      reaped += got;
    }
    // The kernel may accept only the front of a batch; the rest is submitted again on the next
    // round.
    next += static_cast<size_t>(submitted);
  }
  return error;
}

// --- Segments -----------------------------------------------------------------

dbMultiFile::~dbMultiFile() { dbMultiFile::close(); }

// Each segment is a file of its own with the same flags and its own lock. They are opened from
// last to first, and when one fails those already open, which have higher indexes, are closed
// again.
int dbMultiFile::open(const std::vector<segment_descriptor>& descriptors, int flags) {
  segments_.clear();
  for (size_t i = 0; i < descriptors.size(); ++i) segments_.push_back(std::make_unique<dbFileSegment>());
  for (size_t i = descriptors.size(); i-- > 0;) {
    dbFileSegment& segment = *segments_[i];
    // Widened before multiplying: 1048576 pages are 4 GiB, which no longer fits in 32 bits.
    segment.size = uint64_t{descriptors[i].pages} * page_size;
    segment.offset = descriptors[i].offset;
    if (int error = segment.dbFile::open(descriptors[i].name.c_str(), flags)) {
      for (size_t j = i + 1; j < segments_.size(); ++j) segments_[j]->close();
      return error;
    }
  }
  return 0;
}

namespace {

// Splits a transfer over consecutive segments; `transfer` (segment, position,
// buffer offset, length) does one part.
template <class Segments, class Transfer>
int split_over_segments(Segments& segments, uint64_t position, uint32_t length, Transfer transfer) {
  // Walks the segments, lowering position by the size of each one passed. With a first segment of
  // 8192 bytes, 4096 bytes at position 6000 split into 2192 bytes there and 1904 at the start of
  // the next, with done at 2192 as the buffer offset.
  uint32_t done = 0;
  for (size_t i = 0; i + 1 < segments.size(); ++i) {
    auto& segment = *segments[i];
    if (position < segment.size) {
      if (position + length <= segment.size) return transfer(segment, segment.offset + position, done, length);
      uint32_t part = static_cast<uint32_t>(segment.size - position);
      if (int result = transfer(segment, segment.offset + position, done, part)) return result;
      done += part;
      length -= part;
      position = 0;
    } else {
      position -= segment.size;
    }
  }
  // The last segment takes whatever remains, whatever its size says, so the logical file can grow
  // there. The callers have ruled out an empty list.
  auto& last = *segments.back();
  return transfer(last, last.offset + position, done, length);
}

// dbFile takes 32-bit positions, so a place beyond 4 GiB in a segment's file, offset included, is
// refused instead of wrapping to its start. A transfer ending exactly at 4 GiB still passes.
int segment_position_fits(uint64_t position, uint32_t length) {
  return position + length <= (uint64_t{1} << 32) ? 0 : EFBIG;
}

}  // namespace

int dbMultiFile::write(uint32_t position, const void* buffer, uint32_t length) {
  if (segments_.empty()) return EBADF;
  const char* bytes = static_cast<const char*>(buffer);
  return split_over_segments(segments_, position, length,
                             [&](dbFileSegment& s, uint64_t at, uint32_t from, uint32_t n) {
                               if (int e = segment_position_fits(at, n)) return e;
                               // The qualified call goes directly to the system file without
                               // virtual dispatch.
                               return s.dbFile::write(static_cast<uint32_t>(at), bytes + from, n);
                             });
}

int dbMultiFile::read(uint32_t position, void* buffer, uint32_t length) {
  if (segments_.empty()) return EBADF;
  char* bytes = static_cast<char*>(buffer);
  return split_over_segments(segments_, position, length,
                             [&](dbFileSegment& s, uint64_t at, uint32_t from, uint32_t n) {
                               if (int e = segment_position_fits(at, n)) return e;
                               return s.dbFile::read(static_cast<uint32_t>(at), bytes + from, n);
                             });
}

bool dbMultiFile::is_empty() {
  if (segments_.empty()) return false;
  // One segment with data is enough to refuse: the logical file counts as empty only when nothing
  // lies in the area of any of them.
  for (const auto& segment : segments_)
    if (!segment->is_empty()) return false;
  return true;
}

int dbMultiFile::flush() {
  // Stops at the first failure, so segments with lower indexes are then not flushed; only a result
  // of 0 covers the whole file.
  for (size_t i = segments_.size(); i-- > 0;)
    if (int result = segments_[i]->flush()) return result;
  return 0;
}

int dbMultiFile::close() {
  for (size_t i = segments_.size(); i-- > 0;)
    if (int result = segments_[i]->close()) return result;
  segments_.clear();
  return 0;
}

// --- Striping -----------------------------------------------------------------

template <class Transfer>
int dbRaidFile::stripe(uint32_t position, uint32_t length, Transfer transfer) {
  // Guards the divisions and remainders below, which need at least one segment and a block size
  // other than zero.
  if (segments_.empty() || block_size_ == 0) return EINVAL;
  uint64_t at = position;
  uint32_t done = 0;
  uint64_t n = segments_.size();
  for (;;) {
    uint64_t in_block = at % block_size_;
    uint64_t available = block_size_ - in_block;
    // Blocks are dealt out in turn, and each full round moves one block further in every segment.
    // With 1 MiB blocks on 3 segments, position 4 MiB + 100 is block 4: segment 1, round 1, so 1
    // MiB + 100 past that segment's offset.
    dbFileSegment& segment = *segments_[(at / block_size_) % n];
    uint64_t where = uint64_t{block_size_} * (at / (uint64_t{block_size_} * n)) + segment.offset + in_block;
    uint32_t part = available >= length ? length : static_cast<uint32_t>(available);
    if (int e = segment_position_fits(where, part)) return e;
    int result = transfer(segment, static_cast<uint32_t>(where), done, part);
    // Ends on an error or when the block holds the rest of the request; otherwise the next part
    // starts at the beginning of the following block, on the next segment.
    if (result || part == length) return result;
    at += part;
    done += part;
    length -= part;
  }
}

int dbRaidFile::write(uint32_t position, const void* buffer, uint32_t length) {
  const char* bytes = static_cast<const char*>(buffer);
  return stripe(position, length, [&](dbFileSegment& s, uint32_t at, uint32_t from, uint32_t n) {
    return s.dbFile::write(at, bytes + from, n);
  });
}

int dbRaidFile::read(uint32_t position, void* buffer, uint32_t length) {
  char* bytes = static_cast<char*>(buffer);
  return stripe(position, length, [&](dbFileSegment& s, uint32_t at, uint32_t from, uint32_t n) {
    return s.dbFile::read(at, bytes + from, n);
  });
}

// --- Choosing the file of a database --------------------------------------------

namespace {

// Reads the next whitespace-free token; false at the end.
bool next_token(FILE* f, std::string& token) {
  token.clear();
  int c;
  while ((c = std::fgetc(f)) != EOF && std::isspace(c)) {}
  if (c == EOF) return false;
  do token.push_back(static_cast<char>(c));
  while ((c = std::fgetc(f)) != EOF && !std::isspace(c));
  return true;
}

// A decimal number with an optional sign, the whole token; its low 32 bits.
bool parse_number(std::string_view text, uint32_t& out) {
  // A sign without digits is no number, nor is anything with another character in it, so "12a" is
  // left to be a name. "-1" yields 4294967295, the low half of the negated value.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  out = static_cast<uint32_t>(negative ? uint64_t{0} - value : value);
  return true;
}

// Shared by the whole process and not protected by a lock; open_database_file consults it before
// looking at the name.
file_opener installed_opener = nullptr;
void* installed_opener_data = nullptr;

}  // namespace

void set_file_opener(file_opener opener, void* data) {
  installed_opener = opener;
  installed_opener_data = data;
}

std::unique_ptr<dbFile> open_database_file(const char* name, int flags,
                                           const std::function<void(int, const char*)>& report,
                                           int* system_error) {
  int ignored = 0;
  int& error = system_error ? *system_error : ignored;
  error = 0;
  // An installed opener gets every name unchanged, including those starting with "@", and
  // system_error stays 0 even when it fails.
  if (installed_opener) {
    auto file = installed_opener(name, flags, installed_opener_data);
    if (!file) report(2, "Failed to create database file");
    return file;
  }
  if (!name || name[0] != '@') {
    auto file = std::make_unique<dbFile>();
    if (int result = file->open(name ? name : "", flags)) {
      error = result;
      report(2, "Failed to create database file");
      return nullptr;
    }
    return file;
  }
  FILE* config = std::fopen(name + 1, "r");
  if (!config) {
    error = errno;
    report(2, "Failed to open database configuration file");
    return nullptr;
  }
  struct entry {
    std::string name;
    uint32_t pages = 0;
    bool sized = false;
  };
  std::vector<entry> entries;
  bool raid = false;
  uint32_t block_size = 1048576;
  // Closes the configuration before reporting; the nullptr it returns converts to the empty file
  // pointer of the function.
  auto fail = [&](const char* message) {
    std::fclose(config);
    report(2, message);
    return nullptr;
  };
  std::string token, number;
  // The loop reads one token ahead, since only the token after a name shows whether it is a size.
  // In "a.dbs 1000 b.dbs", 1000 belongs to a.dbs, while b.dbs has none and ends the list.
  bool have_token = next_token(config, token);
  while (have_token) {
    entry e;
    e.name = token;
    have_token = next_token(config, number);
    if (have_token && parse_number(number, e.pages)) {
      e.sized = true;
      have_token = next_token(config, token);
    } else {
      token = number;  // not a size: the next name
    }
    if (e.name.size() > max_segment_name_bytes) return fail("Segment name is too long");
    if (entries.size() >= max_segments) return fail("Too much segments");
    if (!e.sized) {
      // The first name decides the layout: without a size the file is striped, and its segments
      // must then all come without sizes. In a consecutive file a missing size means no limit, so
      // two names in a row without one are refused.
      if (entries.empty()) raid = true;
      else if (!raid && !entries.back().sized) return fail("Segment size was not specified");
      e.pages = 0;
    } else {
      if (e.pages == 0) return fail("Invalid segment size");
      if (raid) return fail("segment size should not be specified for raid");
    }
    // A setting, not a segment: its number is the stripe block size in bytes, and it adds no
    // entry. It has to precede the unsized names, because after one of them any number is refused
    // above.
    if (e.name == ".RaidBlockSize") {
      if (e.pages == 0) return fail("Invalid stripe block size");
      block_size = e.pages;
      raid = true;
      continue;
    }
    entries.push_back(std::move(e));
  }
  std::fclose(config);
  if (entries.empty()) {
    report(2, "File should have at least one segment");
    return nullptr;
  }
  std::vector<dbMultiFile::segment_descriptor> descriptors;
  for (entry& e : entries) {
    dbMultiFile::segment_descriptor d;
    // A name may carry a start offset in bytes: "disk[4096]" opens "disk" and places the segment's
    // first byte at 4096. Text in the brackets that is not a number counts as offset 0.
    size_t bracket = e.name.find('[');
    if (bracket != std::string::npos) {
      std::string rest = e.name.substr(bracket + 1);
      size_t end = rest.find(']');
      if (end != std::string::npos) rest.resize(end);
      if (!parse_number(rest, d.offset)) d.offset = 0;
      e.name.resize(bracket);
    }
    d.name = e.name;
    d.pages = e.pages;
    descriptors.push_back(std::move(d));
  }
  std::unique_ptr<dbMultiFile> file;
  // Striping over a single segment would change nothing, so one segment is opened as a plain
  // consecutive file.
  if (raid && descriptors.size() > 1) file = std::make_unique<dbRaidFile>(block_size);
  else file = std::make_unique<dbMultiFile>();
  if (int result = file->open(descriptors, flags)) {
    error = result;
    report(2, "Failed to create database file");
    return nullptr;
  }
  return file;
}

}  // namespace storage
