#pragma once
// The environment module "@env": who and where scripts run (user, machine,
// locale, system), opening documents and starting programs, the
// application folder and the user's folders, environment variables and the
// command-line arguments.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace vjs {

class xcontext;

// The executable's folder with '/' separators, extended by `relative` (one
// leading separator dropped) and normalised.
tool::ustring application_path(tool::wchars relative);
// A special folder by its exact name, extended by `relative`; false for a
// name that is not in the folder table.
bool special_path(tool::chars name, tool::wchars relative, tool::ustring& out);
// The arguments the host handed the engine, as a new script array.
script_value arguments_to_js(xcontext& c);

void register_env_module(xcontext& c);

}  // namespace vjs
