// The bag's records of loaded sheets and of the states its rules use.

#include "html/css/style_bag.h"

namespace html {

bool style_bag::has_sheet(tool::chars name) const {
  for (const loaded_sheet& s : loaded_sheets)
    if (s.name.chars() == name) return true;
  return false;
}

void style_bag::add_sheet(tool::chars name, tool::chars key) {
  // A name already recorded keeps its first key, even when added again with another.
  if (!has_sheet(name)) loaded_sheets.push(loaded_sheet{tool::string(name), tool::string(key)});
}

void style_bag::forget_sheets(tool::chars key) {
  // Several names may share one key, so the scan goes on after a hit; running backwards keeps the
  // indexes still to visit valid.
  for (int32_t i = loaded_sheets.length() - 1; i >= 0; --i)
    if (loaded_sheets[i].key.chars() == key) loaded_sheets.remove(i);
}

// `relayout` is written only when the result is true.
bool style_bag::state_used(int32_t code, bool& relayout) const {
  for (const state_use& s : states)
    if (s.code == code) {
      relayout = s.relayout != 0;
      return true;
    }
  // The bag's own record wins; otherwise the last included bag that knows the state decides.
  for (int32_t i = included.length() - 1; i >= 0; --i)
    if (included[i] && included[i]->state_used(code, relayout)) return true;
  return false;
}

void style_bag::set_state_used(int32_t code, bool relayout) {
  for (state_use& s : states)
    if (s.code == code) {
      // The flag only rises: true, then false, stays true.
      s.relayout = s.relayout || relayout;
      return;
    }
  states.push(state_use{code, uint8_t(relayout)});
}

}  // namespace html
