/*
 * Records a page's drawing in a cairo recording surface and hands it to a document target. A
 * command list is created, drawn through its target and closed after end_draw; only then does
 * add_page accept it. Closing is one-way for both the list and the print control.
 */
#include "platform/d2d/d2d1_print.h"

#include <cairo.h>

#include <cmath>

namespace d2d1 {

tool::handle<command_list> command_list::create(size_u size) {
  if (size.width == 0 || size.height == 0 || size.width > maximum_bitmap_size || size.height > maximum_bitmap_size)
    return nullptr;
  const cairo_rectangle_t extents{0, 0, double(size.width), double(size.height)};
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  // Cairo reports failure through an error surface rather than null, hence the status check.
  if (cairo_surface_status(recording) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(recording);
    return nullptr;
  }
  tool::handle<command_list> list(new command_list());
  // The list takes the recording before the target is made, so its destructor releases the surface
  // if that step fails.
  list->recording_ = recording;
  list->target_ = render_target::create_for_surface(recording, size, 1.0);
  if (!list->target_) return nullptr;
  return list;
}

command_list::~command_list() {
  // The target draws on the recording, so it is let go first.
  target_ = nullptr;
  if (recording_) cairo_surface_destroy(recording_);
}

result command_list::close() {
  if (closed_ || !target_ || target_->is_drawing()) return wrong_state;
  cairo_surface_flush(recording_);
  closed_ = true;
  return ok;
}

tool::handle<print_control> print_control::create(print_document_target* target) {
  if (!target) return nullptr;
  tool::handle<print_control> c(new print_control());
  c->target_ = target;
  return c;
}

result print_control::add_page(command_list* list, size_f page_size) {
  if (closed_) return wrong_state;
  if (!list || !list->is_closed() || !std::isfinite(page_size.width) || !std::isfinite(page_size.height) ||
      !(page_size.width > 0) || !(page_size.height > 0))
    return invalid_arg;
  return target_->add_page(list->recording(), page_size);
}

result print_control::close() {
  if (closed_) return wrong_state;
  // Set before the target answers, so a failed close cannot be repeated.
  closed_ = true;
  return target_->close();
}

}  // namespace d2d1
