#pragma once
// The virtual machine of the style expression language: an accumulator
// machine with a value stack, call frames and closures, run against an
// environment object and a "self" object.

#include <cstdint>

#include "html/values/eval_conduit.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/value.h"

namespace tool::eval {

class fast_program;
struct fast_number;

// One evaluation of a conduit. Lives on the caller's stack; holds the
// conduit and both objects until it is destroyed.
class vm {
 public:
  // Calls nest at most this deep (a self-calling closure is a runtime error).
  static constexpr int32_t max_frames = 512;
  // A run executes at most this many instructions by default, so a huge
  // range or a loop of iterations cannot hang a style evaluation.
  static constexpr int64_t default_step_limit = 4'000'000;

  class closure;
  class frame;

  // Whether a run may start on the conduit's decoded fast path (the result
  // is the same either way; tests compare the two).
  enum class path { fast_first, general_only };

  vm(conduit* code, object* environment, object* self);
  ~vm();
  vm(const vm&) = delete;
  vm& operator=(const vm&) = delete;

  // True when the program ran to its final return; the result is then in
  // result(). A conduit without code gives false. Throws
  // eval_runtime_error on a runtime error (the result is then undefined).
  // A machine may run again; closures made by one run stop working with
  // the next.
  bool run();
  const value& result() const { return accumulator_; }
  void set_step_limit(int64_t steps) { step_limit_ = steps; }
  void set_path(path p) { path_ = p; }

 private:
  // Runs until the frame stack is back to `stop_depth` frames (true) or the
  // code ends without a return (false).
  bool execute(int32_t pc, int32_t stop_depth);
  // Runs the decoded program on unboxed numbers; at the first instruction
  // it does not cover, rebuilds the general machine's state and continues
  // there.
  bool run_fast(const fast_program& program);
  bool hand_over(int32_t pc, const fast_number* stack, int32_t depth, value accumulator, int32_t line,
                 int64_t executed);
  // Calls a closure with one argument and runs it to its return.
  value call_closure(const value& fn, const value& argument);
  [[noreturn]] void fail(int32_t code, int32_t name = -1);
  void release_frames();
  int32_t read_int32(int32_t& pc);
  value pop();

  value arithmetic(uint8_t op, const value& left, const value& right);
  value compare(uint8_t op, const value& left, const value& right);
  int32_t pixels(const value& v);
  bool call(int32_t name, int32_t argc, const value* slots, value& out);
  bool call_builtin(int32_t name, int32_t argc, const value* args, value& out);
  bool call_string_method(const ustring& s, int32_t name, int32_t argc, const value* args, value& out);
  void iterate(const value& collection);

  handle<conduit> conduit_;
  handle<object> environment_;
  handle<object> self_;
  array<value> stack_;
  int32_t line_ = 0;
  value accumulator_;
  array<handle<frame>> frames_;
  array<handle<frame>> captured_;  // frames closures refer to, cleared at the end
  int32_t call_base_ = 0;
  int32_t call_count_ = 0;
  int32_t return_offset_ = -1;
  int64_t steps_ = 0;
  int64_t step_limit_ = default_step_limit;
  path path_ = path::fast_first;
};

// Truthiness of a value as the jumps see it.
bool is_true(const value& v);

}  // namespace tool::eval
