#pragma once
// The "reactor" behavior: mounts a component from a script module in place
// of its element.

#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class ctl;
class element;
class view;
}  // namespace html

namespace vjs {

// A new "reactor" behavior for an element.
tool::handle<html::ctl> create_reactor_behavior();

// The JSX text of a reactor element: its "type" (else "content") as the
// tag, the other attributes in order (values in braces as they are, others
// quoted and escaped), the inner text as its content.
tool::ustring reactor_source(html::element* el, tool::wchars inner_text);

// Imports the element's "src" module, evaluates its JSX text and puts what
// it renders in the element's place ("content": the rendered children).
// Script errors are reported to the view's debug output.
void reactor_build_content(html::view* v, html::element* el);

}  // namespace vjs
