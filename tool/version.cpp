/*
 * Supplies the engine's version string as a literal with static lifetime.
 */
#include "tool/version.h"

namespace tool {

const char* engine_version() { return "0.1.0.1"; }

}  // namespace tool
