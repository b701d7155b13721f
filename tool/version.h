#pragma once

namespace tool {

// The engine's version as "major.minor.patch.build".
const char* engine_version();

}  // namespace tool
