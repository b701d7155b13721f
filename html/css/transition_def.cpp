/*
 * Stores declared transitions per longhand, so that looking up a property finds its timing without
 * knowing about shorthands. A table of property names is turned into ids once, on first use, and
 * add_item runs each item through it, writing one copy per longhand into the style's definition.
 * Styles can share a definition, so add_item obtains it through ensure, which first gives the
 * style one of its own. Comparing and hashing items treat times that were not given as 0.
 */
#include "html/css/transition_def.h"

#include "html/dom/names.h"
#include "html/dom/style.h"

namespace html {

namespace {

// A shorthand and the longhands its transition items are stored under, in
// storing order.
struct expansion_row {
  // Names are looked up in the property registry. Unused longhand slots are null and skipped when
  // resolving; eight is the limit, which border and border-radius reach.
  const char* shorthand;
  const char* longhands[8];
};

// Rows name final longhands, because an expansion is not expanded again: border lists its eight
// colors and widths directly instead of border-top and the other sides.
const expansion_row expansion_rows[] = {
    {"font", {"font-size", "line-height", "color"}},
    {"text-selection", {"text-selection-color", "text-selection-background-color"}},
    {"size", {"width", "height"}},
    {"background",
     {"background-position-top", "background-position-left", "background-position-right",
      "background-position-bottom", "background-gradient", "background-image", "background-color"}},
    {"background-position",
     {"background-position-top", "background-position-left", "background-position-right",
      "background-position-bottom"}},
    {"background-offset",
     {"background-offset-top", "background-offset-left", "background-offset-right", "background-offset-bottom"}},
    {"background-size", {"background-width", "background-height"}},
    {"border",
     {"border-bottom-color", "border-bottom-width", "border-left-color", "border-left-width", "border-right-color",
      "border-right-width", "border-top-color", "border-top-width"}},
    {"border-top", {"border-top-color", "border-top-width"}},
    {"border-bottom", {"border-bottom-color", "border-bottom-width"}},
    {"border-left", {"border-left-color", "border-left-width"}},
    {"border-right", {"border-right-color", "border-right-width"}},
    {"border-color", {"border-bottom-color", "border-left-color", "border-right-color", "border-top-color"}},
    {"border-width", {"border-bottom-width", "border-left-width", "border-right-width", "border-top-width"}},
    {"margin", {"margin-bottom", "margin-left", "margin-right", "margin-top"}},
    {"padding", {"padding-bottom", "padding-left", "padding-right", "padding-top"}},
    {"outline", {"outline-width", "outline-offset", "outline-color", "outline-style"}},
    {"outline-shift", {"outline-shift-x", "outline-shift-y"}},
    {"border-radius",
     {"border-top-left-radius-x", "border-top-left-radius-y", "border-top-right-radius-x",
      "border-top-right-radius-y", "border-bottom-right-radius-x", "border-bottom-right-radius-y",
      "border-bottom-left-radius-x", "border-bottom-left-radius-y"}},
    {"border-top-left-radius", {"border-top-left-radius-x", "border-top-left-radius-y"}},
    {"border-top-right-radius", {"border-top-right-radius-x", "border-top-right-radius-y"}},
    {"border-bottom-right-radius", {"border-bottom-right-radius-x", "border-bottom-right-radius-y"}},
    {"border-bottom-left-radius", {"border-bottom-left-radius-x", "border-bottom-left-radius-y"}},
    {"transform-origin", {"transform-origin-x", "transform-origin-y"}},
    {"foreground",
     {"foreground-position-top", "foreground-position-left", "foreground-position-right",
      "foreground-position-bottom", "foreground-gradient", "foreground-image", "foreground-color"}},
    {"foreground-position",
     {"foreground-position-top", "foreground-position-left", "foreground-position-right",
      "foreground-position-bottom"}},
    {"foreground-size", {"foreground-width", "foreground-height"}},
};
// Sizes both the name table and the id table, so the two stay in step when a row is added.
constexpr int32_t expansion_count = int32_t(sizeof(expansion_rows) / sizeof(expansion_rows[0]));

// The table by id, resolved once through the property registry.
struct expansion_ids {
  int32_t shorthand = -1;
  // Only the first count slots of longhands are filled, in the order of the name row.
  int32_t count = 0;
  int32_t longhands[8] = {};
};

const expansion_ids* resolved_expansions() {
  // The initializer runs on the first call only, and the language makes concurrent first callers
  // wait for it. The property registry has to be able to answer by then.
  static const auto* table = [] {
    auto* t = new expansion_ids[expansion_count];  // lives for the process
    for (int32_t i = 0; i < expansion_count; ++i) {
      const expansion_row& r = expansion_rows[i];
      t[i].shorthand = css_property_find(tool::chars::from_cstr(r.shorthand));
      for (const char* name : r.longhands)
        if (name) t[i].longhands[t[i].count++] = css_property_find(tool::chars::from_cstr(name));
    }
    return t;
  }();
  return table;
}

// -1 and -2 ("not given") count as 0.
int32_t given(int32_t n) { return n == -1 || n == -2 ? 0 : n; }

// Folds one field into the seed; the shifts make the order of the fields matter, and the sum wraps
// as unsigned. Seed 0 with h 5 gives 0x9E3779BE.
uint32_t mix(uint32_t seed, uint32_t h) { return (seed << 6) + (seed >> 2) + h + 0x9E3779B9u; }

bool is_zero_easing(const ease::easing& e) { return e == ease::easing(); }

}  // namespace

// A delay that was not given equals a declared delay of 0, so such items compare as the same.
bool transition_item::operator==(const transition_item& o) const {
  return property == o.property && easing == o.easing && given(duration) == given(o.duration) &&
         given(delay) == given(o.delay) && easing_back == o.easing_back &&
         given(back_duration) == given(o.back_duration) && given(back_delay) == given(o.back_delay);
}

// Reads the times through given, as operator== does; hashing the raw numbers could give equal
// items different hashes. A field added to one of the two has to be added to the other.
uint32_t transition_item::hash() const {
  uint32_t seed = 0;
  seed = mix(seed, uint32_t(property));
  seed = mix(seed, easing.hash());
  seed = mix(seed, uint32_t(given(duration)));
  seed = mix(seed, uint32_t(given(delay)));
  seed = mix(seed, easing_back.hash());
  seed = mix(seed, uint32_t(given(back_duration)));
  return mix(seed, uint32_t(given(back_delay)));
}

// A known shorthand gives a slice of the process-wide table. Any other id is written to self and
// returned as a slice over it, so self must outlive the result. The test for a non-negative id
// keeps -1 from matching a row whose shorthand did not resolve.
tool::slice<int32_t> transition_longhands(int32_t property, int32_t& self) {
  const expansion_ids* table = resolved_expansions();
  for (int32_t i = 0; i < expansion_count; ++i)
    if (table[i].shorthand == property && property >= 0)
      return tool::slice<int32_t>(table[i].longhands, table[i].count);
  self = property;
  return tool::slice<int32_t>(&self, 1);
}

// The extra reference keeps the count above zero however many styles let go of the object, so it
// is not destroyed.
transition_def* transition_def::none() {
  static transition_def* shared = [] {
    auto* d = new transition_def();
    d->add_ref();  // held for the process
    return d;
  }();
  return shared;
}

transition_def& transition_def::ensure(style& s) {
  transition_def* d = s.transitions.ptr();
  if (!d || d == none()) {
    s.transitions = new transition_def();
  } else if (d->ref_count() > 1) {
    // The style itself holds one reference, so a count above 1 means that there is another holder.
    // The members are copied one by one, and a new member needs its line here or it is lost in the
    // copy.
    tool::handle<transition_def> copy(new transition_def());
    copy->items = d->items;
    copy->delay = d->delay;
    copy->duration = d->duration;
    copy->property = d->property;
    copy->timing_function = d->timing_function;
    s.transitions = copy;
  }
  return *s.transitions;
}

// The easing test comes before ensure, so a rejected item leaves the style untouched. An item for
// margin becomes four entries, and one for margin-left added later replaces just that entry.
bool transition_def::add_item(style& s, const transition_item& item) {
  if (is_zero_easing(item.easing) && is_zero_easing(item.easing_back)) return false;
  transition_def& d = ensure(s);
  // Declared outside the loop because the slice being walked may point at it.
  int32_t self = 0;
  for (int32_t id : transition_longhands(item.property, self)) {
    transition_item copy = item;
    copy.property = id;
    d.items.set(uint32_t(id), copy);
  }
  return true;
}

}  // namespace html
