/*
 * Checks only that the engine reports a version text that is not empty.
 */
#include <cstring>

#include "tool/version.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(version) {
  check.expect(std::strlen(tool::engine_version()) > 0, "engine version is set");
}
