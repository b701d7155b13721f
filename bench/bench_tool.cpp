// The core object model beside its standard-library peers on the same data.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tool/block_pool.h"
#include "tool/dictionary.h"
#include "tool/hash_table.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace {

// Times small operations of the tool types, most of them next to a standard-library counterpart
// given the same text, and then the block pool by itself. The lookup and insert benchmarks draw on
// one key generator, so the containers hold equal keys. Input is prepared ahead of the loop or
// with the clock paused, while strings and maps that are built inside a loop count with their
// destruction. The two pool benchmarks run the same release batch and time different halves of it:
// the frees, and then the call that ends the batch. The empty class here gives the handle
// benchmark an object to refer to.
class counted : public tool::resource {};

// Pieces with known lengths, so both peers measure the append itself.
const std::u16string_view pieces[] = {u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta", u"eta", u"theta"};

// Builds and destroys a string in each iteration, so growing and releasing its storage is part of
// the time. The mask i & 7 relies on there being exactly eight pieces, 38 characters in total: 16
// appends make 76 characters and 1024 make 4864.
void string_append_ustring(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    tool::ustring s;
    for (int i = 0; i < n; ++i) s.append(pieces[i & 7].data(), int32_t(pieces[i & 7].size()));
    benchmark::DoNotOptimize(s.c_str());
  }
}
void string_append_std(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < n; ++i) s.append(pieces[i & 7].data(), pieces[i & 7].size());
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(string_append_ustring)->Arg(16)->Arg(1024);
BENCHMARK(string_append_std)->Arg(16)->Arg(1024);

// Both strings hold the same 28 characters, so there is no early difference at which a comparison
// could stop.
void string_compare_ustring(benchmark::State& state) {
  tool::ustring a(u"a-reasonably-long-class-name"), b(u"a-reasonably-long-class-name");
  for (auto _ : state) benchmark::DoNotOptimize(a.equals(b));
}
void string_compare_std(benchmark::State& state) {
  std::u16string a(u"a-reasonably-long-class-name"), b(u"a-reasonably-long-class-name");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(string_compare_ustring);
BENCHMARK(string_compare_std);

void string_hash_ustring(benchmark::State& state) {
  tool::ustring a(u"a-reasonably-long-class-name");
  for (auto _ : state) benchmark::DoNotOptimize(a.hash());
}
void string_hash_std(benchmark::State& state) {
  std::u16string a(u"a-reasonably-long-class-name");
  std::hash<std::u16string> h;
  for (auto _ : state) benchmark::DoNotOptimize(h(a));
}
BENCHMARK(string_hash_ustring);
BENCHMARK(string_hash_std);

// The same keys for every lookup peer.
std::vector<std::u16string> make_keys(int n) {
  std::vector<std::u16string> keys;
  // The letter and the digit together keep keys distinct: i = 27 gives "key-b1" and i = 255 gives
  // "key-v9". The last character stays a digit up to 260 keys, which covers the largest size used,
  // 256.
  for (int i = 0; i < n; ++i)
    keys.push_back(u"key-" + std::u16string(1, char16_t('a' + i % 26)) + char16_t('0' + i / 26));
  return keys;
}

// Lookups use separate strings with equal text, so keys compare by
// characters, not by shared block.
std::vector<tool::ustring> to_ustrings(const std::vector<std::u16string>& keys) {
  std::vector<tool::ustring> out;
  for (auto& k : keys) out.emplace_back(tool::wchars(k));
  return out;
}

// One iteration looks up every key once, so the time at size 64 is that of 64 successful lookups.
// The same holds for the two peers below.
void lookup_dictionary(benchmark::State& state) {
  auto keys = make_keys(int(state.range(0)));
  tool::dictionary<tool::ustring, int> d;
  auto stored = to_ustrings(keys);
  for (size_t i = 0; i < stored.size(); ++i) d.set(stored[i], int(i));
  auto query = to_ustrings(keys);
  for (auto _ : state)
    for (auto& q : query) benchmark::DoNotOptimize(d.index_of(q));
}
void lookup_hash_table(benchmark::State& state) {
  auto keys = make_keys(int(state.range(0)));
  tool::hash_table<tool::ustring, int> t;
  auto stored = to_ustrings(keys);
  // The returned pointer is written through without a check, so with true the call has to yield a
  // slot even for a key the table does not hold yet.
  for (size_t i = 0; i < stored.size(); ++i) *t.get_ptr(stored[i], true) = int(i);
  auto query = to_ustrings(keys);
  for (auto _ : state)
    for (auto& q : query) benchmark::DoNotOptimize(t.find(q));
}
void lookup_unordered_map(benchmark::State& state) {
  auto keys = make_keys(int(state.range(0)));
  std::unordered_map<std::u16string, int> m;
  for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = int(i);
  // The copies own their text, so here too a match is found by comparing characters.
  std::vector<std::u16string> query = keys;
  for (auto _ : state)
    for (auto& q : query) benchmark::DoNotOptimize(m.find(q));
}
BENCHMARK(lookup_dictionary)->Arg(5)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(lookup_hash_table)->Arg(5)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(lookup_unordered_map)->Arg(5)->Arg(16)->Arg(64)->Arg(256);

// Starts from an empty dictionary each time, so the cost of growing it is included. The keys are
// converted beforehand and are not part of the time.
void insert_dictionary(benchmark::State& state) {
  auto keys = to_ustrings(make_keys(int(state.range(0))));
  for (auto _ : state) {
    tool::dictionary<tool::ustring, int> d;
    for (size_t i = 0; i < keys.size(); ++i) d.set(keys[i], int(i));
    benchmark::DoNotOptimize(d.size());
  }
}
void insert_unordered_map(benchmark::State& state) {
  auto keys = make_keys(int(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::u16string, int> m;
    for (size_t i = 0; i < keys.size(); ++i) m[keys[i]] = int(i);
    benchmark::DoNotOptimize(m.size());
  }
}
BENCHMARK(insert_dictionary)->Arg(5)->Arg(64);
BENCHMARK(insert_unordered_map)->Arg(5)->Arg(64);

// Each iteration makes a second handle and drops it again. The outer handle holds the object
// throughout, so the object itself is never destroyed inside the loop.
void handle_copy(benchmark::State& state) {
  tool::handle<counted> h(new counted());
  for (auto _ : state) {
    tool::handle<counted> c(h);
    benchmark::DoNotOptimize(c.ptr());
  }
}
BENCHMARK(handle_copy);

// Measures making a copy and destroying it. Next to the string version below, it shows what a
// payload held by pointer adds.
void value_copy_int(benchmark::State& state) {
  tool::value v = tool::value::from_int(42);
  for (auto _ : state) {
    tool::value c(v);
    benchmark::DoNotOptimize(c.payload_int64());
  }
}
void value_copy_string(benchmark::State& state) {
  tool::value v = tool::value::from_string(tool::ustring(u"text"));
  for (auto _ : state) {
    tool::value c(v);
    benchmark::DoNotOptimize(c.payload_pointer());
  }
}
// The two values come from separately built strings with equal text, so the comparison runs on a
// match.
void value_compare(benchmark::State& state) {
  tool::value a = tool::value::from_string(tool::ustring(u"some-text"));
  tool::value b = tool::value::from_string(tool::ustring(u"some-text"));
  for (auto _ : state) benchmark::DoNotOptimize(a.equals(b));
}
BENCHMARK(value_copy_int);
BENCHMARK(value_copy_string);
BENCHMARK(value_compare);

// About 30 MB of pool blocks of a document's mix of sizes, one in fifty
// left in use (what other documents and caches keep): freeing them all in
// a release batch, and the end of that batch, which finds the free spans
// and runs among them.
struct pooled_tree {
  // Every block is stored with its size because pool_free has to be given it. The first list is
  // released by free_blocks, the second by the destructor.
  std::vector<std::pair<void*, size_t>> blocks, kept;
  pooled_tree() {
    const size_t sizes[] = {48, 96, 176, 336, 512, 64, 32, 16};
    size_t total = 0;
    // Stepping by 7 through eight sizes visits each of them once per round, in the order 48, 16,
    // 32, 64 and so on. A round adds 1280 bytes, so the 30 MiB limit is reached after 24576
    // rounds, or 196608 blocks, of which 3933 are kept.
    for (size_t i = 0; total < (30u << 20); ++i) {
      const size_t size = sizes[(i * 7) % std::size(sizes)];
      void* p = tool::pool_allocate(size);
      (i % 50 == 0 ? kept : blocks).push_back({p, size});
      total += size;
    }
  }
  // Must be called exactly once per tree: the list is not cleared, so a second call would free the
  // same blocks again, and the destructor does not release them.
  void free_blocks() {
    for (auto& [p, size] : blocks) tool::pool_free(p, size);
  }
  ~pooled_tree() {
    for (auto& [p, size] : kept) tool::pool_free(p, size);
  }
};

void pool_free_30mb(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      pooled_tree tree;
      // The batch opens after the tree is built, so it contains frees and no allocations.
      tool::pool_begin_release();
      state.ResumeTiming();
      tree.free_blocks();
      // Ending the batch and then freeing the kept blocks, when the tree goes out of scope, both
      // happen off the clock.
      state.PauseTiming();
      (void)tool::pool_end_release();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(pool_free_30mb)->Unit(benchmark::kMillisecond);

void pool_reclaim_after_30mb(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      pooled_tree tree;
      tool::pool_begin_release();
      tree.free_blocks();
      // The frees are already done at this point, so the clock covers only the work of ending the
      // batch.
      state.ResumeTiming();
      benchmark::DoNotOptimize(tool::pool_end_release());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(pool_reclaim_after_30mb)->Unit(benchmark::kMillisecond);

}  // namespace
