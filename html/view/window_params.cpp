/*
 * Fills window_params from a root element's attributes, turning keywords, switches and lengths
 * into numbers. read is the entry point: it writes a field only when its source is found, so unset
 * or the default survives otherwise. Frame keywords pick one value from a table, while backdrop
 * and corner words are gathered into flags by word_flags. Lengths are parsed apart and copied over
 * only on success.
 */
#include "html/view/window_params.h"

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "tool/utf8.h"

namespace html {

namespace {

struct word_value {
  const char* word;
  int32_t value;
};

constexpr word_value frame_words[] = {
    {"default", 0}, {"solid", 2}, {"solid-with-shadow", 3}, {"transparent", 1}, {"extended", 4},
};
constexpr word_value blur_words[] = {
    {"none", 0},        {"dark", 2},          {"light", 1},          {"ultra", 16},
    {"source-auto", 0}, {"source-windows", 256}, {"source-desktop", 512},
};
constexpr word_value corner_words[] = {{"default", 0}, {"not-round", 1}, {"round-small", 2}, {"round", 3}};

// Writes out only on a match, so callers set their own value first for words that are not in the
// table.
template <size_t N>
bool lookup(const word_value (&table)[N], tool::chars word, int32_t& out) {
  for (const auto& w : table)
    if (word == tool::chars::from_cstr(w.word)) {
      out = w.value;
      return true;
    }
  return false;
}

// "dark source-desktop" gives 2 | 512 = 514, and "light none dark" gives 2, because a 0 word drops
// what came before it. Text that is empty or only spaces stays unset.
template <size_t N>
int32_t word_flags(const word_value (&table)[N], tool::chars text) {
  int32_t flags = window_params::unset;
  int32_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    int32_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // Only trailing spaces lead here with no word left to read.
    if (i == start) break;
    tool::chars word = text.substr(start, i - start);
    int32_t value = 0;
    if (word == tool::chars("inherit")) {
      // unset has its top bit on, so it is replaced by 0 before the OR; otherwise that bit would
      // stay in the result. "inherit dark" gives 0x80000003.
      flags = (flags == window_params::unset ? 0 : flags) | int32_t(0x80000001u);
    } else if (lookup(table, word, value)) {
      flags = value == 0 ? 0 : (flags == window_params::unset ? 0 : flags) | value;
    }
  }
  return flags;
}

// False means the attribute is absent, and out is then left as it was.
bool attribute_text(element* el, const char* name, tool::string& out) {
  tool::ustring text;
  int32_t id = attribute_id(name);
  if (!el->attributes.contains(id)) return false;
  text = el->attributes.get(id);
  out = tool::to_utf8(text.chars());
  return true;
}

void read_length(element* el, const char* name, length_spec& out) {
  int32_t id = attribute_id(name);
  if (!el->attributes.contains(id)) return;
  tool::ustring text = el->attributes.get(id);
  // Parsed into a local, so text that fails to parse leaves the caller's length alone. A bare
  // "640" means 640 pixels.
  length_spec parsed;
  if (parsed.parse(text.chars(), bare_number::pixels)) out = parsed;
}

}  // namespace

int32_t window_frame_kind(tool::chars text) {
  int32_t kind = 0;
  return lookup(frame_words, text, kind) ? kind : 0;
}

int32_t custom_frame_kind(tool::chars text) {
  if (text == tool::chars("false") || text == tool::chars("none")) return 0;
  if (text == tool::chars("solid") || text == tool::chars("glassy")) return 2;
  if (text == tool::chars("solid-with-shadow")) return 3;
  return 1;
}

int32_t blur_behind_flags(tool::chars text) { return word_flags(blur_words, text); }
int32_t window_corner_flags(tool::chars text) { return word_flags(corner_words, text); }

void window_params::read(element* root) {
  if (!root) return;
  tool::string text;
  // The older "custom-frame" is read only when "window-frame" is not found. An unknown word in
  // "window-frame" still counts as found and gives 0.
  if (root->get_string_attr_or_style(tool::chars("window-frame"), text))
    frame_kind = window_frame_kind(text.chars());
  else if (root->get_string_attr_or_style(tool::chars("custom-frame"), text))
    frame_kind = custom_frame_kind(text.chars());
  bool flag = false;
  // The getter's result says whether a value was found, and flag holds the value.
  // "window-resizable" set to false therefore wins, and "resizeable" is not asked.
  if (root->get_bool_attr_or_style(tool::chars("window-resizable"), flag) ||
      root->get_bool_attr_or_style(tool::chars("resizeable"), flag))
    resizable = flag ? 1 : 0;
  if (root->get_bool_attr_or_style(tool::chars("window-minimizable"), flag)) minimizable = flag ? 1 : 0;
  if (root->get_bool_attr_or_style(tool::chars("window-maximizable"), flag)) maximizable = flag ? 1 : 0;
  int32_t code = 0;
  if (root->get_int_attr_or_style(tool::chars("window-alignment"), code)) alignment = code;
  if (attribute_text(root, "window-blurbehind", text)) blur_behind = blur_behind_flags(text.chars());
  if (attribute_text(root, "window-corners", text)) corners = window_corner_flags(text.chars());
  read_length(root, "window-width", width);
  read_length(root, "window-height", height);
  read_length(root, "window-min-width", min_width);
  read_length(root, "window-min-height", min_height);
  read_length(root, "window-max-width", max_width);
  read_length(root, "window-max-height", max_height);
}

}  // namespace html
