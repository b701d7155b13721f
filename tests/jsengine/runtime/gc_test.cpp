#include "jsengine/runtime/gc.h"

#include <gtest/gtest.h>

#include <string>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/vm/function_bytecode.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

// A host class whose objects hold two values in their opaque record and count
// their finalizations; `seen_live_child` records whether the first value was
// still an intact object when the finalizer ran.
struct holder {
  script_value first;
  script_value second;
};
int finalized = 0;
int seen_live_child = 0;

void holder_finalizer(JSRuntime* rt, script_value object) {
  auto* h = static_cast<holder*>(value_object(object)->u.opaque);
  finalized++;
  if (is_live_object(h->first)) seen_live_child++;
  release_value_rt(rt, h->first);
  release_value_rt(rt, h->second);
  rt_free(rt, h);
}

void holder_mark(JSRuntime* rt, script_value object, mark_func mark) {
  auto* h = static_cast<holder*>(value_object(object)->u.opaque);
  gc_mark_value(rt, h->first, mark);
  gc_mark_value(rt, h->second, mark);
}

uint32_t holder_class = 0;

class gc_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    finalized = 0;
    seen_live_child = 0;
    reserve_class_id(&holder_class);
    const class_def def = {"Holder", holder_finalizer, holder_mark, nullptr, nullptr};
    ASSERT_EQ(register_class(rt, holder_class, def), 0);
  }

  // A holder object; the values are retained.
  script_value make_holder(script_value first = value_undefined, script_value second = value_undefined) {
    script_value object = create_object_with_proto(ctx, value_null, holder_class);
    auto* h = static_cast<holder*>(rt_alloc(rt, sizeof(holder)));
    h->first = retain_value(first);
    h->second = retain_value(second);
    set_opaque(object, h);
    return object;
  }
  holder* of(script_value object) { return static_cast<holder*>(get_opaque(object, holder_class)); }
  void set_first(script_value object, script_value v) { replace_value(ctx, &of(object)->first, retain_value(v)); }
};

TEST_F(gc_test, a_two_object_cycle_survives_counting_and_dies_in_a_collection) {
  script_value a = make_holder();
  script_value b = make_holder(a);
  set_first(a, b);
  const uint64_t with_cycle = blocks();
  release_value(ctx, a);
  release_value(ctx, b);
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(blocks(), with_cycle);
  run_gc(rt);
  EXPECT_EQ(finalized, 2);
  EXPECT_LT(blocks(), with_cycle);
  EXPECT_EQ(rt->gc_phase, gc_phase_idle);
  EXPECT_TRUE(list_empty(&rt->gc_zero_ref_count_list));
}

TEST_F(gc_test, a_self_reference_is_collected) {
  script_value o = make_holder();
  set_first(o, o);
  release_value(ctx, o);
  EXPECT_EQ(finalized, 0);
  run_gc(rt);
  EXPECT_EQ(finalized, 1);
}

TEST_F(gc_test, array_cycle_uses_the_built_in_finalizer) {
  script_value a = make_array({value_undefined});
  script_value b = make_array({a, value_from_int32(3)});
  set_element(a, 0, b);
  release_value(ctx, a);
  release_value(ctx, b);
  const uint64_t before = blocks();
  run_gc(rt);
  EXPECT_LT(blocks(), before);
}

TEST_F(gc_test, reachable_records_keep_their_counts) {
  // root -> a <-> b: nothing is garbage, and every count is restored.
  script_value a = make_holder();
  script_value b = make_holder(a);
  set_first(a, b);
  script_value root = make_holder(a);
  release_value(ctx, a);
  release_value(ctx, b);
  run_gc(rt);
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(value_ref_count(a), 2);
  EXPECT_EQ(value_ref_count(b), 1);
  EXPECT_EQ(value_ref_count(root), 1);
  release_value(ctx, root);  // now the cycle is garbage
  EXPECT_EQ(finalized, 1);
  run_gc(rt);
  EXPECT_EQ(finalized, 3);
}

TEST_F(gc_test, garbage_releases_strings_and_outside_objects) {
  // A cycle holding a string and an object that the program still holds.
  script_value outside = make_holder();
  script_value str = string_from_cstring(ctx, "held by garbage only");
  script_value a = make_holder(value_undefined, str);
  script_value b = make_holder(a, outside);
  set_first(a, b);
  release_value(ctx, str);
  release_value(ctx, a);
  release_value(ctx, b);
  EXPECT_EQ(value_ref_count(outside), 2);
  run_gc(rt);
  EXPECT_EQ(finalized, 2);
  EXPECT_EQ(value_ref_count(outside), 1);  // alive, with the garbage's reference gone
  release_value(ctx, outside);
  EXPECT_EQ(finalized, 3);
}

TEST_F(gc_test, a_long_chain_is_freed_without_recursion) {
  script_value head = make_holder();
  script_value tail = head;
  for (int i = 0; i < 100000; i++) {
    script_value next = make_holder();
    set_first(tail, next);
    release_value(ctx, next);  // the chain holds it
    tail = next;
  }
  release_value(ctx, head);
  EXPECT_EQ(finalized, 100001);
  // Each finalizer saw its successor still intact: release during a drain
  // only queues the record.
  EXPECT_EQ(seen_live_child, 100000);
}

// A finalizer that makes (and drops) an object while it runs.
JSContext* maker_context = nullptr;
void maker_finalizer(JSRuntime* rt, script_value object) {
  release_value_rt(rt, create_object_with_proto(maker_context, value_null, class_object));
  holder_finalizer(rt, object);
}
uint32_t maker_class = 0;

TEST_F(gc_test, no_collection_starts_inside_a_drain) {
  reserve_class_id(&maker_class);
  const class_def def = {"Maker", maker_finalizer, holder_mark, nullptr, nullptr};
  ASSERT_EQ(register_class(rt, maker_class, def), 0);
  maker_context = ctx;
  script_value child = make_holder();
  script_value maker = create_object_with_proto(ctx, value_null, maker_class);
  auto* h = static_cast<holder*>(rt_alloc(rt, sizeof(holder)));
  h->first = child;  // takes over the reference
  h->second = value_undefined;
  set_opaque(maker, h);
  rt->gc_threshold = 0;  // any object creation would collect
  release_value(ctx, maker);
  EXPECT_EQ(finalized, 2);  // the queued child was freed by its drain, not dropped
  rt->gc_threshold = initial_gc_threshold;
}

TEST_F(gc_test, creating_objects_triggers_a_collection_past_the_threshold) {
  rt->gc_threshold = rt->allocation.byte_count + 4096;
  int made = 0;
  while (finalized == 0 && made < 10000) {
    script_value o = make_holder();
    set_first(o, o);
    release_value(ctx, o);
    made++;
  }
  EXPECT_GT(finalized, 0);
  EXPECT_LT(made, 10000);
  const uint64_t bytes = rt->allocation.byte_count;
  EXPECT_GE(rt->gc_threshold, bytes);  // 1.5 times what survived, at the time
  run_gc(rt);
}

TEST_F(gc_test, only_detached_closure_variables_are_marked) {
  // A script function whose closure holds one variable still attached to a
  // frame and one detached variable that points back at the function.
  auto* b = static_cast<JSFunctionBytecode*>(rt_alloc_zeroed(rt, sizeof(JSFunctionBytecode)));
  b->header.ref_count = 1;
  add_gc_object(rt, &b->header, gc_kind_function_bytecode);
  b->closure_var_count = 2;
  b->realm = retain_context(ctx);
  b->cpool_count = 1;
  b->cpool = static_cast<script_value*>(rt_alloc(rt, sizeof(script_value)));
  b->cpool[0] = string_from_cstring(ctx, "constant");

  list_head frame_refs;
  init_list_head(&frame_refs);
  script_value frame_slot = make_holder();
  auto* attached = static_cast<var_ref*>(rt_alloc_zeroed(rt, sizeof(var_ref)));
  attached->header.ref_count = 2;  // the frame and the closure
  attached->header.kind = gc_kind_var_ref;
  attached->slot = &frame_slot;
  list_add_tail(&attached->header.link, &frame_refs);

  script_value function = create_object_with_proto(ctx, value_null, class_bytecode_function);
  auto* detached = static_cast<var_ref*>(rt_alloc_zeroed(rt, sizeof(var_ref)));
  detached->header.ref_count = 1;
  detached->is_detached = 1;
  detached->value = retain_value(function);
  detached->slot = &detached->value;
  add_gc_object(rt, &detached->header, gc_kind_var_ref);

  JSObject* p = value_object(function);
  p->u.function.bytecode = b;
  p->u.function.var_refs = static_cast<var_ref**>(rt_alloc(rt, 2 * sizeof(var_ref*)));
  p->u.function.var_refs[0] = attached;
  p->u.function.var_refs[1] = detached;

  release_value(ctx, function);  // function <-> detached variable
  run_gc(rt);
  // The attached variable stayed in its frame's list with the frame's count.
  ASSERT_FALSE(list_empty(&frame_refs));
  EXPECT_EQ(frame_refs.next, &attached->header.link);
  EXPECT_EQ(attached->header.ref_count, 1);
  EXPECT_EQ(finalized, 0);
  free_var_ref(rt, attached);  // the frame closes
  EXPECT_TRUE(list_empty(&frame_refs));
  release_value(ctx, frame_slot);
  EXPECT_EQ(finalized, 1);
}

TEST_F(gc_test, a_context_held_only_by_its_own_functions_is_collected) {
  const uint64_t before = blocks();
  JSContext* realm = create_context(rt);
  ASSERT_NE(realm, nullptr);
  // A native function of the realm, kept in one of the realm's roots.
  script_value f = create_object_with_proto(realm, realm->function_prototype, class_c_function);
  value_object(f)->u.c_function.realm = retain_context(realm);
  replace_value(realm, &realm->iterator_prototype, f);
  release_context(realm);  // the host lets go; the function still holds it
  EXPECT_GT(blocks(), before);
  run_gc(rt);
  EXPECT_EQ(blocks(), before);
}

TEST_F(gc_test, big_numbers_free_their_limbs_through_their_context) {
  const uint64_t before = blocks();
  auto* record = static_cast<JSBigNumber*>(rt_alloc_zeroed(rt, sizeof(JSBigNumber)));
  record->ref_count = 1;
  record->number.context = &rt->big_number_context;
  record->number.length = 4;
  record->number.limbs = static_cast<limb*>(
      rt->big_number_context.realloc_func(rt->big_number_context.realloc_opaque, nullptr, 4 * sizeof(limb)));
  EXPECT_EQ(blocks(), before + 2);
  release_value(ctx, value_from_ptr(tag_big_int, record));
  EXPECT_EQ(blocks(), before);
}

TEST_F(gc_test, a_module_reaching_zero_by_counting_stops_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  JSModuleDef module = {};
  module.ref_count = 1;
  EXPECT_DEATH(release_value(ctx, value_from_ptr(tag_module, &module)), "module");
}

struct limit_case {
  const char* name;
  uint64_t headroom;
  size_t request;
  bool succeeds;
};

TEST_F(gc_test, the_byte_limit_is_checked_before_allocating) {
  const limit_case cases[] = {
      {"fits", 1000, 1000, true},
      {"one byte over", 1000, 1001, false},
      {"huge request", 1000, SIZE_MAX / 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_memory_limit(rt, rt->allocation.byte_count + c.headroom);
    const uint64_t before_blocks = blocks();
    void* block = rt_alloc(rt, c.request);
    EXPECT_EQ(block != nullptr, c.succeeds);
    EXPECT_EQ(blocks(), before_blocks + (c.succeeds ? 1 : 0));
    rt_free(rt, block);
    set_memory_limit(rt, no_memory_limit);
  }
}

TEST_F(gc_test, counters_follow_usable_sizes) {
  const allocation_state before = rt->allocation;
  void* block = rt_alloc(rt, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(rt->allocation.block_count, before.block_count + 1);
  EXPECT_EQ(rt->allocation.byte_count, before.byte_count + c_usable_size(block) + 8);
  block = rt_realloc(rt, block, 5000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(rt->allocation.byte_count, before.byte_count + c_usable_size(block) + 8);
  EXPECT_EQ(rt_realloc(rt, block, 0), nullptr);  // size 0 frees
  EXPECT_EQ(rt->allocation.block_count, before.block_count);
  EXPECT_EQ(rt->allocation.byte_count, before.byte_count);
  EXPECT_EQ(rt_realloc(rt, nullptr, 0), nullptr);
  rt_free(rt, nullptr);
  EXPECT_EQ(rt->allocation.block_count, before.block_count);
}

TEST_F(gc_test, context_allocation_failure_raises_out_of_memory) {
  set_memory_limit(rt, rt->allocation.byte_count);
  EXPECT_EQ(ctx_alloc(ctx, 64), nullptr);
  // Raising needed memory too: the context's ready-made error is raised, and
  // no recursion happened.
  EXPECT_EQ(rt->in_out_of_memory, 0);
  set_memory_limit(rt, no_memory_limit);
  EXPECT_EQ(take_exception_text(), "out of memory");

  set_memory_limit(rt, rt->allocation.byte_count + 4096);
  EXPECT_EQ(ctx_alloc(ctx, 8192), nullptr);
  set_memory_limit(rt, no_memory_limit);
  EXPECT_EQ(take_exception_text(), "out of memory");

  char* copy = ctx_strdup(ctx, "copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "copy");
  ctx_free(ctx, copy);
}

// A built-in made on first access whose making runs out of memory raises
// that error, and the next access makes it: it never becomes undefined.
TEST_F(gc_test, built_ins_made_on_first_access_survive_out_of_memory) {
  const std::string source = "[[1], [2]].flatMap(x => x).concat(Object.entries({a: 1})).length";
  // Compiled without a limit, run under `limit`: the completion value as
  // text, or the message of what was thrown.
  auto run_limited = [&](uint64_t limit) {
    const script_value f = eval_code(ctx, source.c_str(), source.size(), "lazy.js", 0x20, 1);
    EXPECT_FALSE(value_is_exception(f));
    const script_value global = get_global_object(ctx);
    set_memory_limit(rt, limit);
    const script_value r = run_compiled(ctx, f, global);
    set_memory_limit(rt, no_memory_limit);
    release_value(ctx, global);
    if (value_is_exception(r)) return take_exception_text();
    const std::string out = text(r);
    release_value(ctx, r);
    return out;
  };
  int failures = 0;
  for (uint64_t headroom = 0; headroom < 8192; headroom += 64) {
    JSContext* fresh = create_context(rt);
    ASSERT_NE(fresh, nullptr);
    std::swap(ctx, fresh);
    const std::string first = run_limited(rt->allocation.byte_count + headroom);
    if (first != "3") {
      EXPECT_EQ(first, "out of memory") << "headroom " << headroom;
      failures++;
    }
    EXPECT_EQ(run_limited(no_memory_limit), "3") << "headroom " << headroom;
    std::swap(ctx, fresh);
    release_context(fresh);
  }
  EXPECT_GT(failures, 0);
}

TEST_F(gc_test, expand_array_grows_by_half_or_to_the_need) {
  int* array = nullptr;
  int size = 0;
  ASSERT_EQ(expand_array(ctx, &array, &size, 10), 0);
  EXPECT_GE(size, 10);
  const int first = size;
  ASSERT_EQ(expand_array(ctx, &array, &size, first + 1), 0);
  EXPECT_GE(size, first * 3 / 2);
  array[size - 1] = 7;  // the whole capacity is usable
  ctx_free(ctx, array);
}

}  // namespace
