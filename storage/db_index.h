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

// A range iterator over an index; pages are re-read on every step, and a page
// that went away ends the iteration.
class range_iterator {
 public:
  // Raises dbException (code 4) for a bound of the wrong key type.
  range_iterator(dbStorage& db, uint32_t index, int key_type, const search_range& range, bool ascending);
  // The next identifier, 0 at the end.
  uint32_t next();

 private:
  struct level {
    uint32_t page;
    int32_t position;
  };
  bool load_page(uint32_t page, std::vector<uint8_t>& out);
  void descend(uint32_t page, uint32_t depth, bool leftmost);
  bool step();
  bool crosses_far_bound();
  dbStorage& db_;
  int type_;
  uint32_t height_;
  std::string low_, high_;
  bool has_low_, has_high_, low_inclusive_, high_inclusive_, ascending_;
  std::vector<level> stack_;
  bool done_ = true;
};

}  // namespace storage
