/*
 * Exercises the index through insert, remove, search and iterators, and compares the results with
 * what the test itself expects. The early tests look at single rules: how a full leaf splits, how
 * equal keys are treated, how keys are ordered and which calls are refused. The later ones change
 * larger trees at random, once under a moving iterator and once against a plain list that serves
 * as the model. Both commit first and then run the integrity checker, so damage to the pages shows
 * even where the results are right.
 */
#include "storage/db_index.h"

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

// The count of items stands in the first four bytes of a page; memcpy reads it whatever the
// alignment.
uint32_t leaf_count(dbStorage* db, uint32_t page) {
  db_object object = db->get_object(page);
  uint32_t n;
  std::memcpy(&n, object.data(), 4);
  return n;
}

TEST(db_index, root_leaf_splits_255_and_257) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t index = db_create_index(m.db, type_integer, true);
  for (int32_t k = 0; k < 512; ++k) ASSERT_TRUE(db_insert(m.db, index, type_integer, &k, 4, 5000 + k, false));
  index_header h = read_index_header(*m.db, index);
  EXPECT_EQ(h.height, 2u);
  db_object root = m.db->get_object(h.root);
  uint32_t n, lower, upper;
  // The count is at the front and the children are read from the back: the first in the last four
  // bytes, at 4092, the second before it, at 4088. One key separates two children.
  std::memcpy(&n, root.data(), 4);
  std::memcpy(&lower, root.data() + 4092, 4);
  std::memcpy(&upper, root.data() + 4088, 4);
  root.release();
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(leaf_count(m.db, lower), 255u);
  EXPECT_EQ(leaf_count(m.db, upper), 257u);
}

TEST(db_index, unique_and_duplicate_keys) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t unique = db_create_index(m.db, type_integer, true);
  int32_t k = 7;
  EXPECT_TRUE(db_insert(m.db, unique, type_integer, &k, 4, 5001, false));
  EXPECT_FALSE(db_insert(m.db, unique, type_integer, &k, 4, 5002, false));
  // The last argument allows replacing: with false the second identifier is refused, with true
  // 5003 takes the place of 5001, so the search finds one item.
  EXPECT_TRUE(db_insert(m.db, unique, type_integer, &k, 4, 5003, true));
  EXPECT_EQ(db_search(m.db, unique, type_integer, &k, 4, &k, 4), std::vector<uint32_t>{5003});

  uint32_t multi = db_create_index(m.db, type_integer, false);
  for (uint32_t id : {5001u, 5002u, 5003u}) EXPECT_TRUE(db_insert(m.db, multi, type_integer, &k, 4, id, false));
  // Each new equal key goes before the older ones.
  EXPECT_EQ(db_search(m.db, multi, type_integer, &k, 4, &k, 4), (std::vector<uint32_t>{5003, 5002, 5001}));
  EXPECT_FALSE(db_remove(m.db, multi, type_integer, &k, 4, 0));
  EXPECT_EQ(m.last_message(), "4 Associated object should be specified to perform remove from non-unique index");
  EXPECT_TRUE(db_remove(m.db, multi, type_integer, &k, 4, 5002));
  EXPECT_EQ(db_search(m.db, multi, type_integer, &k, 4, &k, 4), (std::vector<uint32_t>{5003, 5001}));

  // Exclusive bounds at the same key find nothing.
  auto it = db_create_iterator(m.db, multi, type_integer, &k, 4, false, &k, 4, true, true);
  ASSERT_TRUE(it);
  EXPECT_EQ(db_iterator_next(it.get()), 0u);

  // Removing the last items empties the tree.
  EXPECT_TRUE(db_remove(m.db, unique, type_integer, &k, 4, 0));
  index_header h = read_index_header(*m.db, unique);
  EXPECT_EQ(h.root, 0u);
  EXPECT_EQ(h.height, 0u);
}

TEST(db_index, key_orders_and_refusals) {
  memory_db m;
  ASSERT_TRUE(m.open());
  uint32_t strings = db_create_index(m.db, type_string, true);
  // Identifiers are made from the characters: s[1] of a one-letter string is the closing zero, so
  // "a" gives 5097 and "ab" 5195. The expected order is by bytes, capital B (66) before a (97),
  // and a prefix before the longer string.
  for (const char* s : {"a", "B", "ab"})
    ASSERT_TRUE(db_insert(m.db, strings, type_string, s, static_cast<uint32_t>(strlen(s)), 5000 + s[0] + s[1], false));
  EXPECT_EQ(db_search(m.db, strings, type_string, nullptr, 0, nullptr, 0),
            (std::vector<uint32_t>{5000 + 'B', 5000 + 'a', 5000 + 'a' + 'b'}));
  uint32_t dates = db_create_index(m.db, type_date, true);
  // The later date goes in first, and -5 must come before 5, so the keys are compared as signed
  // numbers.
  int64_t early = -5, late = 5;
  ASSERT_TRUE(db_insert(m.db, dates, type_date, &late, 8, 6000, false));
  ASSERT_TRUE(db_insert(m.db, dates, type_date, &early, 8, 6001, false));
  EXPECT_EQ(db_search(m.db, dates, type_date, nullptr, 0, nullptr, 0), (std::vector<uint32_t>{6001, 6000}));

  std::string long_key(2041, 'k');
  EXPECT_FALSE(db_insert(m.db, strings, type_string, long_key.data(), 2041, 1, false));
  EXPECT_EQ(m.last_message(), "4 Size of string key is too large");
  double d = 1.5;
  EXPECT_FALSE(db_insert(m.db, strings, type_float, &d, 8, 1, false));
  EXPECT_EQ(m.last_message(), "4 Type of the key doesn't match index type");
  EXPECT_TRUE(db_search(m.db, dates, type_float, &d, 8, &d, 8).empty());
  // Without bounds the index's own type is taken.
  EXPECT_EQ(db_search(m.db, dates, type_float, nullptr, 0, nullptr, 0).size(), 2u);
  EXPECT_FALSE(db_create_iterator(m.db, dates, type_float, &d, 8, true, nullptr, 0, true, true));
  // An empty range starts exhausted.
  int64_t none = 100;
  // A start beyond the last key, 5, gives a valid iterator without items; the null one above is
  // for a wrong key type.
  auto it = db_create_iterator(m.db, dates, type_date, &none, 8, true, nullptr, 0, true, true);
  ASSERT_TRUE(it);
  EXPECT_EQ(db_iterator_next(it.get()), 0u);
}

// Random inserts and removes against a model, with fixed-width and
// variable-width keys (some long enough to leave two keys per page), checked
// by ranges in both directions and by the integrity checker.
struct model_case {
  const char* name;
  int type;
  bool unique;
  size_t max_key;  // string keys: longest length
};

// Integers run from -1500 to 1499, so negative keys test the signed order and repeats are common.
// Strings have 1 to max_key letters out of three; max_key must not be 0 for them, as it is the
// divisor.
std::string make_key(int type, std::mt19937& random, size_t max_key) {
  if (type == type_integer) {
    int32_t v = static_cast<int32_t>(random() % 3000) - 1500;
    return std::string(reinterpret_cast<char*>(&v), 4);
  }
  size_t length = 1 + random() % max_key;
  std::string s(length, 'a');
  for (char& c : s) c = static_cast<char>('a' + random() % 3);
  return s;
}

int compare(int type, const std::string& a, const std::string& b) {
  if (type == type_integer) {
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return (x > y) - (x < y);
  }
  int c = a.compare(b);  // bytes compared as unsigned chars (char traits)
  return (c > 0) - (c < 0);
}

// Keys inserted and removed between the steps of iterators (splitting and
// merging the pages under them): every item there throughout is given once,
// in order, in either direction.
TEST(db_index, iterators_find_their_place_after_changes) {
  for (bool unique : {true, false}) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::string(unique ? "unique " : "duplicates ") + (ascending ? "ascending" : "descending"));
      memory_db m;
      ASSERT_TRUE(m.open(true, 32));
      uint32_t index = db_create_index(m.db, type_integer, unique);
      std::map<uint32_t, int32_t> kept;  // identifier -> key, there throughout
      // The unique index gets the even keys, the other one multiples of 3 twice each, which makes
      // 1500 and 2000 items.
      for (int32_t k = 0; k < 3000; k += unique ? 2 : 3) {
        for (int copy = 0; copy < (unique ? 1 : 2); ++copy) {
          uint32_t id = 10000 + static_cast<uint32_t>(kept.size());
          ASSERT_TRUE(db_insert(m.db, index, type_integer, &k, 4, id, false));
          kept[id] = k;
        }
      }
      auto it = db_create_iterator(m.db, index, type_integer, nullptr, 0, true, nullptr, 0, true, ascending);
      std::mt19937 random(5);
      std::vector<std::pair<int32_t, uint32_t>> added;
      std::vector<uint32_t> given;
      uint32_t next_id = 50000;
      while (uint32_t id = db_iterator_next(it.get())) {
        given.push_back(id);
        if (given.size() % 20 != 0) continue;
        for (int i = 0; i < 25; ++i) {
          // In the unique index the added keys are odd, so they never collide with the even ones
          // kept: a draw of 10 gives 21. With duplicates the same draw gives 10 and may equal a
          // kept key.
          int32_t k = static_cast<int32_t>(random() % 3000) * (unique ? 2 : 1) + (unique ? 1 : 0);
          if (db_insert(m.db, index, type_integer, &k, 4, next_id, false)) added.emplace_back(k, next_id);
          ++next_id;
        }
        for (int i = 0; i < 20 && !added.empty(); ++i) {
          size_t at = random() % added.size();
          ASSERT_TRUE(db_remove(m.db, index, type_integer, &added[at].first, 4, added[at].second)) << m.last_message();
          added.erase(added.begin() + static_cast<ptrdiff_t>(at));
        }
      }
      std::vector<int32_t> keys;
      std::set<uint32_t> seen;
      for (uint32_t id : given) {
        // An added item may be given or not, depending on where the iterator stood when it came or
        // went; only the kept ones are judged.
        if (!kept.count(id)) continue;
        EXPECT_TRUE(seen.insert(id).second) << "given twice: " << id;
        keys.push_back(kept[id]);
      }
      EXPECT_EQ(seen.size(), kept.size());
      if (!ascending) std::reverse(keys.begin(), keys.end());
      EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
      ASSERT_TRUE(db_commit(m.db));
      auto problems = check_database(*m.db);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

TEST(db_index, random_against_model) {
  const model_case cases[] = {
      {"integer unique", type_integer, true, 0},
      {"integer duplicates", type_integer, false, 0},
      {"short strings", type_string, true, 12},
      {"long strings with duplicates", type_string, false, 2040},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_db m;
    ASSERT_TRUE(m.open(true, 32));
    uint32_t index = db_create_index(m.db, c.type, c.unique);
    std::mt19937 random(42);
    std::vector<std::pair<std::string, uint32_t>> model;
    uint32_t next_id = 10000;
    int rounds = c.max_key > 100 ? 600 : 4000;
    for (int round = 0; round < rounds; ++round) {
      // In the first half about one round in four removes, in the second about two in three, so
      // the tree first grows and then shrinks.
      bool removing = round > rounds / 2 ? random() % 3 != 0 : random() % 4 == 0;
      std::string key = make_key(c.type, random, c.max_key);
      uint32_t length = static_cast<uint32_t>(key.size());
      auto same = [&](const std::pair<std::string, uint32_t>& e) { return compare(c.type, e.first, key) == 0; };
      if (!removing) {
        uint32_t id = next_id++;
        bool exists = std::any_of(model.begin(), model.end(), same);
        bool inserted = db_insert(m.db, index, c.type, key.data(), length, id, false);
        ASSERT_EQ(inserted, !(c.unique && exists));
        if (inserted) model.emplace_back(key, id);
      } else {
        auto it = std::find_if(model.begin(), model.end(), same);
        // The first match in the list is the oldest item with this key. Without a match, 1 is an
        // identifier never inserted, as they start at 10000, so the removal must fail.
        uint32_t id = it == model.end() ? 1 : it->second;
        bool removed = db_remove(m.db, index, c.type, key.data(), length, c.unique ? 0 : id);
        ASSERT_EQ(removed, it != model.end());
        if (removed) model.erase(it);
      }
      if (round % 500 == 0) {
        ASSERT_TRUE(db_commit(m.db));
      }
    }
    // Expected order: by key; equal keys newest first.
    std::vector<std::pair<std::string, uint32_t>> sorted = model;
    std::stable_sort(sorted.begin(), sorted.end(), [&](auto& a, auto& b) {
      int k = compare(c.type, a.first, b.first);
      // Identifiers grow with each insert, so the larger one of two equal keys is the newer and
      // comes first.
      return k != 0 ? k < 0 : a.second > b.second;
    });
    std::vector<uint32_t> expected;
    for (auto& e : sorted) expected.push_back(e.second);
    EXPECT_EQ(db_search(m.db, index, c.type, nullptr, 0, nullptr, 0), expected);
    auto down = db_create_iterator(m.db, index, c.type, nullptr, 0, true, nullptr, 0, true, false);
    std::vector<uint32_t> backwards;
    while (uint32_t id = db_iterator_next(down.get())) backwards.push_back(id);
    std::reverse(backwards.begin(), backwards.end());
    if (c.unique) {
      EXPECT_EQ(backwards, expected);
    } else {
      // For equal keys the descending order is not compared here, only the number of items.
      EXPECT_EQ(backwards.size(), expected.size());
    }
    // A middle range, low exclusive, high inclusive.
    if (sorted.size() > 10) {
      const std::string& low = sorted[sorted.size() / 4].first;
      const std::string& high = sorted[sorted.size() * 3 / 4].first;
      std::vector<uint32_t> want;
      // The range is chosen by comparing keys, not by position, so equal keys at the low bound are
      // all left out and those at the high bound all taken.
      for (auto& e : sorted)
        if (compare(c.type, e.first, low) > 0 && compare(c.type, e.first, high) <= 0) want.push_back(e.second);
      auto it = db_create_iterator(m.db, index, c.type, low.data(), static_cast<uint32_t>(low.size()), false,
                                   high.data(), static_cast<uint32_t>(high.size()), true, true);
      std::vector<uint32_t> got;
      while (uint32_t id = db_iterator_next(it.get())) got.push_back(id);
      EXPECT_EQ(got, want);
    }
    ASSERT_TRUE(db_commit(m.db));
    auto problems = check_database(*m.db);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Clearing frees every page.
    db_clear_index(m.db, index);
    ASSERT_TRUE(db_commit(m.db));
    problems = check_database(*m.db);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

}  // namespace
