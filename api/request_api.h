#pragma once
// The request sub-table of the API table (slot 168).

#include "api/vorlix_api.h"

namespace api {

const vorlix_request_api* request_api();

}  // namespace api
