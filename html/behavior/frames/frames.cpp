// The frame and document widgets register together.

#include "html/behavior/behavior.h"
#include "html/behavior/frames/form.h"
#include "html/behavior/frames/frame.h"
#include "html/behavior/frames/frame_set.h"
#include "html/behavior/frames/history.h"
#include "html/behavior/frames/pager.h"
#include "html/behavior/frames/style_bag.h"

namespace html::behavior {

void register_frames_behaviors() {
  register_frame_behaviors();
  register_history_behavior();
  register_form_behavior();
  register_style_bag_behavior();
  register_frame_set_behavior();
  register_pager_behaviors();
}

}  // namespace html::behavior
