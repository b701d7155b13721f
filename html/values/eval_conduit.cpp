/*
 * Stores compiled style expressions and the names they refer to, and prints their bytecode. Names
 * are interned once per process: a name goes in under a lock and comes back as a small id, which
 * instructions carry as an operand and which is turned back into text without the lock. A
 * conduit's constant pool works by index in the same way, but under its own lock. Once the code is
 * finished, prepare_fast_path decodes it, and fast_path hands that result out while its recorded
 * length still fits the code.
 */
#include "html/values/eval_conduit.h"

#include <atomic>
#include <cstdio>

#include "html/values/eval_fast_path.h"
#include "tool/dictionary.h"
#include "tool/record_hash.h"
#include "tool/utf8.h"

namespace tool::eval {

// Gives an instruction's width as 1 + 4 * count bytes, so op_call takes 9. An opcode with operands
// that is missing here falls to 0, and its operand bytes would then be read as instructions.
int32_t operand_count(uint8_t op) {
  switch (op) {
    case op_line:
    case op_const:
    case op_env_name:
    case op_get_attr:
    case op_set_attr:
    case op_get_state:
    case op_set_state:
    case op_get_var:
    case op_set_var:
    case op_jump_false:
    case op_jump_true:
    case op_jump:
    case op_enter:
    case op_closure:
    case op_get_style:
    case op_set_style:
    case op_env_name_opt: return 1;
    case op_call: return 2;
    default: return 0;
  }
}

namespace {

// Names live in fixed chunks that never move, published with release
// stores, so readers index them without the lock.
struct name_table {
  static constexpr int32_t chunk_size = 1024;
  static constexpr int32_t chunk_count = max_names / chunk_size;
  mutex lock;
  dictionary<ustring, int32_t> ids;
  std::atomic<ustring*> chunks[chunk_count] = {};
  std::atomic<int32_t> count{0};

  name_table() {
    // The order must match fixed_name, since ids are handed out from 0 in the order of adding.
    static const char16_t* const fixed[] = {u"unknown", u"length", u"toUpper", u"toLower", u"int",
                                            u"float",   u"min",    u"max",     u"limit",   u"substr",
                                            u"rgb",     u"rgba",   u"pixels",  u"compare", u"toUrl"};
    for (const char16_t* n : fixed) add(ustring(n));
  }
  // Under the lock.
  int32_t add(const ustring& n) {
    // Id 2050 lands in chunk 2, slot 2; a new chunk is allocated when the id reaches a multiple of
    // 1024.
    int32_t id = count.load(std::memory_order_relaxed);
    if (id >= max_names) return -1;
    ustring* chunk = chunks[id / chunk_size].load(std::memory_order_relaxed);
    if (!chunk) {
      chunk = new ustring[chunk_size];
      chunks[id / chunk_size].store(chunk, std::memory_order_release);
    }
    chunk[id % chunk_size] = n;
    ids.set(n, id);
    // Stored last: a reader that sees the new count through its acquire load also sees the chunk
    // and the text written before it.
    count.store(id + 1, std::memory_order_release);
    return id;
  }
};

name_table& names() {
  static name_table* table = new name_table();  // lives to the end of the process
  return *table;
}

// name_text returns a reference, so the text for a bad id needs an object that outlives the call.
const ustring empty_name;

}  // namespace

int32_t name_id(wchars name) {
  if (name.size() > max_name_length) return -1;
  name_table& t = names();
  // Held over both lookup and insertion, so two threads bringing the same new name get one id.
  cs_guard guard(t.lock);
  ustring n(name);
  int32_t id = 0;
  if (t.ids.get(n, id)) return id;
  return t.add(n);
}

const ustring& name_text(int32_t id) {
  name_table& t = names();
  if (id < 0 || id >= t.count.load(std::memory_order_acquire)) return empty_name;
  return t.chunks[id / name_table::chunk_size].load(std::memory_order_acquire)[id % name_table::chunk_size];
}

conduit::conduit(conduit* enclosing) : next(enclosing) {}

// Defined here because deleting fast_ needs the complete fast_program, which the header only
// declares.
conduit::~conduit() = default;

void conduit::prepare_fast_path() { fast_ = fast_program::decode(*this); }

const fast_program* conduit::fast_path() const {
  // Null also when decode refused the code or was never run.
  return fast_ && fast_->code_length == code.length() ? fast_.get() : nullptr;
}

int32_t conduit::add_constant(const value& v) {
  cs_guard guard(lock_);
  // Tags are compared too, so values of different types keep separate entries. The scan is linear
  // in the pool's size.
  for (int32_t i = 0; i < constants.length(); ++i)
    if (constants[i].tag() == v.tag() && constants[i].equals(v)) return i;
  constants.push(v);
  // The pool is part of what is hashed, so a hash stored earlier no longer holds.
  cached_hash = 0;
  return constants.length() - 1;
}

value conduit::constant(int32_t index) const {
  cs_guard guard(lock_);
  if (index < 0 || index >= constants.length()) return value();
  return constants[index];
}

bool conduit::equals(conduit& other) { return expressions_equal(*this, other); }

uint32_t conduit::hash() { return expression_hash(*this); }

conduit* conduit::from_value(const value& v) {
  object* o = object::from_value(v);
  // The tag -1 is what makes the downcast valid; another object type returning it would be
  // miscast.
  return o && o->type_tag() == -1 ? static_cast<conduit*>(o) : nullptr;
}

string conduit::disassemble() const {
  // Indexed by opcode, so it needs one entry for each value up to op_last, in enum order.
  static const char* const op_names[] = {
      "line",     "push",      "pop",       "add",     "sub",       "mul",      "div",      "mod",
      "pow",      "neg",       "not",       "const",   "true",      "false",    "null",     "cancel",
      "env",      "self",      "env-name",  "get-attr", "set-attr", "get-state", "set-state", "get-var",
      "set-var",  "call",      "return",    "iterate", "jump-false", "jump-true", "jump",   "lt",
      "le",       "gt",        "ge",        "eq",      "ne",        "bit-or",   "bit-and",  "enter",
      "closure",  "get-style", "set-style", "range",   "env-name?", "like"};
  string out;
  char buf[160];
  int32_t pc = 0;
  while (pc < code.length()) {
    uint8_t op = code[pc];
    int32_t start = pc++;
    int32_t operands[2] = {0, 0};
    // An unknown byte counts as one instruction without operands and is listed as "?".
    int32_t n = op <= op_last ? operand_count(op) : 0;
    bool truncated = false;
    for (int32_t k = 0; k < n; ++k) {
      if (pc + 4 > code.length()) {
        truncated = true;
        break;
      }
      // Little-endian: bytes 5, 1, 0, 0 give 261. The unsigned casts keep the shift by 24 out of a
      // signed int's sign bit.
      operands[k] = int32_t(uint32_t(code[pc]) | uint32_t(code[pc + 1]) << 8 | uint32_t(code[pc + 2]) << 16 |
                            uint32_t(code[pc + 3]) << 24);
      pc += 4;
    }
    int len = std::snprintf(buf, sizeof buf, "%4d  %s", start, op <= op_last ? op_names[op] : "?");
    out.append(buf, len);
    if (truncated) {
      out.append(" <truncated>\n", 13);
      break;
    }
    string detail;
    switch (op) {
      case op_get_var:
      // Depth and index share the operand: 65538 prints as 1:2.
      case op_set_var: len = std::snprintf(buf, sizeof buf, " %d:%d", operands[0] >> 16, operands[0] & 0xffff); break;
      case op_call:
        detail = to_utf8(name_text(operands[0]).chars());
        len = std::snprintf(buf, sizeof buf, " %s/%d", detail.c_str(), operands[1]);
        break;
      case op_const:
        detail = to_utf8(constant(operands[0]).to_json(value::value_notation).chars());
        len = std::snprintf(buf, sizeof buf, " #%d %s", operands[0], detail.c_str());
        break;
      case op_env_name:
      case op_get_attr:
      case op_set_attr:
      case op_get_state:
      case op_set_state:
      case op_get_style:
      case op_set_style:
      case op_env_name_opt:
        detail = to_utf8(name_text(operands[0]).chars());
        len = std::snprintf(buf, sizeof buf, " %s", detail.c_str());
        break;
      default: len = n ? std::snprintf(buf, sizeof buf, " %d", operands[0]) : 0; break;
    }
    // A long name or constant is cut at the buffer's end.
    if (len > int(sizeof buf) - 1) len = int(sizeof buf) - 1;
    // A negative length is snprintf's failure result and adds nothing.
    out.append(buf, len < 0 ? 0 : len);
    out.append('\n');
  }
  return out;
}

}  // namespace tool::eval
