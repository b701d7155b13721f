/*
 * Defines the global navigator object from a constant list of getters and fixed strings. The
 * getters ignore `this` and work out their answer at each read, so userAgent follows whatever text
 * was set last. It is the one member with a setter.
 */
#include "xdomjs/navigator_object.h"

#include <iterator>

#include "html/dom/user_agent.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/system_info.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

script_value cookie_enabled(xcontext&, script_value) { return value_true; }

// Shared by credentials and geolocation: both names exist on the object, but a script that tests
// their value finds null.
script_value no_value(xcontext&, script_value) { return value_null; }

// Only the language part is handed out. The country is fetched because the call fills both, and
// then dropped.
script_value language(xcontext& c, script_value) {
  tool::ustring lang, country;
  (void)tool::get_locale_names(lang, country);
  return checked(wstring_to_js(c.ctx, lang.chars()));
}

script_value user_agent(xcontext& c, script_value) {
  return checked(string_to_js(c.ctx, html::user_agent().chars()));
}

script_value set_user_agent(xcontext& c, script_value, script_value v) {
  html::set_user_agent(js_to_string(c.ctx, v).chars());
  return value_undefined;
}

const function_list_entry navigator_members[] = {
    list_entry_getset("cookieEnabled", getter_entry<cookie_enabled>, nullptr, 5),
    list_entry_getset("credentials", getter_entry<no_value>, nullptr, 5),
    list_entry_getset("geolocation", getter_entry<no_value>, nullptr, 5),
    list_entry_getset("language", getter_entry<language>, nullptr, 5),
    list_entry_getset("userAgent", getter_entry<user_agent>, setter_entry<set_user_agent>, 5),
    list_entry_string("platform", "Windows", 1),
    list_entry_string("vendor", "Vorlix.JS", 1),
};

}  // namespace

void register_navigator_object(xcontext& c) {
  define_global_object(c, "navigator", navigator_members, int(std::size(navigator_members)));
}

}  // namespace vjs
