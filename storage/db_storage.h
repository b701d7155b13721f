#pragma once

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
  uint8_t* data(int frame) { return memory_ + size_t(frame) * db_page_size; }
  void put(uint64_t position, const void* bytes, size_t length);
  void get(uint64_t position, void* bytes, size_t length);
  void copy(uint64_t destination, uint64_t source, size_t length);
  // Writes the dirty pages and flushes the file. `header_page`, when given,
  // is written at position 0 together with them.
  void flush(const void* header_page = nullptr);
  size_t dirty_count() const { return dirty_.size(); }

 private:
  struct frame_record {
    uint64_t position = 0;
    int pins = 0;
    bool dirty = false;
    int older = -1, newer = -1;  // unpinned list, newest at the head
  };
  void unlink_unpinned(int frame);
  void write_frame(int frame);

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
  // Writes `length` bytes as the whole new content of `id`, moving it when
  // its quantum count changes.
  void store_object(uint32_t id, const void* bytes, uint32_t length);
  // Access to committed content by position (collection, checker).
  db_object get_committed_object(uint32_t entry);
  void begin_modification();

  // --- Space (allocator) ---
  uint64_t allocate(uint64_t size, uint32_t id = 0);
  void free_space(uint64_t position, uint64_t size);
  void prepare_bitmap_for_change(uint64_t position, uint64_t size);
  void collect();
  bool collection_done() const { return collection_done_; }

  // --- Class descriptors ---
  const class_descriptor* find_class(uint32_t id) const;
  const class_descriptor* find_or_add_class(const uint8_t* bytes, size_t length);
  const std::vector<std::unique_ptr<class_descriptor>>& classes() const { return classes_; }

  // --- Errors ---
  void report(int code, const char* message);
  [[noreturn]] void raise(int code, const char* message);
  // Raises code 3 for damaged content read from the file.
  [[noreturn]] void corrupted(const char* what);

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
  bool fail_open(const char* message);
  bool initialise();
  void write_header(const char* message);
  void load_classes();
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
  void mark(uint32_t id, std::vector<uint64_t>& grey, const std::vector<uint64_t>& black);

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
