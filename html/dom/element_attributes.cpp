// Element attributes: setting and removing with their hooks, language and
// theme, and the declarations that presentational attributes make.
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/style_resolver.h"
#include "html/dom/view.h"
#include "html/dom/layout_engine.h"
#include "html/dom/mutation_hooks.h"
#include "html/values/keyword_sets.h"
#include "tool/parse_number.h"
#include "tool/text_ops.h"
#include "tool/truth.h"
#include "tool/utf8.h"

namespace html {

namespace {

// CSS property ids the attribute styles declare.
enum : int32_t {
  P_DIRECTION = 0,
  P_FLOAT = 5,
  P_COLOR = 6,
  P_FONT_FAMILY = 8,
  P_FONT_SIZE = 9,
  P_TEXT_ALIGN = 19,
  P_WHITE_SPACE = 29,
  P_HEIGHT = 43,
  P_WIDTH = 44,
  P_VERTICAL_ALIGN = 48,
  P_HORIZONTAL_ALIGN = 50,
  P_BACKGROUND_COLOR = 54,
  P_BORDER_BOTTOM_STYLE = 76,
  P_BORDER_BOTTOM_WIDTH = 77,
  P_BORDER_LEFT_STYLE = 82,
  P_BORDER_LEFT_WIDTH = 83,
  P_BORDER_RIGHT_STYLE = 86,
  P_BORDER_RIGHT_WIDTH = 87,
  P_BORDER_TOP_STYLE = 91,
  P_BORDER_TOP_WIDTH = 92,
  P_MARGIN_BOTTOM = 95,
  P_MARGIN_TOP = 98,
  P_PADDING_BOTTOM = 100,
  P_PADDING_LEFT = 101,
  P_PADDING_RIGHT = 102,
  P_PADDING_TOP = 103,
  P_LIST_STYLE_TYPE = 107,
  P_CURSOR = 117,
  P_BORDER_SPACING_X = 132,
  P_BORDER_SPACING_Y = 133,
  P_OPACITY = 134,
  P_TRANSFORM = 157,
};

// list-style-type codes.
enum : int32_t { LIST_DISC = 1, LIST_CIRCLE = 2, LIST_SQUARE = 3, LIST_DECIMAL = 4 };

// True only for a whole match. The NUL test inside the loop stops before reading past s, and the
// final test rejects a text that is merely a prefix: "lef" against "left" leaves s[3] as 't' and
// fails. An empty text matches only an empty s.
bool equals_ascii(tool::wchars text, const char* s) {
  int32_t i = 0;
  for (; i < text.size(); ++i)
    if (!s[i] || text.start[i] != char16_t(uint8_t(s[i]))) return false;
  return s[i] == 0;
}

// Only the text is folded, and only for A to Z, so s must be given in lower case; a capital letter
// in s could never match.
bool equals_ascii_nocase(tool::wchars text, const char* s) {
  int32_t i = 0;
  for (; i < text.size(); ++i) {
    if (!s[i]) return false;
    char16_t c = text.start[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
    if (c != char16_t(uint8_t(s[i]))) return false;
  }
  return s[i] == 0;
}

// Declarations are pushed in call order and none is looked up or replaced here, so a property may
// appear several times in the list. Callers that have both a default and an explicit value push
// the explicit one last.
void declare(attribute_declarations& out, int32_t property, const tool::value& v) {
  out.push(attribute_declaration{property, v});
}

tool::value keyword(const keyword_set& set, int32_t code) { return tool::value::from_enum(&set, code); }

tool::value dips(double n) { return tool::value::from_length(n, tool::value::unit_dip); }
tool::value pixels(double n) { return tool::value::from_length(n, tool::value::unit_px); }

// Pushes nothing when the attribute is absent or its color comes back undefined, so an unusable
// color text leaves the property undeclared instead of overriding it.
void declare_color(attribute_declarations& out, const element* el, int32_t attribute, int32_t property) {
  if (!el->attributes.contains(attribute)) return;
  color_value c = el->attributes.color(attribute);
  if (c.is_undefined()) return;
  declare(out, property, c.to_value());
}

void declare_four(attribute_declarations& out, const int32_t (&properties)[4], const tool::value& v) {
  for (int32_t p : properties) declare(out, p, v);
}

// These three tables share the order top, right, bottom, left. declare_four gives every side the
// same value, so the order affects only the sequence of declarations.
const int32_t border_styles[4] = {P_BORDER_TOP_STYLE, P_BORDER_RIGHT_STYLE, P_BORDER_BOTTOM_STYLE, P_BORDER_LEFT_STYLE};
const int32_t border_widths[4] = {P_BORDER_TOP_WIDTH, P_BORDER_RIGHT_WIDTH, P_BORDER_BOTTOM_WIDTH, P_BORDER_LEFT_WIDTH};
const int32_t paddings[4] = {P_PADDING_TOP, P_PADDING_RIGHT, P_PADDING_BOTTOM, P_PADDING_LEFT};

// Style and width are declared together on all four sides. A width of 0 still yields a solid
// border declaration, only with no thickness; callers filter out the absent case before calling.
void declare_border(attribute_declarations& out, int32_t width) {
  declare_four(out, border_styles, keyword(border_style_keywords(), 1));  // solid
  declare_four(out, border_widths, dips(width));
}

// alignment() has two special results: unset, which declares nothing, and 0x80000001, which
// becomes a CSS inherit value. Anything else is already a text-align keyword code and passes
// through unchanged.
void declare_text_align(attribute_declarations& out, const element* el) {
  int32_t code = el->attributes.alignment();
  if (code == attribute_list::unset) return;
  if (code == int32_t(0x80000001))
    declare(out, P_TEXT_ALIGN, tool::value::make_null(tool::value::null_inherit));
  else
    declare(out, P_TEXT_ALIGN, keyword(text_align_keywords(), code));
}

// On images and tables, align="left" or "right" means floating, not text alignment. Other words,
// such as "middle", declare nothing here.
void declare_float_from_align(attribute_declarations& out, const element* el) {
  tool::ustring align;
  if (!el->attributes.try_get(ATTR_ALIGN, align)) return;
  if (equals_ascii_nocase(align.chars(), "left")) declare(out, P_FLOAT, keyword(float_keywords(), 1));
  if (equals_ascii_nocase(align.chars(), "right")) declare(out, P_FLOAT, keyword(float_keywords(), 2));
}

void declare_valign(attribute_declarations& out, const element* el) {
  // The position of a word is its vertical-align code, so the order must stay in step with the
  // keyword set: "middle" gives 2 and "text-bottom" gives 8. The loop bound below must change
  // together with the table.
  static const char* const words[] = {"auto",     "top",      "middle",      "bottom",     "sub",
                                      "super",    "baseline", "text-top",    "text-bottom", "text-middle"};
  tool::ustring text;
  if (!el->attributes.try_get(ATTR_VALIGN, text)) return;
  // Inherit has no keyword code in the table, so it is declared as the null inherit value and
  // handled before the lookup. A word found in neither place declares nothing.
  if (equals_ascii_nocase(text.chars(), "inherit")) {
    declare(out, P_VERTICAL_ALIGN, tool::value::make_null(tool::value::null_inherit));
    return;
  }
  for (int32_t i = 0; i < 10; ++i)
    if (equals_ascii_nocase(text.chars(), words[i])) {
      declare(out, P_VERTICAL_ALIGN, keyword(vertical_align_keywords(), i));
      return;
    }
}

// The SVG presentation attributes and their properties. Their texts are
// kept as strings marked as text; the style side reads them with each
// property's syntax.
struct svg_paint_attribute {
  int32_t attribute;
  int32_t property;
};
// Pairs of attribute id and property id. Two attributes, 119 and 120, both feed P_TRANSFORM; when
// an element has both, two declarations are pushed, with that of 120 second.
const svg_paint_attribute svg_paint_attributes[] = {
    {96, 162},  {97, 163},  {98, 164},  {99, 165},  {100, 166}, {101, 167}, {102, 168}, {103, 169},
    {104, 170}, {105, 171}, {106, 172}, {111, 173}, {112, 174}, {113, P_OPACITY}, {119, P_TRANSFORM},
    {120, P_TRANSFORM},
};

// Takes the attribute list rather than the element, so that a USE element can pass a merged copy
// while other SVG elements pass their own.
void declare_svg_paint(attribute_declarations& out, const attribute_list& attributes) {
  for (const auto& a : svg_paint_attributes) {
    tool::ustring text;
    if (attributes.try_get(a.attribute, text))
      out.push(attribute_declaration{a.property, tool::value::from_string(text), true});
  }
  // Two attributes can set the baseline, and both write P_VERTICAL_ALIGN, 115 first and 116 after
  // it. An unrecognized or differently cased word keeps the starting code 6, so a present
  // attribute always produces a declaration. The codes are the ones declare_valign derives from
  // its table.
  for (int32_t baseline_attribute : {115, 116}) {
    tool::ustring text;
    if (!attributes.try_get(baseline_attribute, text)) continue;
    tool::wchars t = text.chars();
    int32_t code = 6;  // baseline
    if (equals_ascii(t, "auto"))
      code = 0;
    else if (equals_ascii(t, "middle") || equals_ascii(t, "central"))
      code = 2;
    else if (equals_ascii(t, "hanging") || equals_ascii(t, "text-top"))
      code = 7;
    else if (equals_ascii(t, "text-bottom"))
      code = 8;
    declare(out, P_VERTICAL_ALIGN, keyword(vertical_align_keywords(), code));
  }
}

// Shared by the replaced elements and the SVG root. Width and height keep the unit they were
// written with; an attribute that is present but yields no set length is skipped, which leaves the
// size to other rules.
void declare_size_attributes(attribute_declarations& out, const element* el) {
  for (auto [attribute, property] : {std::pair{ATTR_WIDTH, P_WIDTH}, std::pair{ATTR_HEIGHT, P_HEIGHT}}) {
    if (!el->attributes.contains(attribute)) continue;
    length_spec l = attribute == ATTR_WIDTH ? el->attributes.length_width() : el->attributes.length_height();
    if (l.is_set()) declare(out, property, tool::value::from_length_payload(l.unit, l.value));
  }
  declare_float_from_align(out, el);
  declare_color(out, el, ATTR_BGCOLOR, P_BACKGROUND_COLOR);
}

// Counts el itself when it is a list, so a top-level UL has depth 1. All three list tags count: a
// UL inside an OL has depth 2 and gets the circle marker.
int32_t list_depth(element* el) {
  int32_t depth = 0;
  for (element* e = el; e; e = e->parent_element()) {
    int32_t t = e->tag_id();
    if (t == TAG_UL || t == TAG_OL || t == TAG_DIR) ++depth;
  }
  return depth;
}

// The comparison is case-sensitive on purpose of the values: "a" gives code 7 and "A" gives 8,
// just as "i" and "I" differ. Folding case here would merge them. An unknown type declares
// nothing, so a default pushed earlier stands.
void declare_list_type(attribute_declarations& out, const element* el) {
  tool::ustring type;
  if (!el->attributes.try_get(ATTR_TYPE, type)) return;
  struct type_code {
    const char* text;
    int32_t code;
  };
  static const type_code codes[] = {{"1", 4}, {"a", 7}, {"A", 8}, {"i", 5},
                                    {"I", 6}, {"disc", 1}, {"circle", 2}, {"square", 3}};
  for (const auto& c : codes)
    if (equals_ascii(type.chars(), c.text)) {
      declare(out, P_LIST_STYLE_TYPE, keyword(list_style_type_keywords(), c.code));
      return;
    }
}

// A USE element paints with its own attributes overwritten by those of the
// element its "xlink:href" ("#id") names; without that element, nothing.
void declare_used_svg_paint(attribute_declarations& out, element& use, document* doc) {
  // The id is looked up once and kept, because the name has no ATTR_ constant in use here and this
  // runs for each styled USE element.
  static const int32_t href_id = attribute_id("xlink:href");
  tool::ustring href;
  if (!doc || !use.attributes.try_get(href_id, href) || href.is_empty() || href.chars()[0] != u'#') return;
  // Drops the leading '#': "#star" has size 5 and gives the 4 characters "star". The range borrows
  // href's storage, so href must outlive the lookup.
  element* target = doc->get_element_by_id(tool::wchars(href.chars().start + 1, href.size() - 1));
  if (!target || target == &use) return;
  // Merging works on a copy, so the USE element's stored attributes stay as they were written. A
  // USE that names itself has already returned above.
  attribute_list merged = use.attributes;
  merged.merge(target->attributes);
  declare_svg_paint(out, merged);
}

// Relies on the tag ids from TAG_G to TAG_POLYGON being contiguous and all SVG shapes or groups. A
// tag id inserted in that range would also get SVG paint declarations.
bool is_svg_paint_tag(int32_t t) {
  return t == TAG_SVG || (t >= TAG_G && t <= TAG_POLYGON) || t == TAG_RADIALGRADIENT || t == TAG_LINEARGRADIENT ||
         t == TAG_STOP;
}

// The search begins at the parent, so an element with the tag itself never matches as its own
// ancestor.
element* nearest_ancestor_with_tag(element* el, int32_t tag) {
  for (element* e = el->parent_element(); e; e = e->parent_element())
    if (e->tag_id() == tag) return e;
  return nullptr;
}

// -1 for absent, 0/1 for a boolean attribute's value.
int32_t tri_state(const element* el, int32_t id) {
  tool::ustring text;
  // Absence is reported as 255, distinct from 0 and 1, so callers can tell a missing attribute
  // from one written as false.
  if (!el->attributes.try_get(id, text)) return 255;
  return tool::attr_bool_value(text.chars()) ? 1 : 0;
}

}  // namespace

bool element::has_class(tool::wchars name) const {
  for (tool::wchars c : attributes.class_names())
    if (c.equals(name)) return true;
  return false;
}

// The id is normalized first, so an alias counts like the name it stands for. set_attribute uses
// the answer to request a full relayout without consulting the style rules.
bool element::is_structural_state(int32_t id) {
  id = effective_name_id(id);
  return id == ATTR_WIDTH || id == ATTR_HEIGHT || id == ATTR_X || id == ATTR_Y;
}

// Answers whether a change of the attribute needs any restyling, and through relayout whether
// layout must be redone too. The style resolver is asked first; the fixed lists then add
// attributes that matter even when no selector mentions them. The id is used as given, so callers
// normalize it beforehand.
bool element::match_state_selector(int32_t id, bool& relayout) const {
  relayout = false;
  bool known = false;
  if (style_resolver* r = installed_style_resolver()) known = r->state_used(*this, id, relayout);
  switch (id) {
    // Codes whose change always re-lays out.
    case 1: case 2: case 7: case 13: case 18: case 19: case 20: case 22: case 23: case 24: case 25: case 26:
    case 27: case 28: case 32: case 33: case 35: case 66: case 70: case 71: case 72: case 73: case 124:
      relayout = true;
      return true;
    // Codes that always restyle; the collections say whether layout changes.
    case 4: case 16: case 17: case 21: case 34: case 111: case 112: case 119: case 120:
      // relayout is left as the resolver set it. The same holds for ids 96 to 106 below, which are
      // SVG paint attributes.
      return true;
    default:
      if (id >= 96 && id <= 106) return true;
      // Without generated content on this element the subtree walk is skipped, and the resolver's
      // answer is final. When the walk does run, its result replaces relayout, and a hit means
      // layout must be redone because the text itself may change.
      if (known || !content) return known;
      // Generated text that reads the attribute changes with it.
      relayout = content_uses_attribute(id);
      return relayout;
  }
}

namespace {

// Whether a `content` value is, or lists, attr(name) or parent-attr(name)
// for the attribute `id`.
bool content_value_reads(const tool::value& v, int32_t id) {
  // A content list is searched item by item, so "(" attr(title) ")" is found at its second item.
  // The visitor returns false on a hit, which stops the walk and keeps found from being
  // overwritten by a later item.
  if (v.is_array()) {
    bool found = false;
    v.visit([&](const tool::value&, const tool::value& item) {
      found = content_value_reads(item, id);
      return !found;
    });
    return found;
  }
  if (!v.is_function_named(tool::chars("attr", 4)) && !v.is_function_named(tool::chars("parent-attr", 11)))
    return false;
  // Only the form with a single argument counts, matching the condition under which
  // eval_attr_function reads the attribute.
  if (v.size() != 1) return false;
  tool::value name;
  v.visit([&](const tool::value&, const tool::value& item) {
    name = item;
    return false;
  });
  if (!name.is_string()) return false;
  tool::string narrow;
  // Attribute names are looked up as narrow text, so a character beyond ASCII turns into '?'.
  // eval_attr_function narrows in the same way; the two must agree, or a change would not reach
  // the text that depends on it.
  for (char16_t c : name.get_string()) narrow.append(c < 0x80 ? char(c) : '?');
  return attribute_id_str(narrow) == id;
}

bool own_content_reads(const element& el, int32_t id) {
  return !el.current_style.is_null() && content_value_reads(el.current_style->box.content, id);
}

}  // namespace

// The whole subtree is searched, because parent-attr() lets generated text below this element
// depend on its attributes. The before, after and marker elements are checked separately, as they
// are reached through content and not through children.
bool element::content_uses_attribute(int32_t id) const {
  // Depth first, without recursion: trees can be deep.
  tool::array<const element*> pending;
  pending.push(this);
  while (!pending.is_empty()) {
    const element* el = pending.pop();
    if (own_content_reads(*el, id)) return true;
    if (const css_content* c = el->content.ptr())
      for (const element* g : {c->before.ptr(), c->after.ptr(), c->marker.ptr()})
        if (g && own_content_reads(*g, id)) return true;
    // Pushing from last to first makes pop return the first child first, so the walk follows
    // document order.
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) pending.push(static_cast<const element*>(el->children[i].ptr()));
  }
  return false;
}

// Gives false when nothing depends on the attribute or there is no view, and true once the change
// is accounted for. It restyles the nearest block, this element and the siblings that selectors
// may reach.
bool element::notify_attribute_dependents(int32_t id, view* given, bool removal) {
  bool relayout = false;
  if (!match_state_selector(id, relayout)) return false;
  view* v = given ? given : get_view();
  if (!v) return false;
  // Applies only when the caller passed a view. A false result from defer_update skips the
  // restyling below, yet true is still returned because the attribute does have dependents.
  if (given && !v->defer_update(this, 4)) return true;
  // The handle keeps the block alive through refresh_element and the layout drop, after which its
  // attachment is tested again before it is queued.
  tool::handle<element> nearest(nearest_block(true));
  if (nearest) v->refresh_element(nearest.ptr());
  if (relayout)
    drop_layout(v);
  else
    register_with_view(v);
  if (nearest) {
    // A block that is no longer attached only loses its layout. An attached one is queued if it
    // still belongs to this view: for measuring when layout changes, otherwise just for
    // repainting.
    if (!nearest->is_attached())
      nearest->drop_layout(nullptr);
    else if (nearest->get_view() == v)
      v->add_to_update(nearest.ptr(), relayout ? UPDATE_REMEASURE : UPDATE_REPAINT);
  }
  // Covers "+" rules. A sibling that has no used style yet is skipped, since it has nothing to
  // refresh.
  if (element* sibling = next_element_sibling())
    if (!sibling->used_style->is_null()) sibling->register_with_view(v);
  // "~" rules reach beyond the next sibling.
  restyle_dependent_siblings(v);
  (void)removal;
  return true;
}

// Works in a fixed order: report to the mutation sink, store, run the built-in hook, queue
// updates, then tell the behaviors. On an attached element the result is whether the built-in hook
// took the attribute, so false does not prove that the value was left unstored.
bool element::set_attribute(int32_t id, tool::wchars value, view* v) {
  id = effective_name_id(id);
  // The sink must be told before the value is stored, since the old text is gone afterwards. A
  // null old value means the attribute was absent, which differs from an empty one.
  if (mutation_sink* sink = mutation_sink_if_observed()) {
    tool::ustring old_value;
    const bool had = attributes.try_get(id, old_value);
    sink->attribute(this, id, had ? &old_value : nullptr);
  }
  if (!attributes.set(id, value)) return false;
  // A detached element only stores the value; hooks, updates and behavior calls all wait on
  // attachment. remove_attribute does the same.
  if (!is_attached()) return true;
  bool handled = on_attribute_changed(id, value);
  view* target = v;
  // Position and size attributes need a view to queue the relayout, so the element's own view
  // stands in for a null v. Without either, behaviors are not told.
  if (is_structural_state(id)) {
    target = v ? v : get_view();
    if (!target) return handled;
    target->add_to_update(this, UPDATE_RELAYOUT);
  } else {
    bool relayout = false;
    if (match_state_selector(id, relayout)) {
      if (!v) {
        target = get_view();
        if (!target) return handled;
      }
      notify_attribute_dependents(id, v, false);
    } else if (!v) {
      return handled;
    }
  }
  // The next behavior is fetched before the call and both are held by handles, so a behavior that
  // detaches itself in its handler does not break the walk.
  for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b)) b->on_attribute_change(target, this, id);
  return handled;
}

// False when the attribute was absent. The old value is copied out first, because both the sink
// and on_attribute_removed need it; the latter uses it to unregister the id.
bool element::remove_attribute(int32_t id, view* v) {
  id = effective_name_id(id);
  tool::ustring old_value;
  if (!attributes.try_get(id, old_value)) return false;
  if (mutation_sink* sink = mutation_sink_if_observed()) sink->attribute(this, id, &old_value);
  attributes.remove(id);
  if (!is_attached()) return true;
  // Runs after the removal, so a hook that reads the attribute list already sees the attribute
  // gone.
  bool handled = on_attribute_removed(id, old_value.chars());
  view* target = v;
  bool relayout = false;
  if (match_state_selector(id, relayout)) {
    if (!v) {
      target = get_view();
      if (!target) return handled;
    }
    notify_attribute_dependents(id, v, true);
  }
  if (target)
    for (tool::handle<ctl> b = behaviors, after = next_of(b); b; b = after, after = next_of(b)) b->on_attribute_change(target, this, id);
  return handled;
}

// Makes the element's attributes equal to the list: first removes those the list lacks, then sets
// every listed one.
bool element::set_attributes(const attribute_list& list, view* v) {
  bool changed = false;
  // Runs backwards because remove_attribute shrinks the same array; going forward would skip the
  // entry that slides into the freed place.
  for (int32_t i = attributes.items.length() - 1; i >= 0; --i) {
    int32_t id = attributes.items[i].id;
    if (!list.contains(id)) changed |= remove_attribute(id, v);
  }
  for (int32_t i = list.items.length() - 1; i >= 0; --i)
    changed |= set_attribute(list.items[i].id, list.items[i].value.chars(), v);
  return changed;
}

// Applies the built-in meaning of an attribute and returns true when it has one. The value is
// already stored by then, so code called from here can read it from the attributes.
bool element::on_attribute_changed(int32_t id, tool::wchars value) {
  // An image box fetches its new source itself.
  if (layout_class_ == layout_class::image && effective_name_id(id) == attribute_id("src")) {
    if (layout_engine* engine = installed_layout_engine()) engine->image_source_changed(get_view(), *this, false);
    return true;
  }
  switch (effective_name_id(id)) {
    case ATTR_STYLE:
      flags |= EF_STYLE_ATTRIBUTE_CHANGED;
      return true;
    case ATTR_ID:
      if (document* d = get_document()) d->register_id(this, value);
      return true;
    case ATTR_HREF:
      // A link needs a non-empty target: href="" clears the link state rather than setting it.
      state.set(value.size() > 0, STATE_LINK, 0);
      return true;
    case ATTR_TYPE:
      // The behaviors change with the type: the old one's value is held
      // until the new one is attached, which then receives it.
      if (view* v = get_view(); v && behaviors) {
        tool::value current;
        if (get_value_via_view(v, current, true)) hold_value(current);
      }
      return true;
    case ATTR_LANG:
    case ATTR_DIR:
      // Layout is dropped before the subtree is told, so behaviors answering the change do not
      // work on the old boxes. Without a view nothing is done, and the caches are not cleared
      // here.
      if (view* v = get_view()) {
        drop_layout(v);
        on_lang_changed(v);
      }
      return true;
    case ATTR_DISABLED:
      // The value decides, not mere presence: a text that attr_bool_value reads as false clears
      // the state. Removal always clears it.
      state.set(tool::attr_bool_value(value), STATE_DISABLED, 0);
      return true;
    case ATTR_READONLY:
      state.set(tool::attr_bool_value(value), STATE_READONLY, 0);
      return true;
    case ATTR_THEME:
      if (view* v = get_view()) {
        drop_layout(v);
        on_theme_changed(v);
      }
      return true;
    default:
      return false;
  }
}

// Undoes what on_attribute_changed set up. It takes the old text because the attribute is no
// longer in the list.
bool element::on_attribute_removed(int32_t id, tool::wchars old_value) {
  if (layout_class_ == layout_class::image && effective_name_id(id) == attribute_id("src")) {
    if (layout_engine* engine = installed_layout_engine()) engine->image_source_changed(get_view(), *this, true);
    return true;
  }
  switch (effective_name_id(id)) {
    case ATTR_ID:
      if (document* d = get_document()) d->unregister_id(this, old_value);
      return true;
    case ATTR_HREF:
      state.low &= ~STATE_LINK;
      return true;
    case ATTR_LANG:
      if (view* v = get_view()) {
        drop_layout(v);
        on_lang_changed(v);
      }
      return true;
    case ATTR_DISABLED:
      state.low &= ~STATE_DISABLED;
      return true;
    case ATTR_READONLY:
      state.low &= ~STATE_READONLY;
      return true;
    case ATTR_THEME:
      if (view* v = get_view()) {
        drop_layout(v);
        on_theme_changed(v);
      }
      return true;
    default:
      return false;
  }
}

namespace {

// Language and theme: the own attribute (lower-cased), else the view's
// owner of a popup, else the layout parent; the answer is cached.
// Walks up without recursing; every element passed caches the answer.
tool::ustring inherited_text(element* el, view* v, int32_t attribute, tool::ustring element_rare::*cache, bool theme) {
  tool::array<element*> chain;
  tool::ustring value;
  for (element* e = el; e;) {
    // A cached answer ends the walk, so a cache left stale on any ancestor would be handed down to
    // everything below it. on_lang_changed and on_theme_changed clear the caches for that reason.
    if (!(e->rare().*cache).is_empty()) {
      value = e->rare().*cache;
      break;
    }
    tool::ustring own = e->attributes.get(attribute);
    tool::to_lower(own);
    if (!own.is_empty()) {
      e->ensure_rare().*cache = own;
      value = own;
      break;
    }
    chain.push(e);
    element* from = nullptr;
    // A popup inherits from the element that owns it in the view, not from where it sits in the
    // tree. Without a view the owner is unknown, so the search ends empty.
    if (e->state.low & STATE_POPUP) {
      if (!v) break;
      from = v->owner_of(e);
    } else {
      from = e->layout_parent();
    }
    if (!from && e->is_document()) {
      // A document falls back on the language or theme of its view.
      if (view* dv = e->get_view()) value = theme ? dv->theme() : dv->language();
      break;
    }
    e = from;
  }
  // An empty result is not cached, because empty is also the mark for no cached answer; such
  // elements walk up again on the next call. For lang="EN" on a grandparent, both elements passed
  // on the way cache "en", as does the grandparent.
  if (!value.is_empty())
    for (element* e : chain) e->ensure_rare().*cache = value;
  return value;
}

}  // namespace

tool::ustring element::get_lang(view* v) { return inherited_text(this, v, ATTR_LANG, &element_rare::lang_cache, false); }
tool::ustring element::get_theme(view* v) {
  return inherited_text(this, v, ATTR_THEME, &element_rare::theme_cache, true);
}

namespace {

// Notifies the element and then its subtree, with an explicit stack.
template <typename F>
void notify_subtree(element* root, F fn) {
  // The stack holds handles, so elements waiting in it survive even if a callback removes them
  // from the tree. Children are read after fn has run, so the walk follows the children as fn left
  // them.
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(root));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    fn(el.ptr());
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push(tool::handle<element>(static_cast<element*>(el->children[i].ptr())));
  }
}

}  // namespace

void element::on_lang_changed(view* v) {
  view* target = v ? v : get_view();
  notify_subtree(this, [target](element* el) {
    // Parents are visited before their children, so a behavior asking for the language here finds
    // the caches above it in this subtree already cleared and gets the new value. rare_if_made
    // avoids creating the rare data just to clear it.
    if (element_rare* r = el->rare_if_made()) r->lang_cache.clear();
    if (target)
      for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b)) b->on_lang_change(target, el);
  });
}

void element::on_theme_changed(view* v) {
  view* target = v ? v : get_view();
  notify_subtree(this, [target](element* el) {
    if (element_rare* r = el->rare_if_made()) r->theme_cache.clear();
    if (target)
      for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b)) b->on_theme_change(target, el);
  });
}

// No cache depends on the context, so without a view this walk has no effect.
void element::on_context_changed(view* v) {
  view* target = v ? v : get_view();
  notify_subtree(this, [target](element* el) {
    if (target)
      for (tool::handle<ctl> b = el->behaviors, after = next_of(b); b; b = after, after = next_of(b)) b->on_context_change(target, el);
  });
}

// One branch is chosen by tag, followed by steps common to all tags. Besides filling out, it
// changes element state: the tree node and expansion flags of options and the direction flags. It
// must therefore tolerate being run again on the same element.
void element::apply_attribute_styles(attribute_declarations& out, document* doc) {
  int32_t t = tag_id();
  bool img_like = false;
  // Relies on TAG_H1 to TAG_H6 being contiguous ids.
  if (t == TAG_P || t == TAG_DIV || (t >= TAG_H1 && t <= TAG_H6)) {
    declare_text_align(out, this);
  } else if (t == TAG_TEXT && nearest_ancestor_with_tag(this, TAG_SVG)) {
    declare(out, P_WIDTH, tool::value::from_length_payload(tool::value::unit_keyword, 14));  // max-content
    declare_svg_paint(out, attributes);
  } else if (is_svg_paint_tag(t)) {
    declare_svg_paint(out, attributes);
    img_like = t == TAG_SVG;
  } else if (t == TAG_UL) {
    int32_t depth = list_depth(this);
    if (depth <= 1) {
      // The default marker is pushed before declare_list_type, so a type attribute on the same
      // list comes after it. Nested lists also lose their vertical margins.
      declare(out, P_LIST_STYLE_TYPE, keyword(list_style_type_keywords(), LIST_DISC));
    } else {
      declare(out, P_MARGIN_TOP, pixels(0));
      declare(out, P_MARGIN_BOTTOM, pixels(0));
      declare(out, P_LIST_STYLE_TYPE, keyword(list_style_type_keywords(), depth == 2 ? LIST_CIRCLE : LIST_SQUARE));
    }
    declare_list_type(out, this);
  } else if (t == TAG_OL) {
    if (list_depth(this) > 1) {
      declare(out, P_MARGIN_TOP, pixels(0));
      declare(out, P_MARGIN_BOTTOM, pixels(0));
    }
    declare_list_type(out, this);
  } else if (t == TAG_FONT) {
    tool::ustring face;
    if (attributes.try_get(ATTR_FACE, face)) declare(out, P_FONT_FAMILY, tool::value::from_string(face));
    tool::ustring size;
    if (attributes.try_get(ATTR_SIZE, size)) {
      tool::wchars text = size.chars();
      bool relative = text.size() && (text.start[0] == '+' || text.start[0] == '-');
      int32_t n = 0;
      // A text that does not parse counts as 0. Without a sign that is then raised to 1, so
      // size="abc" acts like size="1". Example: "3" gives keyword 4, and "12" is cut to 7 and
      // gives keyword 8.
      if (!tool::parse_int(text, n, 10)) n = 0;
      if (relative) {
        declare(out, P_FONT_SIZE, tool::value::from_length_payload(LU_RELATIVE, n));
      } else {
        // Sizes 1..7 map to the keywords 2..8; larger numbers would reach
        // the inherit keyword.
        if (n < 1) n = 1;
        if (n > 7) n = 7;
        declare(out, P_FONT_SIZE, tool::value::from_length_payload(tool::value::unit_keyword, n + 1));
      }
    }
    declare_color(out, this, ATTR_COLOR, P_COLOR);
    declare_color(out, this, ATTR_BGCOLOR, P_BACKGROUND_COLOR);
  } else if (t == TAG_BODY) {
    declare_color(out, this, ATTR_BGCOLOR, P_BACKGROUND_COLOR);
    declare_color(out, this, attribute_id("text"), P_COLOR);
  } else if (t == TAG_TABLE) {
    int32_t border_width = attributes.border();
    if (border_width != attribute_list::absent_number) declare_border(out, border_width);
    // `cellspacing` is the table's border spacing on both axes.
    if (const int32_t spacing = attributes.cell_spacing(); spacing != attribute_list::absent_number && spacing >= 0) {
      declare(out, P_BORDER_SPACING_X, dips(spacing));
      declare(out, P_BORDER_SPACING_Y, dips(spacing));
    }
    for (auto [n, property] : {std::pair{attributes.pixel_width(), P_WIDTH}, std::pair{attributes.pixel_height(), P_HEIGHT}}) {
      // 0 is treated like an absent size and declares nothing. A negative number is a scaled size:
      // -50 becomes 0.5 with unit code 4, while 50 becomes 50 dips.
      if (n == attribute_list::absent_size || n == 0) continue;
      if (n < 0)
        declare(out, property, tool::value::from_length(-n / 100.0, 4));
      else
        declare(out, property, dips(n));
    }
    declare_float_from_align(out, this);
  } else if (t == TAG_TD || t == TAG_TH) {
    // Cells take border and padding from the nearest table, not from their own attributes. With
    // border="1" and cellpadding="4" on the table, each of its cells gets a solid border of 1 dip
    // and a padding of 4 dips. A cell of a nested table sees only the inner table.
    if (element* table = nearest_ancestor_with_tag(this, TAG_TABLE)) {
      int32_t border_width = table->attributes.border();
      if (border_width != attribute_list::absent_number) declare_border(out, border_width);
      if (table->attributes.contains(ATTR_CELLPADDING))
        declare_four(out, paddings, dips(table->attributes.integer(ATTR_CELLPADDING, 0)));
    }
    declare_color(out, this, ATTR_BGCOLOR, P_BACKGROUND_COLOR);
    if (tri_state(this, ATTR_NOWRAP) == 1) declare(out, P_WHITE_SPACE, keyword(white_space_keywords(), 1));
    declare_text_align(out, this);
    declare_valign(out, this);
  } else if (t == TAG_TBODY || t == TAG_THEAD || t == TAG_TFOOT) {
    if (parent_element()) {
      // The spacing is declared on the table, so row groups pass it on by explicit inheritance.
      declare(out, P_BORDER_SPACING_X, tool::value::make_null(tool::value::null_inherit));
      declare(out, P_BORDER_SPACING_Y, tool::value::make_null(tool::value::null_inherit));
    }
  } else if (t == TAG_OPTION || t == TAG_OPTIONS) {
    // The attribute only sets the initial state. Once an option is expanded or collapsed this
    // block is skipped, so restyling does not undo a later toggle.
    if (!(state.low & (STATE_EXPANDED | STATE_COLLAPSED))) {
      int32_t value = tri_state(this, ATTR_EXPANDED);
      bool has_option = false;
      for (const auto& c : children)
        if (c->is_element() && static_cast<element*>(c.ptr())->tag_id() == TAG_OPTION) has_option = true;
      // An option is a tree node if it has the expanded attribute, whatever its value, or at least
      // one direct OPTION child.
      state.set(value != 255 || has_option, 0, STATE2_NODE);
      // Only a true attribute value expands. A node without the attribute starts collapsed, and a
      // plain option is neither expanded nor collapsed.
      if (value == 0 || value == 255 || value == -1) {
        if (state.high & STATE2_NODE) state.collapse();
      } else {
        state.expand();
      }
    }
  } else if (t == TAG_IMG || t == TAG_PICTURE || t == TAG_ICON || t == TAG_VIDEO || t == TAG_CANVAS) {
    img_like = true;
  }
  if (t == TAG_USE) declare_used_svg_paint(out, *this, doc ? doc : get_document());
  if (img_like) declare_size_attributes(out, this);

  if (state.low & STATE_POPUP) declare(out, P_CURSOR, tool::value::from_string(tool::ustring(u"default")));
  tool::ustring dir;
  if (attributes.try_get(ATTR_DIR, dir)) {
    if (equals_ascii_nocase(dir.chars(), "ltr")) {
      declare(out, P_DIRECTION, keyword(direction_keywords(), 0));
      state.set_ltr();
    } else if (equals_ascii_nocase(dir.chars(), "rtl")) {
      declare(out, P_DIRECTION, keyword(direction_keywords(), 1));
      // Setting one direction flag and clearing the other keeps them exclusive when dir changes
      // from "ltr" to "rtl". Any other dir text changes neither.
      state.low |= STATE_IS_RTL;
      state.low &= ~STATE_IS_LTR;
    }
  }
  // Tests the state, not the attribute, so a direction flag set earlier also produces the
  // alignment.
  if (state.low & (STATE_IS_LTR | STATE_IS_RTL))
    declare(out, P_HORIZONTAL_ALIGN, keyword(text_align_keywords(), 5));  // start
  apply_styleset_attribute(doc);
}

void element::apply_styleset_attribute(document* doc) {
  tool::ustring text;
  if (!attributes.try_get(15, text) || text.is_empty()) return;
  // "url#name" against the document; a "!important" (or "!") suffix puts
  // the set after the document's rules.
  tool::string full = tool::to_utf8(text.chars());
  // The address is resolved before it is split, so a relative one is compared and stored in its
  // full form. Without a document the text is used as written.
  if (doc) full = resolve_url(tool::to_utf8(doc->url().chars()).chars(), full.chars());
  tool::chars all = full.chars();
  int32_t hash = 0;
  while (hash < all.size() && all.start[hash] != '#') ++hash;
  tool::chars url(all.start, hash);
  // For "a.css#menu!important" the url part is "a.css" and the name "menu!important", from which
  // the suffix is cut below. Without a '#' the name is empty and the whole text is the url. Both
  // ranges point into full, which must stay alive until the set is stored.
  tool::chars name = hash < all.size() ? tool::chars(all.start + hash + 1, all.size() - hash - 1) : tool::chars();
  bool important = false;
  const tool::chars marker = tool::chars::from_cstr("!important");
  if (name.size() >= marker.size() && tool::chars(name.end() - marker.size(), marker.size()) == marker) {
    name = tool::chars(name.start, name.size() - marker.size());
    important = true;
  } else if (name.size() && name.start[name.size() - 1] == '!') {
    name = tool::chars(name.start, name.size() - 1);
    important = true;
  }
  // Name, url and importance must all agree; a change in just the suffix makes a new holder.
  if (style_set_cache && style_set_cache->belongs_to(this) && style_set_cache->name.chars() == name &&
      style_set_cache->url.chars() == url && style_set_cache->important == important)
    return;  // the same set again: keep the holder and its cached bag
  set_style_set(name, url, 0)->important = important;
}

// The element's own attribute wins, even when it is empty. Only when it is absent is a value
// supplied by the style evaluated, which may in turn read other attributes through attr().
bool element::get_attribute_with_style(int32_t id, tool::ustring& out) {
  if (attributes.try_get(id, out)) return true;
  tool::value supplied;
  if (!rare().style_attributes.try_get(id, supplied)) return false;
  out = eval_attr_function(this, supplied);
  return true;
}

int32_t element::accessible_live_setting(view*) {
  static const int32_t aria_live = attribute_id("aria-live");
  tool::ustring live;
  if (!get_attribute_with_style(aria_live, live)) return 0;
  // Compares exactly, so any other text, including a differently cased one, counts as 0 like an
  // absent attribute.
  if (live == u"assertive") return 2;
  if (live == u"polite") return 1;
  return 0;
}

// Returns an empty text both for a null element and for an attribute found nowhere; callers that
// must tell the cases apart need get_attribute_with_style.
tool::ustring element::attr_text(element* el, int32_t id) {
  tool::ustring out;
  if (el) el->get_attribute_with_style(id, out);
  return out;
}

// Turns a style value into text: strings as they are, attr() and parent-attr() with one string
// argument by lookup, and anything else through to_string. A null element leaves attr() unresolved
// in its printed form.
tool::ustring element::eval_attr_function(element* el, const tool::value& v) {
  if (v.is_string()) return v.get_string();
  if (!el) return v.to_string();
  bool attr = v.is_function_named(tool::chars("attr", 4));
  bool parent_attr = !attr && v.is_function_named(tool::chars("parent-attr", 11));
  if ((attr || parent_attr) && v.size() == 1) {
    tool::value name_value;
    v.visit([&](const tool::value&, const tool::value& item) {
      name_value = item;
      return false;
    });
    if (name_value.is_string()) {
      tool::ustring name = name_value.get_string();
      tool::string narrow;
      for (char16_t c : name) narrow.append(c < 0x80 ? char(c) : '?');
      // A pseudo-element has no attributes of its own to read, so the lookup moves to its layout
      // parent. parent-attr() then goes one step further up from there.
      element* source = pseudo_element_flag(el->tag_id()) & 0x7000000 ? el->layout_parent() : el;
      if (parent_attr) source = source ? source->parent_element() : nullptr;
      if (!source) return tool::ustring();
      const int32_t id = attribute_id_str(narrow);
      tool::ustring text;
      if (source->attributes.try_get(id, text)) return text;
      // The named attribute may itself come from the style; a cycle of
      // attr() references ends after 16 nested lookups with no text.
      static thread_local int depth = 0;
      tool::value next;
      // The depth test comes first, so at the limit no further style value is fetched. If a is
      // attr(b) and b is attr(a), the calls alternate until depth reaches 16 and empty text is
      // passed back. The counter is per thread and must be lowered after each nested call, or
      // later unrelated lookups would start nearer the limit.
      if (depth >= 16 || !source->rare().style_attributes.try_get(id, next)) return tool::ustring();
      ++depth;
      text = eval_attr_function(source, next);
      --depth;
      return text;
    }
  }
  return v.to_string();
}

}  // namespace html
