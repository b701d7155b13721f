#include "html/view/test_view.h"

namespace html {

bool test_view::pump(int32_t max_rounds) {
  for (int32_t i = 0; i < max_rounds; ++i) {
    run_pending_calls();
    process_posted(true);
    if (pending_work_count() == 0) return false;
  }
  return pending_work_count() != 0;
}

}  // namespace html
