#include <cstring>

#include "html/dom/names.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(dom) {
  html::register_names(true);
  check.expect(html::tag_id(tool::string("BODY"), false) == html::TAG_BODY, "tag BODY has id 67");
  check.expect(html::attribute_id("value") == html::ATTR_VALUE, "attribute value has id 31");
  check.expect(html::css_property_find(tool::chars("width", 5)) == 44, "property width has id 44");
  check.expect(html::css_property_update_kind(html::css_property_find(tool::chars("border-bottom-width", 19)) + 1) == 5,
               "border-bottom-width re-measures");
}
