#pragma once
// The process-wide engine options a host sets through the embedding API
// (options 1-19). Each consumer reads its option when it starts (a view at
// set-up, a script context when it builds "@sys", the application when it
// is made, the network clients when they open), so setting one later
// affects only later consumers. Window-scoped options live in the view;
// this store keeps the process values and the defaults views fall back to.

#include <atomic>
#include <cstdint>

#include "tool/string.h"

namespace vorlix {

enum engine_option : int32_t {
  OPTION_HAS_VIEW = 1,             // window: answers whether the window has a view
  OPTION_CONNECT_TIMEOUT = 2,      // process: connect timeout in ms
  OPTION_CERTIFICATE_ERRORS = 3,   // process: 1 ask the user, 2 ignore an unknown CA, else fail
  OPTION_TRANSPARENT = 6,          // window
  OPTION_SCRIPT_FEATURES = 8,      // process: "@sys" feature mask
  OPTION_GFX_BACKEND = 9,          // process: back-end selector, 0 keeps the command line's
  OPTION_DEBUG_MODE = 10,          // window or process default
  OPTION_NO_PLATFORM_THEMES = 11,  // process: 0 uses the platform themes
  OPTION_LAYERED = 12,             // window
  OPTION_INIT_SCRIPT = 13,         // process: UTF-8 text every new document context runs first
  OPTION_CLOSES_ALL_CHILDREN = 14, // window
  OPTION_MAX_RESPONSE_MIB = 15,    // process: largest response body in MiB
  OPTION_PX_AS_DIP = 16,           // window or process default
  OPTION_UI_AUTOMATION = 17,       // process
  OPTION_OWN_HTTP_CLIENT = 18,     // process
  OPTION_DIRECT_MANIPULATION = 19, // process
};

inline constexpr int32_t first_engine_option = 1;
inline constexpr int32_t last_engine_option = 19;

// Whether `option` has a process value (with or without a window scope too).
bool is_process_option(int32_t option);

// The process value of an option; 0 for options without one (window-only,
// unsupported, outside 1-19) and for option 13 (read init_script()).
int64_t engine_option_value(int32_t option);

// Stores the process value; option 11 stores the inverse flag as the option
// table defines it, option 13 copies the text `value` points to (null or
// empty clears it). False, with nothing stored, for options without a
// process value.
bool set_engine_option_value(int32_t option, intptr_t value);

// Puts every option back to its initial value (tests).
void reset_engine_options();

// Option 13's text: empty when none was set.
tool::string init_script();

// Option 8, read directly by the script host when it builds "@sys".
extern std::atomic<uint32_t> script_feature_mask;
// Option 11's flag byte, also cleared by the "ux-theming" switch.
extern std::atomic<bool> uses_platform_themes;

}  // namespace vorlix
