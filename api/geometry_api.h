/*
 * Declares free functions that take opaque element handles and plain C types, return an int32_t
 * and hand results back through pointer parameters. Most of them act on the element given first,
 * while element_traverse_ui_event and element_fire_event are driven by a record instead. The
 * header holds no state and no types of its own, and relies on api/vorlix_api.h for the handle and
 * record types.
 */
#pragma once
// Element geometry, scrolling, popups and updates, and the event and timer
// slots of elements.

#include "api/vorlix_api.h"

namespace api {

int32_t element_location(vorlix_element e, vorlix_rect* out, uint32_t flags);
int32_t element_update(vorlix_element e, uint32_t flags);
int32_t element_update_now(vorlix_element e, int32_t update_window);
int32_t element_refresh_area(vorlix_element e, vorlix_rect area);
int32_t element_set_capture(vorlix_element e);
int32_t element_release_capture(vorlix_element e);
int32_t element_window_handle(vorlix_element e, vorlix_window* out, int32_t root);
// A bare pointer carries no length, so size has to describe the buffer that is passed with it.
int32_t element_combine_url(vorlix_element e, vorlix_wchar* buffer, uint32_t size);
int32_t element_show_popup(vorlix_element popup, vorlix_element anchor, uint32_t placement);
int32_t element_show_popup_at(vorlix_element popup, vorlix_point position, uint32_t placement);
int32_t element_hide_popup(vorlix_element e);
int32_t element_scroll_info(vorlix_element e, vorlix_point* position, vorlix_rect* view_rect, vorlix_size* content_size);
int32_t element_set_scroll_pos(vorlix_element e, vorlix_point position, int32_t smooth);
int32_t element_min_max_width(vorlix_element e, int32_t* min_width, int32_t* max_width);
int32_t element_height_for_width(vorlix_element e, int32_t width, int32_t* height);

int32_t element_set_timer(vorlix_element e, uint32_t milliseconds, uintptr_t timer_id);
int32_t element_attach_window(vorlix_element e, vorlix_window child);
int32_t element_call_method(vorlix_element e, void* record);
int32_t element_traverse_ui_event(uint32_t type, void* record, int32_t* handled);
int32_t element_send_event(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason, int32_t* handled);
// Unlike element_send_event this has no handled parameter, so the caller cannot learn from this
// call whether the event was handled.
int32_t element_post_event(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason);
int32_t element_request_data(vorlix_element e, const vorlix_wchar* url, uint32_t data_type, vorlix_element initiator);
int32_t element_web_request(vorlix_element e, const vorlix_wchar* url, uint32_t data_type, uint32_t request_type,
                            const vorlix_request_param* params, uint32_t count);
int32_t element_fire_event(const vorlix_event_record* event, int32_t post, int32_t* handled);

}  // namespace api
