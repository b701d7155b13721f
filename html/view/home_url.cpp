#include "html/view/home_url.h"

#include <mutex>

#include "html/dom/view.h"

namespace html {

namespace {

// Bases are set from the host's thread and read on each view's thread;
// entries of views that went are dropped on the next store.
struct view_home {
  tool::weak_handle<view> owner;
  tool::string base;
};
std::mutex homes_lock;
tool::array<view_home>& homes() {
  static tool::array<view_home> all;
  return all;
}

}  // namespace

void set_home_url(view* v, tool::chars base) {
  if (!v) return;
  std::lock_guard<std::mutex> guard(homes_lock);
  tool::array<view_home>& all = homes();
  for (int32_t i = all.length() - 1; i >= 0; --i)
    if (!all[i].owner.ptr() || all[i].owner.ptr() == v) all.remove(i);
  if (base.size() == 0) return;
  view_home entry;
  entry.owner = v;
  entry.base = tool::string(base);
  all.push(entry);
}

tool::string home_url(view* v) {
  std::lock_guard<std::mutex> guard(homes_lock);
  for (const view_home& h : homes())
    if (h.owner.ptr() == v) return h.base;
  return tool::string();
}

}  // namespace html
