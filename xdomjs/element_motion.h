#pragma once
// Element.scrollTo, scrollBy, scrollIntoView, popupAt, popupFor, popup,
// takeOff, animate, morphContent and replaceContent.

namespace vjs {

class xcontext;

// Defines the members on Element.prototype (after the Element class).
void register_element_motion(xcontext& c);

}  // namespace vjs
