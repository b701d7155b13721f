// Fuzz target: the script Tokenizer's levels over arbitrary text in several
// text nodes, pushing islands at tag heads and popping at their ends, with a
// text removed part way.
#include <cstddef>
#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "tool/utf8.h"
#include "xdomjs/tokenizer_class.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const auto language = vjs::token_language(1 + data[0] % 3);
  const tool::ustring text = tool::from_utf8(data + 1, int32_t(size - 1));
  tool::handle<html::element> root = html::element::create(html::tag_id("pre", 3));
  // U+0001 separates text nodes.
  int32_t from = 0;
  for (int32_t i = 0; i <= text.length(); ++i) {
    if (i < text.length() && text[i] != 1) continue;
    root->append_child(html::text::create(tool::wchars(text.c_str() + from, i - from)).ptr(), nullptr);
    from = i + 1;
  }
  tool::handle<vjs::xtok_stream> stream(new vjs::element_xtok_stream(root.ptr()));
  tool::handle<vjs::xtokenizer> top = vjs::make_tokenizer_level(language, stream.ptr(), nullptr);
  // A level stuck at its terminator answers the same token again: the
  // steps are bounded, not the tokens.
  for (int32_t step = 0; step < 4 * text.length() + 16; ++step) {
    const int code = top->next_code();
    if (code == 0 && !top->parent) break;
    if (step == text.length() / 2 && root->first_child()) (void)root->remove_child(root->first_child(), true, nullptr);
    const bool head_end = top->is_markup() && code == 3;
    if (head_end || (top->is_code() && step % 7 == 3)) {
      tool::handle<vjs::xtokenizer> level = vjs::make_tokenizer_level(
          head_end ? vjs::token_language::css : vjs::token_language::markup, stream.ptr(), top.ptr());
      level->saved_terminator = stream->terminator;
      stream->terminator = head_end ? tool::ustring(u"</") : tool::ustring(u")");
      top = level;
    } else if (top->parent && (code == 266 || code == 0)) {
      stream->terminator = top->saved_terminator;
      tool::handle<vjs::xtokenizer> parent = std::move(top->parent);
      top = parent;
    }
    (void)top->token_value();
    (void)top->tag_name();
  }
  return 0;
}
