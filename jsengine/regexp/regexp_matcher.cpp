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

// State words kept inside the matcher before the stack moves to the heap.
constexpr int inline_state_words = 512;
// A simple repeat polls the interrupt check once per this many passes.
constexpr uint32_t passes_per_poll = 4096;

// Unsets `count` groups. Most programs have a few: plain stores cost less
// than the call to memset a loop would become.
inline void clear_captures(const uint8_t** captures, int count) {
  switch (count) {
    case 4: captures[6] = captures[7] = nullptr; [[fallthrough]];
    case 3: captures[4] = captures[5] = nullptr; [[fallthrough]];
    case 2: captures[2] = captures[3] = nullptr; [[fallthrough]];
    case 1: captures[0] = captures[1] = nullptr; [[fallthrough]];
    case 0: return;
    default: std::memset(static_cast<void*>(captures), 0, sizeof(*captures) * 2 * static_cast<size_t>(count));
  }
}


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
  uintptr_t* states = inline_states;
  int state_count = 0;
  int state_capacity = 0;  // set from `state_words` before the run
  // With `skip_runs`, where the body's leading repeat stopped in the last
  // attempt (null when the attempt failed before it).
  bool skip_runs = false;
  const CharT* run_end = nullptr;
  uintptr_t inline_states[inline_state_words];

  ~matcher() {
    if (states != inline_states) rt_free(ctx->rt, states);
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

  uint32_t canonical(uint32_t c) const {
    if (!ignore_case) return c;
    if (c < 0x80) {
      if (unicode_case) return c - 'A' < 26 ? c + 32 : c;
      return c - 'a' < 26 ? c - 32 : c;
    }
    return regexp_canonicalize(c, unicode_case);
  }

  [[gnu::always_inline]] static bool in_class(const uint8_t* pc, uint32_t c) {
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
  [[gnu::always_inline]] bool step_simple(const uint8_t* pc, const CharT** pp) const {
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
    if (state_count == state_capacity && !grow_states()) return false;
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

  // Makes room for more states, moving them to the heap when they leave the
  // matcher's own words. False when memory runs out (the states kept).
  [[nodiscard]] bool grow_states() {
    const int capacity = state_capacity < 8 ? 8 : state_capacity + state_capacity / 2;
    const size_t bytes = sizeof(uintptr_t) * static_cast<size_t>(state_words) * static_cast<size_t>(capacity);
    if (capacity <= state_count ||
        bytes / sizeof(uintptr_t) / static_cast<size_t>(capacity) != static_cast<size_t>(state_words)) {
      return false;
    }
    void* block;
    if (states == inline_states) {
      block = rt_alloc(ctx->rt, bytes);
      if (block && state_count) {
        std::memcpy(block, states,
                    sizeof(uintptr_t) * static_cast<size_t>(state_words) * static_cast<size_t>(state_count));
      }
    } else {
      block = rt_realloc(ctx->rt, states, bytes);
    }
    if (!block) return false;
    states = static_cast<uintptr_t*>(block);
    state_capacity = capacity;
    return true;
  }

  uintptr_t* top_state() { return states + static_cast<size_t>(state_count - 1) * static_cast<size_t>(state_words); }

  uint32_t modes() const { return (ignore_case ? regexp_ignore_case : 0) | (multiline ? regexp_multiline : 0); }
  void set_modes(uint32_t bits) {
    ignore_case = bits & regexp_ignore_case;
    multiline = bits & regexp_multiline;
  }

  // ---- The run ----

  // The search prefix: try here, else step one character and try again.
  static bool is_search_prefix(const uint8_t* code) {
    return static_cast<regexp_op>(code[0]) == regexp_op::fork_jump_first && regexp_get_i32(code + 1) == 6 &&
           static_cast<regexp_op>(code[5]) == regexp_op::any_char &&
           static_cast<regexp_op>(code[6]) == regexp_op::jump && regexp_get_i32(code + 7) == -11;
  }

  // The character test a match must begin with, when the body (after the
  // search prefix) starts with such a test: the search skips the positions
  // where it fails without trying a match there.
  static const uint8_t* leading_test(const uint8_t* body) {
    if (static_cast<regexp_op>(body[0]) != regexp_op::capture_open || body[1] != 0) return nullptr;
    const uint8_t* pc = body + 2;
    while (static_cast<regexp_op>(pc[0]) == regexp_op::capture_open) pc += 2;
    // A simple repeat of at least one pass begins with its body.
    const auto op = static_cast<regexp_op>(pc[0]);
    if ((op == regexp_op::greedy_simple_repeat || op == regexp_op::possessive_simple_repeat) &&
        regexp_get_u32(pc + 5) > 0) {
      pc += 17;
    }
    switch (static_cast<regexp_op>(pc[0])) {
      case regexp_op::lit16: case regexp_op::lit32: case regexp_op::class16: case regexp_op::class32:
        return pc;
      default:
        return nullptr;
    }
  }

  // Finds the positions whose character the start filter lets through. In
  // 8-bit text one or two characters are looked for with memchr, each found
  // place kept until the search passes it.
  struct candidate_finder {
    const uint8_t* filter;
    const CharT* end;
    const CharT* found[2] = {nullptr, nullptr};  // null: not looked for, or none left
    bool looked[2] = {false, false};

    const CharT* find(int i, const CharT* pos) {
      if (!looked[i] || (found[i] && found[i] < pos)) {
        found[i] = static_cast<const CharT*>(std::memchr(pos, filter[2 + i], static_cast<size_t>(end - pos)));
        looked[i] = true;
      }
      return found[i];
    }

    // The first candidate from `pos` on; null when none is left (a match
    // needs a character).
    const CharT* next(const CharT* pos) {
      const uint8_t flags = filter[1];
      if constexpr (sizeof(CharT) == 1) {
        if (flags & regexp_filter_one) return find(0, pos);
        if (flags & regexp_filter_two) {
          const CharT* a = find(0, pos);
          const CharT* b = find(1, pos);
          return !a ? b : !b || a < b ? a : b;
        }
      }
      const uint8_t* bits = filter + 4;
      const bool high = flags & regexp_filter_high;
      for (; pos < end; pos++) {
        const uint32_t c = *pos;
        if (c < 256 ? (bits[c >> 3] >> (c & 7)) & 1 : high) return pos;
      }
      return nullptr;
    }
  };

  // Runs a searching program: tries the body at each candidate position from
  // `pos` on, as the search prefix would, without a state for the prefix.
  int search(const uint8_t** captures, const uint8_t* filter, const uint8_t* body, const CharT* pos) {
    const uint8_t* first_test = filter ? nullptr : leading_test(body);
    candidate_finder finder{filter, end};
    skip_runs = filter && (filter[1] & regexp_filter_skip_run);
    const uint32_t initial_modes = modes();
    for (;;) {
      if (filter) {
        pos = finder.next(pos);
        if (!pos) return regexp_no_match;
      } else if (first_test) {
        for (const CharT* probe = pos; pos < end && !step_simple(first_test, &probe); probe = pos) {
          read_forward(&pos);
        }
      }
      run_end = nullptr;
      const int r = run(captures, body, pos);
      if (r != regexp_no_match) return r;
      // No start inside the leading repeat's run can succeed either.
      if (run_end && run_end > pos) pos = run_end;
      if (pos >= end) return regexp_no_match;
      if (poll_interrupt(ctx)) return regexp_interrupted;
      clear_captures(captures, capture_count);
      set_modes(initial_modes);
      read_forward(&pos);
    }
  }

  int run(const uint8_t** captures, const uint8_t* code, const CharT* pos) {
    uintptr_t counters[regexp_max_stack_depth + 1];
    int counter_len = 0;
    const uint8_t* pc = code;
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
          case regexp_op::start_filter:
            pc += regexp_filter_size;
            continue;
          case regexp_op::greedy_simple_repeat:
          case regexp_op::possessive_simple_repeat: {
            const uint8_t* body = pc + 17;
            const uint32_t min = regexp_get_u32(pc + 5);
            const uint32_t max = regexp_get_u32(pc + 9);
            const uint8_t* after = body + regexp_get_u32(pc + 1);
            if (poll_interrupt(ctx)) return regexp_interrupted;
            uint32_t passes = 0;
            const CharT* floor = pos;
            // A body of one test (the usual case) runs without walking to its end.
            const bool single = static_cast<regexp_op>(body[regexp_instruction_size(body)]) == regexp_op::accept;
            while (max == regexp_repeat_infinity || passes < max) {
              const CharT* next = pos;
              if (single ? !step_simple(body, &next) : !(next = run_simple(body, pos))) break;
              if (next == pos) {
                // A pass that does not advance repeats identically: stop here.
                if (passes < min) passes = min;
                break;
              }
              pos = next;
              if (++passes == min) floor = pos;
              if (passes % passes_per_poll == 0 && poll_interrupt(ctx)) return regexp_interrupted;
            }
            if (skip_runs && !run_end) run_end = pos;
            if (passes < min) goto failed;
            if (passes > min && op == regexp_op::greedy_simple_repeat &&
                !push_state(greedy_repeat, passes - min, pos, after, floor, regexp_get_u32(pc + 13), captures,
                            counters, counter_len)) {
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
          if (poll_interrupt(ctx)) return regexp_interrupted;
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
  clear_captures(captures, capture_count);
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
    m.state_capacity = inline_state_words / m.state_words;
    const uint8_t* filter = nullptr;
    const uint8_t* body = code;
    if (static_cast<regexp_op>(body[0]) == regexp_op::start_filter) {
      filter = body;
      body += regexp_filter_size;
    }
    if (m.is_search_prefix(body)) return m.search(captures, filter, body + 11, typed + start_index);
    return m.run(captures, code, typed + start_index);
  };
  if (width_shift == 0) return run(subject);
  return run(reinterpret_cast<const uint16_t*>(subject));
}

}  // namespace vjs
