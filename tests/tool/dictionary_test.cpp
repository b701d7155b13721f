/*
 * Covers the containers that find items by hash: an insertion-ordered dictionary, a hash table
 * with a chosen bucket count, and pools that store equal values once. Lookups answer an item's
 * index, or -1 when it is absent, and can add the missing key on request. The dictionary builds
 * its hash index lazily, so several tests watch when has_index() and chain_count() change. Removal
 * and purging shift later items down, and the tests check that lookups follow the new positions.
 */
#include "tool/dictionary.h"

#include <gtest/gtest.h>

#include "tool/hash_table.h"
#include "tool/pool.h"

#include <string>
#include <thread>

using tool::string;
using tool::ustring;

TEST(dictionary, index_is_built_by_the_first_lookup_among_six_items) {
  tool::dictionary<string, int> d;
  const char* keys[] = {"a", "b", "c", "d", "e", "f"};
  // set searches before it appends, so the sixth call searches among five items and still builds
  // no index.
  for (int i = 0; i < 6; ++i) d.set(string(keys[i]), i);
  // Five items were looked through before the sixth was added; nothing
  // has looked among six yet.
  EXPECT_FALSE(d.has_index());
  // The first pass of this loop is a lookup among six items, which builds the index.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.find_or_add(string(keys[i]), false), i);
  EXPECT_TRUE(d.has_index());
  EXPECT_EQ(d.find_or_add(string("zz"), false), -1);
  EXPECT_EQ(d.size(), 6);
  // An existing key: the same index, nothing added.
  EXPECT_EQ(d.find_or_add(string("c"), true), 2);
  EXPECT_EQ(d.size(), 6);
  int v = 0;
  EXPECT_TRUE(d.get(string("f"), v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(d.get(string("g"), v));
  // Items appended without a lookup, as a reader fills a map, make no index.
  tool::dictionary<string, int> filled(8);
  for (int i = 0; i < 8; ++i) filled.push_pair(string(std::to_string(i).c_str()), i);
  EXPECT_FALSE(filled.has_index());
  EXPECT_EQ(filled.find_or_add(string("7"), false), 7);
  EXPECT_TRUE(filled.has_index());
}

TEST(dictionary, first_lookups_on_several_threads_agree) {
  const int n = 2000;
  tool::dictionary<int32_t, int> d;
  for (int i = 0; i < n; ++i) d.push_pair(i * 13, i);
  ASSERT_FALSE(d.has_index());
  // Each thread writes its own slot, and the slots are read after the joins, so the counters need
  // no lock.
  int wrong[4] = {0, 0, 0, 0};
  std::thread readers[4];
  for (int t = 0; t < 4; ++t)
    readers[t] = std::thread([&, t] {
      // The four threads start together on a dictionary without an index, so they compete to build
      // it. Threads 0 and 3 also ask for many of the same keys, since both step through multiples
      // of 3.
      for (int i = t; i < n; i += 3)
        if (d.index_of(i * 13) != i) ++wrong[t];
    });
  for (std::thread& r : readers) r.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << t;
  // The index keeps at least one chain for every two items, here 1000 chains for 2000 items.
  EXPECT_GE(d.chain_count(), n / 2);
}

TEST(dictionary, remove_moves_later_items_up) {
  tool::dictionary<string, int> d;
  d.set(string("x"), 1);
  d.set(string("y"), 2);
  d.set(string("z"), 3);
  EXPECT_TRUE(d.remove(string("x")));
  EXPECT_FALSE(d.remove(string("x")));
  // With x gone, y moves from index 1 to 0 and z from 2 to 1.
  EXPECT_EQ(d.find_or_add(string("y"), false), 0);
  EXPECT_EQ(d.find_or_add(string("z"), false), 1);
  EXPECT_EQ(d.item_at(1).val, 3);
  // Removal from an indexed dictionary keeps lookups right.
  tool::dictionary<int32_t, int> big;
  for (int i = 0; i < 20; ++i) big.set(i * 7, i);
  EXPECT_TRUE(big.remove(7 * 3));
  // Items before the removed one keep their index, the removed key is absent, and later ones drop
  // by one: key 28 was item 4 and is now item 3.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(big.find_or_add(i * 7, false), i < 3 ? i : i == 3 ? -1 : i - 1);
}

TEST(dictionary, index_grows_with_the_items) {
  // A fixed chain count made reading n keys cost n^2 / chains.
  const int n = 20000;
  tool::dictionary<int32_t, int> d;
  // set answers the index of the item, which for new keys is the count before the call.
  for (int i = 0; i < n; ++i) ASSERT_EQ(d.set(i * 31, i), i);
  EXPECT_GE(d.chain_count(), n / 2);
  for (int i = 0; i < n; i += 997) EXPECT_EQ(d.find_or_add(i * 31, false), i);
  // Keys are multiples of 31, so 1 was never added.
  EXPECT_EQ(d.find_or_add(1, false), -1);
  EXPECT_EQ(d.item_at(n - 1).key, (n - 1) * 31);  // insertion order kept
  // Items appended without a lookup, a copy, and a removal keep the index right.
  for (int i = n; i < 2 * n; ++i) d.push_pair(i * 31, i);
  tool::dictionary<int32_t, int> copy(d);
  EXPECT_EQ(copy.chain_count(), 0);  // a copy builds its index when first asked
  // Key 31 * n was the first one appended after the n original items, so its index is n.
  EXPECT_EQ(copy.find_or_add(31 * n, false), n);
  EXPECT_GE(copy.chain_count(), n);
  EXPECT_TRUE(copy.remove(0));
  // Removing key 0 took out the first item, so the last of the 40000 moves from index 39999 to
  // 39998.
  EXPECT_EQ(copy.find_or_add(31 * (2 * n - 1), false), 2 * n - 2);
  EXPECT_TRUE(copy.equals(copy));
  EXPECT_FALSE(copy.equals(d));
}

TEST(dictionary, equality_ignores_order_of_keyed_items) {
  tool::dictionary<string, int> a, b;
  a.set(string("one"), 1);
  a.set(string("two"), 2);
  b.set(string("two"), 2);
  b.set(string("one"), 1);
  EXPECT_TRUE(a.equals(b));
  // Setting an existing key replaces its value, so the sizes still match and the values alone make
  // the two differ.
  b.set(string("two"), 3);
  EXPECT_FALSE(a.equals(b));
  tool::dictionary<string, int> copy(a);
  EXPECT_TRUE(copy.equals(a));
}

TEST(hash_table, find_get_keys_and_copy) {
  tool::hash_table<ustring, int> t;
  EXPECT_EQ(t.bucket_count(), 32);
  EXPECT_EQ(t.find(ustring(u"a"), true), 0);
  EXPECT_EQ(t.find(ustring(u"b"), true), 1);
  EXPECT_EQ(t.find(ustring(u"a"), true), 0);  // existing: nothing added
  EXPECT_EQ(t.size(), 2);
  *t.get_ptr(ustring(u"b")) = 20;
  int v = 7;
  EXPECT_TRUE(t.get(ustring(u"b"), v));
  EXPECT_EQ(v, 20);
  EXPECT_FALSE(t.get(ustring(u"c"), v));
  // A failed get overwrites the output with 0 and does not keep the earlier 20.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(t.get_ptr(ustring(u"c")), nullptr);
  tool::array<ustring> keys = t.keys();
  ASSERT_EQ(keys.length(), 2);
  EXPECT_EQ(keys[0], u"a");
  EXPECT_EQ(keys[1], u"b");

  tool::hash_table<ustring, int> copy(128);
  // Assignment keeps the target's 128 buckets instead of taking over the source's 32, so the
  // copied keys must be findable under a different bucket count.
  copy = t;
  EXPECT_EQ(copy.bucket_count(), 128);
  EXPECT_TRUE(copy.get(ustring(u"b"), v));
  EXPECT_EQ(v, 20);
  t.clear();
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(t.find(ustring(u"a")), -1);
  // The copy owns its entries, so clearing the source leaves them alone.
  EXPECT_EQ(copy.size(), 2);
}

TEST(hash_table, many_integer_keys) {
  tool::hash_table<int32_t, int32_t> t;
  for (int i = 0; i < 1000; ++i) *t.get_ptr(i * 31, true) = i;
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(*t.get_ptr(i * 31), i);
}

TEST(pool, interning_from_two_threads_gives_one_stored_string) {
  tool::pool<string> names;
  string a, b;
  std::thread t1([&] { a = names.intern(string("font-family")); });
  std::thread t2([&] { b = names.intern(string("font-family")); });
  t1.join();
  t2.join();
  // Comparing the data blocks proves that both threads got the same storage. Comparing the text
  // would also pass for two separate strings.
  EXPECT_EQ(a.data_block(), b.data_block());
  EXPECT_EQ(names.size(), 1);
  EXPECT_EQ(names.intern_index(string("other")), 1);
  EXPECT_EQ(names.intern_index(string("font-family")), 0);
}

namespace {
// Gives the pool what it needs to recognise equal objects: hash and equals, both based on the key,
// so equal records have equal hashes.
class style_record : public tool::resource {
 public:
  explicit style_record(int k) : key(k) {}
  uint32_t hash() const { return uint32_t(key); }
  bool equals(const style_record& o) const { return key == o.key; }
  int key;
};
}  // namespace

TEST(handle_pool, equal_objects_are_stored_once) {
  tool::handle_pool<style_record> p;
  tool::handle<style_record> first = p.intern(new style_record(4));
  // The handle keeps this duplicate alive across the call, while intern answers the record stored
  // earlier.
  tool::handle<style_record> again(new style_record(4));
  tool::handle<style_record> got = p.intern(again.ptr());
  EXPECT_EQ(got, first);
  EXPECT_EQ(p.intern(new style_record(5))->key, 5);
  EXPECT_EQ(p.size(), 2);
  EXPECT_FALSE(p.intern(nullptr));
}

TEST(handle_pool, purges_before_the_101st_insertion_only_when_something_is_unused) {
  tool::handle_pool<style_record, 128> p;
  tool::array<tool::handle<style_record>> used;
  // 100 insertions; every third record stays in use outside the pool.
  for (int k = 0; k < 100; ++k) {
    tool::handle<style_record> r = p.intern(new style_record(k));
    // Keys 0, 3, ... 99 keep 34 records in use. For the others the pool holds the last reference
    // once r goes out of scope, which makes them unused.
    if (k % 3 == 0) used.push(r);
  }
  EXPECT_EQ(p.size(), 100);
  EXPECT_EQ(p.insertions_since_purge(), 100);
  // The 101st insertion purges first: the used records survive in their old
  // order, then the new one joins.
  tool::handle<style_record> extra = p.intern(new style_record(1000));
  // The 34 survivors and the new record make 35.
  ASSERT_EQ(p.size(), used.length() + 1);
  for (int32_t i = 0; i < used.length(); ++i) EXPECT_EQ(p.at(i), used[i].ptr()) << i;
  EXPECT_EQ(p.at(used.length()), extra.ptr());
  // Record 3 was at index 3. With 1 and 2 purged, it is the second survivor.
  EXPECT_EQ(p.find_index(style_record(3)), 1);  // rehashed under its new index
  EXPECT_EQ(p.find_index(style_record(1)), -1);

  // While every record is used elsewhere a purge keeps the pool as it is.
  tool::handle_pool<style_record, 128> q;
  tool::array<tool::handle<style_record>> all;
  for (int k = 0; k < 101; ++k) all.push(q.intern(new style_record(k)));
  EXPECT_EQ(q.size(), 101);
  EXPECT_EQ(q.at(100), all[100].ptr());
  // The purge attempt restarts the count even though it removed nothing, so the 101st insertion
  // counts as the first.
  EXPECT_EQ(q.insertions_since_purge(), 1);
}

TEST(handles_equal, same_object_equal_records_or_both_null) {
  tool::handle<style_record> a(new style_record(1)), b(new style_record(1)), c(new style_record(2)), none;
  EXPECT_TRUE(tool::handles_equal(a, a));
  EXPECT_TRUE(tool::handles_equal(a, b));
  EXPECT_FALSE(tool::handles_equal(a, c));
  EXPECT_FALSE(tool::handles_equal(a, none));
  EXPECT_TRUE(tool::handles_equal(none, tool::handle<style_record>()));
}

TEST(hash_table, remove_keeps_every_other_key_on_its_own_value) {
  // Ten keys in four buckets force at least one chain of three or more, so unlinking a key has
  // neighbours to disturb.
  tool::hash_table<int, int> t(4);  // few buckets: shared chains
  for (int k = 0; k < 10; ++k) *t.get_ptr(k, true) = k * 10;
  EXPECT_TRUE(t.remove(3));
  EXPECT_FALSE(t.remove(3));
  EXPECT_EQ(t.size(), 9);
  for (int k = 0; k < 10; ++k) {
    int v = -1;
    EXPECT_EQ(t.get(k, v), k != 3) << k;
    if (k != 3) {
      EXPECT_EQ(v, k * 10) << k;
    }
  }
  // Indexes stay dense after a removal: nine items occupy 0 to 8, so the new key gets 9.
  EXPECT_EQ(t.find(42, true), 9);  // a new key takes the next free index
}
