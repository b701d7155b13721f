#pragma once
// Spell checking of a piece of text. The system's checker sits behind this
// interface; `word_list_spell_checker` is ours, a checker over a fixed list
// of words (tests and hosts without a system checker use it).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace tool {

// What the checker suggests doing about a reported range.
enum SPELL_CORRECTIVE_ACTION : int32_t {
  SPELL_ACTION_NONE = 0,
  SPELL_ACTION_GET_SUGGESTIONS = 1,
  SPELL_ACTION_REPLACE = 2,
  SPELL_ACTION_DELETE = 3,
};

class spell_checker : public resource {
 public:
  // Called once per error; start and length are relative to the checked
  // text, the replacement is empty unless the action is "replace".
  using callback = std::function<void(SPELL_CORRECTIVE_ACTION action, int32_t start, int32_t length, wchars replacement)>;
  // True when no error was reported.
  virtual bool check(wchars text, const callback& report) = 0;
  // Suggestions for a word; empty when there are none.
  virtual array<ustring> suggest(wchars word) = 0;

 protected:
  ~spell_checker() override = default;
};

// Words are runs of letters (apostrophes inside a word belong to it);
// a word is correct when the list holds it, compared without case.
class word_list_spell_checker final : public spell_checker {
 public:
  explicit word_list_spell_checker(slice<wchars> words);
  bool check(wchars text, const callback& report) override;
  // The listed words that start like `word` (its first letter, case aside).
  array<ustring> suggest(wchars word) override;

 protected:
  ~word_list_spell_checker() override = default;

 private:
  bool knows(wchars word) const;
  std::vector<std::u16string> words_;  // lower case, sorted
};

}  // namespace tool
