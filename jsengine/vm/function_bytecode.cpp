/*
 * Releases what a compiled function's record owns and reports its references to the cycle
 * collector. Freeing walks the tables and then the instruction stream, since atoms are counted in
 * both, and finally either frees the record or parks it for the collector.
 */
#include "jsengine/vm/function_bytecode.h"

#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

namespace {

// The code buffer owns one reference to each atom its operands name.
void release_code_atoms(JSRuntime* rt, const uint8_t* code, int length) {
  int pos = 0;
  while (pos < length) {
    const opcode_record& r = opcode_info(code[pos], code_phase::final_code);
    switch (r.format) {
      case operand_format::atom:
      case operand_format::atom_u8:
      case operand_format::atom_u16:
      case operand_format::atom_label_u8:
      case operand_format::atom_label_u16: {
        // The atom takes the 4 bytes after the opcode, so the instruction needs at least 5: with
        // length 10, pos 6 would read up to 11 and the walk stops.
        if (pos + 5 > length) return;
        uint32_t a;
        // An operand can sit at any byte offset, so it is copied out instead of being read through
        // a cast pointer.
        memcpy(&a, code + pos + 1, sizeof a);
        release_atom_rt(rt, a);
        break;
      }
      default:
        break;
    }
    // A table size of 0 still advances by one byte, which guarantees that the loop ends.
    pos += r.size ? r.size : 1;
  }
}

}  // namespace

void free_function_bytecode(JSRuntime* rt, JSFunctionBytecode* b) {
  for (int i = 0; i < b->cpool_count; i++) release_value_rt(rt, b->cpool[i]);
  rt_free(rt, b->cpool);
  b->cpool = nullptr;
  b->cpool_count = 0;
  if (b->vardefs) {
    for (int i = 0; i < b->arg_count + b->var_count; i++) release_atom_rt(rt, b->vardefs[i].name);
    rt_free(rt, b->vardefs);
    b->vardefs = nullptr;
  }
  if (b->closure_vars) {
    for (int i = 0; i < b->closure_var_count; i++) release_atom_rt(rt, b->closure_vars[i].name);
    rt_free(rt, b->closure_vars);
    b->closure_vars = nullptr;
  }
  release_atom_rt(rt, b->function_name);
  if (b->has_debug) {
    release_atom_rt(rt, b->debug.file_name);
    release_atom_rt(rt, b->debug.script_name);
    rt_free(rt, b->debug.line_table);
    rt_free(rt, b->debug.source);
  }
  // The operands must be walked while the buffer still exists, so this comes before the buffer is
  // freed.
  if (b->byte_code) release_code_atoms(rt, b->byte_code, b->byte_code_length);
  rt_free(rt, b->byte_code);
  if (b->realm) release_context(b->realm);

  // The header's link is reused for the zero-count list below, so the record has to leave the
  // collector's list first.
  remove_gc_object(&b->header);
  if (rt->gc_phase == gc_phase_remove_cycles && b->header.ref_count != 0) {
    list_add_tail(&b->header.link, &rt->gc_zero_ref_count_list);
  } else {
    rt_free(rt, b);
  }
}

// Constants and the realm are the collected references the record holds; its atoms are counted
// apart from the collector. A new field that owns a collected value must be added both here and in
// `free_function_bytecode`, or cycle counts go wrong.
void mark_function_bytecode(JSRuntime* rt, JSFunctionBytecode* b, mark_func mark) {
  for (int i = 0; i < b->cpool_count; i++) gc_mark_value(rt, b->cpool[i], mark);
  if (b->realm) mark(rt, &b->realm->header);
}

}  // namespace vjs
