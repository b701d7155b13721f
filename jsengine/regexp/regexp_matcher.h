#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"

// The backtracking matcher of regular-expression programs (regexp_program.h).
// States live on an explicit stack, each holding full copies of the captures
// and counters; simple repeated atoms take one state for all their surplus
// passes, possessive ones none. Alternatives inside a look-around body are
// dropped when the body succeeds, so look-arounds are atomic. A search tries
// only the positions its start filter lets through, and after a failed
// attempt skips the starts the filter's skip flag rules out.
namespace vjs {

enum regexp_run_result : int {
  regexp_match = 1,
  regexp_no_match = 0,
  regexp_out_of_memory = -1,  // the state stack could not grow; nothing raised
  regexp_interrupted = -2,    // the interrupt handler asked to stop; "interrupted" is pending
};

// Runs `program` on `length` characters at `subject` (`width_shift` 0: 8-bit
// Latin-1, 1: UTF-16 units, read as code points under the unicode flag) from
// `start_index` (at most `length`). On a match `captures` (2 × the program's
// capture count) holds each group's start and end as addresses inside the
// subject, null when unset. Polls the runtime's interrupt check while it
// backtracks and repeats.
[[nodiscard]] int regexp_run(JSContext* ctx, const uint8_t** captures, const uint8_t* program,
                             const uint8_t* subject, int start_index, int length, int width_shift);

int regexp_capture_count(const uint8_t* program);
// The header's flag byte.
int regexp_flags(const uint8_t* program);
// Every flag of a program of `length` bytes, those past the header's byte
// included (regexp_flag bits).
int regexp_all_flags(const uint8_t* program, size_t length);
// The NUL-terminated group names after the code (one per group 1..n, empty
// for an unnamed group), or null when no group has a name.
const char* regexp_group_names(const uint8_t* program);

}  // namespace vjs
