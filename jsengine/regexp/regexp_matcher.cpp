#include "jsengine/regexp/regexp_matcher.h"

#include <cstring>
#include <type_traits>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/regexp/regexp_program.h"
#include "jsengine/unicode/unicode_tables.h"

namespace vjs {

namespace {

enum state_kind : uintptr_t { alternative = 0, positive_assertion = 1, negative_assertion = 2, greedy_repeat = 3 };

constexpr int initial_states = 8;

// The words of one saved state: {kind | counter-stack length << 8 | modes <<
// 16 | count << 32, position, code position, floor, characters per pass} then
// the captures, then the counters. The modes are the ignore-case and
// multiline flags in force when the state was saved. The floor and the characters per pass serve greedy
// repeats: a failure gives back one pass, never going below the floor (where
// the surplus passes began).
constexpr int state_fixed_words = 5;

template <typename CharT>
struct matcher {
  JSContext* ctx;
  const CharT* start;
  const CharT* end;
  bool unicode;  // code points from surrogate pairs (16-bit text only)
  bool unicode_case;  // canonical forms of unicode mode (any width)
  bool ignore_case;   // the modes in force: changed by `set_modes`
  bool multiline;
  int capture_count;
  int depth;
  int state_words;
  uintptr_t* states = nullptr;
  int state_count = 0;
  int state_capacity = 0;
  bool interrupted = false;

  ~matcher() {
    if (states) rt_free(ctx->rt, states);
  }

  // ---- Reading characters ----

  uint32_t read_forward(const CharT** pp) const {
    const CharT* p = *pp;
    uint32_t c = *p++;
    if constexpr (sizeof(CharT) == 2) {
      if (unicode && c >= 0xD800 && c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00u);
      }
    }
    *pp = p;
    return c;
  }

  uint32_t read_backward(const CharT** pp, const CharT* floor) const {
    const CharT* p = *pp;
    uint32_t c = *--p;
    if constexpr (sizeof(CharT) == 2) {
      if (unicode && c >= 0xDC00 && c < 0xE000 && p > floor && p[-1] >= 0xD800 && p[-1] < 0xDC00) {
        c = 0x10000 + ((p[-1] - 0xD800u) << 10) + (c - 0xDC00);
        p--;
      }
    }
    *pp = p;
    return c;
  }

  uint32_t canonical(uint32_t c) const { return ignore_case ? regexp_canonicalize(c, unicode_case) : c; }

  static bool in_class(const uint8_t* pc, uint32_t c) {
    const bool wide = static_cast<regexp_op>(pc[0]) == regexp_op::class32;
    const int n = regexp_get_u16(pc + 1);
    const uint8_t* ranges = pc + 3;
    auto low = [&](int i) { return wide ? regexp_get_u32(ranges + 8 * i) : regexp_get_u16(ranges + 4 * i); };
    auto high = [&](int i) { return wide ? regexp_get_u32(ranges + 8 * i + 4) : regexp_get_u16(ranges + 4 * i + 2); };
    if (n == 0 || c < low(0)) return false;
    const uint32_t last = high(n - 1);
    if (!wide && last == 0xFFFF && c >= 0xFFFF) return true;
    if (c > last) return false;
    int lo = 0;
    int hi = n - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (c < low(mid)) {
        hi = mid - 1;
      } else if (c > high(mid)) {
        lo = mid + 1;
      } else {
        return true;
      }
    }
    return false;
  }

  // Folding case in unicode mode, U+017F and U+212A count as word
  // characters ("s" and "k" folded).
  bool is_word_at(const CharT* p) const {
    if (p < start || p >= end) return false;
    if (is_word_char(*p)) return true;
    return ignore_case && unicode_case && (*p == 0x17F || *p == 0x212A);
  }

  // The zero-width and one-character tests shared by the main loop and the
  // simple repeat. Returns false when the test fails; advances `*pp`.
  bool step_simple(const uint8_t* pc, const CharT** pp) const {
    const CharT* p = *pp;
    switch (static_cast<regexp_op>(pc[0])) {
      case regexp_op::lit16:
      case regexp_op::lit32: {
        if (p >= end) return false;
        const uint32_t c = canonical(read_forward(&p));
        const uint32_t want =
            static_cast<regexp_op>(pc[0]) == regexp_op::lit16 ? regexp_get_u16(pc + 1) : regexp_get_u32(pc + 1);
        if (c != want) return false;
        break;
      }
      case regexp_op::any_but_eol:
        if (p >= end || is_line_terminator(read_forward(&p))) return false;
        break;
      case regexp_op::any_char:
        if (p >= end) return false;
        read_forward(&p);
        break;
      case regexp_op::class16:
      case regexp_op::class32:
        if (p >= end || !in_class(pc, canonical(read_forward(&p)))) return false;
        break;
      case regexp_op::at_line_begin:
        if (p != start && !(multiline && is_line_terminator(p[-1]))) return false;
        break;
      case regexp_op::at_line_end:
        if (p != end && !(multiline && is_line_terminator(*p))) return false;
        break;
      case regexp_op::at_word_edge:
      case regexp_op::not_word_edge: {
        const bool edge = is_word_at(p - 1) != is_word_at(p);
        if (edge != (static_cast<regexp_op>(pc[0]) == regexp_op::at_word_edge)) return false;
        break;
      }
      default:
        return false;
    }
    *pp = p;
    return true;
  }

  // One pass of a simple repeated body; null when it fails.
  const CharT* run_simple(const uint8_t* pc, const CharT* p) const {
    while (static_cast<regexp_op>(pc[0]) != regexp_op::accept) {
      if (!step_simple(pc, &p)) return nullptr;
      pc += regexp_instruction_size(pc);
    }
    return p;
  }

  // ---- State stack ----

  [[nodiscard]] bool push_state(state_kind kind, uint32_t count, const CharT* pos, const uint8_t* pc,
                                const CharT* floor, uint32_t pass_chars, const uint8_t** captures,
                                const uintptr_t* counters, int counter_len) {
    if (state_count == state_capacity) {
      const int capacity = state_capacity ? state_capacity + state_capacity / 2 : initial_states;
      const size_t bytes = sizeof(uintptr_t) * static_cast<size_t>(state_words) * static_cast<size_t>(capacity);
      if (capacity <= state_count || bytes / sizeof(uintptr_t) / static_cast<size_t>(capacity) !=
                                         static_cast<size_t>(state_words)) {
        return false;
      }
      void* block = rt_realloc(ctx->rt, states, bytes);
      if (!block) return false;
      states = static_cast<uintptr_t*>(block);
      state_capacity = capacity;
    }
    uintptr_t* s = states + static_cast<size_t>(state_count++) * static_cast<size_t>(state_words);
    s[0] = kind | (static_cast<uintptr_t>(counter_len) << 8) | (static_cast<uintptr_t>(modes()) << 16) |
           (static_cast<uintptr_t>(count) << 32);
    s[1] = reinterpret_cast<uintptr_t>(pos);
    s[2] = reinterpret_cast<uintptr_t>(pc);
    s[3] = reinterpret_cast<uintptr_t>(floor);
    s[4] = pass_chars;
    std::memcpy(s + state_fixed_words, captures, sizeof(uintptr_t) * 2 * static_cast<size_t>(capture_count));
    std::memcpy(s + state_fixed_words + 2 * capture_count, counters,
                sizeof(uintptr_t) * static_cast<size_t>(counter_len));
    return true;
  }

  uintptr_t* top_state() { return states + static_cast<size_t>(state_count - 1) * static_cast<size_t>(state_words); }

  uint32_t modes() const { return (ignore_case ? regexp_ignore_case : 0) | (multiline ? regexp_multiline : 0); }
  void set_modes(uint32_t bits) {
    ignore_case = bits & regexp_ignore_case;
    multiline = bits & regexp_multiline;
  }

  // ---- The run ----

  // The character test a match must begin with, when the program starts with
  // the search prefix and then such a test: the search skips the positions
  // where it fails without trying a match there.
  static const uint8_t* leading_test(const uint8_t* code) {
    if (static_cast<regexp_op>(code[0]) != regexp_op::fork_jump_first || regexp_get_i32(code + 1) != 6 ||
        static_cast<regexp_op>(code[11]) != regexp_op::capture_open || code[12] != 0) {
      return nullptr;
    }
    const uint8_t* pc = code + 13;
    while (static_cast<regexp_op>(pc[0]) == regexp_op::capture_open) pc += 2;
    // A simple repeat of at least one pass begins with its body.
    if (static_cast<regexp_op>(pc[0]) == regexp_op::greedy_simple_repeat && regexp_get_u32(pc + 5) > 0) pc += 17;
    switch (static_cast<regexp_op>(pc[0])) {
      case regexp_op::lit16: case regexp_op::lit32: case regexp_op::class16: case regexp_op::class32:
        return pc;
      default:
        return nullptr;
    }
  }

  int run(const uint8_t** captures, const uint8_t* code, const CharT* pos) {
    uintptr_t counters[regexp_max_stack_depth + 1];
    int counter_len = 0;
    const uint8_t* pc = code;
    const uint8_t* first_test = leading_test(code);
    for (;;) {
      bool ok;
      // Executes until the run succeeds (ok) or a test fails.
      for (;;) {
        const auto op = static_cast<regexp_op>(pc[0]);
        switch (op) {
          case regexp_op::lit16: case regexp_op::lit32: case regexp_op::any_but_eol: case regexp_op::any_char:
          case regexp_op::class16: case regexp_op::class32: case regexp_op::at_line_begin:
          case regexp_op::at_line_end: case regexp_op::at_word_edge: case regexp_op::not_word_edge:
            if (!step_simple(pc, &pos)) goto failed;
            pc += regexp_instruction_size(pc);
            continue;
          case regexp_op::jump:
            pc += 5 + regexp_get_i32(pc + 1);
            continue;
          case regexp_op::fork_jump_first:
          case regexp_op::fork_next_first: {
            if (pc == code && first_test) {
              for (const CharT* probe = pos; pos < end && !step_simple(first_test, &probe); probe = pos) {
                read_forward(&pos);
              }
            }
            const uint8_t* next = pc + 5;
            const uint8_t* target = next + regexp_get_i32(pc + 1);
            const bool jump_first = op == regexp_op::fork_jump_first;
            if (!push_state(alternative, 0, pos, jump_first ? next : target, nullptr, 0, captures, counters,
                            counter_len)) {
              return regexp_out_of_memory;
            }
            pc = jump_first ? target : next;
            continue;
          }
          case regexp_op::accept:
            ok = true;
            goto unwind;
          case regexp_op::capture_open:
          case regexp_op::capture_close: {
            const int group = pc[1];
            if (group >= capture_count) goto failed;
            captures[2 * group + (op == regexp_op::capture_close)] = reinterpret_cast<const uint8_t*>(pos);
            pc += 2;
            continue;
          }
          case regexp_op::capture_clear:
            for (int g = pc[1]; g <= pc[2] && g < capture_count; g++) captures[2 * g] = captures[2 * g + 1] = nullptr;
            pc += 3;
            continue;
          case regexp_op::push_count:
          case regexp_op::push_position:
            if (counter_len >= depth) goto failed;  // a program the compiler never makes
            counters[counter_len++] = op == regexp_op::push_count ? regexp_get_u32(pc + 1)
                                                                  : reinterpret_cast<uintptr_t>(pos);
            pc += regexp_instruction_size(pc);
            continue;
          case regexp_op::count_down_jump:
            if (counter_len == 0) goto failed;
            if (--counters[counter_len - 1] == 0) {
              pc += 5;
            } else {
              pc += 5 + regexp_get_i32(pc + 1);
            }
            continue;
          case regexp_op::pop_count:
            if (counter_len == 0) goto failed;
            counter_len--;
            pc += 1;
            continue;
          case regexp_op::loop_if_advanced: {
            // A pass that consumed nothing is refused, as the language's
            // repetition does: the run backtracks (usually out of the loop,
            // with the captures from before that pass).
            if (counter_len == 0) goto failed;
            const uintptr_t saved = counters[--counter_len];
            if (saved == reinterpret_cast<uintptr_t>(pos)) goto failed;
            pc += 5 + regexp_get_i32(pc + 1);
            continue;
          }
          case regexp_op::backref_forward:
          case regexp_op::backref_backward: {
            const int group = pc[1];
            if (group >= capture_count) goto failed;
            pc += 2;
            const CharT* gs = reinterpret_cast<const CharT*>(captures[2 * group]);
            const CharT* ge = reinterpret_cast<const CharT*>(captures[2 * group + 1]);
            if (!gs || !ge) continue;
            if (op == regexp_op::backref_forward) {
              while (gs < ge) {
                if (pos >= end) goto failed;
                if (canonical(read_forward(&gs)) != canonical(read_forward(&pos))) goto failed;
              }
            } else {
              while (ge > gs) {
                if (pos <= start) goto failed;
                if (canonical(read_backward(&ge, gs)) != canonical(read_backward(&pos, start))) goto failed;
              }
            }
            continue;
          }
          case regexp_op::assert_ahead:
          case regexp_op::assert_not_ahead: {
            const uint8_t* after = pc + 5 + regexp_get_i32(pc + 1);
            if (!push_state(op == regexp_op::assert_ahead ? positive_assertion : negative_assertion, 0, pos, after,
                            nullptr, 0, captures, counters, counter_len)) {
              return regexp_out_of_memory;
            }
            pc += 5;
            continue;
          }
          case regexp_op::step_back:
            if (pos <= start) goto failed;
            read_backward(&pos, start);
            pc += 1;
            continue;
          case regexp_op::set_modes:
            set_modes(pc[1]);
            pc += 2;
            continue;
          case regexp_op::greedy_simple_repeat: {
            const uint8_t* body = pc + 17;
            const uint32_t min = regexp_get_u32(pc + 5);
            const uint32_t max = regexp_get_u32(pc + 9);
            const uint8_t* after = body + regexp_get_u32(pc + 1);
            uint32_t passes = 0;
            const CharT* floor = pos;
            while (max == regexp_repeat_infinity || passes < max) {
              if (poll_interrupt(ctx)) {
                interrupted = true;
                return regexp_interrupted;
              }
              const CharT* next = run_simple(body, pos);
              if (!next) break;
              if (next == pos) {
                // A pass that does not advance repeats identically: stop here.
                if (passes < min) passes = min;
                break;
              }
              pos = next;
              if (++passes == min) floor = pos;
            }
            if (passes < min) goto failed;
            if (passes > min && !push_state(greedy_repeat, passes - min, pos, after, floor,
                                            regexp_get_u32(pc + 13), captures, counters, counter_len)) {
              return regexp_out_of_memory;
            }
            pc = after;
            continue;
          }
          default:
            goto failed;
        }
      }
    failed:
      ok = false;
    unwind:
      // Pops states until one resumes the run; an empty stack ends it.
      for (;;) {
        if (state_count == 0) return ok ? regexp_match : regexp_no_match;
        uintptr_t* s = top_state();
        const auto kind = static_cast<state_kind>(s[0] & 0xFF);
        const int saved_len = static_cast<int>((s[0] >> 8) & 0xFF);
        const uintptr_t* saved_captures = s + state_fixed_words;
        const uintptr_t* saved_counters = saved_captures + 2 * capture_count;
        auto restore_counters = [&] {
          counter_len = saved_len;
          std::memcpy(counters, saved_counters, sizeof(uintptr_t) * static_cast<size_t>(saved_len));
          set_modes(static_cast<uint32_t>((s[0] >> 16) & 0xFF));
        };
        auto restore_captures = [&] {
          std::memcpy(captures, saved_captures, sizeof(uintptr_t) * 2 * static_cast<size_t>(capture_count));
        };
        if (kind == alternative || kind == greedy_repeat) {
          if (ok) {
            state_count--;
            continue;
          }
          if (poll_interrupt(ctx)) {
            interrupted = true;
            return regexp_interrupted;
          }
          restore_captures();
          restore_counters();
          pc = reinterpret_cast<const uint8_t*>(s[2]);
          pos = reinterpret_cast<const CharT*>(s[1]);
          if (kind == alternative) {
            state_count--;
          } else {
            // Give back one pass of a greedy repeat.
            const CharT* floor = reinterpret_cast<const CharT*>(s[3]);
            uint32_t count = static_cast<uint32_t>(s[0] >> 32);
            for (uintptr_t i = 0; i < s[4] && pos > floor; i++) read_backward(&pos, floor);
            s[1] = reinterpret_cast<uintptr_t>(pos);
            if (--count == 0) {
              state_count--;
            } else {
              s[0] = (s[0] & 0xFFFFFFFF) | (static_cast<uintptr_t>(count) << 32);
            }
          }
          break;
        }
        // Look-around: its body has ended.
        const bool resume = kind == positive_assertion ? ok : !ok;
        if (resume) {
          if (kind == negative_assertion) restore_captures();
          restore_counters();
          pc = reinterpret_cast<const uint8_t*>(s[2]);
          pos = reinterpret_cast<const CharT*>(s[1]);
          state_count--;
          break;
        }
        state_count--;
        ok = false;
      }
    }
  }
};

}  // namespace

int regexp_capture_count(const uint8_t* program) { return program[regexp_header_capture_count]; }

int regexp_flags(const uint8_t* program) { return program[regexp_header_flags]; }

int regexp_all_flags(const uint8_t* program, size_t length) {
  const int flags = program[regexp_header_flags];
  if (!(flags & regexp_more_flags) || length <= regexp_header_size) return flags;
  return flags | program[length - 1] << 8;
}

const char* regexp_group_names(const uint8_t* program) {
  if (!(program[regexp_header_flags] & regexp_named_groups)) return nullptr;
  return reinterpret_cast<const char*>(program + regexp_header_size +
                                       regexp_get_u32(program + regexp_header_code_length));
}

int regexp_run(JSContext* ctx, const uint8_t** captures, const uint8_t* program, const uint8_t* subject,
               int start_index, int length, int width_shift) {
  const int flags = program[regexp_header_flags];
  const int capture_count = program[regexp_header_capture_count];
  const int depth = program[regexp_header_stack_depth];
  for (int i = 0; i < 2 * capture_count; i++) captures[i] = nullptr;
  const uint8_t* code = program + regexp_header_size;
  auto run = [&](auto* typed) {
    using CharT = std::remove_const_t<std::remove_pointer_t<decltype(typed)>>;
    matcher<CharT> m;
    m.ctx = ctx;
    m.start = typed;
    m.end = typed + length;
    m.unicode = (flags & regexp_unicode) && sizeof(CharT) == 2;
    m.unicode_case = flags & regexp_unicode;
    m.ignore_case = flags & regexp_ignore_case;
    m.multiline = flags & regexp_multiline;
    m.capture_count = capture_count;
    m.depth = depth;
    m.state_words = state_fixed_words + 2 * capture_count + depth;
    return m.run(captures, code, typed + start_index);
  };
  if (width_shift == 0) return run(subject);
  return run(reinterpret_cast<const uint16_t*>(subject));
}

}  // namespace vjs
