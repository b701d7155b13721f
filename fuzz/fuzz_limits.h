#pragma once
// Whether a target runs under the fuzzer or as the tests' replay of its
// corpus. Under the fuzzer a target bounds the size of an input and the
// work one input asks for, so that it runs many inputs a second; the
// replay runs the corpus's larger regression inputs whole.

#include <cstddef>

namespace fuzz_fixture {

#ifdef VORLIX_FUZZ_REPLAY
inline constexpr bool replaying = true;
#else
inline constexpr bool replaying = false;
#endif

// `fuzzing` while fuzzing, `replay` in the replay.
constexpr size_t bound(size_t fuzzing, size_t replay) { return replaying ? replay : fuzzing; }

}  // namespace fuzz_fixture
