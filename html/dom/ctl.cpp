#include "html/dom/ctl.h"

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "tool/hash_table.h"
#include "tool/mutex.h"
#include "tool/om_asset.h"

namespace html {

namespace {

// Behavior names to their factories: the names index the factory array,
// which keeps the order of first registration. Filled at start-up, read
// whenever a behavior is made, hence the lock.
struct factory_table {
  tool::mutex lock;
  tool::hash_table<tool::string, int32_t> index{32};
  tool::array<tool::handle<ctl_factory>> factories;
};
factory_table& factories() {
  // Never destroyed: behaviors may be made while the process exits.
  static factory_table* table = new factory_table();
  return *table;
}

}  // namespace

void ctl_factory::register_factory(ctl_factory* factory) {
  if (!factory) return;
  tool::handle<ctl_factory> held(factory);
  factory_table& t = factories();
  tool::cs_guard guard(t.lock);
  int32_t at = -1;
  if (t.index.get(factory->name, at)) {
    // Replacing releases the earlier factory; the name keeps its place.
    if (t.factories[at] != held) t.factories[at] = held;
    return;
  }
  *t.index.get_ptr(factory->name, true) = t.factories.length();
  t.factories.push(held);
}

tool::handle<ctl_factory> ctl_factory::find_factory(tool::chars name) {
  factory_table& t = factories();
  tool::cs_guard guard(t.lock);
  int32_t at = -1;
  return t.index.get(tool::string(name), at) ? t.factories[at] : tool::handle<ctl_factory>();
}

ctl_factory* ctl_factory::find(tool::chars name) { return find_factory(name).ptr(); }

void ctl_factory::registered(tool::array<tool::handle<ctl_factory>>& out) {
  factory_table& t = factories();
  tool::cs_guard guard(t.lock);
  for (const tool::handle<ctl_factory>& f : t.factories) out.push(f);
}

void ctl_factory::clear_registry() {
  factory_table& t = factories();
  tool::array<tool::handle<ctl_factory>> released;
  {
    tool::cs_guard guard(t.lock);
    released = std::move(t.factories);
    t.factories = tool::array<tool::handle<ctl_factory>>();
    t.index.clear();
  }
}

// The object-model face of a behavior: describes itself with the
// behavior's class and leads members back to it. Counted on its own, so a
// script may keep it past the behavior; the behavior clears the link when
// it goes.
class ctl_asset final : public vorlix::om::asset_base {
 public:
  explicit ctl_asset(ctl* owner) : owner(owner) {}
  ctl* owner;
  const vom_passport_t* om_describe() const override { return owner ? owner->om_describe() : nullptr; }
};

ctl::~ctl() {
  if (!asset_) return;
  asset_->owner = nullptr;
  asset_->release();
}

vom_asset_t* ctl::as_vom_asset() {
  if (!asset_) {
    asset_ = new ctl_asset(this);
    asset_->add_ref();
  }
  return asset_;
}

ctl* ctl::from_vom_asset(vom_asset_t* record) {
  if (!record || record->isa != &vorlix::om::asset_class) return nullptr;
  auto* a = dynamic_cast<ctl_asset*>(vorlix::om::asset_base::from_record(record));
  return a ? a->owner : nullptr;
}

void ctl::on_attribute_change(view* v, element* el, int32_t attribute) {
  if (attribute != ATTR_VALUE || !el) return;
  tool::ustring text = el->attributes.get(ATTR_VALUE);
  (void)set_value(v, el, tool::value::from_string(text));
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
