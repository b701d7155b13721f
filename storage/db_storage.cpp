/*
 * Stores variable-size objects and whole pages in a single file and makes changes to them atomic
 * by copy-on-write. An identifier is looked up in an index of 4-byte entries, each holding a file
 * position with flag bits in its low bits, and the bytes are then reached through a cache of
 * pinned pages. The header keeps two root records: the committed one stays untouched while the
 * working one collects changes, and a commit writes the pages and then flips current_root. The
 * first change after a clean open marks the header dirty on disk, and a later open that finds the
 * mark rebuilds the working state from the committed one. Errors are thrown as dbException, and
 * those with code 3 block further changes until the storage is opened again.
 */
#include "storage/db_storage.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "storage/db_index.h"

namespace storage {

namespace {

// Gives the smallest multiple of unit that is not below value: 5000 with unit 4096 becomes 8192,
// while 4096 and 0 stay as they are. The unit must not be zero.
uint64_t round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Index pages are tracked by (identifier / 1024); up to 2^22 of them.
constexpr uint32_t entries_per_page = db_page_size / 4;

}  // namespace

// Shifts the hash left by two bits for each byte and mixes the byte in, so the bytes 1, 2, 3 give
// 1, then 2 ^ 4 = 6, then 3 ^ 24 = 27. A byte's share leaves the 32 bits after sixteen more steps,
// so the result depends on the last sixteen bytes. Empty input gives 0.
uint32_t descriptor_hash(const uint8_t* bytes, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) h = bytes[i] ^ (h * 4);
  return h;
}

// --- Page cache -------------------------------------------------------------------

void dbPageCache::frame_map::reset(size_t frames) {
  // The table is a power of two, so masking can replace a modulo, and at least twice the number of
  // frames, so a probe always meets an empty slot and ends. For 100 frames it grows 16, 32, 64,
  // 128, 256.
  size_t slots = 16;
  while (slots < frames * 2) slots *= 2;
  // With zero frames the tables stay empty, and find and erase test for that before they use the
  // mask.
  keys_.assign(frames ? slots : 0, 0);
  frames_.assign(frames ? slots : 0, -1);
  mask_ = frames ? slots - 1 : 0;
}

// Linear probing from the home slot until the key or an empty slot turns up. Returns the frame
// number, or -1 when the page is not cached.
int dbPageCache::frame_map::find(uint64_t position) const {
  if (keys_.empty()) return -1;
  for (size_t i = slot_of(position);; i = (i + 1) & mask_) {
    // Keys are stored as position + 1, so 0 can mean an empty slot and position 0 can still be a
    // key.
    if (keys_[i] == position + 1) return frames_[i];
    if (keys_[i] == 0) return -1;
  }
}

// Stops at the first empty slot or at the same key, so inserting a position twice replaces its
// frame instead of adding a second entry.
void dbPageCache::frame_map::insert(uint64_t position, int frame) {
  size_t i = slot_of(position);
  while (keys_[i] != 0 && keys_[i] != position + 1) i = (i + 1) & mask_;
  keys_[i] = position + 1;
  frames_[i] = frame;
}

// Removes a key without leaving a tombstone. Simply emptying the slot would cut the probe chain,
// and find would stop there and miss later entries of the same chain. An unknown position is
// ignored.
void dbPageCache::frame_map::erase(uint64_t position) {
  if (keys_.empty()) return;
  size_t i = slot_of(position);
  while (keys_[i] != position + 1) {
    if (keys_[i] == 0) return;
    i = (i + 1) & mask_;
  }
  // Entries after the hole that probed past it move back into it.
  for (size_t j = (i + 1) & mask_; keys_[j] != 0; j = (j + 1) & mask_) {
    size_t home = slot_of(keys_[j] - 1);
    // Entry j may fill the hole i if its probe started at or before the hole, counted around the
    // ring. With the hole in slot 3, an entry in slot 4 whose home is 3 has 1 >= 1 and moves; one
    // whose home is 4 has 0 >= 1 and stays, because a probe starting at 4 would not find it in
    // slot 3.
    if (((j - home) & mask_) >= ((j - i) & mask_)) {
      keys_[i] = keys_[j];
      frames_[i] = frames_[j];
      i = j;
    }
  }
  keys_[i] = 0;
  frames_[i] = -1;
}

// Dirty frames are dropped here, not written. Whoever wants the changes on disk has to call flush
// first.
dbPageCache::~dbPageCache() { close(); }

// Allocates one page-aligned block for all frames and starts with an empty cache. The file is
// borrowed, so it must outlive the cache's use of it. end_of_file is the boundary from which pages
// are taken as zeros rather than read. Returns false if the memory cannot be had.
bool dbPageCache::open(dbFile* file, uint64_t end_of_file, size_t frames) {
  close();
  if (frames < 16) frames = 16;
  memory_ = static_cast<uint8_t*>(std::aligned_alloc(db_page_size, frames * db_page_size));
  if (!memory_) return false;
  file_ = file;
  end_of_file_ = end_of_file;
  frames_.assign(frames, frame_record{});
  free_frames_.clear();
  // Pushed in descending order because frames are taken from the back, so frame 0 is handed out
  // first.
  for (size_t i = frames; i-- > 0;) free_frames_.push_back(static_cast<int>(i));
  by_page_.reset(frames);
  dirty_.clear();
  newest_ = oldest_ = -1;
  return true;
}

void dbPageCache::close() {
  std::free(memory_);
  memory_ = nullptr;
  frames_.clear();
  by_page_.reset(0);
  dirty_.clear();
  free_frames_.clear();
  newest_ = oldest_ = -1;
  file_ = nullptr;
}

// Takes a frame out of the list of unpinned frames, which runs from oldest_ to newest_ and serves
// as the eviction order. The frame must be on that list: a pinned or free frame is not, and its
// empty links would leave the list unchanged.
void dbPageCache::unlink_unpinned(int f) {
  frame_record& r = frames_[f];
  if (r.older >= 0) frames_[r.older].newer = r.newer;
  else if (oldest_ == f) oldest_ = r.newer;
  if (r.newer >= 0) frames_[r.newer].older = r.older;
  else if (newest_ == f) newest_ = r.older;
  r.older = r.newer = -1;
}

// Writes one frame back and clears its dirty flag, but leaves its number in dirty_, which the
// caller has to remove. On failure raise throws before the flag is cleared, so the frame still
// counts as dirty.
void dbPageCache::write_frame(int f) {
  frame_record& r = frames_[f];
  if (file_->write(static_cast<uint32_t>(r.position), data(f), db_page_size) != 0)
    owner_.raise(3, "Failed to write page");
  r.dirty = false;
  // The file may have grown. Without the new end, a later find for this page would hand out zeros
  // in place of what was just written.
  end_of_file_ = std::max(end_of_file_, r.position + db_page_size);
}

// Returns the frame holding the page at position, pinned, and each call must be matched by one
// release. for_update puts the frame on the dirty list. fresh promises that the caller does not
// need the old content: the page is zeroed and not read.
int dbPageCache::find(uint64_t position, bool for_update, bool fresh) {
  if (int f = by_page_.find(position); f >= 0) {
    frame_record& r = frames_[f];
    // The first pin takes the frame off the unpinned list, which keeps it from being chosen as a
    // victim while a caller holds a pointer into it.
    if (r.pins++ == 0) unlink_unpinned(f);
    if (for_update) mark_dirty(f);
    if (fresh) {
      std::memset(data(f), 0, db_page_size);
      r.checked = false;
    }
    return f;
  }
  int f;
  if (!free_frames_.empty()) {
    f = free_frames_.back();
    free_frames_.pop_back();
  } else {
    // No free frame is left, so the least recently released one is reused. When every frame is
    // pinned the list is empty and the call raises.
    f = oldest_;
    if (f < 0) owner_.raise(3, "Page cache has no free frame");
    frame_record& victim = frames_[f];
    // A dirty victim is written before it is unlinked or unmapped. If the write throws, the frame
    // is still cached, dirty and on the list.
    if (victim.dirty) {
      write_frame(f);
      dirty_.erase(std::find(dirty_.begin(), dirty_.end(), f));
    }
    unlink_unpinned(f);
    by_page_.erase(victim.position);
  }
  frame_record& r = frames_[f];
  r.position = position;
  r.pins = 1;
  r.dirty = false;
  r.checked = false;
  by_page_.insert(position, f);
  // Pages at or past the known end have not been written yet, so there is nothing to read and they
  // start as zeros.
  if (fresh || position >= end_of_file_) {
    std::memset(data(f), 0, db_page_size);
  } else {
    int result = file_->read(static_cast<uint32_t>(position), data(f), db_page_size);
    // A result of -1 means the file ended before the page was complete. It is treated as an
    // unwritten page, not as a failure.
    if (result == -1) {
      std::memset(data(f), 0, db_page_size);
    } else if (result != 0) {
      // Undoes the mapping and the pin before raising. Otherwise later lookups would find a frame
      // without valid content, and the frame would stay pinned for good.
      by_page_.erase(position);
      r.pins = 0;
      free_frames_.push_back(f);
      owner_.raise(3, "Failed to read page");
    }
  }
  if (for_update) {
    r.dirty = true;
    dirty_.push_back(f);
  }
  return f;
}

// Tests the flag first so that a frame enters dirty_ once; find removes one entry when it evicts
// the frame.
void dbPageCache::mark_dirty(int f) {
  frame_record& r = frames_[f];
  if (r.dirty) return;
  r.dirty = true;
  dirty_.push_back(f);
}

// Gets a frame for prefetch without writing anything, and returns -1 if none is at hand. The frame
// comes back unmapped and unlinked, so the caller must either install it or return it to
// free_frames_.
int dbPageCache::take_clean_frame() {
  if (!free_frames_.empty()) {
    int f = free_frames_.back();
    free_frames_.pop_back();
    return f;
  }
  // Only a few steps from the old end: dirty frames are left for the writer.
  constexpr int max_steps = 8;
  int f = oldest_;
  for (int step = 0; f >= 0 && step < max_steps; ++step, f = frames_[f].newer) {
    if (frames_[f].dirty) continue;
    unlink_unpinned(f);
    by_page_.erase(frames_[f].position);
    return f;
  }
  return -1;
}

// Reads wanted pages ahead in runs of neighbouring pages and leaves them cached and unpinned. The
// positions must be page-aligned and in ascending order. Pages already cached or past the end are
// skipped, and it stops early when clean frames run out, so callers cannot rely on a page being
// there afterwards.
void dbPageCache::prefetch(const std::vector<uint64_t>& positions) {
  constexpr size_t max_run = 64;
  // A few pages between two wanted ones are read with them: one transfer
  // costs less than two.
  constexpr uint64_t max_gap = 4;
  // At most half the frames are used, so one prefetch cannot push out the whole cache.
  size_t budget = frames_.size() / 2;
  std::vector<int> got;            // frames, in run order
  std::vector<const uint8_t*> buffers;
  std::vector<page_run> runs;
  std::vector<size_t> run_start;   // index into got of each run's first frame
  for (size_t i = 0; i < positions.size() && got.size() < budget;) {
    uint64_t start = positions[i];
    if (start >= end_of_file_ || by_page_.find(start) >= 0) {
      ++i;
      continue;
    }
    size_t first = got.size();
    size_t next = i;  // the first wanted position not yet in the run
    while (next < positions.size() && got.size() - first < max_run && got.size() < budget) {
      uint64_t at = start + uint64_t{db_page_size} * (got.size() - first);
      // The run has already passed this wanted position, as happens with a duplicate, so it needs
      // no frame of its own.
      if (positions[next] < at) {
        ++next;
        continue;
      }
      // The run ends where the next wanted page is too far ahead, the file ends or a page is
      // already cached. After page 2, with page 5 wanted next, pages 3 and 4 are read along; with
      // page 8 wanted next, the distance from page 3 is five pages and the run stops after page 2.
      if (positions[next] - at > max_gap * db_page_size || at >= end_of_file_ || by_page_.find(at) >= 0) break;
      int f = take_clean_frame();
      if (f < 0) break;
      got.push_back(f);
      buffers.push_back(data(f));
      // Kept out of the way of later runs' frame search until installed.
      frames_[f].position = at;
      frames_[f].pins = 1;
      if (positions[next] == at) ++next;
    }
    // Not even the first page of the run got a frame. Going on would try the same position
    // forever, because next has not moved.
    if (got.size() == first) break;
    runs.push_back({static_cast<uint32_t>(start), nullptr, static_cast<uint32_t>(got.size() - first)});
    run_start.push_back(first);
    i = next;
  }
  if (runs.empty()) return;
  // The pointers into buffers are filled in after all runs are built, since the vector may have
  // moved its storage while it grew.
  for (size_t r = 0; r < runs.size(); ++r) runs[r].pages = buffers.data() + run_start[r];
  bool ok = file_->read_runs(runs.data(), runs.size()) == 0;
  for (int f : got) {
    frame_record& r = frames_[f];
    uint64_t position = r.position;
    r = frame_record{};
    // A failed read is not raised here. The frames go back to the free list, and a later find
    // reads the page itself and reports the error if it is still there.
    if (!ok) {
      free_frames_.push_back(f);
      continue;
    }
    r.position = position;
    by_page_.insert(position, f);
    r.pins = 1;
    // Drops the temporary pin, which puts the page at the newest end of the unpinned list like any
    // page just used.
    release(f);
  }
}

// When the last pin goes, the frame joins the newest end of the unpinned list and may be evicted
// from then on. Pointers into its data must not be used after that.
void dbPageCache::release(int f) {
  frame_record& r = frames_[f];
  if (--r.pins > 0) return;
  r.older = newest_;
  r.newer = -1;
  if (newest_ >= 0) frames_[newest_].newer = f;
  newest_ = f;
  if (oldest_ < 0) oldest_ = f;
}

// Writes a byte range of any length, page by page, into the cache. For 10 bytes at position 4090
// the first step puts 6 bytes at the end of page 0 and the second puts 4 at the start of the next
// page.
void dbPageCache::put(uint64_t position, const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    uint64_t page = position & ~uint64_t{db_page_size - 1};
    size_t in_page = position - page;
    size_t part = std::min<size_t>(length, db_page_size - in_page);
    // A part covering a whole page is asked for as fresh, which saves reading content that is
    // overwritten in full.
    int f = find(page, true, in_page == 0 && part == db_page_size);
    std::memcpy(data(f) + in_page, p, part);
    release(f);
    p += part;
    position += part;
    length -= part;
  }
}

void dbPageCache::get(uint64_t position, void* bytes, size_t length) {
  uint8_t* p = static_cast<uint8_t*>(bytes);
  while (length > 0) {
    uint64_t page = position & ~uint64_t{db_page_size - 1};
    size_t in_page = position - page;
    size_t part = std::min<size_t>(length, db_page_size - in_page);
    int f = find(page, false);
    std::memcpy(p, data(f) + in_page, part);
    release(f);
    p += part;
    position += part;
    length -= part;
  }
}

// Copies through a buffer of at most 1 MiB, with the length rounded up to a multiple of 4, so up
// to three bytes past the given length are copied too. Each chunk is read in full before it is
// written.
void dbPageCache::copy(uint64_t destination, uint64_t source, size_t length) {
  std::vector<uint8_t> buffer(std::min<size_t>(round_up(length, 4), 1 << 20));
  length = round_up(length, 4);
  while (length > 0) {
    size_t part = std::min(length, buffer.size());
    get(source, buffer.data(), part);
    put(destination, buffer.data(), part);
    source += part;
    destination += part;
    length -= part;
  }
}

// Writes the dirty pages in file order, with header_page in front if one is given, and then
// flushes the file. The frames stay cached, and pinned ones are written as they stand at this
// moment.
void dbPageCache::flush(const void* header_page) {
  std::sort(dirty_.begin(), dirty_.end(), [&](int a, int b) { return frames_[a].position < frames_[b].position; });
  // Runs of consecutive pages, all handed to the file in one call.
  std::vector<const uint8_t*> pages;
  std::vector<page_run> runs;
  pages.reserve(dirty_.size() + 1);
  if (header_page) {
    pages.push_back(static_cast<const uint8_t*>(header_page));
    runs.push_back({0, nullptr, 1});
  }
  for (int f : dirty_) {
    const frame_record& r = frames_[f];
    if (!r.dirty) continue;  // written already (an evicted victim)
    // A page that starts where the last run ends extends that run. With 4096-byte pages, positions
    // 4096, 8192 and 20480 give one run of two pages and one run of a single page, and a header at
    // 0 joins the first.
    if (!runs.empty() && uint64_t{runs.back().position} + uint64_t{db_page_size} * runs.back().count == r.position)
      ++runs.back().count;
    else
      runs.push_back({static_cast<uint32_t>(r.position), nullptr, 1});
    pages.push_back(data(f));
  }
  size_t at = 0;
  for (page_run& run : runs) {
    run.pages = pages.data() + at;
    at += run.count;
  }
  // A failure throws before any dirty flag is cleared, so the cache does not take unwritten pages
  // for written ones.
  if (file_->write_runs(runs.data(), runs.size()) != 0) owner_.raise(3, "Failed to write page");
  for (int f : dirty_) {
    frame_record& r = frames_[f];
    if (!r.dirty) continue;
    r.dirty = false;
    end_of_file_ = std::max(end_of_file_, r.position + db_page_size);
  }
  dirty_.clear();
  if (file_->flush() != 0) owner_.raise(3, "Failed to flush pages pool");
}

// --- Object access --------------------------------------------------------------

db_object& db_object::operator=(db_object&& other) noexcept {
  // The operator is noexcept, so an error from writing back the old object must not escape. It
  // remains visible through the storage's failed flag, which raise sets for code 3.
  if (this != &other) {
    try {
      release();
    } catch (const dbException&) {
      // Recorded in the database's failed state.
    }
    owner_ = other.owner_;
    frame_ = other.frame_;
    size_ = other.size_;
    position_ = other.position_;
    update_ = other.update_;
    copy_ = std::move(other.copy_);
    // An object inside one page keeps pointing into its cache frame, whose pin passes over with
    // frame_. One that spans pages points into its own buffer, so the pointer is taken again from
    // the moved vector.
    data_ = frame_ >= 0 ? other.data_ : copy_.data();
    if (!other.data_) data_ = nullptr;
    other.owner_ = nullptr;
    other.frame_ = -1;
    other.data_ = nullptr;
  }
  return *this;
}

// Ends the access. An object inside a frame was changed in place and just gives up its pin; one
// opened for update as a separate copy is written back here, so its changes are not in the cache
// before this call.
void db_object::release() {
  if (!owner_) return;
  dbStorage* owner = owner_;
  // Cleared before anything that can throw, so a second release after a failed write does nothing.
  owner_ = nullptr;
  data_ = nullptr;
  if (frame_ >= 0) {
    owner->cache_.release(frame_);
    frame_ = -1;
  } else if (update_) {
    std::vector<uint8_t> bytes = std::move(copy_);
    owner->cache_.put(position_, bytes.data(), bytes.size());
  }
  copy_.clear();
}

// The checked mark belongs to the cached page, so an object held as a separate copy always reads
// as unchecked. find clears the mark when it loads or zeroes a page.
bool db_object::is_checked() const { return owner_ && frame_ >= 0 && owner_->cache_.is_checked(frame_); }

void db_object::set_checked() {
  if (owner_ && frame_ >= 0) owner_->cache_.set_checked(frame_);
}

// --- Storage ---------------------------------------------------------------------

dbStorage::dbStorage(bool writable, size_t cache_frames)
    : writable_(writable), cache_frames_(cache_frames), cache_(*this) {
  // Page-aligned because the header is passed straight to the file, which may be open for
  // unbuffered transfers.
  header_ = static_cast<file_header*>(std::aligned_alloc(db_page_size, db_page_size));
  std::memset(static_cast<void*>(header_), 0, db_page_size);
  bounds_.assign(db_max_bitmap_end, INT32_MAX);
}

dbStorage::~dbStorage() {
  if (opened_) {
    try {
      close();
    } catch (const dbException&) {
    }
  }
  std::free(header_);
}

void dbStorage::report(int code, const char* message) {
  if (handler_) handler_(code, message);
  else std::fprintf(stderr, "Error %d: %s\n", code, message);
}

// Reports the error and always throws. Code 3 also sets failed_, after which begin_modification
// and commit_locked refuse to work and close writes nothing, until an open resets the flag.
void dbStorage::raise(int code, const char* message) {
  if (code == 3) failed_ = true;
  report(code, message);
  throw dbException{message, code};
}

void dbStorage::corrupted(const char* what) {
  met_damage_ = true;
  raise(3, what);
}

// Keeps the first damaged object for later inspection: an identifier already recorded for earlier
// damage is not replaced. This must come before corrupted, which sets met_damage_ and throws.
void dbStorage::damaged(uint32_t id, const char* what) {
  if (!met_damage_ || !damaged_object_) damaged_object_ = id;
  corrupted(what);
}

// Reports why an open was refused and always returns false, so callers can return its result
// directly. The cache is closed before the file is destroyed because it holds a plain pointer to
// it.
bool dbStorage::fail_open(const char* message, open_refusal refusal) {
  refusal_ = refusal;
  report(2, message);
  cache_.close();
  file_.reset();
  opened_ = false;
  return false;
}

void dbStorage::write_header(const char* message) {
  if (file_->write(0, header_, db_page_size) != 0) raise(3, message);
}

bool dbStorage::open(const char* name) {
  // The other open takes mutex_ again, as do many nested calls here, so it has to be a recursive
  // mutex.
  std::lock_guard guard(mutex_);
  int flags = open_no_buffering | (writable_ ? 0 : open_read_only);
  open_error_ = 0;
  refusal_ = open_refusal::none;
  auto file = open_database_file(
      name, flags, [this](int code, const char* message) { report(code, message); }, &open_error_);
  if (!file) return false;
  return open(std::move(file));
}

// Takes over the file, resets the state left by an earlier database, checks the header and then
// creates, recovers or simply uses the database. Returns false with refusal_ set when the file is
// turned down.
bool dbStorage::open(std::unique_ptr<dbFile> file) {
  std::lock_guard guard(mutex_);
  if (opened_) close();
  refusal_ = open_refusal::none;
  opened_ = false;
  failed_ = false;
  dirty_index_pages_.clear();
  bounds_.assign(db_max_bitmap_end, INT32_MAX);
  record_cursor_ = page_cursor_ = cursor{};
  reserved_.clear();
  classes_.clear();
  class_by_id_.clear();
  class_by_bytes_.clear();
  classes_loaded_ = false;
  collection_done_ = false;
  end_collection();
  cycle_after_open_ = true;
  collection_stopped_ = false;
  stored_in_transaction_ = stored_since_cycle_ = live_after_cycle_ = 0;
  clear_damage();
  modified_ = false;
  version_.fetch_add(1, std::memory_order_release);
  file_ = std::move(file);
  try {
    std::memset(static_cast<void*>(header_), 0, db_page_size);
    int result = file_->read(0, header_, db_page_size);
    if (result != 0 && result != -1) return fail_open("Failed to read file header");
    if (result == -1) {
      // Shorter than a header: only a file without a byte becomes a new
      // database; anything else is someone's data or a database cut short.
      if (!file_->is_empty()) return fail_open("Failed to read object index", open_refusal::not_database);
      std::memset(static_cast<void*>(header_), 0, db_page_size);
    }
    // Tested before the value is used as an index into the two root records.
    if (header_->current_root > 1) return fail_open("Database file was corrupted: invalid root index", open_refusal::not_database);
    const root_record& r = header_->root[header_->current_root];
    bool valid = header_->initialised == 1 && header_->dirty <= 1 && r.size > r.index && r.size > r.shadow_index &&
                 uint64_t{r.size} > 4 * (uint64_t{r.index_size} + r.shadow_index_size) && r.index_size >= r.used &&
                 r.used >= db_first_user_id && r.bitmap_end > 3;
    if (!valid) {
      // Only an empty file, an all-zero header page (initialisation writes
      // it last) or an unfinished initialisation of ours becomes a new
      // database: anything else is not ours to overwrite.
      bool zero = true;
      for (size_t i = 0; i < db_page_size; ++i) zero &= reinterpret_cast<const uint8_t*>(header_)[i] == 0;
      // initialise writes the header with initialised still 0 and sets it to 1 at the very end. An
      // interrupted creation is therefore recognised by this pattern and started again from
      // scratch.
      bool unfinished = header_->initialised == 0 && header_->current_root == 0 && header_->root[0].index == 4096;
      if (!writable_) return fail_open("Can not open uninitialized file in read only mode", open_refusal::not_database);
      if (!zero && !unfinished) return fail_open("Header of database file is corrupted", open_refusal::not_database);
      if (!initialise()) return false;
    } else {
      if (r.index_size != r.shadow_index_size) return fail_open("Header of database file is corrupted", open_refusal::damaged);
      // Everything later reads trusts these: areas inside the file, counts
      // within their limits.
      auto area_fits = [&](uint32_t at, uint32_t entries) {
        // The sum is formed in 64 bits, since a damaged 32-bit position plus the length could wrap
        // around and appear to fit.
        return at >= db_page_size && at % db_page_size == 0 && uint64_t{at} + 4 * uint64_t{entries} <= r.size;
      };
      if (!area_fits(r.index, r.index_size) || !area_fits(r.shadow_index, r.shadow_index_size) ||
          r.bitmap_end > db_max_bitmap_end || r.free_list >= r.used || r.root_object >= r.used ||
          r.class_list >= r.used || r.index_size > (1u << 30) || r.index_size % entries_per_page != 0 ||
          uint64_t{r.size} > uint64_t{r.bitmap_end - 3} * db_quanta_per_bitmap * db_quantum)
        return fail_open("Header of database file is corrupted", open_refusal::damaged);
      if (!cache_.open(file_.get(), r.size, cache_frames_)) return fail_open("Failed to allocate page pool");
      // The last session did not end with a clean close, so the working record and its index may
      // be half changed. The committed record is intact and is used to build them anew.
      if (header_->dirty) {
        if (!writable_) return fail_open("Can not open dirty file in read only mode", open_refusal::needs_recovery);
        root_record& w = working_root();
        w = r;
        // The two index areas swap roles. The working record must use the area that the committed
        // record calls its shadow, or the first change would overwrite committed entries.
        w.index = r.shadow_index;
        w.index_size = r.shadow_index_size;
        w.shadow_index = r.index;
        w.shadow_index_size = r.index_size;
        // Brings the working index level with the committed one. The copy goes into the cache;
        // until it is written, the dirty mark in the file makes another open repeat the recovery.
        cache_.copy(w.index, r.index, round_up(uint64_t{r.used} * 4, db_page_size));
      }
    }
    committed_used_ = working().used;
  } catch (const dbException& e) {
    return fail_open(e.message.c_str(), met_damage_ ? open_refusal::damaged : open_refusal::none);
  }
  opened_ = true;
  return true;
}

// Lays out a new database as header page, two index areas of s entries each and then the
// allocation bitmap. The final header write with initialised set to 1 completes it, and a stop
// before that leaves a file that open starts over.
bool dbStorage::initialise() {
  uint32_t s = std::max<uint32_t>(initial_index_size_, db_first_user_id);
  s = static_cast<uint32_t>(round_up(s, entries_per_page));
  file_header& h = *header_;
  std::memset(static_cast<void*>(header_), 0, db_page_size);
  h.root[0].index = db_page_size;
  h.root[0].index_size = s;
  h.root[1].index = db_page_size + 4 * s;
  h.root[1].index_size = s;
  for (int i = 0; i < 2; ++i) {
    h.root[i].used = db_first_user_id;
    h.root[i].shadow_index = h.root[1 - i].index;
    h.root[i].shadow_index_size = h.root[1 - i].index_size;
  }
  // The header page and both index areas end here. If s is 8192, that is 4096 + 65536 = 69632.
  uint64_t u = db_page_size + 8 * uint64_t{s};
  // A bitmap page maps 1048576 bytes at one bit per 32 bytes, but 4096 of them go to the bitmap
  // page itself, which leaves 1044480 for the rest. This is the division by that number, rounded
  // up; 69632 bytes need one page.
  uint64_t n = (u + 1044479) / 1044480;
  std::vector<uint8_t> bitmap(n * db_page_size + db_page_size, 0);
  // Marks everything laid out so far as used, the bitmap included. One byte of the bitmap stands
  // for 256 bytes of file, so 69632 + 4096 bytes set 288 bytes.
  std::memset(bitmap.data(), 0xFF, (u + db_page_size * n) / 256);
  // Writes go through aligned buffers: the file may be open for direct transfers.
  auto write_aligned = [&](uint64_t position, const uint8_t* bytes, size_t length, const char* message) {
    size_t padded = round_up(length, db_page_size);
    uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(db_page_size, padded));
    std::memset(buffer, 0, padded);
    std::memcpy(buffer, bytes, length);
    int result = file_->write(static_cast<uint32_t>(position), buffer, static_cast<uint32_t>(padded));
    std::free(buffer);
    if (result != 0) {
      fail_open(message);
      return false;
    }
    return true;
  };
  if (!write_aligned(u, bitmap.data(), n * db_page_size, "Failed to write to the file")) return false;
  std::vector<uint32_t> index(5 * entries_per_page, 0);
  // Identifier 0 is never a real object: it ends the free list and the class chain, and lookups
  // reject it.
  index[0] = entry_free;
  // The bitmap pages are page objects themselves, with identifiers from 3 up to bitmap_end - 1.
  // The identifiers left over below db_first_user_id are marked free but not put on the free list,
  // so they are not handed out.
  for (uint32_t i = 0; i < n; ++i) index[3 + i] = static_cast<uint32_t>(u + db_page_size * i) | entry_page | entry_moved;
  for (uint32_t i = 3 + static_cast<uint32_t>(n); i < db_first_user_id; ++i) index[i] = entry_free;
  if (!write_aligned(h.root[1].index, reinterpret_cast<uint8_t*>(index.data()), index.size() * 4,
                     "Failed to write index to the file"))
    return false;
  for (int i = 0; i < 2; ++i) {
    h.root[i].size = static_cast<uint32_t>(u + db_page_size * n);
    h.root[i].bitmap_end = static_cast<uint32_t>(n + 3);
  }
  if (!cache_.open(file_.get(), h.root[0].size, cache_frames_)) return fail_open("Failed to allocate page pool");
  // Both indexes start without moved flags, so the first change to a bitmap page moves it instead
  // of writing over the committed copy.
  for (uint32_t& e : index) e &= ~uint32_t{entry_moved};
  cache_.put(h.root[1].index, index.data(), db_first_user_id * 4);
  cache_.put(h.root[0].index, index.data(), db_first_user_id * 4);
  h.dirty = 1;
  write_header("Failed to write to the file");
  cache_.flush();
  h.initialised = 1;
  write_header("Failed to complete file initialization");
  if (file_->flush() != 0) raise(3, "Failed to complete file initialization");
  return true;
}

// Follows the chain of class descriptors from class_list. An object holds its kind, its size and
// the identifier of the next descriptor in three 4-byte words, followed by the descriptor's bytes.
// Classes are registered after the whole chain has been read, so an error on the way leaves the
// lists empty.
void dbStorage::load_classes() {
  uint32_t id = working().class_list;
  std::vector<std::unique_ptr<class_descriptor>> chain;
  uint32_t steps = 0;
  while (id != 0) {
    // A chain without a loop cannot have more links than there are identifiers, so a higher count
    // means it runs in a circle.
    if (++steps > working().used) corrupted("Class descriptor chain is corrupted");
    db_object object = get_object(id);
    if (object.size() < 12 || load_u32(object.data()) != kind_class_descriptor)
      corrupted("Class descriptor is corrupted");
    auto d = std::make_unique<class_descriptor>();
    d->id = id;
    d->bytes.assign(object.data() + 12, object.data() + object.size());
    uint32_t next = load_u32(object.data() + 8);
    chain.push_back(std::move(d));
    id = next;
  }
  // Kept in chain order: newest first.
  for (auto& d : chain) add_class(std::move(d), false);
}

// Splits the bytes into strings ended by zero bytes; the first is the class name and the rest are
// fields. The bytes A,0,x,0,y,0 give the name A and the fields x and y. The last string may lack
// its zero byte.
void dbStorage::add_class(std::unique_ptr<class_descriptor> d, bool newest) {
  size_t at = 0;
  bool first = true;
  while (at < d->bytes.size()) {
    const uint8_t* start = d->bytes.data() + at;
    size_t len = strnlen(reinterpret_cast<const char*>(start), d->bytes.size() - at);
    std::string text(reinterpret_cast<const char*>(start), len);
    if (first) d->name = std::move(text);
    else d->fields.push_back(std::move(text));
    first = false;
    at += len + 1;
  }
  // The two maps hold plain pointers to descriptors owned by classes_. They stay valid when the
  // list shifts, since the list moves just the owning pointers, but the maps must be cleared
  // together with it.
  class_by_id_[d->id] = d.get();
  class_by_bytes_[std::string(d->bytes.begin(), d->bytes.end())] = d.get();
  // The list runs from the newest descriptor, as the chain in the file does.
  if (newest) classes_.insert(classes_.begin(), std::move(d));
  else classes_.push_back(std::move(d));
}

void dbStorage::ensure_classes() {
  if (classes_loaded_) return;
  std::lock_guard guard(mutex_);
  load_classes();
  // Set after the load has succeeded, so a load that throws is tried again on the next call.
  classes_loaded_ = true;
}

const class_descriptor* dbStorage::find_class(uint32_t id) {
  ensure_classes();
  auto it = class_by_id_.find(id);
  return it == class_by_id_.end() ? nullptr : it->second;
}

// Looks for a descriptor with exactly the same bytes and stores a new one if there is none. A
// class whose fields change therefore gets a new descriptor and identifier, and the old one
// remains.
const class_descriptor* dbStorage::find_or_add_class(const uint8_t* bytes, size_t length) {
  ensure_classes();
  auto it = class_by_bytes_.find(std::string(reinterpret_cast<const char*>(bytes), length));
  if (it != class_by_bytes_.end()) return it->second;
  std::vector<uint8_t> object(12 + length);
  uint32_t head[3] = {kind_class_descriptor, static_cast<uint32_t>(12 + length), working().class_list};
  std::memcpy(object.data(), head, 12);
  if (length) std::memcpy(object.data() + 12, bytes, length);
  uint32_t id = create_object(object.data(), static_cast<uint32_t>(object.size()));
  // The new object already names the old head as its successor, so it can now become the head. Had
  // create_object thrown, the list would be unchanged. The change becomes permanent with the next
  // commit.
  working_root().class_list = id;
  auto d = std::make_unique<class_descriptor>();
  d->id = id;
  d->bytes.assign(bytes, bytes + length);
  class_descriptor* raw = d.get();
  add_class(std::move(d), true);
  return raw;
}

// --- Index entries -----------------------------------------------------------------

uint32_t dbStorage::index_entry(uint32_t index_position, uint32_t id) {
  uint32_t value;
  cache_.get(uint64_t{index_position} + 4 * uint64_t{id}, &value, 4);
  return value;
}

// Reads an identifier's entry in the working index, changes of the open transaction included. The
// range check comes first, since a larger identifier would read past the used part of the index.
uint32_t dbStorage::working_position(uint32_t id) {
  if (id >= working().used) corrupted("Object identifier is out of range");
  return index_entry(working().index, id);
}

uint32_t dbStorage::committed_position(uint32_t id) {
  if (id >= committed().used) corrupted("Object identifier is out of range");
  return index_entry(committed().index, id);
}

// Records that entries in this index page differ from the committed ones. Identifier 5000 lies in
// page 4, so bit 4 of word 0 is set. The commit compares just the marked pages, so a change to a
// committed entry without this call would leave its old space unreleased.
void dbStorage::mark_index_page_dirty(uint32_t id) {
  uint32_t page = id / entries_per_page;
  if (page / 64 >= dirty_index_pages_.size()) dirty_index_pages_.resize(page / 64 + 1, 0);
  dirty_index_pages_[page / 64] |= uint64_t{1} << (page % 64);
}

// Writes the entry and nothing else. For an identifier that existed at the last commit the caller
// must also call mark_index_page_dirty.
void dbStorage::set_position(uint32_t id, uint32_t entry) {
  cache_.put(uint64_t{working().index} + 4 * uint64_t{id}, &entry, 4);
}

// Every change has to pass through here first. It refuses read-only and failed databases and makes
// sure the file carries the dirty mark.
void dbStorage::begin_modification() {
  if (!writable_) raise(4, "Database is opened in read only mode");
  if (failed_) raise(3, "Database must be reopened after an input/output failure");
  modified_ = true;
  version_.fetch_add(1, std::memory_order_release);
  // The mark must be on disk before any changed page can be, because the cache may write a page at
  // any eviction. Otherwise a crash could leave changed working pages in a file that looks cleanly
  // closed. It stays set across commits until close.
  if (header_->dirty == 0) {
    header_->dirty = 1;
    write_header("Failed to write header to the file");
    cache_.flush();
  }
}

void dbStorage::set_root(uint32_t id) {
  std::lock_guard guard(mutex_);
  begin_modification();
  working_root().root_object = id;
  note_reference(id);
}

// Hands out an identifier whose entry is 0, meaning that it has no object yet: store_object
// accepts that, while access rejects it. Freed identifiers are reused first; otherwise the next
// unused one is taken, and the index is doubled when it is full.
uint32_t dbStorage::allocate_identifier() {
  std::lock_guard guard(mutex_);
  begin_modification();
  root_record& w = working_root();
  uint32_t id;
  if (w.free_list != 0) {
    id = w.free_list;
    uint32_t entry = working_position(id);
    // A free entry holds the next free identifier above its three low bits, so the entry for
    // successor 7000 is 7000 * 8 plus the free flag. An entry in use, or a successor out of range,
    // means the list is broken.
    if (!(entry & entry_free) || (entry >> 3) >= w.used) corrupted("Free identifier list is corrupted");
    w.free_list = entry >> 3;
    mark_index_page_dirty(id);
  } else {
    if (uint64_t{w.used} + 1 > w.index_size) {
      uint64_t capacity = uint64_t{w.index_size} * 2;
      if (capacity > (1u << 30)) raise(5, "Out of memory");
      uint32_t old_index = w.index;
      uint32_t old_size = w.index_size;
      // The larger area is filled before the working record points to it. commit_locked later
      // notices the larger index_size and allocates a second area of the same size for the other
      // record.
      uint64_t area = allocate(capacity * 4);
      cache_.copy(area, old_index, uint64_t{w.used} * 4);
      root_record& w2 = working_root();
      w2.index = static_cast<uint32_t>(area);
      w2.index_size = static_cast<uint32_t>(capacity);
      // The old working area was never committed: it may go at once.
      free_space(old_index, uint64_t{old_size} * 4);
    }
    root_record& w2 = working_root();
    id = w2.used++;
  }
  set_position(id, 0);
  // Handed out during a cycle: reached, whatever it will hold (its stores
  // note what it references).
  if (collect_phase_ != collect_phase::idle) set_mark(id);
  return id;
}

// Puts the identifier at the head of the free list by storing the old head in its entry. The
// object's space is not touched, so free_object and free_page_object deal with it before they call
// this.
void dbStorage::free_identifier(uint32_t id) {
  std::lock_guard guard(mutex_);
  begin_modification();
  if (id < db_first_user_id) corrupted("Reserved identifiers cannot be freed");
  if (working_position(id) & entry_free) corrupted("Object is already free");
  root_record& w = working_root();
  mark_index_page_dirty(id);
  set_position(id, (w.free_list << 3) | entry_free);
  w.free_list = id;
}

void dbStorage::free_page_object(uint32_t id) {
  std::lock_guard guard(mutex_);
  uint32_t entry = working_position(id);
  uint32_t position = entry & ~entry_flags;
  // A moved page was allocated since the last commit, so its space can go at once. An unmoved one
  // still belongs to the committed state: here just the bitmap is prepared, and the space is
  // released in commit_locked, which sees that the entry has changed.
  if (entry & entry_moved) free_space(position, db_page_size);
  else prepare_bitmap_for_change(position, db_page_size);
  free_identifier(id);
}

// Frees an object of any kind with its identifier. An entry of 0 has no space behind it, so just
// the identifier goes; for the rest, the choice between freeing now and leaving it to the commit
// is the same as in free_page_object.
void dbStorage::free_object(uint32_t id) {
  std::lock_guard guard(mutex_);
  uint32_t entry = working_position(id);
  if (entry & entry_free) corrupted("Object is already free");
  uint32_t position = entry & ~entry_flags;
  if (entry != 0) {
    uint64_t size = db_page_size;
    if (!(entry & entry_page)) {
      db_object object = access(entry, false, working().size);
      size = load_u32(object.data() + 4);
    }
    if (entry & entry_moved) free_space(position, size);
    else prepare_bitmap_for_change(position, size);
  }
  free_identifier(id);
}

// Turns an index entry into a view of the object, checking flags, alignment and bounds first, so
// that a damaged entry raises an error and is not followed. limit is the size of the state the
// entry belongs to. With update set, the entry must already be a moved one, since the bytes are
// changed where they lie.
db_object dbStorage::access(uint32_t entry, bool update, uint32_t limit) {
  if (entry == 0 || (entry & entry_free)) corrupted("Reference to a missing object");
  uint64_t position = entry & ~entry_flags;
  if (position % db_quantum != 0 || position < db_page_size) corrupted("Object position is corrupted");
  if ((entry & entry_page) && position % db_page_size != 0) corrupted("Page object position is corrupted");
  if (position + (entry & entry_page ? db_page_size : 8) > limit) corrupted("Object lies beyond the end of the file");
  // The page holding the object's start, found once: it gives the size and,
  // for an object inside it, the access itself.
  uint64_t page = position & ~uint64_t{db_page_size - 1};
  int f = cache_.find(page, false);
  uint64_t size = db_page_size;
  if (!(entry & entry_page)) {
    size = load_u32(cache_.data(f) + (position - page) + 4);
    if (size < 8 || position + size > limit) {
      // The pin has to go before corrupted throws, or the frame could not be evicted any more.
      cache_.release(f);
      corrupted(size < 8 ? "Object size is corrupted" : "Object lies beyond the end of the file");
    }
  }
  db_object object;
  object.owner_ = this;
  object.position_ = position;
  object.size_ = static_cast<uint32_t>(size);
  object.update_ = update;
  // The object lies within one page, so the view points straight into the frame and takes over its
  // pin. An object starting at offset 4000 with 96 bytes still fits a 4096-byte page; with 97 it
  // is copied out below and, if updated, put back on release.
  if (position - page + size <= db_page_size) {
    if (update) cache_.mark_dirty(f);
    object.frame_ = f;
    object.data_ = cache_.data(f) + (position - page);
    return object;
  }
  cache_.release(f);
  object.copy_.resize(size);
  cache_.get(position, object.copy_.data(), size);
  object.data_ = object.copy_.data();
  return object;
}

db_object dbStorage::get_object(uint32_t id) {
  std::lock_guard guard(mutex_);
  if (id == 0) corrupted("Reference to a missing object");
  try {
    return access(working_position(id), false, working().size);
  } catch (const dbException&) {
    // access knows just the entry, so the identifier is added here. met_damage_ separates
    // corrupted data from plain read failures, which name no object.
    if (met_damage_ && !damaged_object_) damaged_object_ = id;
    throw;
  }
}

// Loads the pages for a batch of objects in two rounds, first the index pages and then the pages
// where the objects start. The second round looks up entries, which would otherwise cost single
// reads. Unknown, free and empty identifiers are skipped without an error.
void dbStorage::prefetch_objects(const uint32_t* ids, size_t count) {
  std::lock_guard guard(mutex_);
  std::vector<uint64_t> positions;
  positions.reserve(count);
  uint32_t used = working().used;
  // The object index pages that place them come first.
  for (size_t i = 0; i < count; ++i)
    if (ids[i] < used) positions.push_back((uint64_t{working().index} + 4 * uint64_t{ids[i]}) & ~uint64_t{db_page_size - 1});
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  cache_.prefetch(positions);
  positions.clear();
  for (size_t i = 0; i < count; ++i) {
    if (ids[i] == 0 || ids[i] >= used) continue;
    uint32_t entry = working_position(ids[i]);
    if (entry == 0 || (entry & entry_free)) continue;
    positions.push_back((entry & ~entry_flags) & ~uint64_t{db_page_size - 1});
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  cache_.prefetch(positions);
}

db_object dbStorage::get_page(uint32_t id) {
  std::lock_guard guard(mutex_);
  if (id == 0 || id >= working().used) damaged(id, "Index page is missing");
  // The flags are tested before the access, so an ordinary object or a freed identifier is not
  // taken for a page.
  uint32_t entry = working_position(id);
  if (!(entry & entry_page) || (entry & entry_free)) damaged(id, "Index page is corrupted");
  try {
    return access(entry, false, working().size);
  } catch (const dbException&) {
    if (met_damage_ && !damaged_object_) damaged_object_ = id;
    throw;
  }
}

db_object dbStorage::update_page(uint32_t id) {
  std::lock_guard guard(mutex_);
  if (id == 0 || id >= working().used) damaged(id, "Index page is missing");
  uint32_t entry = working_position(id);
  if (!(entry & entry_page) || (entry & entry_free)) damaged(id, "Index page is corrupted");
  return update_object(id);
}

// Takes an entry of the committed index, not an identifier, and checks it against the committed
// size, as the working state may have grown beyond it.
db_object dbStorage::get_committed_object(uint32_t entry) {
  std::lock_guard guard(mutex_);
  return access(entry, false, committed().size);
}

// Prepares a committed object's first change in a transaction: its index page is noted, the bitmap
// for its old place is made ready, and allocate gets the identifier with the size. The old space
// is not freed here, because the committed state still uses it.
void dbStorage::relocate(uint32_t id, uint32_t size) {
  uint32_t entry = working_position(id);
  mark_index_page_dirty(id);
  prepare_bitmap_for_change(entry & ~entry_flags, size);
  allocate(size, id);
}

// Gives write access with copy-on-write: the first update after a commit moves the object, and
// later ones work on the moved copy in place. The result should be released before the commit,
// since afterwards the same position belongs to the committed state.
db_object dbStorage::update_object(uint32_t id) {
  std::lock_guard guard(mutex_);
  begin_modification();
  if (id == 0) corrupted("Reference to a missing object");
  try {
    uint32_t entry = working_position(id);
    if (!(entry & entry_moved)) {
      db_object current = access(entry, false, working().size);
      uint32_t size = current.size();
      current.release();
      relocate(id, size);
      // The entry read before relocate still points to the committed copy, so it must be read
      // again.
      entry = working_position(id);
    }
    return access(entry, true, working().size);
  } catch (const dbException&) {
    if (met_damage_ && !damaged_object_) damaged_object_ = id;
    throw;
  }
}

// Stores a new object under a new identifier. The bytes must already carry the object's header
// with its full length in the second 4-byte word, because access takes the size from there.
uint32_t dbStorage::create_object(const void* bytes, uint32_t length) {
  std::lock_guard guard(mutex_);
  uint32_t id = allocate_identifier();
  uint64_t position = allocate(length);
  set_position(id, static_cast<uint32_t>(position) | entry_moved);
  cache_.put(position, bytes, length);
  return id;
}

// Replaces an object's content as a whole. An identifier without an object gets its first space,
// an object moved in this transaction may be rewritten in place, and a committed one is written
// elsewhere with its old space kept until the commit.
void dbStorage::store_object(uint32_t id, const void* bytes, uint32_t length) {
  std::lock_guard guard(mutex_);
  begin_modification();
  uint32_t entry = working_position(id);
  if (entry & entry_free) corrupted("Object is already free");
  uint64_t position;
  if (entry == 0) {
    position = allocate(length);
  } else if (entry & entry_moved) {
    uint64_t old_position = entry & ~entry_flags;
    uint32_t old_size = db_page_size;
    if (!(entry & entry_page)) {
      db_object old = access(entry, false, working().size);
      old_size = old.size();
    }
    // Space is handed out in whole quanta, so the place can be kept if the rounded sizes match.
    // With a quantum of 32, going from 40 to 60 bytes stays at 64, while 70 bytes need 96 and a
    // new place.
    if (round_up(old_size, db_quantum) != round_up(length, db_quantum)) {
      position = allocate(length);
      prepare_bitmap_for_change(old_position, old_size);
      free_space(old_position, old_size);
    } else {
      position = old_position;
    }
  } else {
    uint64_t old_position = entry & ~entry_flags;
    uint32_t old_size = db_page_size;
    if (!(entry & entry_page)) {
      db_object old = access(entry, false, working().size);
      old_size = old.size();
    }
    // The committed copy must survive until the header switches, so its space is not freed here.
    // Marking the index page lets the commit find and release it.
    mark_index_page_dirty(id);
    prepare_bitmap_for_change(old_position, old_size);
    position = allocate(length);
  }
  set_position(id, static_cast<uint32_t>(position) | entry_moved);
  cache_.put(position, bytes, length);
  ++stored_in_transaction_;
  ++stored_since_cycle_;
  if (length > 8) note_record_references(static_cast<const uint8_t*>(bytes) + 8, length - 8);
}

uint32_t dbStorage::allocate_page_object() {
  std::lock_guard guard(mutex_);
  uint32_t id = allocate_identifier();
  uint64_t position = allocate(db_page_size);
  set_position(id, static_cast<uint32_t>(position) | entry_page | entry_moved);
  // The page is asked for as fresh, which zeroes it without a read and puts it on the dirty list,
  // so no remains of earlier content show up.
  int f = cache_.find(position, true, true);
  cache_.release(f);
  return id;
}

// --- Commit and close ---------------------------------------------------------------

void dbStorage::commit() {
  std::lock_guard guard(mutex_);
  if (!opened_) {
    report(1, "Database not opened");
    return;
  }
  if (!modified_) return;
  commit_locked();
}

// Makes the working state the committed one. It releases space the new state no longer needs,
// clears the moved flags, writes all pages, flips current_root, and then brings the other record
// and its index level for the next transaction.
void dbStorage::commit_locked() {
  if (failed_) raise(3, "Database must be reopened after an input/output failure");
  uint32_t c_root = header_->current_root;
  uint32_t c = committed().index_size;
  uint32_t d = working().index_size;
  uint32_t a = committed_used_;
  uint32_t n = working().used;
  // Space of the committed state is released only after every bitmap page
  // it touches has been moved, so that no allocation made while moving them
  // can land on committed data before the header switches.
  std::vector<std::pair<uint64_t, uint64_t>> releases;
  // The index has grown, so the old committed area is too small to serve as the next working
  // index. A second large area is allocated, and the old one is released with this commit.
  if (d > c) {
    uint64_t area = allocate(uint64_t{d} * 4);
    root_record& w = working_root();
    w.shadow_index = static_cast<uint32_t>(area);
    w.shadow_index_size = d;
    releases.emplace_back(committed().index, uint64_t{c} * 4);
  }
  uint32_t committed_pages = (a + entries_per_page - 1) / entries_per_page;
  for (uint32_t page = 0; page < committed_pages; ++page) {
    // An unmarked page has the same entries in both indexes, so there is nothing to release from
    // it.
    if (page / 64 >= dirty_index_pages_.size() || !(dirty_index_pages_[page / 64] >> (page % 64) & 1)) continue;
    uint32_t first = page * entries_per_page;
    // Identifiers from a upwards did not exist at the last commit. With a = 1500 there are two
    // pages, and the second covers 1024 to 1499.
    uint32_t last = std::min(a, first + entries_per_page);
    std::vector<uint32_t> old_entries(last - first), new_entries(last - first);
    cache_.get(uint64_t{committed().index} + 4 * uint64_t{first}, old_entries.data(), old_entries.size() * 4);
    cache_.get(uint64_t{working().index} + 4 * uint64_t{first}, new_entries.data(), new_entries.size() * 4);
    for (uint32_t i = 0; i < old_entries.size(); ++i) {
      uint32_t old_entry = old_entries[i];
      // A changed entry means that the object was moved or freed, so its committed place is now
      // unused. Entries that were empty or free had no space to release.
      if (old_entry == new_entries[i] || old_entry == 0 || (old_entry & entry_free)) continue;
      uint64_t position = old_entry & ~entry_flags;
      if (old_entry & entry_page) {
        releases.emplace_back(position, db_page_size);
      } else {
        db_object object = access(old_entry, false, committed().size);
        releases.emplace_back(position, object.size());
      }
    }
  }
  for (auto& [position, size] : releases) prepare_bitmap_for_change(position, size);
  for (auto& [position, size] : releases) free_space(position, size);

  // Clear the moved flags of the working index.
  auto clear_moved = [&](uint32_t page) {
    uint64_t at = uint64_t{working().index} + uint64_t{page} * db_page_size;
    if (uint64_t{page} * entries_per_page >= working().index_size) return;
    int f = cache_.find(at, true);
    uint32_t* entries = reinterpret_cast<uint32_t*>(cache_.data(f));
    // Once committed, a place must not be overwritten any more. If the flag stayed, the next
    // update_object would take the object for an uncommitted copy and change it in place.
    for (uint32_t i = 0; i < entries_per_page; ++i) entries[i] &= ~uint32_t{entry_moved};
    cache_.release(f);
  };
  uint32_t working_pages = (n + entries_per_page - 1) / entries_per_page;
  for (uint32_t page = 0; page < working_pages; ++page) {
    bool dirty = page / 64 < dirty_index_pages_.size() && (dirty_index_pages_[page / 64] >> (page % 64) & 1);
    // Pages holding identifiers newer than the last commit are included even if unmarked. With a =
    // 1500, page 1 qualifies because 2048 > 1500, while page 0 needs its mark.
    if (dirty || uint64_t{page + 1} * entries_per_page > a) clear_moved(page);
  }

  // The header (its working record) goes out with the pages: the committed
  // record it still selects is unchanged, so their order does not matter.
  cache_.flush(header_);
  // This is the moment of the commit. The flush before it has put every page of the new state on
  // disk, so a stop before this write leads back to the old state and one after it to the new.
  header_->current_root = 1 - c_root;
  write_header("Failed to flush changes to the disk");
  if (file_->flush() != 0) raise(3, "Failed to flush changes to the disk");

  // The new working record starts level with the new committed one.
  const root_record& now = committed();
  // After the flip this is the formerly committed record. It takes over the new state's values,
  // but its index still lacks the changes of this transaction.
  root_record& w = working_root();
  w.size = now.size;
  w.used = n;
  w.free_list = now.free_list;
  w.bitmap_end = now.bitmap_end;
  w.root_object = now.root_object;
  w.class_list = now.class_list;
  // With the index size unchanged the two areas just swap roles, and copying the pages that differ
  // is enough. The condition matches the one used for clearing the flags.
  if (d == c) {
    for (uint32_t page = 0; page < working_pages; ++page) {
      bool dirty = page / 64 < dirty_index_pages_.size() && (dirty_index_pages_[page / 64] >> (page % 64) & 1);
      if (!dirty && uint64_t{page + 1} * entries_per_page <= a) continue;
      uint32_t first = page * entries_per_page;
      uint32_t count = std::min(n - first, entries_per_page);
      cache_.copy(uint64_t{w.index} + 4 * uint64_t{first}, uint64_t{now.index} + 4 * uint64_t{first},
                  uint64_t{count} * 4);
    }
  } else {
    // After growth the working record takes the second area allocated above, which holds nothing
    // yet, so all used entries are copied.
    w.index = now.shadow_index;
    w.index_size = now.shadow_index_size;
    w.shadow_index = now.index;
    w.shadow_index_size = now.index_size;
    cache_.copy(w.index, now.index, uint64_t{n} * 4);
  }
  std::fill(dirty_index_pages_.begin(), dirty_index_pages_.end(), 0);
  committed_used_ = n;
  modified_ = false;
  collection_done_ = false;
  stored_in_transaction_ = 0;
}

// Commits open changes, marks the file as cleanly closed and lets go of cache and file. Errors
// while writing are not thrown, so a caller that needs to know whether its changes were saved
// should call commit first.
void dbStorage::close() {
  std::lock_guard guard(mutex_);
  if (!opened_) {
    report(1, "Database not opened");
    return;
  }
  // After an input/output failure nothing more is written: the next open
  // recovers the last commit.
  bool write = !failed_ && writable_;
  try {
    if (write && modified_) commit_locked();
  } catch (const dbException&) {
    // The dirty mark then stays in the file, which makes the next open rebuild the working state
    // from the last commit.
    write = false;
  }
  classes_.clear();
  class_by_id_.clear();
  class_by_bytes_.clear();
  classes_loaded_ = false;
  end_collection();
  opened_ = false;
  try {
    if (write && header_->dirty == 1) {
      // The working index that the commit brought level may still be in the cache alone. It must
      // reach the disk before the dirty mark is cleared, because an open of a clean file uses it
      // without copying the committed one.
      cache_.flush(header_);
      header_->dirty = 0;
      write_header("Failed to write header to the disk");
      if (file_->flush() != 0) raise(3, "Failed to write header to the disk");
    }
  } catch (const dbException&) {
  }
  cache_.close();
  if (file_) file_->close();
  file_.reset();
}

}  // namespace storage
