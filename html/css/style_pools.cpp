#include "html/css/style_pools.h"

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
  return content_effect_pool().intern(probe.ptr());
}

}  // namespace html
