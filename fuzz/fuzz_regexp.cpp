// Compiles arbitrary pattern bytes with arbitrary flags and runs a program that
// compiles on a short subject, from the start and from its middle, under an
// interrupt budget and a memory limit. Nothing may crash, hang or leak.
//
// Input: a flag byte (bits 0-5 the flags; bit 6 a 16-bit subject; bit 7 the
// v flag), a subject length byte n, then the pattern, then the last n bytes
// (or 2n for 16-bit) as the subject.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/regexp/regexp_compiler.h"
#include "jsengine/regexp/regexp_matcher.h"
#include "jsengine/regexp/regexp_program.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_input = 16 * 1024;
constexpr size_t max_subject = 64;
constexpr uint64_t memory_limit = 64 << 20;
constexpr int interrupt_checks = 50;  // about 500000 steps a run

int checks;

int budget_handler(vjs::JSRuntime*, void*) { return ++checks > interrupt_checks ? 1 : 0; }

void run(vjs::JSContext* ctx, const uint8_t* program, const uint8_t* subject, int length, int shift, int start) {
  std::vector<const uint8_t*> captures(2 * static_cast<size_t>(vjs::regexp_capture_count(program)));
  checks = 0;
  const int r = vjs::regexp_run(ctx, captures.data(), program, subject, start, length, shift);
  if (r == vjs::regexp_interrupted) vjs::release_value(ctx, vjs::take_exception(ctx));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > max_input) return 0;
  const int flags = (data[0] & 0x3F) | ((data[0] & 0x80) ? vjs::regexp_unicode_sets : 0);
  const int shift = (data[0] & 0x40) ? 1 : 0;
  size_t length = data[1] % (max_subject + 1);
  const size_t subject_bytes = length << shift;
  if (subject_bytes > size - 2) return 0;
  const uint8_t* pattern = data + 2;
  const size_t pattern_length = size - 2 - subject_bytes;
  // A copy keeps 16-bit units aligned.
  std::vector<uint16_t> subject(length + 1);
  for (size_t i = 0; i < subject_bytes; i++) {
    reinterpret_cast<uint8_t*>(subject.data())[i] = pattern[pattern_length + i];
  }

  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  vjs::set_memory_limit(rt, memory_limit);
  rt->interrupt_handler = budget_handler;
  int program_length = 0;
  char message[vjs::regexp_message_size];
  uint8_t* program = vjs::regexp_compile(ctx, pattern, pattern_length, flags, &program_length, message);
  if (program) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(subject.data());
    run(ctx, program, bytes, static_cast<int>(length), shift, 0);
    run(ctx, program, bytes, static_cast<int>(length), shift, static_cast<int>(length / 2));
    vjs::rt_free(rt, program);
  } else if (program_length < 0) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
  }
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
