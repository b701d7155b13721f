#pragma once
// The graphics sub-table of the API table (slot 167).

#include "api/vorlix_api.h"

namespace api {

const vorlix_graphics_api* graphics_api();

}  // namespace api
