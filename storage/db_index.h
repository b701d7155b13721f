#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/db_storage.h"

// Index trees: balanced trees of 4096-byte page objects mapping keys of one
// type to object identifiers, unique or with duplicates.
namespace storage {

// Value type codes, shared by packed values and key types.
enum value_type : int {
  type_object = 0,
  type_array = 1,
  type_index = 2,
  type_boolean = 3,
  type_integer = 4,
  type_date = 5,
  type_float = 6,
  type_string = 7,
  type_array_value = 8,
  type_map = 9,
  type_long = 10,
  type_bytes = 11,
};

constexpr uint32_t index_object_size = 28;
constexpr uint32_t max_variable_key = 2040;
// Trees deeper than this are damaged: even the longest keys keep two per page.
constexpr uint32_t max_tree_height = 48;

struct search_range {
  const void* low = nullptr;
  uint32_t low_length = 0;
  bool low_inclusive = true;
  const void* high = nullptr;
  uint32_t high_length = 0;
  bool high_inclusive = true;
};

bool is_key_type(int type);
// Bytes of a fixed-width key of `type`; 0 for variable-width (string, bytes).
uint32_t index_key_width(int type);
// The order of two keys of `type`: -1, 0 or 1.
int compare_index_keys(int type, const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length);

// All of these run under the database's lock and raise dbException on
// input/output failures and damage.
uint32_t create_index(dbStorage& db, int key_type, bool unique);
// false for a refused duplicate, a wrong key type or a key that is too long
// (the last two reported with code 4).
bool index_insert(dbStorage& db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id,
                  bool replace);
bool index_remove(dbStorage& db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id);
// Identifiers in key order; a type mismatch is reported and gives none unless
// no bound is given.
std::vector<uint32_t> index_search(dbStorage& db, uint32_t index, int key_type, const search_range& range);
void index_clear(dbStorage& db, uint32_t index);
bool index_is_unique(dbStorage& db, uint32_t index);
int index_key_type(dbStorage& db, uint32_t index);

// The header of an index object.
struct index_header {
  uint32_t root = 0;
  uint32_t height = 0;
  int key_type = 0;
  bool unique = false;
};
index_header read_index_header(dbStorage& db, uint32_t index, bool committed = false);
// Calls `leaf` with every identifier of the leaves and `page` with every page
// identifier of the tree (committed state when asked), walking with an
// explicit stack; damage raises code 3.
void walk_index_tree(dbStorage& db, const index_header& header, bool committed,
                     const std::function<void(uint32_t page, uint32_t level)>& page,
                     const std::function<void(uint32_t id)>& leaf);

// A key in place: its bytes and length.
struct key_view {
  const uint8_t* data;
  uint32_t length;
};

// The keys a parent allows a child page: not below `lower` (equal keys may
// continue from the page before) and not above `upper`; absent bounds are
// open. Internal keys are the largest of their child's subtree, so a
// child's bounds are the keys on either side of it in its parent.
struct key_bounds {
  std::string lower, upper;
  bool has_lower = false, has_upper = false;

  static key_view view(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size())};
  }
  // The bounds of child i of a page with n keys (`keys.key(i)`) whose own
  // bounds these are.
  template <class Keys>
  key_bounds child(const Keys& keys, size_t n, size_t i) const {
    key_bounds b = *this;
    if (i > 0) {
      key_view k = keys.key(static_cast<uint32_t>(i - 1));
      b.lower.assign(reinterpret_cast<const char*>(k.data), k.length);
      b.has_lower = true;
    }
    if (i < n) {
      key_view k = keys.key(static_cast<uint32_t>(i));
      b.upper.assign(reinterpret_cast<const char*>(k.data), k.length);
      b.has_upper = true;
    }
    return b;
  }
};

// A range iterator over an index. It keeps a copy of its current leaf and
// reads from it while the database is unchanged; after a change it finds its
// place again by the last key it gave, so that it neither skips an item that
// was there all along nor gives an item twice (short of a run of equal keys
// in a non-unique index spread over leaves that changed meanwhile).
class range_iterator {
 public:
  // Raises dbException (code 4) for a bound of the wrong key type; a key
  // type of -1 with no bound takes the index's.
  range_iterator(dbStorage& db, uint32_t index, int key_type, const search_range& range, bool ascending);
  ~range_iterator();
  range_iterator(const range_iterator&) = delete;
  range_iterator& operator=(const range_iterator&) = delete;
  // The next identifier, 0 at the end. Damage raises dbException.
  uint32_t next();
  // Leaves copied so far (a measure of the work done).
  uint64_t leaves_read() const { return leaves_read_; }

 private:
  struct level {
    uint32_t page;
    int32_t position;
    key_bounds bounds;
  };
  void seek();
  void descend(uint32_t page, uint32_t depth, key_bounds bounds, const std::string* start, bool inclusive);
  bool next_leaf();
  // Reads the leaf before (or after) the current one for its checks alone.
  void check_neighbour(bool before);
  void remember_given();
  void resume_after_change();
  key_view leaf_key(int32_t at) const;
  uint32_t leaf_id(int32_t at) const;

  dbStorage& db_;
  uint32_t index_;
  int type_ = 0;
  uint32_t width_ = 0;
  bool unique_ = false;
  uint32_t tree_height_ = 0;
  std::string low_, high_;
  bool has_low_ = false, has_high_ = false, low_inclusive_ = true, high_inclusive_ = true, ascending_;
  std::vector<level> stack_;  // internal pages from the root down to the leaf's parent
  std::vector<uint8_t> leaf_ = std::vector<uint8_t>(db_page_size);
  int32_t position_ = 0, count_ = 0;
  uint64_t version_ = 0;
  uint64_t leaves_read_ = 0;
  bool done_ = true;
  // The last item given: its place in the leaf copy (-1 once remembered
  // below), its key and the identifiers given with that key.
  bool given_ = false;
  int32_t given_position_ = -1;
  std::string last_key_;
  std::vector<uint32_t> given_ids_;
  bool skipping_ = false;  // after finding the place again: passing over those
  // Children of this leaves' parent read ahead, up to this position.
  uint32_t read_ahead_page_ = 0;
  int32_t read_ahead_end_ = 0;
};

}  // namespace storage
