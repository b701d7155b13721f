/*
 * Frees heap records whose count has dropped to zero and collects the cycles that counting alone
 * cannot free. Ordinary frees arrive through free_heap_value, which queues objects and function
 * bytecode on the zero-count list and drains that list from the outermost call. run_gc instead
 * walks the object list, parks records held only by each other on the temporary list, brings back
 * what is still reachable and frees the rest. Both paths share gc_phase, which tells a nested free
 * whether to drain, to queue or to do nothing.
 */
#include "jsengine/runtime/gc.h"

#include <cstdio>
#include <cstdlib>

#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/builtins/builtin_weak_ref.h"
#include "jsengine/runtime/context.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Internal consistency failures end the process: they are engine faults, not
// script errors.
[[noreturn]] void consistency_failure(const char* what) {
  std::fprintf(stderr, "vjs: %s\n", what);
  std::abort();
}

gc_header* header_of(list_head* el) { return VJS_LIST_ENTRY(el, gc_header, link); }

// Frees every record of the zero-count list; freeing one may queue others.
void free_zero_ref_count(JSRuntime* rt) {
  // While this phase is set, a nested free_heap_value only queues its record, so a chain of 100000
  // linked objects is freed by this loop and not by recursion that could exhaust the native stack.
  rt->gc_phase = gc_phase_decref;
  while (!list_empty(&rt->gc_zero_ref_count_list)) {
    free_gc_object(rt, header_of(rt->gc_zero_ref_count_list.next));
  }
  rt->gc_phase = gc_phase_idle;
  if (!list_empty(&rt->finalization_pending)) schedule_finalization_cleanups(rt);
}

// Takes away the count that one holder contributes. A child at zero moves only if it was already
// visited (mark 1); an unvisited one is moved by gc_decref when its own turn comes, so no record
// is moved twice.
void gc_decref_child(JSRuntime* rt, gc_header* p) {
  if (p->ref_count <= 0) consistency_failure("collector: child without references");
  if (--p->ref_count == 0 && p->mark == 1) {
    list_del(&p->link);
    list_add_tail(&p->link, &rt->gc_temporary_list);
  }
}

void gc_scan_incref_child(JSRuntime* rt, gc_header* p) {
  // A count rising from 0 to 1 identifies a parked record, since gc_decref leaves no record with a
  // zero count in the object list.
  if (++p->ref_count == 1) {
    // Reachable after all: back to the object list, to be scanned in turn.
    list_del(&p->link);
    list_add_tail(&p->link, &rt->gc_object_list);
    p->mark = 0;
  }
}

void gc_scan_incref_parked(JSRuntime*, gc_header* p) { ++p->ref_count; }

// Subtracts the references between collected records, so what remains in a count comes from
// outside them. Take A and B holding each other, each with count 1: visiting A drops B to 0 but B
// is unvisited and stays; visiting B drops A to 0 and parks it, then B itself is parked. The mark
// is set after the children are walked, so an object that refers to itself is parked once, by the
// test below.
void gc_decref(JSRuntime* rt) {
  init_list_head(&rt->gc_temporary_list);
  list_head* el = rt->gc_object_list.next;
  while (el != &rt->gc_object_list) {
    list_head* next = el->next;  // a child moved away was visited before: never `next`
    gc_header* p = header_of(el);
    mark_children(rt, p, gc_decref_child);
    p->mark = 1;
    if (p->ref_count == 0) {
      list_del(&p->link);
      list_add_tail(&p->link, &rt->gc_temporary_list);
    }
    el = next;
  }
}

void gc_scan(JSRuntime* rt) {
  // Records left in the object list are reachable from outside; the list
  // grows at its tail while children are brought back.
  for (list_head* el = rt->gc_object_list.next; el != &rt->gc_object_list; el = el->next) {
    gc_header* p = header_of(el);
    p->mark = 0;
    mark_children(rt, p, gc_scan_incref_child);
  }
  // Restore the counts inside the garbage, so freeing it balances.
  for (list_head* el = rt->gc_temporary_list.next; el != &rt->gc_temporary_list; el = el->next) {
    mark_children(rt, header_of(el), gc_scan_incref_parked);
  }
}

// Objects and bytecode are torn down first; during this phase free_heap_value leaves such records
// alone, so members of one cycle do not free each other twice. Shapes, closure variables and the
// other kinds wait on the zero-count list, from which the release of their last holder removes
// them.
void gc_free_cycles(JSRuntime* rt) {
  rt->gc_phase = gc_phase_remove_cycles;
  while (!list_empty(&rt->gc_temporary_list)) {
    gc_header* p = header_of(rt->gc_temporary_list.next);
    switch (p->kind) {
      case gc_kind_object:
      case gc_kind_function_bytecode:
        free_gc_object(rt, p);
        break;
      default:
        // Freed when the last object holding it goes.
        list_del(&p->link);
        list_add_tail(&p->link, &rt->gc_zero_ref_count_list);
        break;
    }
  }
  rt->gc_phase = gc_phase_idle;
  list_head* el = rt->gc_zero_ref_count_list.next;
  while (el != &rt->gc_zero_ref_count_list) {
    list_head* next = el->next;
    gc_header* p = header_of(el);
    if (p->kind != gc_kind_object && p->kind != gc_kind_function_bytecode) {
      consistency_failure("collector: a garbage record outlived its holders");
    }
    // Memory still queued is given back only after every garbage record has been torn down,
    // because tearing down one may still touch the header of another. `next` was read beforehand,
    // as the links vanish with the record.
    rt_free(rt, p);
    el = next;
  }
  init_list_head(&rt->gc_zero_ref_count_list);
}

}  // namespace

void add_gc_object(JSRuntime* rt, gc_header* header, gc_kind kind) {
  header->kind = kind;
  header->mark = 0;
  list_add_tail(&header->link, &rt->gc_object_list);
}

void remove_gc_object(gc_header* header) { list_del(&header->link); }

void free_heap_value(JSRuntime* rt, script_value v) {
  const uint32_t tag = value_tag(v);
  switch (tag) {
    case tag_object:
    case tag_function_bytecode: {
      if (rt->gc_phase == gc_phase_remove_cycles) return;  // the collector owns the record
      auto* p = static_cast<gc_header*>(value_ptr(v));
      list_del(&p->link);
      list_add(&p->link, &rt->gc_zero_ref_count_list);
      if (rt->gc_phase == gc_phase_idle) free_zero_ref_count(rt);
      return;
    }
    case tag_module:
      consistency_failure("a module reached zero references outside free_modules");
    case tag_string: {
      JSString* p = value_string(v);
      // An interned string is also known to the atom table, so it has to go through
      // free_atom_record; a plain string is just its memory.
      if (p->atom_type != atom_type_none) {
        free_atom_record(rt, p);
      } else {
        rt_free(rt, p);
      }
      return;
    }
    case tag_symbol:
      free_atom_record(rt, value_string(v));
      return;
    case tag_big_float:
    case tag_big_int:
    case tag_big_decimal: {
      auto* p = static_cast<JSBigNumber*>(value_ptr(v));
      free_bignum_limbs(&p->number);
      rt_free(rt, p);
      return;
    }
    default:
      consistency_failure("free_heap_value: value without a heap record");
  }
}

void free_heap_value_ctx(JSContext* ctx, script_value v) { free_heap_value(ctx->rt, v); }

void release_value(JSContext* ctx, script_value v) { release_value_rt(ctx->rt, v); }

void free_gc_object(JSRuntime* rt, gc_header* header) {
  switch (header->kind) {
    case gc_kind_object:
      free_object(rt, reinterpret_cast<JSObject*>(header));
      break;
    case gc_kind_function_bytecode:
      free_function_bytecode(rt, reinterpret_cast<JSFunctionBytecode*>(header));
      break;
    default:
      consistency_failure("free_gc_object: unexpected record kind");
  }
}

void free_var_ref(JSRuntime* rt, var_ref* ref) {
  if (!ref || --ref->header.ref_count > 0) return;
  // An open variable only points into its frame's slot and does not own that value, so a release
  // here would take a reference that belongs to the frame.
  if (ref->is_detached) release_value_rt(rt, ref->value);
  list_del(&ref->header.link);  // the collector's list, or the frame's while attached
  rt_free(rt, ref);
}

bool is_live_object(script_value v) {
  return value_is_object(v) && !(value_object(v)->header.flags & object_being_freed);
}

void gc_mark_value(JSRuntime* rt, script_value v, mark_func mark) {
  const uint32_t tag = value_tag(v);
  if (tag == tag_object || tag == tag_function_bytecode) mark(rt, static_cast<gc_header*>(value_ptr(v)));
}

// Reports each counted reference a record holds to another collected record. The decrement and
// scan passes must see the same children: an omitted one keeps its cycle alive, and one reported
// without a count behind it ends in consistency_failure.
void mark_children(JSRuntime* rt, gc_header* header, mark_func mark) {
  switch (header->kind) {
    case gc_kind_object:
      mark_object_children(rt, reinterpret_cast<JSObject*>(header), mark);
      break;
    case gc_kind_function_bytecode:
      mark_function_bytecode(rt, reinterpret_cast<JSFunctionBytecode*>(header), mark);
      break;
    case gc_kind_shape: {
      auto* sh = reinterpret_cast<JSShape*>(header);
      if (sh->proto) mark(rt, &sh->proto->header);
      break;
    }
    case gc_kind_var_ref: {
      auto* ref = reinterpret_cast<var_ref*>(header);
      gc_mark_value(rt, *ref->slot, mark);
      break;
    }
    case gc_kind_async_function:
      mark_async_function_data(rt, reinterpret_cast<async_function_data*>(header), mark);
      break;
    case gc_kind_context:
      mark_context(rt, reinterpret_cast<JSContext*>(header), mark);
      break;
    default:
      consistency_failure("mark_children: unexpected record kind");
  }
}

void run_gc(JSRuntime* rt) {
  gc_decref(rt);
  gc_scan(rt);
  gc_free_cycles(rt);
  if (!list_empty(&rt->finalization_pending)) schedule_finalization_cleanups(rt);
}

void trigger_gc(JSRuntime* rt, size_t size) {
  // A finalizer that makes an object while a drain runs must not start a
  // collection: the collection would free the drain's queued records unseen.
  if (rt->gc_phase != gc_phase_idle) return;
  if (rt->gc_threshold < rt->allocation.byte_count + size) {
    run_gc(rt);
    // The next limit follows the surviving heap: with 800000 bytes left it becomes 1200000, so a
    // large live heap is not walked again after every small allocation.
    rt->gc_threshold = rt->allocation.byte_count + rt->allocation.byte_count / 2;
  }
}

}  // namespace vjs
