#pragma once
// The inspection functions of the "@debug" module: stable selector paths of
// elements (UIDs), the element tree, highlighting, style reports, and the
// preparation of script values as plain data for an outside inspector
// (sublimation), big objects kept behind references it can expand later.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace html {
class element;
}

namespace vjs {

class context;
class xcontext;

// The most objects kept for the inspector; the oldest goes first.
constexpr size_t max_inspector_references = 200;

// The UID of an element: its parent's, ">", the tag, "#id", then
// "[key='…']" or ":nth-child(n)"; a document adds nothing.
tool::ustring element_uid(html::element* el);

// Plain data describing `v` (a new value), arrays and objects registered
// in the context's reference table.
script_value sublimate(xcontext& c, context* owner, script_value v, bool expanded);

// The module functions (binding bodies), exported by the debug module.
script_value get_element_by_uid(xcontext& c, script_value, int argc, script_value* argv);
script_value element_nodes(xcontext& c, script_value, int argc, script_value* argv);
script_value node_parent(xcontext& c, script_value, int argc, script_value* argv);
script_value get_uid_of_element(xcontext& c, script_value, int argc, script_value* argv);
script_value highlight_element(xcontext& c, script_value, int argc, script_value* argv);
script_value highlighted_element(xcontext& c, script_value, int argc, script_value* argv);
script_value get_style_rules_of_element(xcontext& c, script_value, int argc, script_value* argv);
script_value container_id(xcontext& c, script_value, int argc, script_value* argv);
script_value object_kind(xcontext& c, script_value, int argc, script_value* argv);
script_value sublimated_value(xcontext& c, script_value, int argc, script_value* argv);
script_value sublimated_value_elements(xcontext& c, script_value, int argc, script_value* argv);
script_value sublimated_print(xcontext& c, script_value, int argc, script_value* argv);

}  // namespace vjs
