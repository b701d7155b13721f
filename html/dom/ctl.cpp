#include "html/dom/ctl.h"

#include "html/dom/element.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"

namespace html {

namespace {

// Behavior names to their factories: filled at start-up, read whenever a
// behavior is made (a view thread), hence the lock.
struct factory_table {
  tool::mutex lock;
  tool::hash_table<tool::string, ctl_factory*> factories{32};
};
factory_table& factories() {
  // Never destroyed: behaviors may be made while the process exits.
  static factory_table* table = new factory_table();
  return *table;
}

}  // namespace

void ctl_factory::register_factory(tool::chars name, ctl_factory* factory) {
  factory_table& t = factories();
  tool::cs_guard guard(t.lock);
  if (factory)
    *t.factories.get_ptr(tool::string(name), true) = factory;
  else
    (void)t.factories.remove(tool::string(name));
}

ctl_factory* ctl_factory::find(tool::chars name) {
  factory_table& t = factories();
  tool::cs_guard guard(t.lock);
  ctl_factory* f = nullptr;
  return t.factories.get(tool::string(name), f) ? f : nullptr;
}

bool ctl::dispatch_method(view* v, element* el, method_params& params) {
  if (params.id == method_params::script_call && on_script_call(v, el, params)) return true;
  return on_method_call(v, el, params);
}

bool ctl::value_as_text(view* v, element* el, tool::ustring& out) {
  tool::value val;
  if (!get_value(v, el, val) || val.is_undefined()) return false;
  out = val.to_string();
  return true;
}

}  // namespace html
