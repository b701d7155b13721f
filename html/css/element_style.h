#pragma once
// Element style resolution: which sources an element's computed style is
// collected from and in which order (tag defaults, attribute styles, the
// master and document sheets, style sets, the inline and runtime styles),
// how equal siblings share one record and equal records are interned per
// document, the runtime style map (script element.style), the element's
// own CSS variables, and how a change is reported.
//
// The tree keeps the fields (html/dom/element.h); it calls in through the
// style resolver hook (html/css/cascade_hook.h).

#include <cstdint>
#include <functional>

#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class cascade_list;
class mark_set;
class document;
class element;
class style;
class style_bag;
class style_prop_map;
class view;


// Resolves the element's style (parents first, top-down in a loop) and
// answers its current style; an unloading element gets the null style.
// `notify` reports a change; `force` skips sibling sharing.
style* resolve_style(element& el, view* v, document* doc, bool notify, bool force);
// The used style, resolved first when it is the null style and the element
// has a document with a view.
style* current_style(element& el);
// The used style, resolved first for the view when it is the null style.
style* style_for_view(element& el, view* v, document* doc);
// Collects and computes the element's style into current_style and
// used_style (the parent must be resolved).
void compute_style(element& el, view* v, document* doc);
// Fills `list` with the element's declaration sources in cascade order;
// answers the parent's style.
style* collect_style_rules(element& el, view* v, document* doc, cascade_list& list);
// The record of an equal earlier sibling of the element's tag (the
// adjacent one or one a few places back) the element may share; null when
// any condition fails.
style* find_style_share_sibling(element& el, view* v);
// Adjusts a freshly computed record by tag and direction codes.
void apply_tag_style_fixups(element& el, view* v, document* doc, style& s);
// A variant of the current style: the element's collected declarations
// are applied again over a copy of it, only those writing the parts in
// `p1` (style part flags) and in pass `p2` (0 normal, 1 important, 2
// both); the copy is finished against the used style and interned in the
// document's bag. The element's own styles do not change.
tool::handle<style> compute_style_variant(element& el, view* v, int32_t p1, int32_t p2);
// The style of the element's text that carries `marks`: a private copy of
// the used style with the ::mark() rules that ask only for names in `marks`
// applied, those of the outermost ancestor first and the element's own
// last, each element's in cascade order; null when no such rule matches.
tool::handle<style> marked_style(element& el, view* v, const mark_set& marks);
// The inspector's forms: the rules matching the element (each in its
// value form, an array in cascade order) and its used style as a map from
// property name to value.
tool::value applied_style_rules(element& el, view* v);
tool::value used_style_properties(element& el, view* v);
// Forgets the style and resolves it again; re-styles the children when the
// new style is displayed.
style* restyle(element& el, view* v);
style* restyle_for_view(element& el, view* v);
// Makes sure the element has a style for the view, then runs its style
// change handling.
void refresh_style(element& el, view* v);

// Runtime style (script element.style). The editor changes the map and
// answers whether it changed anything.
using runtime_style_editor = std::function<bool(style_prop_map&)>;
// Applies the runtime map to a private copy of the current style.
style* apply_runtime_style(element& el, view* v, document* doc, bool notify);
// False when nothing changed (or `only_existing` and there is no map).
bool modify_runtime_style(element& el, view* v, document* doc, const runtime_style_editor& editor,
                          bool only_existing);
// One property from its text; nothing without a document and view.
bool set_runtime_style_text(element& el, tool::chars name, tool::wchars text);
struct runtime_style_pair {
  int32_t property = 0;
  tool::value value;
};
// Sets each pair, from the last to the first.
bool set_runtime_style_values(element& el, tool::slice<runtime_style_pair> pairs);
// Removes one property from the map (stores it as undefined).
bool remove_runtime_style_property(element& el, int32_t property);
void clear_runtime_style(element& el);

// CSS variables of the element. Names are interned as attribute names.
bool get_css_variable(element& el, view* v, int32_t name_id, tool::value& out, const style* s);
// A colour (or colour function) re-styles without re-layout; any other
// value invalidates the layout. True when the value changed.
bool set_css_variable(element& el, view* v, tool::chars name, const tool::value& value, bool force_restyle);
// The same by the variable's interned name.
bool set_css_variable(element& el, view* v, int32_t name_id, const tool::value& value, bool force_restyle);
struct css_variable_pair {
  tool::string name;
  tool::value value;
};
bool set_css_variables(element& el, view* v, tool::slice<css_variable_pair> vars);

// Style change handling (after a new computed style). `animation_mode` 0,
// 255 or -1 starts no transitions; a restyle after a change of the
// element's state, attributes or sheets passes `style_change_animates`.
constexpr int32_t style_change_animates = 1;
void on_style_changed(element& el, view* v, int32_t animation_mode);
// 0 identical; 5, 3, 4 from the record comparisons tried in that order; 2
// a repaint-only difference.
int32_t style_difference(const style* next, const style* previous);
// Brings ::before, ::after, ::marker, ::shade and the content node in line
// with the style.
void update_generated_content(element& el, view* v, const style& s);

// Starts or stops the element's transition, keyframe and content effect
// animators after a style change. `previous` is the reference style of
// transitions; `last`, when given, the style the element had just before,
// which keyframe animations compare with.
void start_style_animations(element& el, view* v, const style* previous, int32_t difference,
                            const style* last = nullptr);

}  // namespace html
