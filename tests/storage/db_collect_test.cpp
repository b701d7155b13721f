// The collection spread over steps while the database changes: what the
// root, an index or an outside holder reaches survives every step, and what
// none reaches is freed by the end of a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "storage/db_check.h"
#include "tests/storage/storage_fixture.h"

namespace {

using namespace storage;
using storage_test::memory_db;

// Stores a record of one field "." holding references to `refs`.
bool store_refs(dbStorage* db, uint32_t id, const std::vector<uint32_t>& refs, uint32_t index = 0) {
  auto h = db_begin_store(db, id, "Node");
  db_store_field_header(h.get(), type_array_value, static_cast<uint32_t>(refs.size() + (index ? 1 : 0)));
  for (uint32_t r : refs) db_store_value(h.get(), type_object, &r, 4);
  if (index) db_store_value(h.get(), type_index, &index, 4);
  return db_end_store(std::move(h));
}

std::vector<uint32_t> load_refs(dbStorage* db, uint32_t id) {
  std::vector<uint32_t> refs;
  auto h = db_load(db, id);
  if (!h || !db_next_field(h.get())) return {UINT32_MAX};
  for (uint32_t n = h->current.u32; n > 0 && db_next_value(h.get()); --n)
    if (h->current.type == type_object) refs.push_back(h->current.u32);
  return refs;
}

bool is_free(dbStorage* db, uint32_t id) { return db->working_position(id) & entry_free; }

// Runs steps of `budget` until the cycle ends.
void finish_cycle(dbStorage* db, uint64_t budget, const outside_roots& outside) {
  for (int i = 0; i < 100000 && !db->collect_step(budget, outside); ++i) {
  }
}

TEST(db_collect, a_reference_moved_behind_the_marking_survives) {
  memory_db m;
  ASSERT_TRUE(m.open());
  // Identifiers in the order the marking reads them: b before a.
  uint32_t root = db_allocate_identifier(m.db), b = db_allocate_identifier(m.db);
  uint32_t a = db_allocate_identifier(m.db), x = db_allocate_identifier(m.db);
  uint32_t lost = db_allocate_identifier(m.db);
  ASSERT_TRUE(store_refs(m.db, x, {}));
  ASSERT_TRUE(store_refs(m.db, lost, {}));
  ASSERT_TRUE(store_refs(m.db, a, {x}));
  ASSERT_TRUE(store_refs(m.db, b, {}));
  ASSERT_TRUE(store_refs(m.db, root, {a, b}));
  db_set_root(m.db, root);
  ASSERT_TRUE(db_commit(m.db));
  m.db->begin_collection();
  EXPECT_FALSE(m.db->collect_step(1, nullptr));  // the root
  EXPECT_FALSE(m.db->collect_step(1, nullptr));  // b, not yet a
  // x moves from a, not read yet, to b, read already.
  ASSERT_TRUE(store_refs(m.db, b, {x}));
  ASSERT_TRUE(store_refs(m.db, a, {}));
  ASSERT_TRUE(db_commit(m.db));
  finish_cycle(m.db, 1, nullptr);
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_FALSE(is_free(m.db, x));
  EXPECT_TRUE(is_free(m.db, lost));
  EXPECT_EQ(load_refs(m.db, b), std::vector<uint32_t>{x});
  auto problems = check_database(*m.db);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(db_collect, a_reference_moved_into_a_read_index_survives) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t root = db_allocate_identifier(m.db), index = db_create_index(m.db, type_integer, true);
  uint32_t b = db_allocate_identifier(m.db), a = db_allocate_identifier(m.db), x = db_allocate_identifier(m.db);
  int32_t one = 1, two = 2;
  ASSERT_TRUE(db_insert(m.db, index, type_integer, &one, 4, root, false));
  ASSERT_TRUE(store_refs(m.db, x, {}));
  ASSERT_TRUE(store_refs(m.db, a, {x}));
  ASSERT_TRUE(store_refs(m.db, b, {a}));
  ASSERT_TRUE(store_refs(m.db, root, {b}, index));
  db_set_root(m.db, root);
  ASSERT_TRUE(db_commit(m.db));
  m.db->begin_collection();
  for (int step = 0; step < 3; ++step) EXPECT_FALSE(m.db->collect_step(1, nullptr));  // root, index, then b
  // x moves from a, not read yet, into the index, read already.
  ASSERT_TRUE(db_insert(m.db, index, type_integer, &two, 4, x, false));
  ASSERT_TRUE(store_refs(m.db, a, {}));
  finish_cycle(m.db, 1, nullptr);
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_FALSE(is_free(m.db, x));
  EXPECT_EQ(db_search(m.db, index, type_integer, &two, 4, &two, 4), std::vector<uint32_t>{x});
}

// A random graph changed between steps of random size, against a model:
// records, an index holding some of them, the root and an outside holder.
TEST(db_collect, random_changes_between_steps_against_model) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    memory_db m;
    ASSERT_TRUE(m.open(true, 24));
    std::mt19937 random(seed);
    std::map<uint32_t, std::vector<uint32_t>> graph;  // record -> references
    std::map<int32_t, uint32_t> indexed;              // index contents
    std::set<uint32_t> held;                          // kept by an outside holder
    uint32_t index = db_create_index(m.db, type_integer, true);
    uint32_t root = db_allocate_identifier(m.db);
    graph[root] = {};
    ASSERT_TRUE(store_refs(m.db, root, {}, index));
    db_set_root(m.db, root);
    // What the mutator can still reach: from the root (and the index it
    // holds) and from the holder.
    auto reachable = [&] {
      std::set<uint32_t> seen;
      std::vector<uint32_t> work{root};
      for (uint32_t h : held) work.push_back(h);
      for (auto& [key, id] : indexed) work.push_back(id);
      while (!work.empty()) {
        uint32_t id = work.back();
        work.pop_back();
        if (!seen.insert(id).second) continue;
        for (uint32_t r : graph[id]) work.push_back(r);
      }
      return seen;
    };
    auto pick = [&](const std::set<uint32_t>& from) {
      auto it = from.begin();
      std::advance(it, random() % from.size());
      return *it;
    };
    outside_roots outside = [&](const std::function<void(uint32_t)>& keep) {
      for (uint32_t h : held) keep(h);
    };
    int cycles = 0;
    for (int round = 0; round < 3000 && !HasFailure(); ++round) {
      std::set<uint32_t> live = reachable();
      switch (random() % 8) {
        case 0:
        case 1: {  // a new record referring to live ones, from a live one
          uint32_t id = db_allocate_identifier(m.db);
          std::vector<uint32_t> refs;
          for (int i = random() % 3; i > 0; --i) refs.push_back(pick(live));
          graph[id] = refs;
          ASSERT_TRUE(store_refs(m.db, id, refs));
          uint32_t from = pick(live);
          graph[from].push_back(id);
          ASSERT_TRUE(store_refs(m.db, from, graph[from], from == root ? index : 0));
          break;
        }
        case 2: {  // references dropped
          uint32_t from = pick(live);
          auto& refs = graph[from];
          if (!refs.empty()) refs.erase(refs.begin() + static_cast<ptrdiff_t>(random() % refs.size()));
          ASSERT_TRUE(store_refs(m.db, from, refs, from == root ? index : 0));
          break;
        }
        case 3: {  // a reference moved from one record to another
          uint32_t from = pick(live), to = pick(live);
          if (graph[from].empty()) break;
          uint32_t moved = graph[from].back();
          graph[from].pop_back();
          graph[to].push_back(moved);
          ASSERT_TRUE(store_refs(m.db, to, graph[to], to == root ? index : 0));
          ASSERT_TRUE(store_refs(m.db, from, graph[from], from == root ? index : 0));
          break;
        }
        case 4: {  // into the index, or out of it
          int32_t key = static_cast<int32_t>(random() % 400);
          if (indexed.count(key)) {
            ASSERT_TRUE(db_remove(m.db, index, type_integer, &key, 4, 0));
            indexed.erase(key);
          } else {
            uint32_t id = pick(live);
            ASSERT_TRUE(db_insert(m.db, index, type_integer, &key, 4, id, false));
            indexed[key] = id;
          }
          break;
        }
        case 5:  // held from outside, or let go
          if (random() % 2 && !held.empty()) held.erase(pick(held));
          else held.insert(pick(live));
          break;
        case 6:
          ASSERT_TRUE(db_commit(m.db));
          break;
        default: {
          m.db->begin_collection();
          if (!m.db->collect_step(1 + random() % 300, outside)) break;
          ++cycles;
          for (uint32_t id : reachable()) {
            ASSERT_FALSE(is_free(m.db, id)) << id;
            ASSERT_EQ(load_refs(m.db, id), graph[id]) << id;
          }
          break;
        }
      }
    }
    EXPECT_GT(cycles, 10);
    // A whole cycle with nothing changing (after the one running, whose
    // earlier marks may keep what was dropped since) frees all the model
    // cannot reach.
    finish_cycle(m.db, 1000, outside);
    ASSERT_TRUE(db_commit(m.db));
    m.db->begin_collection();
    finish_cycle(m.db, 1000, outside);
    ASSERT_TRUE(db_commit(m.db));
    std::set<uint32_t> live = reachable();
    for (auto& [id, refs] : graph) EXPECT_EQ(is_free(m.db, id), live.count(id) == 0) << id;
    auto problems = check_database(*m.db);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

TEST(db_collect, damage_ends_the_cycle_without_freeing) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t root = db_allocate_identifier(m.db), bad = db_allocate_identifier(m.db);
  uint32_t lost = db_allocate_identifier(m.db);
  ASSERT_TRUE(store_refs(m.db, lost, {}));
  ASSERT_TRUE(store_refs(m.db, bad, {}));
  ASSERT_TRUE(store_refs(m.db, root, {bad}));
  db_set_root(m.db, root);
  ASSERT_TRUE(db_commit(m.db));
  {
    // The array claims two values where none follow.
    db_object object = m.db->update_object(bad);
    object.data()[8] = 0x28;
  }
  ASSERT_TRUE(db_commit(m.db));
  EXPECT_FALSE(db_collect_paced(m.db, nullptr));
  EXPECT_EQ(m.last_message(), "3 Record is corrupted");
  EXPECT_FALSE(m.db->is_collecting());
  EXPECT_FALSE(is_free(m.db, lost));
  // The database goes on: commits work, and no cycle starts again.
  ASSERT_TRUE(store_refs(m.db, root, {}));
  EXPECT_TRUE(db_commit(m.db));
  EXPECT_TRUE(db_collect_paced(m.db, nullptr));
  EXPECT_FALSE(m.db->is_collecting());
}

TEST(db_collect, paced_steps_start_after_opening_and_once_enough_was_stored) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t root = db_allocate_identifier(m.db);
  std::vector<uint32_t> children;
  for (int i = 0; i < 3000; ++i) {
    children.push_back(db_allocate_identifier(m.db));
    ASSERT_TRUE(store_refs(m.db, children.back(), {}));
  }
  ASSERT_TRUE(store_refs(m.db, root, children));
  db_set_root(m.db, root);
  ASSERT_TRUE(db_commit(m.db));
  m.close();
  ASSERT_TRUE(m.open());
  // Opening reads no record; the first commit's step starts a cycle.
  EXPECT_FALSE(m.db->is_collecting());
  int steps = 0;
  do {
    ASSERT_TRUE(db_collect_paced(m.db, nullptr));
    ASSERT_TRUE(db_commit(m.db));
    ++steps;
  } while (m.db->is_collecting() && steps < 1000);
  EXPECT_FALSE(m.db->is_collecting());
  EXPECT_GT(steps, 1);  // spread over commits
  // Nothing stored since: no new cycle.
  ASSERT_TRUE(db_collect_paced(m.db, nullptr));
  EXPECT_FALSE(m.db->is_collecting());
  // Dropping the children and storing enough starts one, which frees them.
  for (int i = 0; i < 1100; ++i) ASSERT_TRUE(store_refs(m.db, root, {}));
  ASSERT_TRUE(db_collect_paced(m.db, nullptr));
  while (m.db->is_collecting()) {
    ASSERT_TRUE(db_collect_paced(m.db, nullptr));
    ASSERT_TRUE(db_commit(m.db));
  }
  for (uint32_t id : children) EXPECT_TRUE(is_free(m.db, id)) << id;
}

}  // namespace
