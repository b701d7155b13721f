#pragma once

#include <cstdint>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool {

// Read-only resource archive ("KAr"): a ternary-search-tree name index over
// items that are stored as they are or packed with LZF. The archive reads the
// block in place and never copies it: the block must outlive the archive.
// Packed items are unpacked on first use and kept for the archive's life.
// No lock of its own: the owner serialises lookups (a fetch may fill a cache entry).
class kar : public resource {
 public:
  // One node of the name tree: a lower-case UTF-16 unit (0 for a terminal),
  // and the links; a terminal's `eq` is its item index + 1.
  struct node {
    uint16_t ch, lo, eq, hi;
  };
  // One item: where its stored bytes are, how many, and its unpacked size
  // (0: stored as it is).
  struct item {
    uint32_t offset, stored_size, unpacked_size;
  };

  // Largest unpacked size an item may claim; larger items read as missing
  // (archives can come from outside: nothing is allocated for such a claim).
  static constexpr uint32_t max_unpacked_size = 256u << 20;

  // Parses the block; a block that does not parse leaves an archive without items.
  kar(const uint8_t* bytes, int32_t size);

  // Reads the header of a new block. Returns false, and leaves no items, when
  // the magic does not match or the counts and tables do not fit the block.
  [[nodiscard]] bool parse(const uint8_t* bytes, int32_t size);

  // The bytes of the item a path name selects ("." and ".." resolved, case
  // ignored, "#n" for item n); an empty view when no item matches.
  bytes get(wchars name);
  // The bytes of item n (from 0); an empty view when n is out of range.
  bytes get_item(int64_t n);
  // The item a "this://app/..." URL names (a leading "//" after the prefix is
  // skipped); an empty view for any other URL.
  bytes get_app_url(wchars url);

  int32_t item_count() const { return int32_t(items_.size()); }
  int32_t node_count() const { return int32_t(nodes_.size()); }
  // Item record n; an all-zero record when n is out of range.
  item item_at(int32_t n) const;
  // The name of every item, indexed by item, rebuilt from the tree (an item
  // no terminal names gets an empty name).
  array<ustring> item_names() const;

  // The lower-case mapping of names, shared by the reader and the packer.
  static char16_t lower_char(char16_t c);

 protected:
  ~kar() override = default;

 private:
  bytes fetch(uint32_t index);

  array<node> nodes_;
  array<item> items_;
  array<array<uint8_t>> cache_;  // unpacked items, filled on first fetch
  array<uint8_t> failed_;        // 1: the item's stream is damaged
  bytes data_;
};

// `path` with "." and ".." segments resolved: a/./b/../c gives a/c; a ".."
// with nothing before it stays; empty segments and a final "/" stay.
ustring normalize_path(wchars path);

}  // namespace tool
