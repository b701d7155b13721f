#include "html/css/element_style.h"

#include <utility>

#include "html/css/cascade_list.h"
#include "html/css/computed_style_memo.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/element_context.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_prop_list.h"
#include "html/css/tag_default_styles.h"
#include "html/dom/animation.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/holders.h"
#include "html/dom/names.h"
#include "html/dom/style_resolution.h"
#include "html/dom/view.h"
#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "tool/utf8.h"

namespace html {

namespace {

// How far up marked text looks for ::mark() rules.
constexpr int32_t max_mark_ancestors = 256;

style_prop_map* runtime_map(const element& el) { return static_cast<style_prop_map*>(el.rare().runtime_style.ptr()); }

style_prop_map* ensure_runtime_map(element& el) {
  element_rare& rare = el.ensure_rare();
  if (!rare.runtime_style) rare.runtime_style = tool::handle<tool::resource>(new style_prop_map());
  return runtime_map(el);
}

// Guards the "resolution in progress" flag and the thread's resolution
// depth: both restored on every way out.
class resolving_scope {
 public:
  explicit resolving_scope(element& el) : el_(el) {
    el_.flags |= EF_RESOLVING_STYLE;
    ++style_resolution_depth;
  }
  ~resolving_scope() {
    el_.flags &= ~EF_RESOLVING_STYLE;
    --style_resolution_depth;
  }
  resolving_scope(const resolving_scope&) = delete;
  resolving_scope& operator=(const resolving_scope&) = delete;

 private:
  element& el_;
};

// Styles lately computed for children, by parent, tag, state and
// attributes. A child whose state flips (a list's current item) finds the
// style a sibling in that state was given, where the previous sibling,
// in another state, offers none. A child of a twin of the parent (see
// `twin_parents`) finds them too: the bold word of each pasted paragraph
// takes the first one's style. Entries last while no element with
// element children (generated boxes included) drops its style
// (`subtree_restyles`): such a drop may change what rules see above the
// children (an ancestor's state, attributes, sheet or variables).
class sibling_style_memo {
 public:
  void remember(element& el) {
    if (!eligible(el) || el.current_style->private_flag) return;
    entry* slot = nullptr;
    for (entry& e : entries_)
      if (e.generation == subtree_restyles && matches(e, el)) {
        slot = &e;
        break;
      }
    if (!slot) {
      slot = &entries_[next_];
      next_ = (next_ + 1) % slots;
      slot->parent = el.parent_element();
      slot->tag = el.tag_id();
      slot->layout_kind = el.layout_kind();
      slot->state = el.state;
      slot->attributes = el.attributes;
      slot->style_set = el.style_set();
    }
    slot->generation = subtree_restyles;
    slot->used_state = el.state_used_by_styles;
    slot->record = el.current_style.ptr();
  }

  bool reuse(element& el) {
    if (!eligible(el)) return false;
    for (const entry& e : entries_) {
      if (e.generation != subtree_restyles || !e.record || !matches(e, el)) continue;
      el.current_style = e.record.ptr();
      el.state_used_by_styles.set(true, e.used_state.low, e.used_state.high);
      // The witness's rules may have tested its parent's state: changes of
      // that state in this parent restyle too.
      if (element* parent = el.parent_element(); parent != e.parent.ptr()) {
        const ui_state& used = e.parent->state_used_by_styles;
        parent->state_used_by_styles.set(true, used.low, used.high);
      }
      return true;
    }
    return false;
  }

 private:
  static constexpr int32_t slots = 8;
  struct entry {
    tool::weak_handle<element> parent;
    int32_t tag = 0;
    int32_t layout_kind = 0;
    ui_state state;
    ui_state used_state;
    attribute_list attributes;
    tool::handle<style_set_holder> style_set;
    tool::handle<style> record;
    uint64_t generation = ~uint64_t(0);
  };

  // The conditions of sibling sharing, the witness's position and content
  // tests included (their marks are set by the matching that made it).
  static bool eligible(const element& el) {
    if (!el.parent_element() || el.tag_id() == 0 || (el.flags & (EF_MANAGED_CHILDREN | EF_NO_STYLE_SHARING)))
      return false;
    if (el.rare().runtime_style || el.rare().animations || el.behaviors) return false;
    return !(el.restyle_flags & (RF_STRUCTURE_DEPENDENT | RF_CONTENT_TESTED));
  }

  // Siblings that no rule tells apart, whatever it tests below them: one
  // tag, state, attributes, style set and style record, no animation or
  // behavior, and no rule tested their position, their siblings or their
  // children. Rules matching their children see the same ancestors, and
  // the children inherit the same record.
  static bool twin_parents(element* a, element* b) {
    if (!a || !b || a->parent_element() != b->parent_element() || !a->parent_element()) return false;
    // Their layout kinds may differ: a parent is retyped when its layout is
    // set up, after its children are styled, and they keep their styles.
    if (a->tag_id() != b->tag_id() || !(a->state == b->state)) return false;
    constexpr uint32_t told_apart = RF_STRUCTURE_DEPENDENT | RF_NEXT_SIBLING_DEPENDENT | RF_CONTENT_TESTED;
    for (const element* p : {a, b}) {
      if ((p->restyle_flags & told_apart) || (p->flags & (EF_MANAGED_CHILDREN | EF_NO_STYLE_SHARING))) return false;
      if (p->rare().runtime_style || p->rare().animations || p->behaviors) return false;
      if (p->used_style.is_null() || p->used_style->private_flag) return false;
    }
    if (a->used_style.ptr() != b->used_style.ptr() || a->attributes.differs(b->attributes)) return false;
    style_set_holder* sa = a->style_set();
    style_set_holder* sb = b->style_set();
    return sa == sb || (sa && sb && sa->name == sb->name);
  }

  static bool matches(const entry& e, element& el) {
    if (e.tag != el.tag_id() || e.layout_kind != el.layout_kind()) return false;
    if (e.parent.ptr() != el.parent_element() && !twin_parents(e.parent.ptr(), el.parent_element())) return false;
    ui_state a = e.state, b = el.state;
    if (!e.used_state.has_low(STATE_READY)) {
      a.low &= ~uint32_t(STATE_READY);
      b.low &= ~uint32_t(STATE_READY);
    }
    if (!(a == b) || e.attributes.differs(el.attributes)) return false;
    style_set_holder* set = el.style_set();
    return e.style_set.ptr() == set || (e.style_set && set && e.style_set->name == set->name);
  }

  entry entries_[slots];
  int32_t next_ = 0;
};

thread_local sibling_style_memo sibling_styles;

// The used style from the current one: running animations work on a copy.
void set_used_style(element& el, view* v) {
  animation* running = animation::chain_of(&el);
  if (running) {
    tool::handle<style> copy = make_private_copy(*el.current_style.ptr());
    copy->animated_flag = 1;
    running->apply(v, &el, copy.ptr());
    el.used_style = copy.ptr();
  } else {
    el.used_style = el.current_style.ptr();
  }
}

// What the rule collection added for the element alone.
struct collected_rules {
  // The declarations its attributes made, and their entry in the list.
  attribute_declarations declared;
  int32_t declared_entry = -1;
  // Its inline or script-set style entered.
  bool runtime = false;
};

style* collect_rules(element& el, view* v, document* doc, cascade_list& list, collected_rules& collected);

element* style_share_sibling(element& el);

// A rule names the element's ::before or ::after, whose box depends on its
// own rules as well.
bool names_generated_box(const style& s) {
  const uint32_t bits = element::pseudo_element_flag(TAG_BEFORE) | element::pseudo_element_flag(TAG_AFTER);
  return (s.pseudo_element_mask & bits) != 0;
}

// Resolves one element whose parent is already resolved.
style* resolve_one(element& el, view* v, document* doc, bool notify, bool force) {
  tool::handle<element> hold(&el);
  if (el.flags & EF_UNLOADING) return style::null_style();
  resolving_scope scope(el);
  if (!(el.flags & EF_STATE_SYNCED)) el.sync_state_from_attributes();
  if (element* parent = el.parent_element()) {
    if (!el.current_style.is_null()) return el.current_style.ptr();
    // Direction and editability come down from the parent.
    constexpr uint32_t inherited = STATE_IS_LTR | STATE_IS_RTL;
    if (!(el.state.low & inherited)) el.state.low |= parent->state.low & inherited;
    if (parent->state.is_content_editable()) el.state.set_content_editable(true);
  }
  const bool was_incomplete = el.state.has_low(STATE_INCOMPLETE);
  element* sibling = force ? nullptr : style_share_sibling(el);
  if (sibling) {
    style* shared = sibling->used_style.ptr();
    el.current_style = shared;
    el.used_style = shared;
    // No rule was matched: the same rules test the same state bits here.
    const ui_state& used = sibling->state_used_by_styles;
    el.state_used_by_styles.set(true, used.low, used.high);
  } else if (!doc) {
    return el.used_style.ptr();
  } else if (!force && !doc->is_document_fragment() && sibling_styles.reuse(el)) {
    el.used_style = el.current_style.ptr();
  } else {
    compute_style(el, v, doc);
    if (!doc->is_document_fragment()) sibling_styles.remember(el);
  }
  if (doc && doc->is_document_fragment()) {
    el.used_style = el.current_style.ptr();
    return el.used_style.ptr();
  }
  bool layout_dropped = false;
  style* next = el.used_style.ptr();
  style* previous = el.previous_style.ptr();
  if (!el.previous_style.is_null() &&
      (next->box.display != previous->box.display || next->layout_model_differs(*previous))) {
    el.drop_layout(v);
    layout_dropped = true;
  }
  if ((!next->box.is_none_or_collapsed() || el.is_view_owned()) && v) next->load_images(v, &el);
  // A pseudo-element's own `content` makes its text on its first resolution.
  // A ::before or ::after that a rule names but that made no box is tried
  // again: its own rules may match now (a hover) though this style is the
  // same as before.
  if (!el.current_style.is_null() && (el.content || !el.current_style->box.content.is_undefined() ||
                                      names_generated_box(*el.current_style.ptr())))
    update_generated_content(el, v, *el.current_style.ptr());
  if (notify && (layout_dropped || was_incomplete != el.state.has_low(STATE_INCOMPLETE) ||
                 (el.current_style.ptr() != previous && style_change_class(el.current_style.ptr(), previous) != 0)))
    on_style_changed(el, v, style_change_animates);
  return el.current_style.ptr();
}

// The 3-bit direction code of a box part in the record's mapping word:
// 0 margin, 1 padding, 2 border.
int32_t direction_code(const style& s, int32_t part) { return int32_t((s.character.mapping >> (3 * part)) & 7); }
constexpr int32_t mapping_right_to_left = 3;
constexpr int32_t mapping_vertical = 4;

// Right to left exchanges the start and end sides; vertical writing moves
// each side's value on to the next side (left to top, top to right, ...).
template <typename T>
void map_sides(T (&sides)[4], int32_t code) {
  if (code == mapping_right_to_left) {
    std::swap(sides[side_left], sides[side_right]);
  } else if (code == mapping_vertical) {
    T last = std::move(sides[side_bottom]);
    sides[side_bottom] = std::move(sides[side_right]);
    sides[side_right] = std::move(sides[side_top]);
    sides[side_top] = std::move(sides[side_left]);
    sides[side_left] = std::move(last);
  }
}

bool is_list_container(int32_t tag) {
  static const int32_t tag_menu = tag_id(tool::string("menu"), false);
  return tag == TAG_UL || tag == TAG_OL || tag == TAG_DIR || tag == TAG_DD || tag == tag_menu;
}

bool is_colour_value(const tool::value& v) {
  if (v.is_color()) return true;
  if (v.is_function()) {
    // A colour function (rgb(), currentcolor, ...) evaluates to a colour.
    const tool::function_value* f = v.get_function();
    color_value c;
    return f && (f->name == tool::ustring(u"currentcolor") || color_value::parse_text(f->name.chars(), c));
  }
  return false;
}

}  // namespace

style* resolve_style(element& el, view* v, document* doc, bool notify, bool force) {
  if (el.flags & EF_UNLOADING) return style::null_style();
  // Unresolved ancestors first, from the top down, in a loop: a deep tree
  // must not recurse once per level.
  tool::array<tool::handle<element>> chain;
  for (element* p = el.parent_element(); p && p->current_style.is_null() && !(p->flags & EF_UNLOADING);
       p = p->parent_element())
    chain.push(tool::handle<element>(p));
  for (int32_t i = chain.length() - 1; i >= 0; --i) {
    element& a = *chain[i];
    document* d = a.is_document() ? a.parent_element() ? a.parent_element()->get_document() : nullptr : doc;
    resolve_one(a, v, d ? d : a.get_document(), notify, false);
  }
  return resolve_one(el, v, doc, notify, force);
}

style* current_style(element& el) {
  if (el.used_style.is_null()) {
    document* doc = el.get_document();
    view* v = doc ? doc->get_view() : nullptr;
    if (doc && v) resolve_style(el, v, doc, true, false);
  }
  return el.used_style.ptr();
}

style* style_for_view(element& el, view* v, document* doc) {
  if (el.used_style.is_null()) {
    document* d = doc ? doc : el.get_document();
    if (d) resolve_style(el, v, d, true, true);
  }
  return el.used_style.ptr();
}

void compute_style(element& el, view* v, document* doc) {
  cascade_list list;
  collected_rules collected;
  style* parent = collect_rules(el, v, doc, list, collected);
  style_bag* bag = document_style_bag(doc);
  const computed_style_memo::inputs inputs{doc, parent, el.tag_id(), &list, &collected.declared,
                                           collected.declared_entry};
  // The html element's record reads its parent's used overflow.
  const bool memo_eligible = bag && !collected.runtime && !list.private_flag && el.tag_id() != TAG_HTML &&
                             !el.rare().runtime_style && !el.rare().variables.size();
  computed_style_memo* memo = memo_eligible ? computed_style_memo::of(doc) : nullptr;
  if (style* known = memo ? memo->find(inputs) : nullptr) {
    el.current_style = known;
  } else {
    tool::handle<style> record(new style());
    // Variables first, so that the declarations' var() references see the
    // element's own sheet variables.
    list.apply_variables(*record);
    if (el.rare().variables.size()) record->css_variables.merge(el.rare().variables);
    element_context ctx(&el, record.ptr());
    bool second = list.apply(&ctx, *record, 0);
    if (second || list.important_count > 0) list.apply(&ctx, *record, 1);
    apply_tag_style_fixups(el, v, doc, *record);
    record->paragraph.style_set_mode = list.style_set_mode;
    if (list.set_mode_mark) record->paragraph.content_isolate = style_unset;
    record->inherit_from(nullptr, *parent);
    if (record->private_flag || el.rare().runtime_style || list.private_flag) {
      record->private_flag = 1;
      record->take_measures_key();
      el.current_style = record.ptr();
    } else if (bag) {
      el.current_style = bag->share_style(&list, record.ptr()).ptr();
      if (memo && !ctx.read_element() && !el.current_style->private_flag) memo->remember(inputs, el.current_style.ptr());
    } else {
      el.current_style = record.ptr();
    }
  }
  set_used_style(el, v);
}

style* collect_style_rules(element& el, view* v, document* doc, cascade_list& list) {
  collected_rules collected;
  return collect_rules(el, v, doc, list, collected);
}

namespace {

// The "appearance" code of "none".
constexpr int32_t appearance_none = 1;

style* collect_rules(element& el, view* v, document* doc, cascade_list& list, collected_rules& collected) {
  style* parent = el.parent_style(v);
  ensure_tag_default_styles();
  style_prop_bag* defaults = tag_default_style(el.tag_id());
  if (!defaults && !(doc && doc->tag_id() == TAG_SVG)) defaults = tag_default_style(0);
  // The parent's set styles the subtree: the element is in it, with its
  // mode, unless a declaration names another.
  list.style_set_name = parent->paragraph.style_set;
  list.style_set_mode = parent->paragraph.style_set_mode;
  // The table that layout makes around table parts standing outside one
  // is no element of the page: no tag's or sheet's rule reaches it.
  if ((el.flags & EF_MANAGED_CHILDREN) && el.tag_id() == TAG_TABLE) {
    list.add_rule(anonymous_table_style());
    return parent;
  }
  list.add_rule(defaults);
  if (doc && doc->is_document_fragment()) return parent;

  attribute_declarations& declared = collected.declared;
  el.apply_attribute_styles(declared, doc);
  if (declared.length()) {
    collected.declared_entry = list.entries.length();
    tool::handle<style_prop_list> attrs(new style_prop_list());
    attrs->add_declarations(declared);
    list.add_rule(attrs.ptr());
  }
  // The document and its view are found once: finding them walks the
  // element's ancestors.
  view* doc_view = doc ? doc->get_view() : nullptr;
  master_style_bag()->collect_for_element(&el, nullptr, list, doc, doc_view);

  cascade_list working;
  working.style_set_name = list.style_set_name;
  working.style_set_mode = list.style_set_mode;
  style_set_holder* holder = el.style_set();
  auto apply_holder = [&] {
    // A holder made for a style set object (a script's) carries the set.
    style_bag* set = dynamic_cast<style_bag*>(holder->released_with.ptr());
    if (!set) set = find_style_set(doc, holder->name.chars());
    if (set) set->collect_for_element(&el, &el, working, doc, doc_view);
  };
  if (holder && !holder->important) apply_holder();
  style_bag* bag = document_style_bag(doc);
  // Inside an isolating style set only the set's rules reach an element.
  const bool in_isolated_set = parent->paragraph.style_set_mode == 1;
  if (bag && !in_isolated_set) bag->collect_for_element(&el, nullptr, working, doc, doc_view);
  if (!working.style_set_name.is_empty()) {
    if (bag) bag->collect_from_style_set_names(&el, working);
    // Without a content-isolate declaration the set keeps the enclosing
    // set's mode; outside any set it does not isolate.
    if (working.style_set_mode == style_unset) working.style_set_mode = 0;
  } else {
    working.style_set_name = parent->paragraph.style_set;
    working.style_set_mode = parent->paragraph.style_set_mode;
  }
  // A control's set from the master sheet is its default look: the page's
  // rules come after it, so a page restyles a control as a browser lets it.
  // What the set's rules declare about set names still counts as if they
  // came last.
  cascade_list master_set;
  master_set.style_set_name = working.style_set_name;
  master_set.style_set_base_name = working.style_set_base_name;
  master_set.appearance = working.appearance;
  master_set.style_set_mode = working.style_set_mode;
  if (!list.style_set_name.is_empty() && list.style_set_name == working.style_set_name &&
      !(bag && bag->find_child_set(working.style_set_name.chars()))) {
    // "appearance: none" from the page keeps the base set (the behavior and
    // the parts' structure) and drops the themed look: a plain box.
    const tool::string& base =
        working.style_set_base_name.is_empty() ? list.style_set_base_name : working.style_set_base_name;
    if (working.appearance == appearance_none && !base.is_empty() && base != tool::string("none"))
      master_style_bag()->collect_from_style_set_names(&el, base, master_set);
    else
      master_style_bag()->collect_from_style_set_names(&el, master_set);
  }
  working.style_set_name = master_set.style_set_name;
  working.style_set_base_name = master_set.style_set_base_name;
  working.appearance = master_set.appearance;
  working.style_set_mode = master_set.style_set_mode;
  if (holder && holder->important) apply_holder();
  master_set.style_set_name = tool::string();
  list.append(master_set);
  list.append(working);
  list.style_set_mode = working.style_set_mode;
  list.set_mode_mark = working.style_set_mode == 1 && !working.style_set_name.is_empty();

  // The "style" attribute moves into the runtime map once.
  tool::ustring inline_text;
  if (doc && doc->inline_styles_enabled && el.attributes.try_get(ATTR_STYLE, inline_text) &&
      !inline_text.is_empty()) {
    parse_style_attribute(ensure_runtime_map(el), doc, inline_text.chars());
    el.attributes.remove(ATTR_STYLE);
  }
  if (style_prop_map* map = runtime_map(el)) {
    collected.runtime = true;
    list.add_rule(map);
  }
  return parent;
}

// How far back a sibling of the element's tag is looked for.
constexpr int32_t max_share_steps = 4;

// The earlier sibling whose style the element may take; null when any
// condition fails.
element* style_share_sibling(element& el) {
  element* parent = el.parent_element();
  if (!parent || el.tag_id() == 0 || (el.flags & EF_MANAGED_CHILDREN)) return nullptr;
  element* candidate = parent->style_share_candidate(&el);
  // Siblings of a few kinds often take turns (a paragraph, a list, a
  // table): the last one of the element's own kind is a few steps back.
  // A candidate from elsewhere (a table row offers the cell above) is
  // taken as it is.
  for (int32_t step = 0; candidate && candidate != &el && candidate->parent_element() == parent &&
                         candidate->tag_id() != el.tag_id() && step < max_share_steps;
       ++step)
    candidate = candidate->prev_element_sibling();
  if (!candidate || candidate == &el) return nullptr;
  if (candidate->tag_id() != el.tag_id() || candidate->layout_kind() != el.layout_kind()) return nullptr;
  if (candidate->used_style.is_null()) return nullptr;
  for (const element* e : {static_cast<const element*>(&el), static_cast<const element*>(candidate)})
    if (e->rare().runtime_style || e->rare().animations || e->behaviors) return nullptr;
  // The ready mark comes with a first styling: a styled candidate has it, a
  // sibling styled for the first time not yet. It tells them apart only
  // when one of the candidate's rules tested it.
  ui_state cs = candidate->state, es = el.state;
  if (!candidate->state_used_by_styles.has_low(STATE_READY)) {
    cs.low &= ~uint32_t(STATE_READY);
    es.low &= ~uint32_t(STATE_READY);
  }
  if (!(cs == es)) return nullptr;
  if (candidate->flags & EF_NO_STYLE_SHARING) return nullptr;
  // Rules with position tests, sibling combinators or tests of the
  // children may tell equal siblings apart (li:nth-child(odd), h1 + p,
  // p:has-child-of-type(img)): matching them marks the candidate whatever
  // the outcome.
  if (candidate->restyle_flags & (RF_STRUCTURE_DEPENDENT | RF_CONTENT_TESTED)) return nullptr;
  if (candidate->attributes.differs(el.attributes)) return nullptr;
  if (candidate->used_style->private_flag) return nullptr;
  style_set_holder* a = candidate->style_set();
  style_set_holder* b = el.style_set();
  if (a != b && !(a && b && a->name == b->name)) return nullptr;
  return candidate;
}

}  // namespace

style* find_style_share_sibling(element& el, view*) {
  element* candidate = style_share_sibling(el);
  return candidate ? candidate->used_style.ptr() : nullptr;
}

void apply_tag_style_fixups(element& el, view*, document*, style& s) {
  constexpr int32_t tag_tr = 78;
  constexpr int32_t padding_part = 1;
  rect_style& box = s.box;
  // A list's indent moves to the right-hand side in right-to-left text,
  // unless the padding has a mapping of its own.
  if (is_list_container(el.tag_id()) && s.character.direction == direction_rtl && box.padding[side_right].is_empty() &&
      direction_code(s, padding_part) == 0)
    box.padding[side_right] = box.padding[side_left];
  switch (el.tag_id()) {
    case TAG_TABLE:
      if (box.display == 3) box.display = 6;
      break;
    case TAG_TD:
      if (box.display == 3) box.display = 10;
      break;
    case TAG_TBODY:
      box.overflow_x = -1;
      [[fallthrough]];
    case TAG_THEAD:
    case TAG_TFOOT:
      if (box.display == 3) box.display = 8;
      break;
    case tag_tr:
      if (box.display == 3) box.display = 9;
      break;
    case TAG_HTML: {
      element* parent = el.parent_element();
      const bool parent_unset = !parent || (parent->used_style->box.overflow_x == style_unset &&
                                            parent->used_style->box.overflow_y == style_unset);
      if (box.overflow_x == style_unset && box.overflow_y == style_unset && parent_unset)
        box.overflow_x = box.overflow_y = 3;
      break;
    }
    default:
      break;
  }
  // Mapped box parts.
  const int32_t margin_code = direction_code(s, 0);
  map_sides(box.margin, margin_code);
  map_sides(box.padding, direction_code(s, padding_part));
  const int32_t border_code = direction_code(s, 2);
  map_sides(box.border_width, border_code);
  map_sides(box.border_color, border_code);
  map_sides(box.border_style, border_code);
  // A relatively positioned box without offsets sits where it would be. A
  // right or bottom offset alone keeps the box movable by it (left and top
  // would win over them).
  if (box.position == position_relative && box.left.is_empty() && box.top.is_empty() && box.right.is_empty() &&
      box.bottom.is_empty()) {
    box.left.set_ppx(0);
    box.top.set_ppx(0);
  }
  // Auto side margins become tiny equal shares of the free space: the box
  // centres (or keeps to one side) as auto margins do. Layout knows them by
  // this share (0.01*) and lets an auto width fill the room before them.
  for (int32_t side : {side_left, side_right})
    if (box.margin[side].is_keyword(LK_AUTO)) box.margin[side] = length_spec(LU_FLEX, 10);
}

tool::handle<style> marked_style(element& el, view* v, const mark_set& marks) {
  const style* used = el.used_style_of(v);
  if (!used || used->is_null() || marks.is_empty()) return nullptr;
  // Marked text inherits the marks' styling of the elements around it: the
  // ::mark() rules of the ancestors apply too, outermost first, so that the
  // nearest element's rules win.
  tool::array<element*> chain;
  for (element* e = &el; e && chain.length() < max_mark_ancestors; e = e->parent_element()) chain.push(e);
  tool::handle<style> record;
  bool applied = false;
  for (int32_t i = chain.length() - 1; i >= 0; --i) {
    cascade_list list;
    (void)collect_style_rules(*chain[i], v, chain[i]->get_document(), list);
    if (list.mark_entries.is_empty()) continue;
    if (!record) record = make_private_copy(*used);
    element_context values(&el, record.ptr());
    for (const cascade_entry& e : list.mark_entries)
      if (e.bag && e.bag->apply_rule(&values, *record, marks)) applied = true;
  }
  return applied ? record : nullptr;
}

tool::value applied_style_rules(element& el, view* v) {
  cascade_list list;
  (void)collect_style_rules(el, v, el.get_document(), list);
  tool::value out = tool::value::make_array(0);
  int32_t n = 0;
  for (const tool::array<cascade_entry>* entries : {&list.entries, &list.mark_entries})
    for (const cascade_entry& e : *entries) {
      if (!e.bag || !e.bag->is_style_def()) continue;  // tag defaults, attributes, runtime map
      tool::value rule;
      e.bag->to_value(rule);
      (void)out.set_element(n++, rule);
    }
  return out;
}

tool::value used_style_properties(element& el, view* v) {
  tool::value out = tool::value::from_map();
  const style* s = el.used_style_of(v);
  if (!s || s->is_null()) return out;
  for (int32_t id = 0; id < css_property_count(); ++id) {
    tool::value value;
    s->get_property_value(value, id);
    if (value.is_undefined()) continue;
    const tool::string name = css_property_name(id);
    if (!name.is_empty()) out.set_item_by_name(name.chars(), value);
  }
  return out;
}

tool::handle<style> compute_style_variant(element& el, view* v, int32_t p1, int32_t p2) {
  document* doc = el.get_document();
  cascade_list list;
  style* parent = collect_style_rules(el, v, doc, list);
  tool::handle<style> record(new style(*el.current_style.ptr()));
  element_context ctx(&el);
  list.apply_variant(&ctx, *record, uint32_t(p1), p2);
  record->inherit_from(nullptr, el.used_style.is_null() ? *parent : *el.used_style.ptr());
  style_bag* bag = document_style_bag(doc);
  if (!bag || record->private_flag) return record;
  return bag->share_style(&list, record.ptr());
}

style* restyle(element& el, view* v) {
  el.flags &= ~EF_STYLE_DIRTY;
  tool::handle<element> hold(&el);
  document* doc = el.get_document();
  el.current_style = style::null_style();
  el.used_style = el.current_style.ptr();
  style* s = resolve_style(el, v, doc, true, false);
  if (!el.used_style->box.is_none_or_collapsed()) {
    // Children come again on demand: dropping theirs is enough.
    for (const auto& child : el.children)
      if (child->is_element()) static_cast<element*>(child.ptr())->drop_style();
  }
  return s;
}

style* restyle_for_view(element& el, view* v) {
  el.drop_style();
  return style_for_view(el, v, nullptr);
}

void refresh_style(element& el, view* v) {
  tool::handle<element> hold(&el);
  style_for_view(el, v, nullptr);
  on_style_changed(el, v, 0);
}

style* apply_runtime_style(element& el, view* v, document* doc, bool notify) {
  // A new record each time, never the current one edited in place: the
  // change handling compares the new style with the one the element had,
  // and an edited record would compare equal to itself.
  tool::handle<style> before(el.current_style.ptr());
  tool::handle<style> record = make_private_copy(*before);
  if (style_prop_map* map = runtime_map(el)) {
    element_context ctx(&el);
    map->apply(&ctx, *record, part_all, 0);
    (void)map->apply(&ctx, *record, part_all, 1);  // its important declarations
  }
  el.current_style = record.ptr();
  set_used_style(el, v);
  (void)doc;
  if (!notify) return el.current_style.ptr();
  // Nothing else marks the box stale here (a change of the style's sources
  // does): a change beyond repainting measures it again.
  if (style_change_class(record.ptr(), before.ptr()) > UPDATE_REPAINT) {
    el.invalidate_layout(v, false);
    el.request_update(v, UPDATE_REMEASURE);
  }
  on_style_changed(el, v, 0);
  return el.current_style.ptr();
}

bool modify_runtime_style(element& el, view* v, document*, const runtime_style_editor& editor, bool only_existing) {
  if (only_existing && !el.rare().runtime_style) return false;
  style_prop_map* map = ensure_runtime_map(el);
  if (!editor(*map)) return false;
  el.request_relayout(v);
  // A box whose own measures may have changed is measured again: the plain
  // relayout update only moves it and what follows it.
  el.request_update(v, map->max_category > UPDATE_REPAINT ? int32_t(UPDATE_REMEASURE) : map->max_category);
  return true;
}

bool set_runtime_style_text(element& el, tool::chars name, tool::wchars text) {
  document* doc = el.get_document();
  view* v = doc ? doc->get_view() : nullptr;
  if (!doc || !v) return false;
  const int32_t id = css_property_find(name);
  if (id < 0) return false;
  return modify_runtime_style(el, v, doc, [&](style_prop_map& map) {
    if (name == tool::chars::from_cstr("zoom")) el.invalidate_layout(v, false);
    tool::string url = tool::to_utf8(doc->url().chars());
    css_scanner s(text.start, text.size(), url, 1);
    return set_property_text(url, map, s, id) == set_property_result::set;
  }, false);
}

bool set_runtime_style_values(element& el, tool::slice<runtime_style_pair> pairs) {
  document* doc = el.get_document();
  view* v = doc ? doc->get_view() : nullptr;
  if (!doc || !v) return false;
  constexpr int32_t zoom_property = 240;
  return modify_runtime_style(el, v, doc, [&](style_prop_map& map) {
    bool changed = false;
    for (int32_t i = pairs.size() - 1; i >= 0; --i) {
      if (pairs[i].property == zoom_property) el.invalidate_layout(v, false);
      changed = map.set_value(pairs[i].property, pairs[i].value) || changed;
    }
    if (map.max_category > 3)
      if (element* block = el.containing_block(v)) block->invalidate_layout(v, false);
    return changed;
  }, false);
}

bool remove_runtime_style_property(element& el, int32_t property) {
  document* doc = el.get_document();
  view* v = doc ? doc->get_view() : nullptr;
  return modify_runtime_style(el, v, doc, [&](style_prop_map& map) {
    (void)map.set_value(property, tool::value());
    return true;
  }, false);
}

void clear_runtime_style(element& el) {
  style_prop_map* map = runtime_map(el);
  if (!map) return;
  document* doc = el.get_document();
  view* v = doc ? doc->get_view() : nullptr;
  if (!doc || !v || map->max_category == 0) {
    el.rare_if_made()->runtime_style = nullptr;
    if (doc) el.drop_style();
    return;
  }
  const int32_t kind = map->max_category;
  v->refresh_element(&el);
  el.rare_if_made()->runtime_style = nullptr;
  v->add_to_update(&el, kind);
  el.drop_style();
}

bool get_css_variable(element& el, view* v, int32_t name_id, tool::value& out, const style* s) {
  if (el.rare().variables.try_get(name_id, out)) return true;
  if (s && s->css_variables.try_get(name_id, out)) return true;
  if (el.used_style->css_variables.try_get(name_id, out)) return true;
  for (element* p = el.layout_parent(); p; p = p->layout_parent()) {
    if (p->rare().variables.try_get(name_id, out)) return true;
    if (style_for_view(*p, v, nullptr)->css_variables.try_get(name_id, out)) return true;
  }
  return false;
}

bool set_css_variable(element& el, view* v, tool::chars name, const tool::value& value, bool force_restyle) {
  return set_css_variable(el, v, attribute_id_str(tool::string(name)), value, force_restyle);
}

bool set_css_variable(element& el, view* v, int32_t id, const tool::value& value, bool force_restyle) {
  if (!el.ensure_rare().variables.set(id, value)) return false;
  if (v) v->refresh_element(&el);
  if (force_restyle || is_colour_value(value)) {
    el.register_with_view(v);
    if (v) v->refresh_element(&el);
  } else {
    el.invalidate_layout(v, false);
    el.request_update(v, UPDATE_REMEASURE);
  }
  return true;
}

bool set_css_variables(element& el, view* v, tool::slice<css_variable_pair> vars) {
  bool changed = false;
  bool all_colours = true;
  for (const css_variable_pair& p : vars)
    if (el.ensure_rare().variables.set(attribute_id_str(p.name), p.value)) {
      changed = true;
      if (!is_colour_value(p.value)) all_colours = false;
    }
  if (changed && v) v->refresh_element(&el);
  if (all_colours) {
    el.register_with_view(v);
    el.request_update(v, UPDATE_REPAINT);
  } else {
    el.invalidate_layout(v, false);
    el.request_update(v, UPDATE_REMEASURE);
  }
  return changed;
}

}  // namespace html
