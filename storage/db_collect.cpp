// Mark and sweep over the working state, by identifier: records and index
// objects that neither the root object nor an outside holder reaches are
// freed; class descriptors stay. A cycle may be spread over many steps while
// the database changes (incremental update): every store notes the
// identifiers it writes, identifiers handed out during a cycle count as
// reached, and outside holders are asked again whenever marking runs dry,
// so that the sweep starts only when a step finds nothing left to mark.
#include <algorithm>
#include <cstring>
#include <functional>

#include "storage/db_index.h"
#include "storage/db_record.h"
#include "storage/db_storage.h"

namespace storage {

namespace {

// Work is counted in 64ths of a page read from the file, the cost that
// matters: a record read is one (records lie many to a page and are read
// ahead together), a tree page 64, sweeping 16 identifiers one (1024 share
// an object index page), freeing an object 64.
constexpr uint64_t page_work = 64;
constexpr uint32_t swept_per_unit = 16;
// One paced step does about 16 pages' work, and each object stored in the
// transaction adds a sixteenth of a page.
constexpr uint64_t step_budget = 16 * page_work;
constexpr uint64_t work_per_store = 4;
// A new cycle waits for at least this many stores, and for a quarter of
// what the last cycle found live.
constexpr uint64_t min_stores_between_cycles = 1024;
// Objects read ahead together while marking.
constexpr size_t grey_batch = 512;

bool test_bit(const std::vector<uint64_t>& bits, uint32_t i) {
  return i / 64 < bits.size() && (bits[i / 64] >> (i % 64) & 1);
}

}  // namespace

bool dbStorage::set_mark(uint32_t id) {
  // Identifiers past the index come only from damaged records: nothing to keep.
  if (id < db_first_user_id || id >= working().used) return false;
  size_t word = id / 64;
  if (word >= marked_.size()) marked_.resize(std::max<size_t>(word + 1, marked_.size() + marked_.size() / 4), 0);
  uint64_t bit = uint64_t{1} << (id % 64);
  if (marked_[word] & bit) return false;
  marked_[word] |= bit;
  ++marked_count_;
  return true;
}

void dbStorage::shade(uint32_t id) {
  if (set_mark(id) && collect_phase_ == collect_phase::marking) grey_.push_back(id);
}

void dbStorage::note_record_references(const uint8_t* body, size_t length) {
  if (collect_phase_ != collect_phase::marking) return;
  value_reader reader(body, body + length);
  packed_value v;
  while (reader.next(v) == value_reader::value)
    if (v.type == type_object || v.type == type_array || v.type == type_index) shade(v.u32);
}

void dbStorage::begin_collection() {
  if (collect_phase_ != collect_phase::idle) return;
  collect_phase_ = collect_phase::marking;
  marked_.assign(working().used / 64 + 1, 0);
  grey_.clear();
  batch_.clear();
  marked_count_ = 0;
  shade(working().root_object);
}

void dbStorage::end_collection() {
  collect_phase_ = collect_phase::idle;
  scanning_.reset();
  batch_.clear();
  marked_.clear();
  marked_.shrink_to_fit();
  grey_.clear();
  grey_.shrink_to_fit();
}

void dbStorage::scan_grey(uint32_t id, uint64_t& work) {
  uint32_t entry = working_position(id);
  if (entry == 0 || (entry & (entry_free | entry_page))) return;
  ++work;
  db_object object = get_object(id);
  uint32_t kind = load_u32(object.data());
  if (kind == kind_index) {
    object.release();
    // Read in key order across steps: the iterator finds its place again
    // by key when the tree changed in between.
    scanning_ = std::make_unique<range_iterator>(*this, id, -1, search_range{}, true);
  } else if (kind >= db_first_user_id) {
    // Class descriptors are never freed, so the record's kind needs no mark.
    value_reader reader(object.data() + 8, object.data() + object.size());
    packed_value v;
    for (;;) {
      value_reader::result r = reader.next(v);
      if (r == value_reader::end) break;
      if (r == value_reader::damaged) damaged(id, "Record is corrupted");
      if (v.type == type_object || v.type == type_array || v.type == type_index) shade(v.u32);
    }
  }
}

void dbStorage::sweep_one(uint32_t id, uint64_t& work) {
  if (id % swept_per_unit == 0) ++work;
  if (test_bit(marked_, id)) return;
  uint32_t entry = working_position(id);
  if (entry == 0 || (entry & (entry_free | entry_page))) return;
  db_object object = get_object(id);
  uint32_t kind = load_u32(object.data());
  object.release();
  if (kind == kind_index) {
    index_header h = read_index_header(*this, id);
    std::vector<uint32_t> pages;
    walk_index_tree(*this, h, false, [&](uint32_t page, uint32_t) { pages.push_back(page); }, nullptr);
    work += (pages.size() + 1) * page_work;
    for (uint32_t page : pages) free_page_object(page);
    free_object(id);
  } else if (kind >= db_first_user_id) {
    work += page_work;
    free_object(id);
  }
}

bool dbStorage::collect_step(uint64_t budget, const outside_roots& outside) {
  std::lock_guard guard(mutex_);
  if (collect_phase_ == collect_phase::idle) return false;
  uint64_t work = 0;
  bool failed_before = failed_, damage_before = met_damage_;
  uint32_t damaged_before = damaged_object_;
  try {
    while (work < budget) {
      if (collect_phase_ == collect_phase::marking) {
        if (scanning_) {
          uint64_t leaves = scanning_->leaves_read();
          while (work < budget) {
            uint32_t id = scanning_->next();
            uint64_t now = scanning_->leaves_read();
            work += (now - leaves) * page_work;
            leaves = now;
            if (!id) {
              scanning_.reset();
              break;
            }
            shade(id);
          }
          continue;
        }
        if (batch_.empty() && !grey_.empty()) {
          // A batch in identifier order, read ahead together: objects
          // stored one after another lie one after another.
          size_t take = std::min(grey_.size(), grey_batch);
          batch_.assign(grey_.end() - static_cast<ptrdiff_t>(take), grey_.end());
          grey_.resize(grey_.size() - take);
          std::sort(batch_.begin(), batch_.end(), std::greater<>());
          prefetch_objects(batch_.data(), batch_.size());
        }
        if (!batch_.empty()) {
          uint32_t id = batch_.back();
          batch_.pop_back();
          scan_grey(id, work);
          continue;
        }
        // Marking ran dry: what outside holders keep, and when that adds
        // nothing, the sweep, before anything can change again.
        if (outside) outside([this](uint32_t id) { shade(id); });
        if (!grey_.empty()) continue;
        collect_phase_ = collect_phase::sweeping;
        sweep_next_ = db_first_user_id;
        sweep_end_ = working().used;
        live_after_cycle_ = marked_count_;
        continue;
      }
      if (sweep_next_ >= sweep_end_) {
        end_collection();
        stored_since_cycle_ = 0;
        return true;
      }
      sweep_one(sweep_next_++, work);
    }
  } catch (const dbException&) {
    // Damage or a failed transfer: nothing more is freed, and no cycle
    // starts again before the database is reopened. Marking only reads, so
    // it leaves the database as usable as it was: the damage is reported
    // when a reader meets it.
    if (collect_phase_ == collect_phase::marking) {
      failed_ = failed_before;
      met_damage_ = damage_before;
      damaged_object_ = damaged_before;
    }
    end_collection();
    collection_stopped_ = true;
    throw;
  }
  return false;
}

void dbStorage::collect() {
  std::lock_guard guard(mutex_);
  // Only before the first change: a caller in the middle of a transaction
  // may hold identifiers that nothing references yet.
  if (!opened_ || !writable_ || modified_ || collection_done_) return;
  end_collection();
  begin_collection();
  while (!collect_step(UINT64_MAX, nullptr)) {
  }
  collection_done_ = true;
}

void dbStorage::collect_paced(const outside_roots& outside) {
  std::lock_guard guard(mutex_);
  if (!opened_ || !writable_ || failed_ || collection_stopped_) return;
  if (collect_phase_ == collect_phase::idle) {
    bool due = cycle_after_open_ ||
               stored_since_cycle_ >= std::max(min_stores_between_cycles, live_after_cycle_ / 4);
    if (!due) return;
    cycle_after_open_ = false;
    begin_collection();
  }
  collect_step(step_budget + work_per_store * stored_in_transaction_, outside);
}

}  // namespace storage
