#include "html/css/style_bag.h"

#include "html/css/style_objects.h"

namespace html {

tool::handle<style> style_bag::share_style(const cascade_list*, style* record) {
  if (!record) return nullptr;
  if (record->attribute_assignments.size() || record->transitions) return make_private_copy(*record);
  int32_t index = styles.intern_index(*record, [&] { return tool::handle<style>(new style(*record)); });
  if (index < 0) return make_private_copy(*record);  // the pool cannot grow: keep it alone
  return styles.at(index);
}

}  // namespace html
