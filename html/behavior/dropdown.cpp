#include "html/behavior/behavior.h"

namespace html::behavior {

void register_dropdown_behaviors() {}

}  // namespace html::behavior
