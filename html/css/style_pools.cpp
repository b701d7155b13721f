#include "html/css/style_pools.h"

#include "html/dom/names.h"
#include "tool/mutex.h"

namespace html {

tool::value intern_content_value(const tool::value& v) {
  static tool::pool<tool::value>* pool = new tool::pool<tool::value>();  // lives for the process
  return pool->intern(v);
}

tool::handle_pool<animated_effect>& content_effect_pool() {
  static tool::handle_pool<animated_effect>* pool = new tool::handle_pool<animated_effect>();
  return *pool;
}

tool::handle<animated_effect> intern_content_effect(const transition_item& definition, int32_t parameter) {
  tool::handle<animated_effect> probe(new animated_effect(definition, parameter));
  tool::cs_guard guard(names_lock());  // the pool has no lock of its own
  return content_effect_pool().intern(probe.ptr());
}

namespace {

// The name pools without a document live for the process, so hostile pages
// must not grow them without bound: past this many names a text not already pooled
// is returned as it is (equal texts then simply do not share a block).
constexpr int32_t max_pooled_names = 4096;

template <typename Pool, typename T>
T intern_bounded(Pool& pool, const T& text) {
  if (pool.size() < max_pooled_names) return pool.intern(text);
  int32_t found = pool.find_index(text);
  return found >= 0 ? pool.at(found) : text;
}

}  // namespace

tool::ustring intern_wide_name(const tool::ustring& s, style_value_context* context) {
  if (context) return context->intern_wide_name(s);
  static wide_name_pool* pool = new wide_name_pool();  // lives for the process
  return intern_bounded(*pool, s);
}

tool::string intern_narrow_name(const tool::string& s, style_value_context* context) {
  if (context) return context->intern_name(s);
  static narrow_name_pool* pool = new narrow_name_pool();
  return intern_bounded(*pool, s);
}

tool::ustring intern_role(const tool::ustring& s) {
  static wide_name_pool* pool = new wide_name_pool();
  return intern_bounded(*pool, s);
}

}  // namespace html
