/*
 * Turns key presses into command names and navigation names back into numbers. Two constant tables
 * pair key codes with the functions that return the names. The editing lookup tests the conditions
 * of a key's rows in turn, while the navigation lookup finds the key's one row and picks a column
 * by modifier. Both hand back a function pointer, which the caller must test for null before
 * calling it. In the other direction a name is matched as text, and its place in a list gives the
 * enum value.
 */
#include "html/dom/edit_commands.h"

#include <iterator>
#include <string_view>

namespace html::commands {

// Function-local statics: made once, thread-safely, on first use.
#define VORLIX_COMMAND(fn, text)        \
  tool::ustring fn() {                  \
    static const tool::ustring name(text); \
    return name;                        \
  }

// The tables below store the addresses of these functions, so looking up a key builds no string.
VORLIX_COMMAND(edit_cut, u"edit:cut")
VORLIX_COMMAND(edit_copy, u"edit:copy")
VORLIX_COMMAND(edit_paste, u"edit:paste")
VORLIX_COMMAND(edit_paste_text, u"edit:paste-text")
VORLIX_COMMAND(edit_selectall, u"edit:selectall")
VORLIX_COMMAND(edit_undo, u"edit:undo")
VORLIX_COMMAND(edit_redo, u"edit:redo")
VORLIX_COMMAND(edit_delete_next, u"edit:delete-next")
VORLIX_COMMAND(edit_delete_prev, u"edit:delete-prev")
VORLIX_COMMAND(edit_delete_word_next, u"edit:delete-word-next")
VORLIX_COMMAND(edit_delete_word_prev, u"edit:delete-word-prev")
VORLIX_COMMAND(edit_delete_line_start, u"edit:delete-line-start")
VORLIX_COMMAND(edit_delete_line_end, u"edit:delete-line-end")

VORLIX_COMMAND(navigate_backward, u"navigate:backward")
VORLIX_COMMAND(navigate_forward, u"navigate:forward")
VORLIX_COMMAND(navigate_word_start, u"navigate:word-start")
VORLIX_COMMAND(navigate_word_end, u"navigate:word-end")
VORLIX_COMMAND(navigate_up, u"navigate:up")
VORLIX_COMMAND(navigate_down, u"navigate:down")
VORLIX_COMMAND(navigate_line_start, u"navigate:line-start")
VORLIX_COMMAND(navigate_line_end, u"navigate:line-end")
VORLIX_COMMAND(navigate_para_start, u"navigate:para-start")
VORLIX_COMMAND(navigate_para_end, u"navigate:para-end")
VORLIX_COMMAND(navigate_start, u"navigate:start")
VORLIX_COMMAND(navigate_end, u"navigate:end")

#undef VORLIX_COMMAND

namespace {

constexpr int32_t mod_ctrl = 1;
constexpr int32_t mod_shift = 2;
constexpr int32_t mod_alt = 4;
constexpr int32_t mod_meta = 0x10;
constexpr int32_t mod_extended = 0x20;

// Modifier conditions of the edit table.
enum class mods : uint8_t { ctrl, ctrl_shift, shift, ctrl_bit_or_alt, meta, ctrl_or_alt, any };

// A key may have several rows. A row with the condition any must come last for its key, as it
// would hide the rows below it.
struct edit_key {
  int32_t key;
  mods condition;
  accessor command;
};

// First matching row of a key wins.
const edit_key edit_keys[] = {
    {65, mods::ctrl, &edit_selectall},
    {67, mods::ctrl, &edit_copy},
    {86, mods::ctrl_shift, &edit_paste_text},
    {86, mods::ctrl, &edit_paste},
    {88, mods::ctrl, &edit_cut},
    {89, mods::ctrl, &edit_redo},
    {90, mods::ctrl_shift, &edit_redo},
    {90, mods::ctrl, &edit_undo},
    {259, mods::ctrl_bit_or_alt, &edit_delete_word_prev},
    {259, mods::meta, &edit_delete_line_start},
    {259, mods::any, &edit_delete_prev},
    {260, mods::shift, &edit_paste},
    {260, mods::ctrl, &edit_copy},
    {261, mods::shift, &edit_cut},
    {261, mods::ctrl_or_alt, &edit_delete_word_next},
    {261, mods::meta, &edit_delete_line_end},
    {261, mods::any, &edit_delete_next},
};

// Alt alone: exactly Alt, or Alt with the extended-key bit.
bool is_alt_only(int32_t word) { return word == mod_alt || word == (mod_alt | mod_extended); }

// Equality tests refuse a word with further bits set, bit tests ignore them: Ctrl+Shift (3) fails
// ctrl but passes ctrl_shift and shift.
bool condition_holds(mods m, int32_t word) {
  switch (m) {
    case mods::ctrl: return word == mod_ctrl;
    case mods::ctrl_shift: return (word & (mod_ctrl | mod_shift)) == (mod_ctrl | mod_shift);
    case mods::shift: return (word & mod_shift) != 0;
    // Wider than ctrl_or_alt: Ctrl+Alt (5) passes here and fails there.
    case mods::ctrl_bit_or_alt: return (word & mod_ctrl) != 0 || is_alt_only(word);
    case mods::meta: return (word & mod_meta) != 0;
    case mods::ctrl_or_alt: return word == mod_ctrl || is_alt_only(word);
    case mods::any: return true;
  }
  return false;
}

struct navigation_key {
  int32_t key;
  accessor with_ctrl;
  accessor with_meta;
  accessor plain;
};

// Each key has one row with all three commands filled in, so a key found here gets a command under
// every modifier word.
const navigation_key navigation_keys[] = {
    {262, &navigate_word_end, &navigate_line_end, &navigate_forward},
    {263, &navigate_word_start, &navigate_line_start, &navigate_backward},
    {264, &navigate_para_end, &navigate_down, &navigate_down},
    {265, &navigate_para_start, &navigate_up, &navigate_up},
    {268, &navigate_start, &navigate_line_start, &navigate_line_start},
    {269, &navigate_end, &navigate_line_end, &navigate_line_end},
};

}  // namespace

// Key 86 with word 3 stops at the paste-text row; with 1 that row fails and the next gives paste;
// with 4 both fail and the answer is null.
accessor edit_command_for_key(int32_t key, int32_t modifiers) {
  for (const edit_key& row : edit_keys)
    if (row.key == key && condition_holds(row.condition, modifiers)) return row.command;
  return nullptr;
}

accessor navigation_command_for_key(int32_t key, int32_t modifiers) {
  for (const navigation_key& row : navigation_keys) {
    if (row.key != key) continue;
    // Shift and Alt are not looked at: key 262 gives navigate:forward for word 2 as for 0.
    if (modifiers & mod_ctrl) return row.with_ctrl;
    if (modifiers & mod_meta) return row.with_meta;
    return row.plain;
  }
  return nullptr;
}

navigation navigation_of(tool::wchars name) {
  // In the order of `navigation`; every name has the same prefix, which is
  // tested once.
  static constexpr std::u16string_view prefix = u"navigate:";
  // The index found here is cast to the enum, so a new command must take the same place in both
  // lists; the compiler does not notice a mismatch.
  static constexpr std::u16string_view rests[] = {u"backward",   u"forward",  u"word-start", u"word-end",
                                                  u"up",         u"down",     u"line-start", u"line-end",
                                                  u"para-start", u"para-end", u"start",      u"end"};
  // A view of the caller's characters, not a copy.
  const std::u16string_view text(name.begin(), size_t(name.size()));
  // The length test also turns away the bare prefix.
  if (text.size() <= prefix.size() || text.substr(0, prefix.size()) != prefix) return navigation::none;
  const std::u16string_view rest = text.substr(prefix.size());
  // Whole remainders are compared, so "line-start" is not taken for "start"; it matches at index
  // 6, which is navigation::line_start.
  for (size_t i = 0; i < std::size(rests); ++i)
    if (rests[i] == rest) return navigation(i);
  return navigation::none;
}

bool is_navigation_command(tool::wchars name) { return navigation_of(name) != navigation::none; }

}  // namespace html::commands
