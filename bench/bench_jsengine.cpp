// Script engine runtime: the value word, atoms, strings, the collector, the
// object model, number text and the interpreter, each beside a standard-library peer doing
// the same work.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/vm/opcode.h"
#include "tests/jsengine/vm/bytecode_assembler.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace {

// Owns one runtime and one context for a benchmark. The member order matters: rt is declared
// first, so it is initialized before ctx, which is created from it.
struct engine {
  engine() : rt(vjs::create_runtime()), ctx(vjs::create_context(rt)) {}
  ~engine() {
    // The context goes before the runtime it was created in, the reverse of construction. Values
    // and atoms made through ctx have to be released before this runs.
    vjs::release_context(ctx);
    vjs::destroy_runtime(rt);
  }
  vjs::JSRuntime* rt;
  vjs::JSContext* ctx;
};

// Builds 1024 doubles in three interleaved kinds: quarters (i = 3 gives 0.75, i = 12 gives 3),
// small negative fractions (i = 1 gives -0.5) and huge magnitudes (i = 2 gives 1e300 / 3). The
// list is the same on each call, so an engine benchmark and its peer work on equal input. The sum
// of all the values stays finite.
std::vector<double> sample_numbers() {
  std::vector<double> numbers;
  for (int i = 0; i < 1024; i++) numbers.push_back(i % 3 == 0 ? i * 0.25 : i % 3 == 1 ? -1.0 / (i + 1) : 1e300 / (i + 1));
  return numbers;
}

void value_encode_decode(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  for (auto _ : state) {
    double sum = 0;
    for (double d : numbers) {
      const vjs::script_value v = vjs::value_from_float64(d);
      // Makes the compiler treat the encoded word as observed, so it can't cancel the encoding
      // against the decoding below.
      benchmark::DoNotOptimize(v);
      // Either number form is accepted. The int32 branch is converted to double by the conditional
      // operator, so the sum is always taken in floating point.
      if (vjs::value_is_number(v)) sum += vjs::value_is_int(v) ? vjs::value_to_int32(v) : vjs::value_to_float64(v);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(value_encode_decode);

using std_value = std::variant<std::monostate, bool, int32_t, double, void*>;

void std_variant_encode_decode(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  for (auto _ : state) {
    double sum = 0;
    for (double d : numbers) {
      std_value v = d;
      benchmark::DoNotOptimize(v);
      // v was just assigned a double, so this first test matches for each sample. The int32 test
      // stands in for the tag check that the engine loop makes.
      if (const double* p = std::get_if<double>(&v)) sum += *p;
      else if (const int32_t* i = std::get_if<int32_t>(&v)) sum += *i;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(std_variant_encode_decode);

// Yields 1000 distinct names with a common prefix, such as "property0", "property7919" and
// "property15838". The largest number, 999 * 7919 = 7911081, fits easily in an int.
std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; i++) names.push_back("property" + std::to_string(i * 7919));
  return names;
}

void atom_lookup(benchmark::State& state) {
  engine e;
  const std::vector<std::string> names = sample_names();
  // Keeps one reference to each name for the whole run. The lookups below therefore find atoms
  // that already exist, and releasing their result never drops the last reference. Without it this
  // would measure creating and freeing, as atom_intern_and_free does.
  std::vector<vjs::atom> held;
  for (const auto& n : names) held.push_back(vjs::atom_from_chars(e.ctx, n.data(), n.size()));
  for (auto _ : state) {
    for (const auto& n : names) {
      const vjs::atom a = vjs::atom_from_chars(e.ctx, n.data(), n.size());
      benchmark::DoNotOptimize(a);
      vjs::release_atom(e.ctx, a);
    }
  }
  // Gives back the references taken before the loop, while the engine is still alive.
  for (vjs::atom a : held) vjs::release_atom(e.ctx, a);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(atom_lookup);

void std_unordered_map_lookup(benchmark::State& state) {
  const std::vector<std::string> names = sample_names();
  std::unordered_map<std::string, uint32_t> table;
  // The ids run from 1 to 1000, as size() is read before the new entry goes in.
  for (const auto& n : names) table.emplace(n, static_cast<uint32_t>(table.size() + 1));
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(table.find(n));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(std_unordered_map_lookup);

void atom_intern_and_free(benchmark::State& state) {
  engine e;
  const std::vector<std::string> names = sample_names();
  // Sized once outside the timed loop, so storing the atoms costs no allocation there.
  std::vector<vjs::atom> atoms(names.size());
  for (auto _ : state) {
    // All 1000 atoms are created before the first is released, so the atom table fills up and
    // empties again in each iteration. No other reference is held here, so the second pass gives
    // up the last one this benchmark owns.
    for (size_t i = 0; i < names.size(); i++) atoms[i] = vjs::atom_from_chars(e.ctx, names[i].data(), names[i].size());
    for (vjs::atom a : atoms) vjs::release_atom(e.ctx, a);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(atom_intern_and_free);

void std_unordered_map_insert_and_erase(benchmark::State& state) {
  const std::vector<std::string> names = sample_names();
  // The map outlives the iterations, and erasing entries doesn't shrink its bucket array. After
  // the first iteration the inserts pay for nodes but no longer for growing the table.
  std::unordered_map<std::string, uint32_t> table;
  for (auto _ : state) {
    for (const auto& n : names) table.emplace(n, static_cast<uint32_t>(table.size() + 1));
    for (const auto& n : names) table.erase(n);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(std_unordered_map_insert_and_erase);

void string_append(benchmark::State& state) {
  engine e;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vjs::script_value s = vjs::string_from_cstring(e.ctx, "start");
    vjs::script_value piece = vjs::string_from_cstring(e.ctx, "piece");
    // concat_values takes over a reference to both operands. The old s is handed in and replaced
    // by the result, so it needs no release, while piece is retained each time because it is used
    // again. For a count of 1000 the result has 5 + 1000 * 5 = 5005 characters.
    for (int i = 0; i < count; i++) s = vjs::concat_values(e.ctx, s, vjs::retain_value(piece));
    benchmark::DoNotOptimize(s);
    // Drops the original reference to piece; the retained ones went to the concatenations.
    vjs::release_value(e.ctx, piece);
    vjs::release_value(e.ctx, s);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(string_append)->Arg(1000);

void std_string_append(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string s = "start";
    const std::string piece = "piece";
    // Appends in place, so the buffer is reallocated only when its capacity runs out. The final
    // length is the same 5005 characters for a count of 1000.
    for (int i = 0; i < count; i++) s += piece;
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(std_string_append)->Arg(1000);

void string_compare(benchmark::State& state) {
  engine e;
  // Both strings share a prefix of range(0) equal characters and differ only in that b has one
  // more. A comparison has to get through the whole prefix before length decides, so the cost
  // follows the argument, 16 or 1024.
  const std::string text(static_cast<size_t>(state.range(0)), 'k');
  vjs::script_value a = vjs::string_from_latin1(e.ctx, text.data(), text.size());
  // The temporary text + "z" lives until the end of this statement, so its data pointer is valid
  // throughout the call. The length has to count the added character.
  vjs::script_value b = vjs::string_from_latin1(e.ctx, (text + "z").data(), text.size() + 1);
  // No item count is set, so the result to read is the time per comparison.
  for (auto _ : state) benchmark::DoNotOptimize(vjs::string_compare(vjs::value_string(a), vjs::value_string(b)));
  vjs::release_value(e.ctx, a);
  vjs::release_value(e.ctx, b);
}
BENCHMARK(string_compare)->Arg(16)->Arg(1024);

void std_string_compare(benchmark::State& state) {
  const std::string a(static_cast<size_t>(state.range(0)), 'k');
  const std::string b = a + "z";
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
BENCHMARK(std_string_compare)->Arg(16)->Arg(1024);

// A fast array holding one value (retained), the smallest record with a child.
vjs::script_value array_of(engine& e, vjs::script_value v) {
  // Creating the object uses up a shape reference, so the context's shared array_shape is retained
  // first. The caller owns the returned array and keeps its own reference to v.
  vjs::script_value a = vjs::create_object_from_shape(e.ctx, vjs::retain_shape(e.ctx->array_shape), vjs::class_array);
  vjs::JSObject* p = vjs::value_object(a);
  // The buffer has room for exactly one value and belongs to the array. The slot is filled before
  // count is set to 1, so count never covers an uninitialized value.
  p->u.array.values = static_cast<vjs::script_value*>(vjs::rt_alloc(e.rt, sizeof(vjs::script_value)));
  p->u.array.values[0] = vjs::retain_value(v);
  p->u.array.count = 1;
  return a;
}

// Counts single records. The builders below make record_count / 2 pairs, so the number has to stay
// even for the reported item rate to be right.
constexpr int record_count = 1000000;

// 1M records in 500k two-record cycles, released by the program: the time of
// the one collection that frees them.
void collect_1m_cyclic_records(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration gets a new engine, so the collection always starts from the same heap and
    // earlier garbage can't affect it.
    auto e = std::make_unique<engine>();
    e->rt->gc_threshold = UINT64_MAX;  // no collection while building
    for (int i = 0; i < record_count / 2; i++) {
      // The array starts with undefined because b doesn't exist yet. Making b around a gives a two
      // references, the local one and the one held by b.
      vjs::script_value a = array_of(*e, vjs::value_undefined);
      vjs::script_value b = array_of(*e, a);
      // Closes the cycle by putting b in place of the undefined. The slot takes over the retained
      // reference, so b now has two as well.
      vjs::replace_value(e->ctx, &vjs::value_object(a)->u.array.values[0], vjs::retain_value(b));
      // Dropping the two local references leaves each record with a count of 1, held by its
      // partner. Reference counting can't bring these to zero, so all 500000 pairs wait for
      // run_gc.
      vjs::release_value(e->ctx, a);
      vjs::release_value(e->ctx, b);
    }
    state.ResumeTiming();
    vjs::run_gc(e->rt);
    state.PauseTiming();
    // The runtime is torn down while the clock is stopped, so only the collection is measured.
    e.reset();
    // The clock has to be running when the iteration ends, because the next one begins with
    // PauseTiming and the library stops the timer itself after the last.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * record_count);
}
// A fixed count of three keeps the library from repeating the benchmark until enough time is
// measured, which would also repeat the slow, untimed building of a million records.
BENCHMARK(collect_1m_cyclic_records)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same 1M records without cycles, freed by reference counting alone.
void refcount_free_1m_records(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = std::make_unique<engine>();
    // Keeps automatic collection out of the way while the records are built, as in the cyclic
    // case.
    e->rt->gc_threshold = UINT64_MAX;
    std::vector<vjs::script_value> roots;
    roots.reserve(record_count / 2);
    for (int i = 0; i < record_count / 2; i++) {
      vjs::script_value leaf = array_of(*e, vjs::value_undefined);
      roots.push_back(array_of(*e, leaf));
      // The array in roots retained the leaf, so after this release it holds the only reference.
      // Releasing a root below then frees two records, the root and its leaf.
      vjs::release_value(e->ctx, leaf);
    }
    state.ResumeTiming();
    for (vjs::script_value v : roots) vjs::release_value(e->ctx, v);
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * record_count);
}
BENCHMARK(refcount_free_1m_records)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peer: 1M shared_ptr nodes in 500k pairs (one strong, one weak link) freed
// by their counts.
struct node {
  // The only strong reference to the second node of a pair, so destroying the first node destroys
  // the second.
  std::shared_ptr<node> next;
  // Has to be weak: with a shared_ptr here the two nodes would keep each other alive and
  // roots.clear() would free neither.
  std::weak_ptr<node> back;
};

void std_shared_ptr_free_1m_records(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::shared_ptr<node>> roots;
    roots.reserve(record_count / 2);
    for (int i = 0; i < record_count / 2; i++) {
      auto a = std::make_shared<node>();
      a->next = std::make_shared<node>();
      a->next->back = a;
      // Moving hands over the reference without touching the count, so the vector holds the only
      // strong link to the first node.
      roots.push_back(std::move(a));
    }
    state.ResumeTiming();
    // Each first node drops to zero and takes its second node with it. The clock keeps running to
    // the end of the iteration, so freeing the vector's own buffer is measured too.
    roots.clear();
  }
  state.SetItemsProcessed(state.iterations() * record_count);
}
BENCHMARK(std_shared_ptr_free_1m_records)->Unit(benchmark::kMillisecond)->Iterations(3);


// Object model: property reads and writes through shapes, against a hash map
// keyed by the same interned names.
constexpr int property_count = 8;

void property_get_set(benchmark::State& state) {
  engine e;
  vjs::atom names[property_count];
  vjs::script_value object = vjs::create_plain_object(e.ctx);
  for (int i = 0; i < property_count; i++) {
    // The names are interned once and kept, so the timed loop uses ready atoms and never hashes
    // text.
    names[i] = vjs::atom_from_cstring(e.ctx, ("field" + std::to_string(i)).c_str());
    (void)vjs::set_property(e.ctx, object, names[i], vjs::value_from_int32(i));
  }
  for (auto _ : state) {
    int64_t sum = 0;
    for (int i = 0; i < property_count; i++) {
      // The properties only ever hold int32 values, so the result is unpacked directly. Each pass
      // writes back v + 1: the first sum is 0 + 1 + ... + 7 = 28, the next 36.
      const vjs::script_value v = vjs::get_property(e.ctx, object, names[i]);
      sum += vjs::value_to_int32(v);
      (void)vjs::set_property(e.ctx, object, names[i], vjs::value_from_int32(vjs::value_to_int32(v) + 1));
    }
    benchmark::DoNotOptimize(sum);
  }
  // Each property counts twice, once for the read and once for the write.
  state.SetItemsProcessed(state.iterations() * property_count * 2);
  vjs::release_value(e.ctx, object);
  for (vjs::atom a : names) vjs::release_atom(e.ctx, a);
}
BENCHMARK(property_get_set);

void std_unordered_map_get_set(benchmark::State& state) {
  std::unordered_map<uint32_t, int32_t> object;
  // Plain integers from 300 to 307 take the place of atoms, so this map hashes integers, not
  // strings.
  for (uint32_t i = 0; i < property_count; i++) object[300 + i] = static_cast<int32_t>(i);
  for (auto _ : state) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < property_count; i++) {
      // One lookup serves both the read and the write, whereas the engine loop makes two separate
      // calls. The key is always present, so the iterator needs no check against end().
      auto it = object.find(300 + i);
      sum += it->second;
      it->second++;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * property_count * 2);
}
BENCHMARK(std_unordered_map_get_set);

// 1000 objects built with the same four keys: one shape chain, shared.
void objects_sharing_shapes(benchmark::State& state) {
  engine e;
  vjs::atom names[4];
  for (int i = 0; i < 4; i++) names[i] = vjs::atom_from_cstring(e.ctx, ("key" + std::to_string(i)).c_str());
  std::vector<vjs::script_value> objects(1000);
  for (auto _ : state) {
    // All 1000 objects are built before any is released, so they are alive together. The four
    // names stay interned across iterations, which keeps text handling out of the measurement.
    for (vjs::script_value& o : objects) {
      o = vjs::create_plain_object(e.ctx);
      for (int i = 0; i < 4; i++) (void)vjs::set_property(e.ctx, o, names[i], vjs::value_from_int32(i));
    }
    for (vjs::script_value o : objects) vjs::release_value(e.ctx, o);
  }
  // Items are whole objects, each with its creation, four property writes and release.
  state.SetItemsProcessed(state.iterations() * 1000);
  for (vjs::atom a : names) vjs::release_atom(e.ctx, a);
}
BENCHMARK(objects_sharing_shapes);

void std_unordered_map_objects(benchmark::State& state) {
  std::vector<std::unordered_map<uint32_t, int32_t>> objects(1000);
  for (auto _ : state) {
    for (auto& o : objects) {
      // Drops the entries left by the previous iteration, so freeing is measured here, one
      // iteration behind the inserts. The maps filled last are freed after the loop.
      o = {};
      for (uint32_t i = 0; i < 4; i++) o[300 + i] = static_cast<int32_t>(i);
    }
    // The loop produces no result to pass to DoNotOptimize, so this makes the compiler assume the
    // maps' memory is read.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(std_unordered_map_objects);

// Number text both ways against the standard library.
void number_to_text(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  char out[vjs::number_text_size];
  for (auto _ : state) {
    // Each conversion overwrites the same buffer, whose size comes from the engine's own limit.
    for (double d : numbers) benchmark::DoNotOptimize(vjs::format_number(out, d, 10, 0, vjs::format_free));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(number_to_text);

void std_to_chars_shortest(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  char out[64];
  for (auto _ : state) {
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double. That is at most 24 characters, so 64 bytes are enough. It adds no terminator, and
    // the returned pointer marks the end.
    for (double d : numbers) benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, d).ptr);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(std_to_chars_shortest);

// Makes the parser input by formatting the sample numbers with the engine, so both parsing
// benchmarks read the same strings.
std::vector<std::string> sample_texts() {
  std::vector<std::string> texts;
  char out[vjs::number_text_size];
  for (double d : sample_numbers()) {
    vjs::format_number(out, d, 10, 0, vjs::format_free);
    // Copies up to the terminating null, so out can be reused for the next number.
    texts.emplace_back(out);
  }
  return texts;
}

void text_to_number(benchmark::State& state) {
  engine e;
  const std::vector<std::string> texts = sample_texts();
  for (auto _ : state) {
    for (const std::string& t : texts) {
      benchmark::DoNotOptimize(vjs::parse_number(e.ctx, t.c_str(), nullptr, 0, vjs::parse_flags_to_number, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(text_to_number);

void std_strtod(benchmark::State& state) {
  const std::vector<std::string> texts = sample_texts();
  for (auto _ : state) {
    // The null end pointer means the position where parsing stopped isn't reported.
    for (const std::string& t : texts) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(std_strtod);

// Runs the same loop as number_to_text, but passes 2 and format_precision in place of 0 and
// format_free.
void fixed_text_ties_up(benchmark::State& state) {
  const std::vector<double> numbers = sample_numbers();
  char out[vjs::number_text_size];
  for (auto _ : state) {
    for (double d : numbers) benchmark::DoNotOptimize(vjs::format_number(out, d, 10, 2, vjs::format_precision));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(numbers.size()));
}
BENCHMARK(fixed_text_ties_up);

}  // namespace

// The interpreter: hand-assembled loops of `loop_count` iterations.

constexpr int32_t loop_count = 100000;

// for (i = 0; i < n; i++) { <body> }  with i in local 0; the body may use
// locals from 1 on and argument 0.
vjs::script_value counted_loop(vjs::JSContext* ctx, bytecode_assembler& a,
                               void (*body)(bytecode_assembler&)) {
  // The labels are created before their positions are known: the exit jump refers to end well
  // before bind places it.
  const int top = a.new_label(), end = a.new_label();
  a.op(vjs::op_push_small_0).op(vjs::op_put_local_0);
  a.bind(top);
  // The test comes before the body, so the body runs for i from 0 to loop_count - 1, and the exit
  // is taken when local 0 equals loop_count.
  a.op(vjs::op_get_local_0).push_int(loop_count).op(vjs::op_less).jump(vjs::op_jump_if_false, end);
  // The body has to leave the operand stack as it found it, because the code after it jumps back
  // to the same top label. As body is a plain function pointer, only lambdas without captures fit.
  body(a);
  a.op(vjs::op_increment_local).u8(0).jump(vjs::op_jump, top);
  a.bind(end);
  // The function returns local 1 whether or not the body stored there. Callers therefore set
  // var_count to at least 2, and they do so before calling, since finish is called here.
  a.op(vjs::op_get_local_1).op(vjs::op_return_value);
  return vjs::create_closure(ctx, a.finish(ctx), nullptr, nullptr);
}

// Calls f once per benchmark iteration with exactly one argument. It releases only the call's
// result; f and argument stay with the caller, which releases them afterwards.
void run_loop(benchmark::State& state, vjs::JSContext* ctx, vjs::script_value f, vjs::script_value argument,
              int ops_per_iteration) {
  for (auto _ : state) {
    const vjs::script_value r = vjs::call_function(ctx, f, vjs::value_undefined, 1, &argument);
    benchmark::DoNotOptimize(r);
    vjs::release_value(ctx, r);
  }
  // The product starts from the 64-bit iteration count, so it is computed in 64 bits throughout.
  state.SetItemsProcessed(state.iterations() * loop_count * ops_per_iteration);
}

// Eight no-operation instructions per iteration, plus the loop's own six:
// items are instructions dispatched.
void interpreter_dispatch_loop(benchmark::State& state) {
  engine e;
  bytecode_assembler a;
  a.var_count = 2;
  a.arg_count = 1;
  const vjs::script_value f = counted_loop(e.ctx, a, [](bytecode_assembler& b) {
    // Has no effect on the stack or the locals, so what remains is the cost of fetching and
    // dispatching.
    for (int i = 0; i < 8; i++) b.op(vjs::op_no_operation);
  });
  // 14 is the 8 added instructions plus the loop's get, push, less, conditional jump, increment
  // and jump. It has to change if either the body or counted_loop does.
  run_loop(state, e.ctx, f, vjs::value_undefined, 14);
  vjs::release_value(e.ctx, f);
}
BENCHMARK(interpreter_dispatch_loop)->Unit(benchmark::kMicrosecond);

// s = ((s + i * 3) ^ i) & 0xFFFFF, always int32: items are loop iterations.
void interpreter_int32_arithmetic(benchmark::State& state) {
  engine e;
  bytecode_assembler a;
  a.var_count = 2;
  a.arg_count = 1;
  const vjs::script_value f = counted_loop(e.ctx, a, [](bytecode_assembler& b) {
    // Leaves s below i * 3 on the stack, ready for the addition on the next line.
    b.op(vjs::op_get_local_1).op(vjs::op_get_local_0).op(vjs::op_push_small_3).op(vjs::op_multiply);
    b.op(vjs::op_add).op(vjs::op_get_local_0).op(vjs::op_bitwise_xor);
    // With s = 2 and i = 2 the steps give 2 + 6 = 8, 8 ^ 2 = 10, and the mask leaves 10. A masked
    // s is at most 1048575 and i * 3 at most 299997, so the next sum can't leave the int32 range.
    b.push_int(0xFFFFF).op(vjs::op_bitwise_and).op(vjs::op_put_local_1);
  });
  run_loop(state, e.ctx, f, vjs::value_undefined, 1);
  vjs::release_value(e.ctx, f);
}
BENCHMARK(interpreter_int32_arithmetic)->Unit(benchmark::kMicrosecond);

// The same loop compiled as C++ (the native peer).
void native_int32_arithmetic(benchmark::State& state) {
  for (auto _ : state) {
    int32_t s = 0;
    for (int32_t i = 0; i < loop_count; i++) {
      // Hides the value of i from the optimizer in each round, so the loop can't be folded into a
      // constant or vectorized away.
      benchmark::DoNotOptimize(i);
      s = ((s + i * 3) ^ i) & 0xFFFFF;
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * loop_count);
}
BENCHMARK(native_int32_arithmetic)->Unit(benchmark::kMicrosecond);

// o.x = o.y + 1 on objects sharing one shape: items are property accesses.
void interpreter_property_get_set(benchmark::State& state) {
  engine e;
  const vjs::atom x = vjs::atom_from_cstring(e.ctx, "x"), y = vjs::atom_from_cstring(e.ctx, "y");
  bytecode_assembler a;
  a.var_count = 2;
  a.arg_count = 1;
  // The body lambda can't capture, so the atoms reach it through static storage. The array has to
  // be filled before counted_loop runs the body. It holds no references of its own and is filled
  // anew on each run.
  static vjs::atom names[2];
  names[0] = x;
  names[1] = y;
  const vjs::script_value f = counted_loop(e.ctx, a, [](bytecode_assembler& b) {
    // The object is pushed twice: the get uses up the upper copy and leaves o.y in its place, and
    // the lower one remains as the target of the put.
    b.op(vjs::op_get_argument_0).op(vjs::op_get_argument_0).op_atom(vjs::op_get_named_property, names[1]);
    // y stays at 1, so each round stores 2 in x. Both properties are created before the run, so
    // the put writes to an existing one.
    b.op(vjs::op_push_small_1).op(vjs::op_add).op_atom(vjs::op_put_named_property, names[0]);
  });
  const vjs::script_value object = vjs::create_plain_object(e.ctx);
  (void)vjs::set_property(e.ctx, object, x, vjs::value_from_int32(0));
  (void)vjs::set_property(e.ctx, object, y, vjs::value_from_int32(1));
  // The object is passed as argument 0, where the body reads it. The 2 stands for one get and one
  // put per round.
  run_loop(state, e.ctx, f, object, 2);
  vjs::release_value(e.ctx, object);
  vjs::release_value(e.ctx, f);
  vjs::release_atom(e.ctx, x);
  vjs::release_atom(e.ctx, y);
}
BENCHMARK(interpreter_property_get_set)->Unit(benchmark::kMicrosecond);

// s = mix(s, i) = s ^ i through a script function: items are calls.
void interpreter_call_return(benchmark::State& state) {
  engine e;
  bytecode_assembler callee;
  callee.arg_count = 2;
  callee.op(vjs::op_get_argument_0).op(vjs::op_get_argument_1).op(vjs::op_bitwise_xor).op(vjs::op_return_value);
  // Despite its name, this closure computes the exclusive or of its two arguments.
  const vjs::script_value add = vjs::create_closure(e.ctx, callee.finish(e.ctx), nullptr, nullptr);
  bytecode_assembler a;
  a.var_count = 2;
  a.arg_count = 1;
  const vjs::script_value f = counted_loop(e.ctx, a, [](bytecode_assembler& b) {
    // The callee is pushed first, then its arguments s and i in order. The call replaces all three
    // with the result, which goes to local 1 for the next round.
    b.op(vjs::op_get_argument_0).op(vjs::op_get_local_1).op(vjs::op_get_local_0).op(vjs::op_call_2);
    b.op(vjs::op_put_local_1);
  });
  run_loop(state, e.ctx, f, add, 1);
  vjs::release_value(e.ctx, f);
  vjs::release_value(e.ctx, add);
}
BENCHMARK(interpreter_call_return)->Unit(benchmark::kMicrosecond);

// The peer: the same call through std::function.
void std_function_call_return(benchmark::State& state) {
  std::function<int32_t(int32_t, int32_t)> add = [](int32_t x, int32_t y) { return x ^ y; };
  // Makes the compiler assume the stored target may have changed, so it can't inline the lambda
  // and remove the indirect call.
  benchmark::DoNotOptimize(add);
  for (auto _ : state) {
    int32_t s = 0;
    // Each result feeds the next call, so the calls form a chain. s runs 0, 1, 3, 0, 4, 1, 7, 0
    // and is back at 0 after every fourth step, so it also ends at 0 after 100000.
    for (int32_t i = 0; i < loop_count; i++) s = add(s, i);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * loop_count);
}
BENCHMARK(std_function_call_return)->Unit(benchmark::kMicrosecond);
