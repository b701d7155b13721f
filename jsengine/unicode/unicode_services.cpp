/*
 * Answers the identifier tests by forwarding each to its lookup in the Unicode tables.
 */
#include "jsengine/unicode/unicode_services.h"

#include "jsengine/unicode/unicode_tables.h"

namespace vjs {

bool unicode_in_ranges(uint32_t c) { return unicode_is_id_start(c); }

bool unicode_is_id_continue(uint32_t c) { return unicode_is_id_part(c); }

}  // namespace vjs
