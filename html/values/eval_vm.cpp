/*
 * Runs compiled style expressions on a stack machine whose newest value sits in an accumulator
 * while older operands wait on a stack. A run first tries the fast path, a loop over unboxed
 * numbers; when that meets something it cannot do, it rebuilds the boxed state and the general
 * loop goes on from the same instruction. A call leaves its stack base, argument count and return
 * offset in members, and the function's op_enter turns them into a frame, so they must be set
 * before the jump. Closures keep their defining frame alive, and the resulting cycles are broken
 * before the next run and on destruction. Errors leave by exception.
 */
#include "html/values/eval_vm.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <vector>

#include "html/values/eval_fast_path.h"
#include "html/values/length_spec.h"
#include "tool/text_ops.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace tool::eval {

// One activation of a function. It is reference counted because a closure created in it can
// outlive the call and still read its variables.
class vm::frame final : public resource {
 public:
  // Stays -1 when native code entered the function rather than op_call; execute then stops by
  // frame depth instead of jumping back.
  int32_t return_offset = -1;
  value fn;  // the closure it runs
  // Parameters take the first cells in argument order, and op_enter fixes the count, so variable
  // indexes stay valid for the whole call.
  array<value> vars;
};

// A function value: where its code starts plus the frame it was created in. A frame variable may
// hold a closure whose parent is that same frame, a cycle that counting alone cannot free;
// release_frames breaks it.
class vm::closure final : public resource_x<closure> {
 public:
  closure(int32_t at, frame* parent_frame) : offset(at), parent(parent_frame) {}
  int32_t offset;         // of the function's op_enter
  handle<frame> parent;   // the scope it was created in
};

namespace {

// Marks a resource value as a closure. Each place that stores a closure in a value must pass it,
// or closure_of will not recognise the value.
constexpr int32_t closure_units = 0xf000;

// Doubles as the test for being callable: null means the value is not a closure. The units are
// checked first, then the resource's own type, so the cast is made on a real closure. The pointer
// adds no reference.
vm::closure* closure_of(const value& v) {
  if (!v.is_resource() || v.units() != closure_units) return nullptr;
  resource* r = v.get_resource();
  return r && r->is_of_type(vm::closure::type_tag()) ? static_cast<vm::closure*>(r) : nullptr;
}

// The closure of a program (offset 0, no parent) is the same for every
// run: one shared instance that is never freed.
vm::closure* root_closure() {
  static vm::closure* root = [] {
    vm::closure* c = new vm::closure(0, nullptr);
    // This reference belongs to no value, so the count cannot reach zero when the last accumulator
    // or frame lets go of the closure.
    c->add_ref();
    return c;
  }();
  return root;
}

// Cancel is a null with its own units, so a loop body that returns a plain null does not stop the
// iteration.
bool is_cancel(const value& v) { return v.is_null() && v.units() == value::null_cancel; }
bool is_length_like(const value& v) { return v.is_length() || v.is_length_function(); }

int32_t int_form(const value& v) { return v.get_int(0); }
double double_form(const value& v) { return v.as_double(0); }
// Stricter than int_form: strings, lengths and objects count as 0 here without any conversion
// being tried.
int32_t number_int(const value& v) { return v.is_int() || v.is_float() || v.is_bool() ? v.get_int(0) : 0; }

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648. Callers compute in 64 bits first,
// which keeps the signed arithmetic itself from overflowing.
int32_t wrap(int64_t n) { return int32_t(uint32_t(uint64_t(n))); }
// Casting a double outside the int range is undefined in C++, so the limits are tested first. NaN
// gives 0 and the fraction is cut towards zero: -2.7 becomes -2.
int32_t saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(d);
}

value ppx(int64_t pixels) { return value::from_length(double(pixels), value::unit_ppx); }

ustring concat(const value& a, const value& b) {
  ustring s = a.to_string();
  s.append(b.to_string().chars());
  return s;
}

// Orders by UTF-16 code unit, without regard to locale; when one text is a prefix of the other,
// the shorter comes first, so "ab" is less than "abc".
int compare_texts(wchars a, wchars b) {
  int32_t n = a.size() < b.size() ? a.size() : b.size();
  for (int32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The less-than rule of min, max and limit.
bool less(const value& a, const value& b) {
  // The kind of either operand decides: a double beats an int, which beats text. Two strings
  // compare as text, so "10" is less than "9", while the int 9 against "10" compares as numbers.
  if (a.is_float() || b.is_float()) return double_form(a) < double_form(b);
  if (a.is_int() || b.is_int() || (!a.is_string() && !b.is_string())) return int_form(a) < int_form(b);
  return compare_texts(a.to_string().chars(), b.to_string().chars()) < 0;
}

// wcscoll needs zero-terminated wchar_t text, so each code unit is widened by itself.
std::wstring wide(const ustring& s) {
  std::wstring w;
  for (char16_t c : s.chars()) w.push_back(wchar_t(c));
  return w;
}

// ---- the fast path: the general rules restricted to unboxed numbers

// The accumulator starts as the program's closure (an empty program gives
// it as its result); the fast path marks it with this tag and i = 1 (true),
// which every operator leaves to the general machine.
constexpr int32_t program_closure_tag = value::t_resource;

// Turns the marker tag back into the real closure value; other tags convert directly.
value boxed(const fast_number& n) {
  if (n.tag != program_closure_tag) return n.to_value();
  value v;
  v.set_object(root_closure(), closure_units);
  return v;
}

// Booleans are left out on purpose of the rules: true + 1 goes to the general machine.
bool is_numeric(const fast_number& n) { return n.tag == value::t_int || n.tag == value::t_float; }
double as_double(const fast_number& n) { return n.tag == value::t_float ? n.d : double(n.i); }

// Must agree with is_true for the kinds the fast path holds: NaN counts as true because it differs
// from 0, and the closure marker is true through its i of 1.
bool fast_true(const fast_number& n) {
  if (n.tag == value::t_float) return n.d != 0;
  return n.tag != value::t_undefined && n.tag != value::t_null && n.i != 0;
}

// False when an operand is not an int or a double: the general machine
// then decides (strings, lengths, booleans and undefined have their own rules).
[[gnu::always_inline]] inline bool fast_arithmetic(uint8_t op, const fast_number& l, const fast_number& r,
                                                   fast_number& out) {
  if (!is_numeric(l) || !is_numeric(r)) return false;
  bool doubles = l.tag == value::t_float || r.tag == value::t_float;
  // One double operand makes the whole operation double. A zero divisor gives undefined rather
  // than infinity or NaN, as in vm::arithmetic.
  if (doubles) {
    double a = as_double(l), b = as_double(r);
    switch (op) {
      case op_add: out = fast_number::of_double(a + b); return true;
      case op_sub: out = fast_number::of_double(a - b); return true;
      case op_mul: out = fast_number::of_double(a * b); return true;
      case op_div: out = b == 0 ? fast_number{} : fast_number::of_double(a / b); return true;
      case op_mod: out = b == 0 ? fast_number{} : fast_number::of_double(std::fmod(a, b)); return true;
      default: out = fast_number::of_double(std::pow(a, b)); return true;
    }
  }
  // With 64-bit operands even the largest product fits before wrap cuts it: 65536 * 65536 gives 0.
  // It also keeps -2147483648 / -1 from trapping. Quotients cut towards zero, so -7 / 2 is -3 and
  // -7 % 2 is -1.
  int64_t a = l.i, b = r.i;
  switch (op) {
    case op_add: out = fast_number::of_int(wrap(a + b)); return true;
    case op_sub: out = fast_number::of_int(wrap(a - b)); return true;
    case op_mul: out = fast_number::of_int(wrap(a * b)); return true;
    case op_div: out = b == 0 ? fast_number{} : fast_number::of_int(wrap(a / b)); return true;
    case op_mod: out = b == 0 ? fast_number{} : fast_number::of_int(wrap(a % b)); return true;
    // Powers saturate where products wrap: 2 to the 31st gives 2147483647. A negative exponent is
    // cut to an int as well, so 2 to the -1 gives 0.
    default: out = fast_number::of_int(saturate(std::pow(double(a), double(b)))); return true;
  }
}

[[gnu::always_inline]] inline bool fast_compare(uint8_t op, const fast_number& l, const fast_number& r,
                                                fast_number& out) {
  // Tested before the kinds, so even undefined == undefined gives undefined, not true.
  if (l.tag == value::t_undefined || r.tag == value::t_undefined) {
    out = fast_number{};
    return true;
  }
  if (!is_numeric(l) || !is_numeric(r)) return false;
  int c;
  if (l.tag == value::t_float || r.tag == value::t_float) {
    double a = as_double(l), b = as_double(r);
    // NaN has no order, so of the six operators != alone answers true.
    if (std::isnan(a) || std::isnan(b)) {
      out = fast_number::of_bool(op == op_ne);
      return true;
    }
    c = a < b ? -1 : a > b ? 1 : 0;
  } else {
    c = l.i < r.i ? -1 : l.i > r.i ? 1 : 0;
  }
  switch (op) {
    case op_lt: out = fast_number::of_bool(c < 0); break;
    case op_le: out = fast_number::of_bool(c <= 0); break;
    case op_gt: out = fast_number::of_bool(c > 0); break;
    case op_ge: out = fast_number::of_bool(c >= 0); break;
    case op_eq: out = fast_number::of_bool(c == 0); break;
    default: out = fast_number::of_bool(c != 0); break;
  }
  return true;
}

// Bitwise operands: undefined and null count 0, booleans and ints their
// value; doubles are left to the general machine's conversion.
bool fast_bit_operand(const fast_number& n, int32_t& out) {
  if (n.tag == value::t_float) return false;
  // Null, undefined and the closure marker all come out as 0, the same result number_int gives for
  // their boxed forms.
  out = n.tag == value::t_bool || n.tag == value::t_int ? n.i : 0;
  return true;
}

}  // namespace

// Decides conditional jumps. Strings and lengths fall to the default and are true whatever their
// content; a tag-14 value that carries no tool::object is false.
bool is_true(const value& v) {
  switch (v.tag()) {
    case value::t_undefined:
    case value::t_null: return false;
    case value::t_bool:
    case value::t_int: return v.get_int(0) != 0;
    case value::t_float: return v.get_double() != 0;
    case value::t_resource_vbase: {
      object* o = object::from_value(v);
      return o && o->truthy();
    }
    default: return true;
  }
}

vm::vm(conduit* code, object* environment, object* self) : conduit_(code), environment_(environment), self_(self) {}

// Frames go first, because emptying the captured ones is what breaks the cycles; the accumulator
// and the stack may still hold closures of their own.
vm::~vm() {
  release_frames();
  accumulator_.clear();
  stack_.size(0);
}

void vm::release_frames() {
  // Closures stored in variables of their own scope form cycles; empty the
  // frames they refer to so everything is released.
  for (handle<frame>& f : captured_) {
    // captured_ holds a reference to the frame, so it survives even when clearing a variable
    // destroys the last closure that pointed to it.
    f->vars.size(0);
    f->fn.clear();
  }
  captured_.size(0);
  frames_.size(0);
}

// Does not return: it throws the error with the current line and source. Callers rely on that; in
// arithmetic the code after a call would run into the next case. A negative name means the message
// takes no name.
void vm::fail(int32_t code, int32_t name) {
  // The position in this table is the error code, so entries must keep their order. Entries with
  // %s expect a name index from the caller.
  static const char* const messages[] = {"",
                                         "is not a number",
                                         "attribute '%s' not found or is read only",
                                         "attribute '%s' not found",
                                         "state flag '%s' not found or is read only",
                                         "state flag '%s' not found",
                                         "function '%s' not found",
                                         "bad length unit value",
                                         "event '%s' not found",
                                         "left side is not enumerable",
                                         "is not a function",
                                         "constant '%s' not found",
                                         "wrong number of arguments",
                                         "attempt to get/set attribute '%s' on null",
                                         "attempt to get/set property '%s' on null",
                                         "attempt to get/set state '%s' on null",
                                         "too many nested calls",
                                         "evaluation step limit reached"};
  eval_runtime_error e;
  e.code = code;
  string n = name >= 0 ? to_utf8(name_text(name).chars()) : string();
  char buf[512];
  int len = std::snprintf(buf, sizeof buf, messages[code], n.c_str());
  // snprintf returns the length the full text would have had, so a long name could make it exceed
  // the buffer; the clamp keeps the 511 characters that were written.
  if (len < 0) len = 0;
  if (len >= int(sizeof buf)) len = int(sizeof buf) - 1;
  e.message = string(buf, len);
  e.url = conduit_ ? conduit_->source_url : string();
  // line_ counts from zero, while the reported line counts from one.
  e.line = line_ + 1;
  throw e;
}

// Reads four bytes, lowest first, and moves pc past them: 01 02 00 00 gives 513. There is no
// bounds test here; execute checks that all operands fit before calling.
int32_t vm::read_int32(int32_t& pc) {
  const array<uint8_t>& code = conduit_->code;
  uint32_t v = uint32_t(code[pc]) | uint32_t(code[pc + 1]) << 8 | uint32_t(code[pc + 2]) << 16 |
               uint32_t(code[pc + 3]) << 24;
  pc += 4;
  return int32_t(v);
}

// An empty stack yields undefined instead of failing, so an operator without a pushed left operand
// works on undefined.
value vm::pop() {
  if (stack_.length() == 0) return value();
  value v = std::move(stack_[stack_.length() - 1]);
  stack_.pop();
  return v;
}

// True means the program ended in op_return; false means it ran off its end, was empty or was
// malformed. The result is left in accumulator_ either way.
bool vm::run() {
  // Closures and frames of an earlier run of this machine end with it.
  if (captured_.length() > 0 || frames_.length() > 0) release_frames();
  if (conduit_ && path_ == path::fast_first) {
    const fast_program* fast = conduit_->fast_path();
    // Its jumps only go forward, so a run of it takes at most one step per
    // instruction: a smaller limit is the general machine's to enforce.
    if (fast && fast->instruction_count <= step_limit_) return run_fast(*fast);
  }
  stack_.size(0);
  // Room for the usual expression; the stack grows past it when needed.
  stack_.reserve(16);
  accumulator_.clear();
  if (!conduit_ || conduit_->code.length() == 0) return false;
  // op_enter takes the function it starts from the accumulator, so the program's own closure has
  // to be there before the first instruction.
  accumulator_.set_object(root_closure(), closure_units);
  call_base_ = stack_.length();
  // No argument slots are pending, so the program's op_enter copies nothing and leaves the stack
  // alone.
  call_count_ = 0;
  return_offset_ = -1;
  steps_ = 0;
  // The stop depth is 0 here, since earlier frames were released above; the op_return that removes
  // the program's own frame ends the run.
  return execute(0, frames_.length());
}

// The operator's result on the fast path; false leaves it to the general machine.
template <uint8_t Op>
[[gnu::always_inline]] inline bool fast_binary(const fast_number& left, const fast_number& right, fast_number& out) {
  // Relies on the arithmetic opcodes being numbered up to op_pow and the comparisons after it. Op
  // is a template constant, so the unused branch is dropped at compile time.
  if constexpr (Op <= op_pow) return fast_arithmetic(Op, left, right, out);
  else return fast_compare(Op, left, right, out);
}

// Works on local copies of the stack, accumulator, line and step count, and writes them to members
// at the end, on an error or in hand_over. A step that cannot be done is handed over without a
// trace of a half-finished operator.
bool vm::run_fast(const fast_program& program) {
  fast_number stack[fast_program::stack_capacity];  // left uninitialised: only pushed cells are read
  int32_t depth = 0;
  fast_number acc{}, right{}, result{};
  acc.tag = program_closure_tag;
  acc.i = 1;
  value host;  // a value the environment gave
  int32_t line = program.entry_line >= 0 ? program.entry_line : line_;
  // Counts instructions of the general machine, not fast steps, so that the step limit still holds
  // after a hand over. A combined step therefore adds 2 or 3.
  int64_t executed = program.entry_steps;
  const fast_step* steps = program.steps.begin();
  const fast_number* constants = program.constants.begin();
  int32_t at = 0;

  // A constant or environment name into `out`; false when the host's value
  // is not a plain number (it is then in `host`). A missing required name
  // is error 11.
  // (Locals stay out of the captures so they can live in registers.)
  auto load = [this, constants, &host](uint8_t op, const fast_step& step, int32_t line,
                                        fast_number& out) __attribute__((always_inline)) {
    if (op == op_const) {
      out = constants[step.operand];
      return true;
    }
    // Clearing first keeps the value of an earlier lookup from being taken for this one.
    if (!host.is_undefined()) host.clear();
    if (!environment_ || !environment_->get_prop(step.name, host)) {
      if (op == op_env_name) {
        // The line lives in a local during the run, so it must be stored before fail reads line_.
        line_ = line;
        fail(11, step.operand);
      }
      // The host may have written something before answering false; a missing optional name must
      // still read as undefined.
      if (!host.is_undefined()) host.clear();
      out = fast_number{};
      return true;
    }
    return fast_number::from_value(host, out);
  };
  // Hands a combined push, load and operator over: before the push when
  // the stack is full, else at the operator with the right operand loaded.
  auto stop_at_operator = [this, &stack, &host](const fast_step& step, int32_t depth, fast_number acc,
                                                fast_number right, int32_t line, int64_t executed) {
    // With a full stack nothing of the combined step has happened yet, so the general machine
    // starts at its push.
    if (depth == fast_program::stack_capacity) return hand_over(step.pc, stack, depth, boxed(acc), line, executed);
    // An environment load left its own value in `host`; a constant did not.
    if (step.load_op == op_const) host = right.to_value();
    stack[depth] = acc;
    // The push and the load count as done: the left operand goes on the stack, the right one into
    // the accumulator, and execution resumes at the operator. The environment is thus not asked a
    // second time for the same name.
    return hand_over(step.binary_pc(), stack, depth + 1, std::move(host), line, executed + 2);
  };

// Each operator gets two cases. The plain one takes its left operand from the stack; the combined
// one stands for push, load and operator, keeps the left operand in acc and leaves the stack
// untouched. The capacity test comes before the load so that a full stack hands over with no
// lookup made. The combined case uses continue because it has already advanced both counters.
#define VORLIX_FAST_BINARY(OP)                                                                    \
  case OP:                                                                                        \
    if (!fast_binary<OP>(depth > 0 ? stack[depth - 1] : fast_number{}, acc, result))              \
      return hand_over(step.pc, stack, depth, boxed(acc), line, executed);                    \
    if (depth > 0) --depth;                                                                       \
    acc = result;                                                                                 \
    break;                                                                                        \
  case fast_program::load_binary + OP:                                                            \
    if (depth == fast_program::stack_capacity || !load(step.load_op, step, line, right) ||        \
        !fast_binary<OP>(acc, right, result))                                                     \
      return stop_at_operator(step, depth, acc, right, line, executed);                           \
    acc = result;                                                                                 \
    executed += 3;                                                                                \
    ++at;                                                                                         \
    continue;

  // No bounds are tested: the loop leaves through op_return, the end step, a hand over or an
  // error.
  for (;;) {
    const fast_step& step = steps[at];
    switch (step.op) {
      case op_line: line = step.operand; break;
      case op_push:
        if (depth == fast_program::stack_capacity) return hand_over(step.pc, stack, depth, boxed(acc), line, executed);
        stack[depth++] = acc;
        break;
      case op_pop: acc = depth > 0 ? stack[--depth] : fast_number{}; break;
      VORLIX_FAST_BINARY(op_add)
      VORLIX_FAST_BINARY(op_sub)
      VORLIX_FAST_BINARY(op_mul)
      VORLIX_FAST_BINARY(op_div)
      VORLIX_FAST_BINARY(op_mod)
      VORLIX_FAST_BINARY(op_pow)
      VORLIX_FAST_BINARY(op_lt)
      VORLIX_FAST_BINARY(op_le)
      VORLIX_FAST_BINARY(op_gt)
      VORLIX_FAST_BINARY(op_ge)
      VORLIX_FAST_BINARY(op_eq)
      VORLIX_FAST_BINARY(op_ne)
      case op_neg:
        // Kinds other than int and double give undefined, as in the general op_neg. Negating
        // -2147483648 wraps back to itself.
        if (acc.tag == value::t_float) acc.d = -acc.d;
        else if (acc.tag == value::t_int) acc.i = wrap(-int64_t(acc.i));
        else acc = fast_number{};
        break;
      case op_not: acc = fast_number::of_bool(!fast_true(acc)); break;
      case op_const: acc = constants[step.operand]; break;
      case op_true: acc = fast_number::of_bool(true); break;
      case op_false: acc = fast_number::of_bool(false); break;
      case op_null: acc = fast_number{}; acc.tag = value::t_null; break;
      // The lookup has been made by the time a hand over is needed, so the general machine resumes
      // at the next step's instruction with the host's value as accumulator.
      case op_env_name:
      case op_env_name_opt:
        // Not a plain number: the general machine goes on with it.
        if (!load(step.op, step, line, acc))
          return hand_over(steps[at + 1].pc, stack, depth, std::move(host), line, executed + 1);
        break;
      // Push and load in one step. A full stack hands over before either; a value that is not a
      // plain number hands over after both, hence the count of 2.
      case fast_program::push_load:
        if (depth == fast_program::stack_capacity) return hand_over(step.pc, stack, depth, boxed(acc), line, executed);
        stack[depth++] = acc;
        if (!load(step.load_op, step, line, acc))
          return hand_over(steps[at + 1].pc, stack, depth, std::move(host), line, executed + 2);
        executed += 2;
        ++at;
        continue;
      case op_jump_false:
      case op_jump_true:
        if (fast_true(acc) == (step.op == op_jump_true)) {
          // Here the target is an index into steps, not a byte offset as in execute.
          at = step.operand;
          ++executed;
          continue;
        }
        break;
      case op_jump:
        at = step.operand;
        ++executed;
        continue;
      case op_bit_or:
      case op_bit_and: {
        int32_t x = 0, y = 0;
        // The left operand is still on the stack at this point, so the general machine can pop it
        // again when it repeats the instruction.
        if (!fast_bit_operand(depth > 0 ? stack[depth - 1] : fast_number{}, x) || !fast_bit_operand(acc, y))
          return hand_over(step.pc, stack, depth, boxed(acc), line, executed);
        if (depth > 0) --depth;
        acc = fast_number::of_int(step.op == op_bit_or ? (x | y) : (x & y));
        break;
      }
      case op_return:
        line_ = line;
        accumulator_ = boxed(acc);
        return true;
      // Running off the end answers false, just as execute does, while op_return answers true.
      case fast_program::end:
        line_ = line;
        accumulator_ = boxed(acc);
        return false;
      default: return hand_over(step.pc, stack, depth, boxed(acc), line, executed);
    }
    ++executed;
    ++at;
  }
#undef VORLIX_FAST_BINARY
}

// Moves a fast run into the general machine. pc is a byte offset into the conduit's code, and
// everything before it must already be reflected in the stack, the accumulator and the step count.
bool vm::hand_over(int32_t pc, const fast_number* stack, int32_t depth, value accumulator, int32_t line,
                   int64_t executed) {
  // The state the general machine has after the program's op_enter and the
  // instructions run so far.
  handle<frame> f(new frame());
  f->fn.set_object(root_closure(), closure_units);
  // The program's op_enter will not be executed again, so its variables are set up here.
  f->vars.size(conduit_->fast_path()->locals);
  frames_.push(f);
  stack_.size(0);
  for (int32_t i = 0; i < depth; ++i) stack_.push(boxed(stack[i]));
  accumulator_ = std::move(accumulator);
  call_base_ = 0;
  call_count_ = 0;
  return_offset_ = -1;
  line_ = line;
  steps_ = executed;
  // The frame pushed above is the only one, so a stop depth of 0 makes the program's op_return end
  // the run.
  return execute(pc, 0);
}

// Ints are taken as pixels already and doubles are cut, so 2.9 gives 2. Lengths need the
// environment, and error 7 follows when it is absent or refuses. Other kinds count as 0.
int32_t vm::pixels(const value& v) {
  if (v.is_int()) return v.get_int(0);
  if (v.is_float()) return saturate(v.get_double());
  if (is_length_like(v)) {
    int32_t px = 0;
    if (!environment_ || !environment_->to_pixels(v, px)) fail(7);
    return px;
  }
  return 0;
}

// The order of the tests is the language's conversion rule, so moving one changes results. A
// string decides an addition first, and there a double outranks a length; in subtraction and
// multiplication the length outranks the double.
value vm::arithmetic(uint8_t op, const value& l, const value& r) {
  switch (op) {
    case op_add:
      if (l.is_string() || r.is_string()) return value::from_string(concat(l, r));
      if (l.is_float() || r.is_float()) return value::from_float(double_form(l) + double_form(r));
      if (is_length_like(l) || is_length_like(r)) return ppx(int64_t(pixels(l)) + pixels(r));
      if (l.is_int() || r.is_int()) return value::from_int(wrap(int64_t(int_form(l)) + int_form(r)));
      // Reached when neither side is a number, length or string, such as two booleans; they are
      // joined as text.
      return value::from_string(concat(l, r));
    case op_sub:
    case op_mul:
      if (is_length_like(l) || is_length_like(r)) {
        // Both sides go through pixels, so a 10 pixel length times 2.5 gives 20: the factor is cut
        // to 2 first.
        int64_t a = pixels(l), b = pixels(r);
        return ppx(op == op_sub ? a - b : a * b);
      }
      if (l.is_float() || r.is_float())
        return value::from_float(op == op_sub ? double_form(l) - double_form(r) : double_form(l) * double_form(r));
      if (l.is_int() || r.is_int()) {
        int64_t a = int_form(l), b = int_form(r);
        return value::from_int(wrap(op == op_sub ? a - b : a * b));
      }
      fail(1);
    case op_div:
      if (is_length_like(l)) {
        double d = double_form(r);
        if (d == 0) return value();
        // The payload holds thousandths of a pixel, which keeps the fraction: 10 pixels divided by
        // 4 stores 2500, that is 2.5.
        return value::from_length_payload(value::unit_ppx, saturate(std::trunc(pixels(l) * 1000.0 / d)));
      }
      if (l.is_float() || r.is_float()) {
        double d = double_form(r);
        return d == 0 ? value() : value::from_float(double_form(l) / d);
      }
      if (l.is_int() || r.is_int()) {
        // Computed in 64 bits because -2147483648 / -1 does not fit an int; wrap brings it back to
        // -2147483648.
        int64_t a = int_form(l), b = int_form(r);
        return b == 0 ? value() : value::from_int(wrap(a / b));
      }
      fail(1);
    case op_mod:
      if (is_length_like(l)) {
        int64_t b = int_form(r);
        return b == 0 ? value() : ppx(pixels(l) % b);
      }
      if (l.is_float() || r.is_float()) {
        double d = double_form(r);
        return d == 0 ? value() : value::from_float(std::fmod(double_form(l), d));
      }
      if (l.is_int() || r.is_int()) {
        int64_t a = int_form(l), b = int_form(r);
        return b == 0 ? value() : value::from_int(wrap(a % b));
      }
      fail(1);
    case op_pow:
      if (l.is_float() || r.is_float()) return value::from_float(std::pow(double_form(l), double_form(r)));
      if (l.is_int() || r.is_int()) return value::from_int(saturate(std::pow(double(int_form(l)), double(int_form(r)))));
      fail(1);
    default: return value();
  }
}

// Must give the same answers as fast_compare for ints and doubles, since either path may run the
// same expression.
value vm::compare(uint8_t op, const value& l, const value& r) {
  if (l.is_undefined() || r.is_undefined()) return value();
  int c = 0;
  if (l.is_float() || r.is_float()) {
    double a = double_form(l), b = double_form(r);
    if (std::isnan(a) || std::isnan(b)) return value::from_bool(op == op_ne);
    c = a < b ? -1 : a > b ? 1 : 0;
  } else if (l.is_int() || r.is_int()) {
    int32_t a = int_form(l), b = int_form(r);
    c = a < b ? -1 : a > b ? 1 : 0;
  } else if (l.is_string() || r.is_string()) {
    // One string is enough to compare as text, but only after doubles and ints have been ruled
    // out.
    c = compare_texts(l.to_string().chars(), r.to_string().chars());
  } else if (op == op_eq || op == op_ne) {
    // Kinds without a number or text form of their own are tested for equality as whole values;
    // the ordering operators below use their int forms instead.
    c = l.equals(r) ? 0 : 1;
  } else {
    int32_t a = int_form(l), b = int_form(r);
    c = a < b ? -1 : a > b ? 1 : 0;
  }
  switch (op) {
    case op_lt: return value::from_bool(c < 0);
    case op_le: return value::from_bool(c <= 0);
    case op_gt: return value::from_bool(c > 0);
    case op_ge: return value::from_bool(c >= 0);
    case op_eq: return value::from_bool(c == 0);
    default: return value::from_bool(c != 0);
  }
}

// Answers false for a name that is not built in, and call then offers it to the environment as a
// method.
bool vm::call_builtin(int32_t name, int32_t argc, const value* args, value& out) {
  switch (name) {
    case name_length:
      if (argc == 0) out = ppx(0);
      else if (args[0].is_string()) {
        html::length_spec l;
        // Text that does not parse as a length gives undefined rather than an error.
        out = l.parse(args[0].get_string().chars(), html::bare_number::number) ? l.to_value() : value();
      } else {
        out = ppx(int_form(args[0]));
      }
      return true;
    case name_int:
      out = value::from_int(argc == 0 ? 0 : is_length_like(args[0]) ? pixels(args[0]) : int_form(args[0]));
      return true;
    case name_float: out = value::from_float(argc == 0 ? 0.0 : double_form(args[0])); return true;
    case name_min:
    case name_max: {
      if (argc == 0) {
        out = value();
        return true;
      }
      // Because less is strict, the earliest of equal arguments wins, and it is returned
      // unconverted: min(1, 1.0) gives the int 1.
      int32_t best = 0;
      for (int32_t i = 1; i < argc; ++i)
        if (name == name_min ? less(args[i], args[best]) : less(args[best], args[i])) best = i;
      out = args[best];
      return true;
    }
    case name_limit: {
      if (argc != 2 && argc != 3) fail(12);
      value v = args[0];
      // Arguments are value, lower bound and optional upper bound. The lower bound is applied last
      // and so wins when they cross: limit(5, 10, 3) goes to 3 and then to 10.
      if (argc == 3 && less(args[2], v)) v = args[2];
      if (less(v, args[1])) v = args[1];
      out = v;
      return true;
    }
    case name_rgb:
    case name_rgba: {
      if (argc != (name == name_rgb ? 3 : 4)) fail(12);
      // The first component fills the lowest byte, and each keeps its low 8 bits, so 256 becomes
      // 0. rgb(255, 128, 0) gives 0x0080ff.
      uint32_t color = (uint32_t(int_form(args[0])) & 0xff) | (uint32_t(int_form(args[1])) & 0xff) << 8 |
                       (uint32_t(int_form(args[2])) & 0xff) << 16;
      if (name == name_rgba) {
        double a = double_form(args[3]);
        // The top byte stores transparency, the reverse of the argument: alpha 1 gives 0, the same
        // as rgb, and 0.5 gives 255 - 127 = 128. NaN counts as 0, fully transparent.
        a = std::isnan(a) ? 0 : a < 0 ? 0 : a > 1 ? 1 : a;
        color |= uint32_t(255 - int32_t(a * 255)) << 24;
      }
      out = value::from_color(color);
      return true;
    }
    case name_pixels: out = value::from_int(argc == 0 ? 0 : pixels(args[0])); return true;
    default: return false;
  }
}

bool vm::call_string_method(const ustring& s, int32_t name, int32_t argc, const value* args, value& out) {
  switch (name) {
    case name_to_upper:
    case name_to_lower: {
      // The case change works in place, so it is done on a copy and the receiver keeps its text.
      ustring copy(s.chars());
      if (name == name_to_upper) to_upper(copy);
      else to_lower(copy);
      out = value::from_string(copy);
      return true;
    }
    case name_substr: {
      int32_t n = s.length();
      int64_t start = argc > 0 ? int_form(args[0]) : 0;
      // A negative start counts from the end: substr(-3, 2) on "hello" starts at 2 and gives "ll".
      // The 64-bit type keeps start + count from overflowing for huge arguments.
      if (start < 0) start += n;
      int64_t count = argc > 1 ? int_form(args[1]) : n - start;
      // A start outside the text, even after the adjustment, or a count of zero or less gives an
      // empty string; a count that is too long is shortened below.
      if (start < 0 || start >= n || count <= 0) {
        out = value::from_string(ustring());
        return true;
      }
      if (start + count > n) count = n - start;
      out = value::from_chars(s.c_str() + start, int32_t(count));
      return true;
    }
    case name_to_url: {
      string escaped = url::escape(s.chars());
      out = value::from_string(from_utf8(escaped.chars()), value::string_url);
      return true;
    }
    case name_compare: {
      if (argc < 1) fail(12);
      ustring a(s.chars()), b = args[0].to_string();
      if (argc > 1 && is_true(args[1])) {
        to_lower(a);
        to_lower(b);
      }
      // Uses the collation order of the process locale, unlike the < and > operators, which
      // compare code units. The result is reduced to -1, 0 or 1.
      int c = std::wcscoll(wide(a).c_str(), wide(b).c_str());
      out = value::from_int(c < 0 ? -1 : c > 0 ? 1 : 0);
      return true;
    }
    default: return false;
  }
}

// slots[0] is the receiver and the rest are arguments, so n must be at least 1; op_call checks
// that. False becomes error 6 there.
bool vm::call(int32_t name, int32_t n, const value* slots, value& out) {
  const value& receiver = slots[0];
  int32_t argc = n - 1;
  const value* args = slots + 1;
  if (receiver.is_string()) return call_string_method(receiver.get_string(), name, argc, args, out);
  if (object* o = object::from_value(receiver)) {
    // Built-in functions are reached through the environment as receiver and are tried before its
    // own methods, so a host method with one of their names runs only if the built-in is declined.
    if (o == environment_.ptr() && call_builtin(name, argc, args, out)) return true;
    return o->call_method(name_text(name).chars(), argc, args, out);
  }
  if (receiver.is_undefined() || receiver.is_null()) return false;
  // A receiver of another kind, such as a number, answers null to every method name without an
  // error.
  out = value::make_null();
  return true;
}

// Does natively what op_call does in bytecode, then runs a nested execute until the function
// returns. fn must be a closure, as the pointer is used unchecked; iterate tests it beforehand.
value vm::call_closure(const value& fn, const value& argument) {
  closure* c = closure_of(fn);
  int32_t base = stack_.length();
  stack_.push(fn);
  stack_.push(argument);
  call_base_ = base;
  // Counts the closure's own slot as well as the argument; op_enter skips the first.
  call_count_ = 2;
  return_offset_ = -1;
  accumulator_ = fn;
  // The present frame count is the stop depth, so the function's op_return comes back here and
  // does not continue the outer code.
  if (!execute(c->offset, frames_.length())) return value();
  if (stack_.length() > base) stack_.size(base);
  return accumulator_;
}

// The function comes in the accumulator. Arrays and objects leave true as the result; strings and
// ranges leave the last call's result, undefined when there was none, or the cancel value that
// stopped them.
void vm::iterate(const value& collection) {
  // Copied because each call overwrites the accumulator.
  value fn = accumulator_;
  if (!closure_of(fn)) fail(10);
  if (collection.is_array()) {
    value hold = collection;  // the closure may change what held it
    slice<value> items = hold.elements();
    for (int32_t i = 0; i < items.size(); ++i)
      if (is_cancel(call_closure(fn, items[i]))) break;
    accumulator_ = value::from_bool(true);
  } else if (object* o = object::from_value(collection)) {
    struct visitor final : object::item_visitor {
      vm& machine;
      const value& fn;
      visitor(vm& m, const value& f) : machine(m), fn(f) {}
      bool visit(const value& item) override { return !is_cancel(machine.call_closure(fn, item)); }
    } v(*this, fn);
    // The function may drop the last other reference to the object during the walk.
    handle<object> keep(o);
    o->enumerate(v);
    accumulator_ = value::from_bool(true);
  } else if (collection.is_string()) {
    ustring s = collection.get_string();
    value last;
    for (char16_t ch : s.chars()) {
      // Each UTF-16 code unit is passed as its number, so "A" arrives as 65.
      last = call_closure(fn, value::from_int(ch));
      if (is_cancel(last)) break;
    }
    accumulator_ = last;
  } else if (collection.is_range()) {
    value last;
    // Both ends are included, so 1 to 3 makes three calls. The 64-bit counter lets a range that
    // ends at 2147483647 finish instead of wrapping round.
    for (int64_t i = collection.range_first(); i <= collection.range_last(); ++i) {
      last = call_closure(fn, value::from_int(int32_t(i)));
      if (is_cancel(last)) break;
    }
    accumulator_ = last;
  } else {
    fail(9);
  }
}

// The general loop. True means that op_return brought the frames down to stop_depth; false means
// the code ran out or was malformed. Calls between closures stay in this loop, while iteration
// nests another execute on the same stack, frames and registers.
bool vm::execute(int32_t pc, int32_t stop_depth) {
  const array<uint8_t>& code = conduit_->code;
  const int32_t size = code.length();
  while (pc >= 0 && pc < size) {
    // The count is shared with nested executes, so a long iteration cannot escape the limit.
    if (++steps_ > step_limit_) fail(17);
    uint8_t op = code[pc++];
    if (op > op_last) {
      std::printf("unknown bytecode=%d\n", int(op));
      continue;
    }
    int32_t a = 0, b = 0;
    int32_t operands = operand_count(op);
    // Operands take four bytes each, and a truncated instruction ends the run before anything is
    // read past the code.
    if (pc + 4 * operands > size) return false;
    if (operands > 0) a = read_int32(pc);
    if (operands > 1) b = read_int32(pc);
    switch (op) {
      case op_line: line_ = a; break;
      case op_push: stack_.push(accumulator_); break;
      case op_pop: accumulator_ = pop(); break;
      case op_add:
      case op_sub:
      case op_mul:
      case op_div:
      case op_mod:
      case op_pow: {
        // The left operand was pushed before the right one was computed: 7 - 2 loads 7, pushes it,
        // loads 2 and subtracts with 7 popped as left.
        value left = pop();
        accumulator_ = arithmetic(op, left, accumulator_);
        break;
      }
      case op_neg: {
        const value& v = accumulator_;
        if (v.is_float()) accumulator_ = value::from_float(-v.get_double());
        else if (v.is_int()) accumulator_ = value::from_int(wrap(-int64_t(v.get_int(0))));
        else if (is_length_like(v)) accumulator_ = ppx(-int64_t(pixels(v)));
        else accumulator_ = value();
        break;
      }
      case op_not: {
        const value& v = accumulator_;
        bool r;
        if (v.is_bool()) r = v.get_int(0) == 0;
        else if (v.is_int()) r = v.get_int(0) == 0;
        else if (v.is_float()) r = v.get_double() == 0;
        else if (v.is_string()) r = v.size() == 0;
        else r = !is_true(v);
        accumulator_ = value::from_bool(r);
        break;
      }
      case op_const:
        // A compiled conduit's pool no longer changes: read it unlocked.
        if (a >= 0 && a < conduit_->constants.length()) accumulator_ = conduit_->constants[a];
        else accumulator_.clear();
        break;
      case op_true: accumulator_ = value::from_bool(true); break;
      case op_false: accumulator_ = value::from_bool(false); break;
      case op_null: accumulator_ = value::make_null(); break;
      case op_cancel: accumulator_ = value::make_null(value::null_cancel); break;
      case op_env: accumulator_ = environment_ ? environment_->to_value() : value(); break;
      case op_self: accumulator_ = self_ ? self_->to_value() : value(); break;
      case op_env_name:
      case op_env_name_opt: {
        value out;
        if (!environment_ || !environment_->get_prop(name_text(a).chars(), out)) {
          if (op == op_env_name) fail(11, a);
          // Discards anything the host wrote before answering false, so a missing optional name
          // reads as undefined.
          out.clear();
        }
        accumulator_ = std::move(out);
        break;
      }
      case op_get_attr:
      case op_get_state:
      case op_get_style: {
        const value& receiver = accumulator_;
        int32_t not_found = op == op_get_state ? 5 : 3;
        if (receiver.is_undefined() || receiver.is_null()) fail(op == op_get_attr ? 13 : op == op_get_state ? 15 : 14, a);
        value out;
        if (receiver.is_string()) {
          // The length in code units is the one attribute a string has; states and styles of
          // strings are errors.
          if (op != op_get_attr || a != name_length) fail(not_found, a);
          out = value::from_int(receiver.size());
        } else if (object* o = object::from_value(receiver)) {
          // Keeps the receiver alive through the host call, whatever that call does to the values
          // holding it.
          handle<object> keep(o);
          wchars n = name_text(a).chars();
          bool ok = op == op_get_attr ? o->get_attr(n, out) : op == op_get_state ? o->get_state(n, out) : o->get_style(n, out);
          if (!ok) fail(not_found, a);
        } else {
          fail(not_found, a);
        }
        accumulator_ = out;
        break;
      }
      case op_set_attr:
      case op_set_state:
      case op_set_style: {
        // The target was pushed and the new value is in the accumulator, which stays as it is, so
        // an assignment has the assigned value as its result.
        value receiver = pop();
        int32_t refused = op == op_set_state ? 4 : 2;
        if (receiver.is_undefined() || receiver.is_null()) fail(op == op_set_attr ? 13 : op == op_set_state ? 15 : 14, a);
        object* o = object::from_value(receiver);
        if (!o) fail(refused, a);
        const ustring& n = name_text(a);
        bool ok = op == op_set_attr    ? o->set_attr(n.chars(), accumulator_)
                  : op == op_set_state ? o->set_state(n.chars(), accumulator_)
                                       : o->set_style(n.chars(), accumulator_);
        if (!ok) fail(refused, a);
        break;
      }
      case op_get_var:
      case op_set_var: {
        // The high 16 bits say how many scopes to go out, the low 16 which variable: 0x00010002 is
        // variable 2 of the enclosing function.
        int32_t depth = a >> 16, index = a & 0xffff;
        frame* f = frames_.length() ? frames_[frames_.length() - 1].ptr() : nullptr;
        // Follows the frames in which the closures were created, not the callers, so a function
        // sees the same outer variables wherever it is called from.
        for (int32_t d = 0; d < depth && f; ++d) {
          closure* c = closure_of(f->fn);
          f = c ? c->parent.ptr() : nullptr;
        }
        // A variable that does not exist reads as undefined, and a write to it is dropped.
        if (!f || index >= f->vars.length()) {
          if (op == op_get_var) accumulator_.clear();
        } else if (op == op_get_var) {
          accumulator_ = f->vars[index];
        } else {
          f->vars[index] = accumulator_;
        }
        break;
      }
      case op_call: {
        // b counts the receiver or callee slot plus the arguments, so it is at least 1 and cannot
        // reach below the stack.
        if (b < 1 || b > stack_.length()) return false;
        int32_t base = stack_.length() - b;
        // A closure in the first slot is called directly and the name is not used. The call is
        // just a jump: op_enter at the target picks up the registers set here.
        if (closure* c = closure_of(stack_[base])) {
          return_offset_ = pc;
          call_base_ = base;
          call_count_ = b;
          accumulator_ = stack_[base];
          pc = c->offset;
          break;
        }
        accumulator_ = value::make_null();
        value out;
        bool ok = call(a, b, &stack_[base], out);
        // Removes the receiver and arguments in one step, on failure too, since this comes before
        // the error.
        stack_.size(base);
        if (!ok) fail(6, a);
        accumulator_ = out;
        break;
      }
      case op_enter: {
        if (frames_.length() >= max_frames) fail(16);
        if (a < 0 || a > 0xffff) return false;
        handle<frame> f(new frame());
        f->return_offset = return_offset_;
        f->fn = accumulator_;
        f->vars.size(a);
        int32_t n = call_count_;
        if (n > 0 && call_base_ >= 0 && call_base_ + n <= stack_.length()) {
          // Slot 0 is the callee, so argument i lands in variable i - 1. Surplus arguments are
          // dropped once the variables are full.
          for (int32_t i = 1; i < n && i - 1 < a; ++i) f->vars[i - 1] = stack_[call_base_ + i];
          stack_.size(call_base_);
        }
        // The call registers are used up here; left set, they could make a later op_enter take
        // stack cells that are not its arguments.
        call_count_ = 0;
        return_offset_ = -1;
        frames_.push(f);
        break;
      }
      case op_return: {
        if (frames_.length() == 0) return true;
        // This copy holds the frame after it is popped, as its return offset is still needed
        // below.
        handle<frame> f = frames_[frames_.length() - 1];
        frames_.pop();
        if (frames_.length() <= stop_depth) return true;
        pc = f->return_offset;
        break;
      }
      case op_iterate: {
        value collection = pop();
        iterate(collection);
        break;
      }
      case op_jump_false:
      case op_jump_true:
      case op_jump:
        // Targets are absolute byte offsets. One equal to the code size is accepted: the loop then
        // ends and execute answers false.
        if (op == op_jump || is_true(accumulator_) == (op == op_jump_true)) {
          if (a < 0 || a > size) return false;
          pc = a;
        }
        break;
      case op_lt:
      case op_le:
      case op_gt:
      case op_ge:
      case op_eq:
      case op_ne: {
        value left = pop();
        accumulator_ = compare(op, left, accumulator_);
        break;
      }
      case op_bit_or:
      case op_bit_and: {
        value left = pop();
        int32_t x = number_int(left), y = number_int(accumulator_);
        accumulator_ = value::from_int(op == op_bit_or ? (x | y) : (x & y));
        break;
      }
      case op_closure: {
        frame* parent = frames_.length() ? frames_[frames_.length() - 1].ptr() : nullptr;
        // Records the frame so that release_frames can empty it later. Looking at the last entry
        // avoids most repeats; one that slips in is merely emptied twice.
        if (parent && (captured_.length() == 0 || captured_[captured_.length() - 1].ptr() != parent))
          captured_.push(handle<frame>(parent));
        // Nothing runs yet: a is the offset of the function's op_enter, used when the closure is
        // called.
        accumulator_.set_object(new closure(a, parent), closure_units);
        break;
      }
      case op_range: {
        value left = pop();
        accumulator_ = value::from_range(int_form(left), int_form(accumulator_));
        break;
      }
      case op_like: {
        value left = pop();
        // The left side is the text and the right side the pattern; both are converted to strings
        // first.
        accumulator_ = value::from_bool(left.to_string().match(accumulator_.to_string().chars()));
        break;
      }
      default: break;
    }
  }
  return false;
}

}  // namespace tool::eval
