#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/db_file.h"

// The object database: one file holding an object index, bitmap pages and
// objects, changed by shadow paging and committed by switching between the
// two root records of its header.
namespace storage {

constexpr uint32_t db_page_size = 4096;
constexpr uint32_t db_quantum = 32;
constexpr uint32_t db_first_bitmap_id = 3;
constexpr uint32_t db_max_bitmap_end = 4099;  // one past the last possible bitmap page
constexpr uint32_t db_first_user_id = 4099;
constexpr uint32_t db_quanta_per_bitmap = db_page_size * 8;
constexpr uint32_t db_header_bytes = 92;

// Object index entry flags.
enum : uint32_t { entry_page = 1, entry_moved = 2, entry_free = 4, entry_flags = 7 };

// Object kinds below the first user identifier.
enum : uint32_t { kind_class_descriptor = 1, kind_index = 2 };

// Thrown by input/output failures inside the database; caught by the flat
// interface so that none reaches its callers.
struct dbException {
  std::string message;
  int code;
};

// Identifiers that something outside the database still holds (a script's
// live objects): `keep` is called with each, and the collection keeps them
// and everything they reach.
using outside_roots = std::function<void(const std::function<void(uint32_t id)>& keep)>;

struct root_record {
  uint32_t size;
  uint32_t index;
  uint32_t shadow_index;
  uint32_t index_size;
  uint32_t shadow_index_size;
  uint32_t used;
  uint32_t free_list;
  uint32_t bitmap_end;
  uint32_t root_object;
  uint32_t class_list;
};

struct file_header {
  uint32_t current_root;
  uint32_t dirty;
  uint32_t initialised;
  root_record root[2];
};
static_assert(sizeof(file_header) == db_header_bytes);

class dbStorage;
class range_iterator;

// A fixed set of page frames over the file, written back in position order.
class dbPageCache {
 public:
  explicit dbPageCache(dbStorage& owner) : owner_(owner) {}
  ~dbPageCache();
  dbPageCache(const dbPageCache&) = delete;
  dbPageCache& operator=(const dbPageCache&) = delete;

  // false when the frames cannot be had.
  [[nodiscard]] bool open(dbFile* file, uint64_t end_of_file, size_t frames);
  void close();
  bool is_open() const { return memory_ != nullptr; }

  // The frame of the page at `position`, pinned. `fresh` gives zeros without
  // reading (the page's old contents are being replaced).
  int find(uint64_t position, bool for_update, bool fresh = false);
  void release(int frame);
  // Puts a pinned frame on the dirty list (its page is about to change).
  void mark_dirty(int frame);
  // Reads ahead the pages at `positions` (page-aligned, ascending) that are
  // not cached, one transfer per run of consecutive pages, into free frames
  // or frames of clean pages used longest ago; at most half the cache. The
  // frames stay unpinned; a failed read just leaves its pages out.
  void prefetch(const std::vector<uint64_t>& positions);
  uint8_t* data(int frame) { return memory_ + size_t(frame) * db_page_size; }
  void put(uint64_t position, const void* bytes, size_t length);
  void get(uint64_t position, void* bytes, size_t length);
  void copy(uint64_t destination, uint64_t source, size_t length);
  // Writes the dirty pages and flushes the file. `header_page`, when given,
  // is written at position 0 together with them.
  void flush(const void* header_page = nullptr);
  size_t dirty_count() const { return dirty_.size(); }
  // Whether the page in `frame` passed its full check since it came from
  // the file: set by the reader that checked it, cleared when the frame is
  // filled from the file again. Our own writes keep a checked page sound.
  bool is_checked(int frame) const { return frames_[static_cast<size_t>(frame)].checked; }
  void set_checked(int frame) { frames_[static_cast<size_t>(frame)].checked = true; }

 private:
  struct frame_record {
    uint64_t position = 0;
    int pins = 0;
    bool dirty = false;
    bool checked = false;
    int older = -1, newer = -1;  // unpinned list, newest at the head
  };
  void unlink_unpinned(int frame);
  void write_frame(int frame);
  // A frame for reading ahead: free, or the clean unpinned one used longest
  // ago (taken out of the map); -1 when none is near the old end.
  int take_clean_frame();

  dbStorage& owner_;
  dbFile* file_ = nullptr;
  uint8_t* memory_ = nullptr;
  std::vector<frame_record> frames_;
  // Frames by page position: open addressing with linear probing over at
  // least twice as many slots as frames (so the table never fills), kept
  // without tombstones by shifting entries back on removal.
  class frame_map {
   public:
    void reset(size_t frames);
    int find(uint64_t position) const;
    void insert(uint64_t position, int frame);
    void erase(uint64_t position);

   private:
    size_t slot_of(uint64_t position) const { return size_t((position >> 12) * 0x9E3779B97F4A7C15ull >> 20) & mask_; }
    std::vector<uint64_t> keys_;  // position + 1; 0 is an empty slot
    std::vector<int> frames_;
    size_t mask_ = 0;
  };
  frame_map by_page_;
  std::vector<int> free_frames_;
  std::vector<int> dirty_;
  int newest_ = -1, oldest_ = -1;
  uint64_t end_of_file_ = 0;
};

// Read or write access to one object; released by the destructor. Objects
// within one page point into a pinned frame, others into a heap copy that is
// written back on release when the access is for updating.
class db_object {
 public:
  db_object() = default;
  db_object(db_object&& other) noexcept { *this = std::move(other); }
  db_object& operator=(db_object&& other) noexcept;
  ~db_object() { release(); }
  void release();
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }
  // Whether a page object was fully checked since it was read (objects
  // that span pages never count as checked).
  bool is_checked() const;
  void set_checked();

 private:
  friend class dbStorage;
  dbStorage* owner_ = nullptr;
  int frame_ = -1;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint64_t position_ = 0;
  bool update_ = false;
  std::vector<uint8_t> copy_;
};

struct class_descriptor {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;              // the descriptor bytes
  std::string name;                        // the class name
  std::vector<std::string> fields;         // field names in order
};

class dbStorage {
 public:
  using error_handler = std::function<void(int code, const char* message)>;

  dbStorage(bool writable, size_t cache_frames);
  ~dbStorage();
  dbStorage(const dbStorage&) = delete;
  dbStorage& operator=(const dbStorage&) = delete;

  void set_error_handler(error_handler handler) { handler_ = std::move(handler); }
  void set_initial_index_size(uint32_t entries) { initial_index_size_ = entries; }
  void set_extension_quantum(uint32_t bytes) { extension_quantum_ = bytes; }

  // Opens the database `name` (a path, or "@" and a segment configuration).
  [[nodiscard]] bool open(const char* name);
  // Opens over a file the caller made (tests, tools).
  [[nodiscard]] bool open(std::unique_ptr<dbFile> file);
  void close();
  void commit();
  bool is_open() const { return opened_; }
  bool is_writable() const { return writable_; }
  bool is_modified() const { return modified_; }
  // An input/output failure happened: commits are refused until reopened.
  bool has_failed() const { return failed_; }
  // Changes with every change of the working state: readers that keep a
  // copy of a page (iterators) read afresh when it moved on. Read without
  // the lock.
  uint64_t version() const { return version_.load(std::memory_order_acquire); }

  std::recursive_mutex& lock() { return mutex_; }

  // --- Root and identifiers ---
  void set_root(uint32_t id);
  uint32_t root_object() const { return working().root_object; }
  uint32_t allocate_identifier();
  void free_identifier(uint32_t id);
  uint32_t used_count() const { return working().used; }
  uint32_t committed_used_count() const { return committed_used_; }
  uint32_t working_position(uint32_t id);
  uint32_t committed_position(uint32_t id);
  void set_position(uint32_t id, uint32_t entry);

  // --- Objects ---
  uint32_t create_object(const void* bytes, uint32_t length);
  uint32_t allocate_page_object();
  void free_page_object(uint32_t id);
  // Frees the object's working space at once when it was placed in this
  // transaction, then its identifier.
  void free_object(uint32_t id);
  db_object get_object(uint32_t id);
  db_object update_object(uint32_t id);
  // As get_object and update_object for an identifier that must name a page
  // object (an index tree page): anything else is damage.
  db_object get_page(uint32_t id);
  db_object update_page(uint32_t id);
  // Writes `length` bytes as the whole new content of `id`, moving it when
  // its quantum count changes.
  void store_object(uint32_t id, const void* bytes, uint32_t length);
  // Access to committed content by position (collection, checker).
  db_object get_committed_object(uint32_t entry);
  // Reads ahead the pages where the objects `ids` start, in file order,
  // for a reader about to visit them all.
  void prefetch_objects(const uint32_t* ids, size_t count);
  void begin_modification();

  // --- Space (allocator) ---
  uint64_t allocate(uint64_t size, uint32_t id = 0);
  void free_space(uint64_t position, uint64_t size);
  void prepare_bitmap_for_change(uint64_t position, uint64_t size);

  // --- Collection ---
  // Records and index objects that neither the root object nor `outside`
  // reaches are freed; class descriptors stay. Marking runs over the
  // working state by identifier, so it may be spread over many steps while
  // the database changes: what a step has not reached yet is kept reachable
  // by the stores (`note_reference`), and identifiers handed out meanwhile
  // count as reached.
  // The whole collection at once, before anything changed (as opened).
  void collect();
  bool collection_done() const { return collection_done_; }
  // Starts a cycle when none runs.
  void begin_collection();
  bool is_collecting() const { return collect_phase_ != collect_phase::idle; }
  // Does about `budget` units of the running cycle (a record or tree page
  // read, a freed object, 64 identifiers swept); true when the cycle ended.
  // Damage met ends the cycle without freeing anything.
  bool collect_step(uint64_t budget, const outside_roots& outside);
  // The step of each commit of a script: starts a cycle after opening and
  // again once enough was stored since the last, and works in proportion to
  // what this transaction stored.
  void collect_paced(const outside_roots& outside);
  // A store made `id` reachable: kept while a cycle marks.
  void note_reference(uint32_t id) {
    if (collect_phase_ != collect_phase::idle) shade(id);
  }

  // --- Class descriptors ---
  // Descriptors are read on first use, not by opening.
  const class_descriptor* find_class(uint32_t id);
  const class_descriptor* find_or_add_class(const uint8_t* bytes, size_t length);
  const std::vector<std::unique_ptr<class_descriptor>>& classes() {
    ensure_classes();
    return classes_;
  }

  // --- Errors ---
  void report(int code, const char* message);
  [[noreturn]] void raise(int code, const char* message);
  // Raises code 3 for damaged content read from the file.
  [[noreturn]] void corrupted(const char* what);
  // As corrupted, naming the stored object found damaged.
  [[noreturn]] void damaged(uint32_t id, const char* what);
  // The stored object whose damage the last failure met (0: none, or none
  // known), cleared by reading it.
  uint32_t take_damaged_object() {
    uint32_t id = damaged_object_;
    damaged_object_ = 0;
    return id;
  }
  bool met_damage() const { return met_damage_; }
  void clear_damage() {
    met_damage_ = false;
    damaged_object_ = 0;
  }
  // Why the last open failed, beyond its message: the system's error number
  // when the file could not be opened (0: none), and whether the file is no
  // database of ours, one that needs a writable open to recover, or a
  // damaged one.
  int open_error() const { return open_error_; }
  enum class open_refusal { none, not_database, needs_recovery, damaged };
  open_refusal refusal() const { return refusal_; }

  // Read-only views for the checker and tools.
  const file_header& header() const { return *header_; }
  const root_record& working() const { return header_->root[1 - header_->current_root]; }
  const root_record& committed() const { return header_->root[header_->current_root]; }
  dbPageCache& cache() { return cache_; }
  uint32_t page_object_limit() const { return working().size; }

 private:
  friend class db_object;
  friend class dbPageCache;
  root_record& working_root() { return header_->root[1 - header_->current_root]; }
  root_record& committed_root() { return header_->root[header_->current_root]; }
  bool fail_open(const char* message, open_refusal refusal = open_refusal::none);
  bool initialise();
  void write_header(const char* message);
  void load_classes();
  void ensure_classes();
  void add_class(std::unique_ptr<class_descriptor> descriptor, bool newest);
  uint32_t index_entry(uint32_t index_position, uint32_t id);
  void mark_index_page_dirty(uint32_t id);
  db_object access(uint32_t entry, bool update, uint32_t limit);
  void commit_locked();

  // Allocator internals.
  struct cursor {
    uint32_t page = db_first_bitmap_id;
    uint32_t offset = 0;
  };
  struct candidate {
    uint64_t quantum;
    uint32_t page;
    uint32_t offset;
  };
  bool scan(uint64_t need, bool page_aligned, uint32_t from_page, uint32_t from_offset, uint32_t to_page,
            candidate& found);
  uint64_t take(const candidate& c, uint64_t need, bool page_aligned, uint64_t rounded, uint32_t id);
  uint64_t extend(uint64_t need, bool page_aligned, uint64_t rounded, uint32_t id);
  void set_bits(uint64_t first_quantum, uint64_t count, bool value);
  int fetch_bitmap(uint32_t page, bool for_update);
  bool is_reserved(uint64_t position, uint64_t size) const;
  void relocate(uint32_t id, uint32_t size);
  void move_entry(uint32_t id, uint64_t position);
  // Collection internals.
  enum class collect_phase { idle, marking, sweeping };
  // Marks `id` reached; false when it was already (or is no user object).
  bool set_mark(uint32_t id);
  // Marks `id` and, while marking, queues it for reading.
  void shade(uint32_t id);
  // The store barrier: references in a record body just written.
  void note_record_references(const uint8_t* body, size_t length);
  void scan_grey(uint32_t id, uint64_t& work);
  void sweep_one(uint32_t id, uint64_t& work);
  void end_collection();

  bool writable_;
  size_t cache_frames_;
  uint32_t initial_index_size_ = 10240;
  uint32_t extension_quantum_ = 524288;
  file_header* header_ = nullptr;  // one aligned page
  std::vector<uint64_t> dirty_index_pages_;
  bool modified_ = false;
  bool opened_ = false;
  bool failed_ = false;
  bool collection_done_ = false;
  bool classes_loaded_ = false;
  bool met_damage_ = false;
  uint32_t damaged_object_ = 0;
  int open_error_ = 0;
  open_refusal refusal_ = open_refusal::none;
  std::atomic<uint64_t> version_{0};
  // The running collection: identifiers reached, those whose content is
  // still to be read, an index being read in key order across steps, and
  // how far the sweep came.
  collect_phase collect_phase_ = collect_phase::idle;
  std::vector<uint64_t> marked_;
  std::vector<uint32_t> grey_;
  std::vector<uint32_t> batch_;  // grey identifiers being read, in file order
  std::unique_ptr<range_iterator> scanning_;
  uint32_t sweep_next_ = 0, sweep_end_ = 0;
  uint64_t marked_count_ = 0;
  // Pacing: a cycle after opening, then another once the stores since the
  // last reach a share of what it found live.
  bool cycle_after_open_ = false;
  bool collection_stopped_ = false;  // met damage: no more cycles until reopened
  uint64_t stored_in_transaction_ = 0, stored_since_cycle_ = 0, live_after_cycle_ = 0;
  uint32_t committed_used_ = 0;
  cursor record_cursor_, page_cursor_;
  std::vector<int32_t> bounds_;
  std::vector<std::pair<uint64_t, uint64_t>> reserved_;
  std::vector<std::unique_ptr<class_descriptor>> classes_;
  std::unordered_map<uint32_t, class_descriptor*> class_by_id_;
  std::unordered_map<std::string, class_descriptor*> class_by_bytes_;
  std::unique_ptr<dbFile> file_;
  std::recursive_mutex mutex_;
  dbPageCache cache_;
  error_handler handler_;
};

// A little-endian u32 read from unaligned bytes.
inline uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

// The hash of the descriptor tables: h = byte ^ (h * 4) over unsigned bytes.
uint32_t descriptor_hash(const uint8_t* bytes, size_t length);

}  // namespace storage
