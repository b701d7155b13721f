#pragma once
// The global "CSS" object of document contexts: supports (a condition as
// an @supports rule reads it) and set (a template tag making a style set).

namespace vjs {

class xcontext;

void register_css_object(xcontext& c);

}  // namespace vjs
