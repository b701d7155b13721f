// Space allocation: a bitmap of 32-byte quanta kept in bitmap pages inside
// the file, first fit from a moving cursor, growing the bitmap when no hole
// fits.
#include <algorithm>
#include <climits>
#include <cstring>

#include "storage/db_storage.h"

namespace storage {

namespace {

struct byte_tables {
  uint8_t low[256];             // free bits counted from bit 0 upward
  uint8_t high[256];            // free bits counted from bit 7 downward
  uint8_t longest[256];         // longest run of free bits
  uint8_t longest_offset[256];  // lowest bit of the first longest run
};

// A set bit means a used quantum. For 0x13, with bits 0, 1 and 4 set, low is 0, high is 3 (bits 5
// to 7), longest is 3 and its offset is 5; the run at bits 2 and 3 is shorter.
constexpr byte_tables make_tables() {
  byte_tables t{};
  for (int b = 0; b < 256; ++b) {
    int low = 0;
    while (low < 8 && !(b >> low & 1)) ++low;
    int high = 0;
    while (high < 8 && !(b >> (7 - high) & 1)) ++high;
    int best = 0, best_at = 0, run = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (b >> bit & 1) {
        run = 0;
        continue;
      }
      // The strict comparison keeps the first of several equally long runs.
      if (++run > best) {
        best = run;
        best_at = bit - run + 1;
      }
    }
    t.low[b] = static_cast<uint8_t>(low);
    t.high[b] = static_cast<uint8_t>(high);
    t.longest[b] = static_cast<uint8_t>(best);
    t.longest_offset[b] = static_cast<uint8_t>(best_at);
  }
  return t;
}

constexpr byte_tables tables = make_tables();
constexpr uint64_t bytes_per_bitmap = uint64_t{db_quanta_per_bitmap} * db_quantum;  // 1 MiB
// Positions and the file size are stored in 32 bits, so space must end at or below this value.
constexpr uint64_t max_file_end = 0xFFFFFFFFull;

uint64_t round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Pops the reserved entry pushed by its constructor, also when placing fails.
struct reserve_guard {
  std::vector<std::pair<uint64_t, uint64_t>>& chain;
  size_t depth;
  reserve_guard(std::vector<std::pair<uint64_t, uint64_t>>& c, uint64_t position, uint64_t size)
      : chain(c), depth(c.size()) {
    chain.emplace_back(position, size);
  }
  // Cuts the chain back to its old length, so guards must end in the reverse order of their
  // creation, as nested scopes do.
  ~reserve_guard() { chain.resize(depth); }
};

}  // namespace

// Tells whether a range overlaps space that has been chosen but whose bits may not be set yet.
// Ranges are half-open: with 4096 to 8192 reserved, a request at 8192 does not clash.
bool dbStorage::is_reserved(uint64_t position, uint64_t size) const {
  for (auto& [at, length] : reserved_)
    if (position < at + length && at < position + size) return true;
  return false;
}

// Returns a cache frame that the caller must release. A bitmap page is moved to new space before
// its first change, and that move itself allocates, so this function, allocate and set_bits call
// each other. The recursion ends because a page already carrying entry_moved is not moved again.
int dbStorage::fetch_bitmap(uint32_t page, bool for_update) {
  if (page < db_first_bitmap_id || page >= working().bitmap_end) corrupted("Bitmap page is out of range");
  uint32_t entry = working_position(page);
  if (for_update && !(entry & entry_moved)) {
    mark_index_page_dirty(page);
    allocate(db_page_size, page);
    prepare_bitmap_for_change(entry & ~entry_flags, db_page_size);
    // The allocation has rewritten the entry through move_entry, so the value read earlier is
    // stale.
    entry = working_position(page);
  }
  uint64_t position = entry & ~entry_flags;
  if (!(entry & entry_page) || position % db_page_size != 0 || position == 0 ||
      position + db_page_size > working().size)
    corrupted("Bitmap page entry is corrupted");
  return cache_.find(position, for_update);
}

// Copies the object's present content to its new place and points its entry there, keeping the
// flags and adding entry_moved. The old space is not freed here.
void dbStorage::move_entry(uint32_t id, uint64_t position) {
  uint32_t entry = working_position(id);
  uint64_t size = db_page_size;
  if (!(entry & entry_page)) {
    db_object old = access(entry, false, working().size);
    size = old.size();
  }
  cache_.copy(position, entry & ~entry_flags, size);
  set_position(id, static_cast<uint32_t>(position) | (entry & entry_flags) | entry_moved);
}

// Works through the range one bitmap page at a time, with single bits at the ragged ends and whole
// bytes between. For first 32760 and count 16, it changes the last 8 bits of one page and the
// first 8 of the next.
void dbStorage::set_bits(uint64_t first, uint64_t count, bool value) {
  while (count > 0) {
    uint64_t page64 = first / db_quanta_per_bitmap + db_first_bitmap_id;
    if (page64 >= working().bitmap_end) corrupted("Space lies beyond the bitmap");
    uint32_t page = static_cast<uint32_t>(page64);
    uint32_t bit = static_cast<uint32_t>(first % db_quanta_per_bitmap);
    uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(count, db_quanta_per_bitmap - bit));
    int f = fetch_bitmap(page, true);
    uint8_t* bits = cache_.data(f);
    uint32_t at = bit, end = bit + part;
    while (at < end && at % 8) {
      if (value) bits[at / 8] |= uint8_t(1u << (at % 8));
      else bits[at / 8] &= uint8_t(~(1u << (at % 8)));
      ++at;
    }
    if (end - at >= 8) {
      std::memset(bits + at / 8, value ? 0xFF : 0, (end - at) / 8);
      at += (end - at) / 8 * 8;
    }
    while (at < end) {
      if (value) bits[at / 8] |= uint8_t(1u << (at % 8));
      else bits[at / 8] &= uint8_t(~(1u << (at % 8)));
      ++at;
    }
    cache_.release(f);
    // Freed bits may have joined into a longer run, so the old bound no longer holds. Using part
    // of a page only shortens runs and leaves the bound valid.
    if (!value) bounds_[page] = INT32_MAX;
    else if (part == db_quanta_per_bitmap) bounds_[page] = 0;
    first += part;
    count -= part;
  }
}

// Looks for `need` free quanta in a row, with `r` counting the free ones just before byte j, also
// across pages. With need 10 and bytes 0x0F, 0x00, the first byte leaves r = 4; the second brings
// 8 more, so the hole starts at quantum 8 - 4 = 4.
bool dbStorage::scan(uint64_t need, bool page_aligned, uint32_t from_page, uint32_t from_offset, uint32_t to_page,
                     candidate& found) {
  uint64_t r = 0;
  for (uint32_t page = from_page; page < to_page; ++page) {
    uint32_t j = page == from_page ? from_offset : 0;
    // Sixteen bitmap bytes are 128 quanta, or 4096 bytes of file, so aligned holes can start only
    // at such a group.
    if (page_aligned) j = static_cast<uint32_t>(round_up(j, 16));
    bool from_start = j == 0;
    uint64_t cap = std::min<uint64_t>(need - r, db_quanta_per_bitmap);
    // A bound at or below what is still needed rules the page out without reading it.
    if (static_cast<uint64_t>(std::max(bounds_[page], 0)) <= cap) {
      r = 0;
      continue;
    }
    uint64_t base = uint64_t{page - db_first_bitmap_id} * db_quanta_per_bitmap;
    int f = fetch_bitmap(page, false);
    const uint8_t* bits = cache_.data(f);
    bool hit = false;
    while (j < db_page_size) {
      uint8_t b = bits[j];
      if (!page_aligned) {
        uint64_t q;
        if (r + tables.low[b] >= need) q = base + 8 * uint64_t{j} - r;
        else if (tables.longest[b] >= need) q = base + 8 * uint64_t{j} + tables.longest_offset[b];
        else {
          // A wholly free byte extends the run; any other starts a new one from its free high
          // bits.
          r = b == 0 ? r + 8 : tables.high[b];
          ++j;
          continue;
        }
        if (is_reserved(q * db_quantum, need * db_quantum)) {
          j += static_cast<uint32_t>((need + 7) / 8);
          r = 0;
          continue;
        }
        found = {q, page, j};
        hit = true;
        break;
      }
      // One used quantum spoils the whole group of 16 bytes, so the search moves on to the next.
      if (b != 0) {
        j = (j / 16 + 1) * 16;
        r = 0;
        continue;
      }
      r += 8;
      // Equality is enough: an aligned need is a multiple of 128 and r grows by 8.
      if (r == need) {
        uint64_t q = base + 8 * uint64_t{j + 1} - need;
        if (is_reserved(q * db_quantum, need * db_quantum)) {
          j = static_cast<uint32_t>(round_up(j + 1, 16));
          r = 0;
          continue;
        }
        found = {q, page, j + 1};
        hit = true;
        break;
      }
      ++j;
    }
    cache_.release(f);
    if (hit) return true;
    // Only a page read from its first byte, with no run left open at its end, may lower its bound;
    // otherwise part of its free space would have gone unseen or could continue in the next page.
    if (from_start && r == 0)
      bounds_[page] = std::min<int32_t>(bounds_[page], static_cast<int32_t>(std::min<uint64_t>(need, db_quanta_per_bitmap)));
  }
  return false;
}

uint64_t dbStorage::take(const candidate& c, uint64_t need, bool page_aligned, uint64_t rounded, uint32_t id) {
  uint64_t position = c.quantum * db_quantum;
  if (position + rounded > max_file_end) raise(5, "Out of memory");
  // Setting the bits below can move a bitmap page and so allocate again; the reservation keeps
  // that inner call off this space.
  reserve_guard guard(reserved_, position, rounded);
  cursor& cur = page_aligned ? page_cursor_ : record_cursor_;
  cur.page = c.page;
  cur.offset = c.offset;
  root_record& w = working_root();
  // The size must grow first, because fetch_bitmap rejects a page that ends beyond it.
  if (w.size < position + rounded) w.size = static_cast<uint32_t>(position + rounded);
  // The entry moves before the bits are set. If `id` is the bitmap page covering its own new
  // place, set_bits would otherwise find it unmoved and start moving it again.
  if (id) move_entry(id, position);
  set_bits(c.quantum, need, true);
  return position;
}

// Adds bitmap pages and places the object across the old end of the covered space. With need 300
// and 100 free quanta at the end, the object starts 100 before the end and takes 200 beyond it;
// the new bitmap pages start 256 beyond it, on a page boundary, leaving 56 quanta free.
uint64_t dbStorage::extend(uint64_t need, bool page_aligned, uint64_t rounded, uint32_t id) {
  uint32_t e = working().bitmap_end;
  uint64_t coverage = uint64_t{e - db_first_bitmap_id} * db_quanta_per_bitmap;
  // The free run at the end of the covered space, not reserved.
  uint64_t t = 0;
  {
    uint64_t q = coverage;
    int f = -1;
    uint32_t pinned = 0;
    while (q > 0 && t < need) {
      uint32_t page = static_cast<uint32_t>((q - 1) / db_quanta_per_bitmap + db_first_bitmap_id);
      if (f < 0 || pinned != page) {
        if (f >= 0) cache_.release(f);
        f = fetch_bitmap(page, false);
        pinned = page;
      }
      uint32_t bit = static_cast<uint32_t>((q - 1) % db_quanta_per_bitmap);
      if (cache_.data(f)[bit / 8] >> (bit % 8) & 1) break;
      if (is_reserved((q - 1) * db_quantum, db_quantum)) break;
      ++t;
      --q;
    }
    if (f >= 0) cache_.release(f);
  }
  if (page_aligned) t -= t % 128;  // page objects stay on page boundaries
  t = std::min(t, need);
  // Each new bitmap page covers 1048576 bytes but takes up 4096 of them itself, leaving 1044480.
  // The division rounds up, so 2000000 bytes need 2 pages.
  uint64_t k = (std::max<uint64_t>(extension_quantum_, rounded) + 1044479) / 1044480;
  if (e + k > db_max_bitmap_end) {
    // When the preferred extension would pass the limit on bitmap pages, only what the object
    // itself needs is tried.
    k = (rounded + 1044479) / 1044480;
    if (e + k > db_max_bitmap_end) raise(5, "Out of memory");
  }
  uint64_t position = (coverage - t) * db_quantum;
  uint64_t u = need - t;
  uint64_t w = round_up(u, 128);
  uint64_t q_position = (coverage + w) * db_quantum;
  if (q_position + db_page_size * k > max_file_end + 1 || q_position + db_page_size * k > uint64_t{1} << 32)
    raise(5, "Out of memory");
  if (position + rounded > max_file_end) raise(5, "Out of memory");
  reserve_guard object_guard(reserved_, position, rounded);
  reserve_guard pages_guard(reserved_, q_position, db_page_size * k);
  root_record& root = working_root();
  root.size = static_cast<uint32_t>(std::min<uint64_t>(q_position + db_page_size * k, max_file_end));
  for (uint32_t i = 0; i < k; ++i) {
    mark_index_page_dirty(e + i);
    set_position(e + i, static_cast<uint32_t>(q_position + uint64_t{db_page_size} * i) | entry_page | entry_moved);
    int f = cache_.find(q_position + uint64_t{db_page_size} * i, true, true);
    cache_.release(f);
    bounds_[e + i] = INT32_MAX;
  }
  // Raised once the new entries are in place and before any bits are set, since set_bits refuses
  // pages at or past this end.
  working_root().bitmap_end = static_cast<uint32_t>(e + k);
  set_bits(coverage, u, true);
  // The new bitmap pages mark their own space as used, or a later search would hand it out.
  set_bits(coverage + w, 128 * k, true);
  cursor& cur = page_aligned ? page_cursor_ : record_cursor_;
  uint32_t last = static_cast<uint32_t>(e + u / db_quanta_per_bitmap);
  cur.page = std::min<uint32_t>(last, static_cast<uint32_t>(e + k - 1));
  cur.offset = 0;
  for (uint32_t page = e; page < last && page < e + k; ++page) bounds_[page] = 0;
  if (id) move_entry(id, position);
  // Comes last because it may have to move an old bitmap page, which allocates; by now the new
  // pages can supply that space, and the entry of `id` is already moved.
  if (t > 0) set_bits(coverage - t, t, true);
  return position;
}

// Rounds up to whole quanta, and a size of 0 takes one: 100 bytes become 128, or 4 quanta. A
// rounded size that is a multiple of 4096, such as 4090 bytes give, uses the page cursor and page
// boundaries. The mutex must be recursive, as inner allocations take it again.
uint64_t dbStorage::allocate(uint64_t size, uint32_t id) {
  std::lock_guard guard(mutex_);
  begin_modification();
  if (size == 0) size = db_quantum;
  if (size > max_file_end) raise(5, "Out of memory");
  uint64_t rounded = round_up(size, db_quantum);
  uint64_t need = rounded / db_quantum;
  bool page_aligned = rounded % db_page_size == 0;
  cursor& cur = page_aligned ? page_cursor_ : record_cursor_;
  uint32_t end = working().bitmap_end;
  uint32_t start = cur.page;
  uint32_t offset = cur.offset;
  if (start < db_first_bitmap_id || start >= end || offset >= db_page_size) {
    start = db_first_bitmap_id;
    offset = 0;
  }
  candidate c{};
  if (scan(need, page_aligned, start, offset, end, c)) return take(c, need, page_aligned, rounded, id);
  // The second pass includes the cursor's page, since the first looked at it only from the offset
  // on.
  if ((start != db_first_bitmap_id || offset != 0) && scan(need, page_aligned, db_first_bitmap_id, 0, start + 1, c))
    return take(c, need, page_aligned, rounded, id);
  return extend(need, page_aligned, rounded, id);
}

void dbStorage::free_space(uint64_t position, uint64_t size) {
  std::lock_guard guard(mutex_);
  begin_modification();
  if (size == 0) return;
  uint64_t need = (size + db_quantum - 1) / db_quantum;
  uint64_t first = position / db_quantum;
  uint32_t page = static_cast<uint32_t>(position / bytes_per_bitmap + db_first_bitmap_id);
  cursor& cur = (position % db_page_size != 0 || size < db_page_size) ? record_cursor_ : page_cursor_;
  uint32_t byte = static_cast<uint32_t>((first % db_quanta_per_bitmap) / 8);
  // Moves the cursor back to a hole freed earlier in its own page; holes in earlier pages are met
  // again by the second pass of allocate.
  if (cur.page == page && cur.offset > byte) cur.offset = byte;
  set_bits(first, need, false);
}

// Moves each bitmap page covering the range that has not been moved yet, so that its bits can be
// changed later without allocating.
void dbStorage::prepare_bitmap_for_change(uint64_t position, uint64_t size) {
  std::lock_guard guard(mutex_);
  if (size == 0) return;
  uint64_t first = position / bytes_per_bitmap + db_first_bitmap_id;
  // Uses the last byte of the range, so one ending exactly at a 1 MiB boundary does not touch the
  // next bitmap page.
  uint64_t last = (position + size - 1) / bytes_per_bitmap + db_first_bitmap_id;
  for (uint64_t p = first; p <= last; ++p) {
    if (p >= working().bitmap_end) corrupted("Space lies beyond the bitmap");
    uint32_t page = static_cast<uint32_t>(p);
    uint32_t entry = working_position(page);
    if (entry & entry_moved) continue;
    mark_index_page_dirty(page);
    allocate(db_page_size, page);
    prepare_bitmap_for_change(entry & ~entry_flags, db_page_size);
  }
}

}  // namespace storage
