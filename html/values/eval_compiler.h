#pragma once
// Compiler of the style expression language: text to the bytecode of a
// conduit (see eval_conduit.h for the instruction set).

#include <cstdint>

#include "html/values/eval_conduit.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool::eval {

// One compilation into one conduit. Both entries throw parse_error on the
// first error; the conduit's code is then incomplete and must not be run.
class compiler {
 public:
  // Grammar levels that recurse (statements, conditionals, operator chains,
  // unary operands) nest at most this deep, about 150 parentheses; deeper
  // input is a compile error, not a stack overflow.
  static constexpr int32_t max_nesting = 600;

  // `first_line` is the 0-based line of the enclosing text where the
  // expression begins; `resolver` (may be null) answers @name constants.
  compiler(conduit* target, const string& source_url, int32_t first_line, const_resolver* resolver);

  // One statement list up to the end or to a `;` at the outermost level
  // (consumed), as a program. Returns the rest of the text.
  wchars compile_script(const char16_t* text, int32_t length);
  // Or-expressions separated by `,` as one condition (true when any is);
  // the first other token ends the list and is consumed. Returns the rest.
  wchars compile_condition_list(const char16_t* text, int32_t length);

 private:
  struct state;
  conduit* target_;
  int32_t line_;  // continues across entries: the caller compiles the rest
  const_resolver* resolver_;
};

}  // namespace tool::eval
