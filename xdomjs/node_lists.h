#pragma once
// Live lists of an element (ElementList, NodeList, AttributeList), the
// Iterator over them, NodeIterator walks and the NodeFilter constants.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace html {
class element;
class node;
}

namespace vjs {

class xcontext;

// A NodeIterator object over the nodes below `root` (never the root) whose
// type bit is in `mask` and that `filter`'s "acceptNode" (read once, now)
// accepts: 1 accepts, 3 skips the subtree, anything else the node only.
script_value make_node_iterator(xcontext& c, html::node* root, uint32_t mask, script_value filter);

// A new ElementList object over the child elements of `el` (live).
script_value element_list_to_js(xcontext& c, html::element* el);

// Registrations (context set-up rows): Iterator and NodeIterator, NodeList
// and ElementList (with element.children and element.childNodes), and
// AttributeList with element.attributes and the NodeFilter constants.
void register_iterator_classes(xcontext& c);
void register_node_list_class(xcontext& c);
void register_element_list_classes(xcontext& c);

}  // namespace vjs
