#include "tool/listener_list.h"

#include "tool/system_info.h"
#include "tool/utf8.h"

namespace tool {

bool listener_list::notify(const value& a, const value& b) {
  // A copy: a listener may add listeners while the list runs.
  std::vector<listener> run = listeners_;
  for (const listener& fn : run)
    if (fn) fn(owner_, a, b);
  if (pending_) pending_->store(false, std::memory_order_release);
  return true;
}

string current_locale_name() {
  ustring language, country;
  if (!get_locale_names(language, country)) return string();
  string name = to_utf8(language.chars());
  if (country.length()) {
    name += '-';
    name += to_utf8(country.chars());
  }
  return name;
}

}  // namespace tool
