#pragma once
// Element members of the web's DOM beside the engine's own: `dataset`,
// `hidden`, `blur`, `toggleAttribute`, and the form members `elements`,
// `requestSubmit` and `reset`.

namespace html {
class element;
class view;
}  // namespace html

namespace vjs {

// A check box or radio button: its `value` is its "value" attribute, "on"
// without one.
bool is_checkable_input(const html::element* el);
// A radio button just checked: the other radios of its group (its name in
// its form, or in its document outside forms) are unchecked.
void uncheck_radio_group(html::view* v, html::element* radio);

class xcontext;

// Adds the members to Element.prototype and registers the DOMStringMap
// class of `dataset` (row 11 of the context set-up, after Element).
void register_web_element_members(xcontext& c);

}  // namespace vjs
