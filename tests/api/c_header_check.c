/* The API header and the C host helpers compile as C11 on their own, as a
   host includes them. */
#include "api/vorlix_api.h"
#include "api/vorlix_host_c.h"

_Static_assert(sizeof(vorlix_value) == 16, "the value record is 16 bytes");
_Static_assert(offsetof(vorlix_engine_api, system_color) == 186 * sizeof(void*), "186 slots after the version");
_Static_assert(offsetof(vorlix_graphics_api, image_from_element) == 70 * sizeof(void*), "71 graphics slots");
_Static_assert(offsetof(vorlix_request_api, request_received_data) == 27 * sizeof(void*), "28 request slots");

const vorlix_engine_api* c_host_table(void) { return vorlix_get_engine_api(); }
