// Power cuts and failing writes at every operation of several workloads: the
// reopened database holds the last commit, or the commit in flight once its
// switched header reached the file, and passes the integrity checker.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tests/storage/storage_fixture.h"

namespace {

using namespace storage;
using storage_test::memory_disk;
using storage_test::memory_file;
using storage_test::digest;

constexpr size_t cache_frames = 16;  // small, so that pages are evicted before commits

// Readings of the disk's operation counter around a commit, so operation k belongs to it when
// before < k <= after. The digest and root index are taken right after the commit and tell its
// state from the neighbouring ones.
struct commit_mark {
  uint64_t before, after;
  std::string state;
  uint32_t current_root;
};

// Runs a workload over a disk, recording commits; stops at the first failure.
struct session {
  memory_disk& disk;
  std::vector<commit_mark>* marks;  // reference run only
  dbStorage* db = nullptr;
  uint32_t initial_index = 10240;

  bool broken = false;  // a failure was seen: the workload stops there

  // A null db counts as failed, so commit() after close() or an unsuccessful open() returns false
  // instead of using the pointer.
  bool failed() const { return broken || !db || db->has_failed() || disk.dead; }
  bool open() {
    if (broken) return false;
    uint64_t before = disk.operations;
    auto storage = std::make_unique<dbStorage>(true, cache_frames);
    storage->set_initial_index_size(initial_index);
    storage->set_error_handler([](int, const char*) {});
    if (!storage->open(std::make_unique<memory_file>(disk))) return false;
    db = storage.release();
    // The first mark covers the creation of the database. A reopen within the same run, as in
    // collection_workload, finds marks filled and adds none, so the marks after the first all
    // stand for commits.
    if (marks && marks->empty()) marks->push_back({before, disk.operations, digest(*db), db->header().current_root});
    return true;
  }
  bool commit() {
    if (failed()) return false;
    uint64_t before = disk.operations;
    if (!db_commit(db) || failed()) return false;
    if (marks) marks->push_back({before, disk.operations, digest(*db), db->header().current_root});
    return true;
  }
  void close() {
    if (!db) return;
    db->close();
    // The failure must be read before db_close takes the pointer. Keeping it in broken makes later
    // open() calls refuse, since db is null by then and can't tell.
    if (db->has_failed()) broken = true;
    db_close(db);
    db = nullptr;
  }
};

using workload = std::function<bool(session&)>;

bool store_text(dbStorage* db, uint32_t id, const std::string& text) {
  auto h = db_begin_store(db, id, "Text");
  db_store_field_header(h.get(), type_array_value, 1);
  db_store_value(h.get(), type_string, text.data(), static_cast<uint32_t>(text.size()));
  return db_end_store(std::move(h));
}

// Commits three times: after creating 40 records of 10 to 517 characters, after changing some of
// them, and after freeing some and storing one more. The freed ones include untouched (3), grown
// (8) and rewritten (13) records.
bool records_workload(session& s) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 40; ++i) {
    uint32_t id = db_allocate_identifier(s.db);
    if (!id || !store_text(s.db, id, std::string(10 + i * 13, char('a' + i % 26)))) return false;
    ids.push_back(id);
  }
  db_set_root(s.db, ids[0]);
  if (!s.commit()) return false;
  for (int i = 0; i < 40; i += 2)  // grown
    if (!store_text(s.db, ids[i], std::string(600 + i * 7, 'G'))) return false;
  for (int i = 1; i < 40; i += 4)  // rewritten in place
    if (!store_text(s.db, ids[i], std::string(10 + i * 13, 'R'))) return false;
  if (!s.commit()) return false;
  for (int i = 3; i < 40; i += 5) {
    if (s.failed()) return false;
    s.db->free_object(ids[i]);
  }
  if (!store_text(s.db, db_allocate_identifier(s.db), "reused identifier")) return false;
  return s.commit();
}

bool index_workload(session& s) {
  uint32_t numbers = db_create_index(s.db, type_integer, true);
  uint32_t words = db_create_index(s.db, type_string, false);
  uint32_t holder = db_allocate_identifier(s.db);
  if (!numbers || !words || !holder || !store_text(s.db, holder, "holder")) return false;
  for (int32_t k = 0; k < 1500; ++k) {
    // 7919 and 1500 share no factor, so each key from 0 to 1499 comes up once, in scattered order:
    // 0, 419, 838, 1257, 176. The unique index thus meets no duplicate.
    int32_t key = (k * 7919) % 1500;
    if (!db_insert(s.db, numbers, type_integer, &key, 4, holder, false)) return false;
    if (k % 3 == 0) {
      std::string word = "w" + std::to_string(key % 97) + std::string(key % 40, 'x');
      if (!db_insert(s.db, words, type_string, word.data(), static_cast<uint32_t>(word.size()), holder + k % 50, false))
        return false;
    }
    if (k % 500 == 499 && !s.commit()) return false;
  }
  for (int32_t k = 0; k < 1200; ++k)
    if (!db_remove(s.db, numbers, type_integer, &k, 4, 0)) return false;
  if (!s.commit()) return false;
  db_clear_index(s.db, words);
  return s.commit();
}

bool growth_workload(session& s) {
  for (int i = 0; i < 1100; ++i) {
    uint32_t id = db_allocate_identifier(s.db);
    if (!id || !store_text(s.db, id, std::to_string(i))) return false;
    // Splits the work into 601 records in the first commit and 499 in the second.
    if (i == 600 && !s.commit()) return false;
  }
  return s.commit();
}

bool bitmap_workload(session& s) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    uint32_t id = db_allocate_identifier(s.db);
    if (!id || !store_text(s.db, id, std::string(330000, char('p' + i)))) return false;
    ids.push_back(id);
    // The third long record is added to a file already committed with two; the last step then
    // shrinks the first from 330000 characters to 9.
    if (i == 1 && !s.commit()) return false;
  }
  if (!s.commit()) return false;
  if (!store_text(s.db, ids[0], "small now")) return false;
  return s.commit();
}

bool collection_workload(session& s) {
  uint32_t root = db_allocate_identifier(s.db), kept = db_allocate_identifier(s.db);
  uint32_t index = db_create_index(s.db, type_integer, true);
  if (!root || !kept || !index) return false;
  for (int i = 0; i < 30; ++i) {
    uint32_t garbage = db_allocate_identifier(s.db);
    if (!garbage || !store_text(s.db, garbage, std::string(50 + i, 'z'))) return false;
    int32_t key = i;
    // Odd keys lead to kept and even keys to garbage. The root record stored below refers to kept
    // alone, so neither the garbage records nor the two indexes are reached from it.
    if (!db_insert(s.db, index, type_integer, &key, 4, i % 2 ? kept : garbage, false)) return false;
  }
  uint32_t lost_index = db_create_index(s.db, type_integer, true);
  for (int32_t k = 0; k < 600 && lost_index; ++k)
    if (!db_insert(s.db, lost_index, type_integer, &k, 4, kept, false)) return false;
  auto h = db_begin_store(s.db, root, "Root");
  db_store_field_header(h.get(), type_array_value, 1);
  db_store_value(h.get(), type_object, &kept, 4);
  if (!db_end_store(std::move(h)) || !store_text(s.db, kept, "kept")) return false;
  db_set_root(s.db, root);
  if (!s.commit()) return false;
  // Collection runs on a database read back from the file. The operations of this close and reopen
  // get faults too, as they are numbered along with the rest.
  s.close();
  if (!s.open() || !db_collect(s.db) || s.failed()) return false;
  return s.commit();
}

struct workload_case {
  const char* name;
  workload run;
  uint32_t initial_index;
  uint64_t stride;  // every operation of commits' header phase, every stride-th elsewhere
};

// Counts the operations of one undisturbed run, then repeats the workload with a fault at
// operation k. This works only while the workload is deterministic: k must hit the same operation
// in each run, or the marks no longer fit.
void run_faults(const workload_case& c) {
  // Reference run.
  memory_disk reference;
  std::vector<commit_mark> marks;
  session ref{reference, &marks};
  ref.initial_index = c.initial_index;
  ASSERT_TRUE(ref.open());
  ASSERT_TRUE(c.run(ref));
  ref.close();
  uint64_t total = reference.operations;
  ASSERT_GE(marks.size(), 2u);

  auto expected_state = [&](uint64_t k, const std::vector<uint8_t>& image) -> std::string {
    // The last commit finished before k, and the one in flight at k.
    const commit_mark* last = nullptr;
    const commit_mark* flight = nullptr;
    for (const commit_mark& m : marks) {
      // With marks 0 to 5 and 20 to 30, k = 25 gives the first as last and the second as flight. k
      // = 30 still counts as in flight, because the faulty operation itself is part of the commit;
      // k = 31 makes the second last.
      if (m.after < k) last = &m;
      else if (m.before < k && !flight) flight = &m;
    }
    if (!last) return marks.front().state;  // crash during initialisation: a new, empty database
    uint32_t root = image.size() >= 4 ? reinterpret_cast<const file_header*>(image.data())->current_root : 0;
    // A root index other than the last commit's means the new header is in the image, so the state
    // of the commit in flight is expected.
    if (flight && flight != &marks.front() && root != last->current_root) return flight->state;
    return last->state;
  };

  auto verify = [&](std::vector<uint8_t> image, const std::string& want, const std::string& what) {
    // The second round opens what the first left durable, so the recovery done on opening must
    // itself leave a good file with the same content.
    for (int round = 0; round < 2; ++round) {
      storage_test::memory_db reopened;
      reopened.disk.current = reopened.disk.durable = image;
      ASSERT_TRUE(reopened.open(true, cache_frames, c.initial_index)) << what << ": " << reopened.last_message();
      EXPECT_TRUE(digest(*reopened.db) == want) << what << " round " << round;
      auto problems = check_database(*reopened.db);
      // problems.front() is evaluated only when the expectation fails, that is when problems is
      // not empty.
      EXPECT_TRUE(problems.empty()) << what << " round " << round << ": " << problems.front();
      reopened.close();
      image = reopened.disk.durable;
      if (::testing::Test::HasFailure()) return;
    }
  };

  auto chosen = [&](uint64_t k) {
    if (k % c.stride == 0) return true;
    // Takes the last six operations up to the end of a mark: for after = 30 these are 25 to 30.
    for (const commit_mark& m : marks)
      if (k + 6 > m.after && k <= m.after) return true;  // the header writes and flushes
    return false;
  };
  for (uint64_t k = 1; k <= total && !::testing::Test::HasFailure(); ++k) {
    if (!chosen(k)) continue;
    std::string what = std::string(c.name) + " operation " + std::to_string(k);
    // Power cut.
    {
      memory_disk disk;
      disk.crash_at = k;
      session s{disk, nullptr};
      s.initial_index = c.initial_index;
      if (s.open()) {
        c.run(s);
        s.close();
      }
      std::vector<uint8_t> image = disk.crash_image(static_cast<uint32_t>(k));
      verify(image, expected_state(k, image), what + " (power cut)");
    }
    // A failing write or flush; the process goes on.
    {
      memory_disk disk;
      disk.fail_at = k;
      session s{disk, nullptr};
      s.initial_index = c.initial_index;
      if (s.open()) {
        c.run(s);
        s.close();
      }
      // The process was not cut off, so the check takes the current contents, not a crash image.
      verify(disk.current, expected_state(k, disk.current), what + " (failed write)");
    }
  }
}

TEST(db_faults, records) { run_faults({"records", records_workload, 10240, 1}); }
TEST(db_faults, index_splits_and_merges) { run_faults({"index", index_workload, 10240, 2}); }
TEST(db_faults, object_index_growth) { run_faults({"growth", growth_workload, 4099, 1}); }
TEST(db_faults, bitmap_extension) { run_faults({"bitmap", bitmap_workload, 10240, 6}); }
TEST(db_faults, collection) { run_faults({"collection", collection_workload, 10240, 1}); }

}  // namespace
