#pragma once

#include <cstdint>
#include <cstring>

// The regular-expression program shared by the compiler and the matcher: a
// byte string, little-endian throughout. A 7-byte header {flags, capture
// count (group 0 included), counter-stack depth, u32 code length}, the code,
// then with flag `regexp_named_groups` one NUL-terminated UTF-8 name per
// capture group 1..n (empty for an unnamed group; several groups in
// alternatives may share a name), then with flag `regexp_more_flags` one
// byte of the flags past the header's (`regexp_has_indices` and
// `regexp_unicode_sets`, shifted down by 8). Offsets are signed 32-bit and
// relative to the end of the instruction that holds them; character operands
// are UTF-16 units outside unicode mode and code points inside it. The
// header's ignore-case and multiline flags are the modes the run starts
// with; `set_modes` changes them inside a modifier group.
//
// A searching program may begin with `start_filter`, before the search
// prefix: {flags, two characters, 32-byte bitmap of the characters below
// 256 a match can begin with}. Flag `regexp_filter_high` says a character of
// 256 or more may begin one; `regexp_filter_one` and `regexp_filter_two` that
// the first, or the two, characters are the only ones below 256 that may;
// `regexp_filter_skip_run` that the body begins (past group starts and
// zero-width tests) with a possessive repeat of one test without an upper
// bound and no back reference follows, so that when an attempt fails no
// start inside the run that repeat took can succeed. The run skips the
// positions the filter refuses; to the plain interpreter the instruction
// does nothing. A `possessive_simple_repeat` is a greedy simple repeat that
// never gives a pass back, made where giving one back could not lead to a
// match.
// Opcodes are only ever appended: programs live on in binary images.
namespace vjs {

enum regexp_flag : uint16_t {
  regexp_global = 0x01,
  regexp_ignore_case = 0x02,
  regexp_multiline = 0x04,
  regexp_dot_all = 0x08,
  regexp_unicode = 0x10,  // also set for the v flag: the run reads code points
  regexp_sticky = 0x20,
  regexp_more_flags = 0x40,   // set by the compiler
  regexp_named_groups = 0x80,  // set by the compiler
  regexp_has_indices = 0x100,  // d: match results carry their indices
  regexp_unicode_sets = 0x200,  // v: set notation and properties of strings
};

constexpr int regexp_header_flags = 0;
constexpr int regexp_header_capture_count = 1;
constexpr int regexp_header_stack_depth = 2;
constexpr int regexp_header_code_length = 3;
constexpr int regexp_header_size = 7;

constexpr int regexp_max_captures = 255;         // group 0 included
constexpr int regexp_max_stack_depth = 255;
constexpr uint32_t regexp_repeat_infinity = 0x7FFFFFFF;
constexpr uint32_t regexp_no_char = 0xFFFFFFFF;  // a `lit32` that never matches

// `start_filter` flags.
constexpr uint8_t regexp_filter_high = 0x01;
constexpr uint8_t regexp_filter_one = 0x02;
constexpr uint8_t regexp_filter_two = 0x04;
constexpr uint8_t regexp_filter_skip_run = 0x08;
constexpr int regexp_filter_size = 36;

// name, size (class16/class32 add their ranges)
#define VJS_REGEXP_OPCODES(X) \
  X(bad_op, 1)                \
  X(lit16, 3)                 \
  X(lit32, 5)                 \
  X(any_but_eol, 1)           \
  X(any_char, 1)              \
  X(at_line_begin, 1)         \
  X(at_line_end, 1)           \
  X(jump, 5)                  \
  X(fork_jump_first, 5)       \
  X(fork_next_first, 5)       \
  X(accept, 1)                \
  X(capture_open, 2)          \
  X(capture_close, 2)         \
  X(capture_clear, 3)         \
  X(count_down_jump, 5)       \
  X(push_count, 5)            \
  X(pop_count, 1)             \
  X(at_word_edge, 1)          \
  X(not_word_edge, 1)         \
  X(backref_forward, 2)       \
  X(backref_backward, 2)      \
  X(class16, 3)               \
  X(class32, 3)               \
  X(assert_ahead, 5)          \
  X(assert_not_ahead, 5)      \
  X(push_position, 1)         \
  X(loop_if_advanced, 5)      \
  X(step_back, 1)             \
  X(greedy_simple_repeat, 17)  \
  X(set_modes, 2)             \
  X(start_filter, 36)         \
  X(possessive_simple_repeat, 17)

enum class regexp_op : uint8_t {
#define VJS_REGEXP_ENUM(name, size) name,
  VJS_REGEXP_OPCODES(VJS_REGEXP_ENUM)
#undef VJS_REGEXP_ENUM
      count
};

inline constexpr uint8_t regexp_op_sizes[] = {
#define VJS_REGEXP_SIZE(name, size) size,
    VJS_REGEXP_OPCODES(VJS_REGEXP_SIZE)
#undef VJS_REGEXP_SIZE
};

inline uint16_t regexp_get_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t regexp_get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline int32_t regexp_get_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void regexp_put_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void regexp_put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The size of the instruction at `pc` (its class ranges included).
inline int regexp_instruction_size(const uint8_t* pc) {
  const auto op = static_cast<regexp_op>(pc[0]);
  if (op == regexp_op::class16) return 3 + 4 * regexp_get_u16(pc + 1);
  if (op == regexp_op::class32) return 3 + 8 * regexp_get_u16(pc + 1);
  return pc[0] < static_cast<uint8_t>(regexp_op::count) ? regexp_op_sizes[pc[0]] : 1;
}

}  // namespace vjs
