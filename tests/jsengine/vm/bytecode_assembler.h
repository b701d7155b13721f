/*
 * Collects bytecode in a growing byte vector and turns it into a function object the engine can
 * run. The emitting calls append in order and return the assembler, so they chain; jumps leave a
 * zero operand and a fixup, because their label may be bound later. The public fields are set at
 * any time before finish, which patches the jumps, copies code, constants and closure variables
 * into runtime memory and returns the function. Call finish once, as it hands the constants over
 * to the function.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/runtime/runtime.h"

// Builds compiled functions by hand for the interpreter tests: opcodes and
// operands in order, labels for the 32-bit jump forms, a constant pool.
class bytecode_assembler {
 public:
  bytecode_assembler& op(vjs::opcode o) {
    code_.push_back(o);
    return *this;
  }
  bytecode_assembler& u8(uint8_t v) {
    code_.push_back(v);
    return *this;
  }
  bytecode_assembler& u16(uint16_t v) { return raw(&v, 2); }
  bytecode_assembler& i32(int32_t v) { return raw(&v, 4); }
  bytecode_assembler& u32(uint32_t v) { return raw(&v, 4); }
  // op + i32 operand
  bytecode_assembler& push_int(int32_t v) { return op(vjs::op_push_int32).i32(v); }
  // op + atom operand
  bytecode_assembler& op_atom(vjs::opcode o, vjs::atom a) { return op(o).u32(a); }
  // op + u16 operand (calls, locals)
  bytecode_assembler& op_u16(vjs::opcode o, uint16_t v) { return op(o).u16(v); }

  int new_label() {
    // -1 marks a label that has no position yet; the label itself is an index into this vector.
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  // The label names the next instruction to be emitted, and may be bound before or after the jumps
  // that use it.
  void bind(int label) { labels_[label] = static_cast<int>(code_.size()); }
  // A label32 instruction (jumps, catch targets, finally calls).
  bytecode_assembler& jump(vjs::opcode o, int label) {
    op(o);
    // Records where the operand starts, one byte after the opcode, since the offset is counted
    // from there.
    fixups_.push_back({static_cast<int>(code_.size()), label});
    return i32(0);
  }
  // A with-scope instruction: atom, label32, flags.
  bytecode_assembler& with_jump(vjs::opcode o, vjs::atom a, int label, uint8_t flags) {
    op(o).u32(a);
    fixups_.push_back({static_cast<int>(code_.size()), label});
    return i32(0).u8(flags);
  }
  // Adds a constant (consumed); its pool index.
  uint32_t constant(vjs::script_value v) {
    // The reference to `v` moves into the pool without a retain. Equal values are not merged, so
    // each call adds an entry.
    constants_.push_back(v);
    return static_cast<uint32_t>(constants_.size() - 1);
  }
  bytecode_assembler& push_constant(vjs::script_value v) { return op(vjs::op_push_constant).u32(constant(v)); }

  uint16_t arg_count = 0;
  uint16_t var_count = 0;
  // Not worked out from the code: a function that needs a deeper stack must raise it.
  uint16_t stack_size = 16;
  uint16_t declared_length = 0;
  uint8_t mode = 0;
  uint8_t kind = 0;  // bits of `function_kind_bits`, kind in bits 4-5
  vjs::atom name = 0;
  std::vector<vjs::closure_var_def> closure_vars;

  // The compiled function (a tag-9 value with one reference).
  vjs::script_value finish(vjs::JSContext* ctx) {
    for (const auto& f : fixups_) {
      // Every label used must be bound by now. An operand at byte 1 with its label at 10 gets 9; a
      // backward jump gets a negative offset.
      const int32_t offset = labels_[f.label] - f.position;
      std::memcpy(&code_[f.position], &offset, 4);
    }
    vjs::JSRuntime* rt = ctx->rt;
    // Zeroed memory leaves the pool and closure variable pointers null and their counts 0 when
    // those vectors are empty.
    auto* b = static_cast<vjs::JSFunctionBytecode*>(vjs::rt_alloc_zeroed(rt, sizeof(vjs::JSFunctionBytecode)));
    b->header.ref_count = 1;
    vjs::add_gc_object(rt, &b->header, vjs::gc_kind_function_bytecode);
    b->mode = mode;
    b->kind = kind;
    b->declared_length = declared_length;
    b->stack_size = stack_size;
    b->arg_count = arg_count;
    b->var_count = var_count;
    b->function_name = name ? vjs::retain_atom(ctx, name) : 0;
    b->byte_code = static_cast<uint8_t*>(vjs::rt_alloc(rt, code_.size() ? code_.size() : 1));
    std::memcpy(b->byte_code, code_.data(), code_.size());
    b->byte_code_length = static_cast<int>(code_.size());
    retain_code_atoms(ctx);
    if (!constants_.empty()) {
      b->cpool = static_cast<vjs::script_value*>(vjs::rt_alloc(rt, sizeof(vjs::script_value) * constants_.size()));
      for (size_t i = 0; i < constants_.size(); i++) b->cpool[i] = constants_[i];
      b->cpool_count = static_cast<int>(constants_.size());
    }
    if (!closure_vars.empty()) {
      b->closure_vars = static_cast<vjs::closure_var_def*>(
          vjs::rt_alloc(rt, sizeof(vjs::closure_var_def) * closure_vars.size()));
      for (size_t i = 0; i < closure_vars.size(); i++) b->closure_vars[i] = closure_vars[i];
      b->closure_var_count = static_cast<int>(closure_vars.size());
    }
    // The function holds its own reference to the context.
    b->realm = vjs::retain_context(ctx);
    constants_.clear();
    return vjs::value_from_ptr(vjs::tag_function_bytecode, b);
  }

 private:
  // The code owns a reference to each atom operand, as compiled code does.
  void retain_code_atoms(vjs::JSContext* ctx) {
    size_t pos = 0;
    while (pos < code_.size()) {
      const vjs::opcode_record& r = vjs::opcode_info(code_[pos], vjs::code_phase::final_code);
      switch (r.format) {
        // In all five formats the atom comes directly after the opcode, so one read at pos + 1
        // serves them.
        case vjs::operand_format::atom:
        case vjs::operand_format::atom_u8:
        case vjs::operand_format::atom_u16:
        case vjs::operand_format::atom_label_u8:
        case vjs::operand_format::atom_label_u16: {
          // An instruction cut short by the end of the code ends the walk before the atom is read.
          if (pos + 5 > code_.size()) return;
          uint32_t a;
          std::memcpy(&a, &code_[pos + 1], 4);
          vjs::retain_atom(ctx, a);
          break;
        }
        default:
          break;
      }
      pos += r.size;
    }
  }
  bytecode_assembler& raw(const void* p, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    code_.insert(code_.end(), bytes, bytes + n);
    return *this;
  }
  struct fixup {
    int position;
    int label;
  };
  std::vector<uint8_t> code_;
  std::vector<vjs::script_value> constants_;
  std::vector<int> labels_;
  std::vector<fixup> fixups_;
};
