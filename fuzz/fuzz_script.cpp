// Reads arbitrary bytes as script source: every token of the text in script
// mode (sloppy, strict and math), with the look-ahead services at every
// bracket, then the same bytes as extended JSON. Nothing may crash, hang or
// leak; errors are SyntaxErrors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/compiler/function_def.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/compiler/parse_state.h"
#include "jsengine/runtime/runtime.h"

namespace {

// Runs one input through four passes that share a runtime and context: the tokenizer in three
// modes, then the JSON reader. Each pass builds its own parse state over the same text. When a
// read fails, the pass takes and releases the pending exception before it stops, so the next one
// does not start with it.
constexpr size_t max_input = 64 * 1024;
constexpr int max_tokens = 100000;

void tokenize(vjs::JSContext* ctx, const std::string& text, uint8_t mode) {
  vjs::function_def fd{};
  fd.js_mode = mode;
  vjs::parse_state s;
  vjs::init_parse_state(&s, ctx, text.c_str(), text.size(), "fuzz.js", 1);
  // The state keeps a pointer to this local, so fd has to outlive s.
  s.cur_func = &fd;
  s.allow_html_comments = mode == 0;
  for (int i = 0; i < max_tokens; i++) {
    if (vjs::next_token(&s) < 0) {
      vjs::release_value(ctx, vjs::take_exception(ctx));
      break;
    }
    if (s.tok.kind == vjs::token_eof) break;
    if (s.tok.kind == '(' || s.tok.kind == '[' || s.tok.kind == '{') {
      int flags = 0;
      (void)vjs::scan_past_group(&s, &flags, (i & 1) != 0);
      // The scan's result is ignored, so an error is noticed only here, and is cleared before the
      // next token is read.
      if (vjs::has_exception(ctx)) vjs::release_value(ctx, vjs::take_exception(ctx));
    }
    // The token index decides how a slash is read: in "a/b" it has index 1 and is retried as a
    // regular expression, in "/b" it has index 0 and stays a plain token.
    if (s.tok.kind == '/' && (i & 1)) {
      // Goes back to the slash itself, which next_token has already passed.
      s.pos = s.tok.start;
      if (vjs::read_regexp_literal(&s) < 0) {
        vjs::release_value(ctx, vjs::take_exception(ctx));
        break;
      }
    }
  }
  // Reached from every exit of the loop, so the last token's values are released while ctx still
  // exists.
  vjs::token_release_values(ctx, &s.tok);
}

void json(vjs::JSContext* ctx, const std::string& text) {
  vjs::parse_state s;
  vjs::init_parse_state(&s, ctx, text.c_str(), text.size(), "fuzz.json", 1);
  for (int i = 0; i < max_tokens; i++) {
    if (vjs::json_next_token(&s, vjs::json_mode::extended) < 0) {
      vjs::release_value(ctx, vjs::take_exception(ctx));
      break;
    }
    if (s.tok.kind == vjs::token_eof) break;
  }
  vjs::token_release_values(ctx, &s.tok);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  tokenize(ctx, text, 0);
  tokenize(ctx, text, vjs::js_mode_strict);
  tokenize(ctx, text, vjs::js_mode_math);
  json(ctx, text);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
