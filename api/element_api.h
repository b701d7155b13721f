/*
 * Declares the functions that fill the element and node slots of the table in api/engine_api.cpp.
 * They take opaque handles and answer an int32_t status, so results come back through out pointers
 * or through receiver callbacks passed along with a param. The table takes their addresses without
 * a cast, so a changed signature here stops the build there, while two functions of the same
 * signature could trade places in the table unnoticed. Declaration order carries no meaning: the
 * slot number comes from the table alone.
 */
#pragma once
// The element and node slots of the API table: handles, the tree, selector
// queries, attributes, text and markup. Work that touches a document shown
// by a view runs on the view's thread and the caller waits for it.

#include "api/vorlix_api.h"

namespace api {

// Has the same signature as element_unuse, its neighbour in slots 33 and 34, so the compiler
// cannot tell the two apart if their table entries are exchanged.
int32_t element_use(vorlix_element e);
int32_t element_unuse(vorlix_element e);
int32_t window_root_element(vorlix_window w, vorlix_element* out);
int32_t window_focus_element(vorlix_window w, vorlix_element* out);
int32_t window_highlighted_element(vorlix_window w, vorlix_element* out);
int32_t window_set_highlighted_element(vorlix_window w, vorlix_element e);
int32_t window_element_at(vorlix_window w, vorlix_point point, vorlix_element* out);
int32_t element_child_count(vorlix_element e, uint32_t* count);
int32_t element_nth_child(vorlix_element e, uint32_t n, vorlix_element* out);
int32_t element_parent(vorlix_element e, vorlix_element* out);
int32_t element_index(vorlix_element e, uint32_t* index);
// The narrow form takes char text and its twin below takes vorlix_wchar. The pairs fill slots 63
// to 66, and the differing selector types make the compiler reject a swap within a pair.
int32_t element_select_narrow(vorlix_element e, const char* selector, vorlix_element_receiver receiver, void* param);
int32_t element_select(vorlix_element e, const vorlix_wchar* selector, vorlix_element_receiver receiver, void* param);
int32_t element_closest_narrow(vorlix_element e, const char* selector, uint32_t depth, vorlix_element* out);
int32_t element_closest(vorlix_element e, const vorlix_wchar* selector, uint32_t depth, vorlix_element* out);
int32_t element_uid(vorlix_element e, uint32_t* uid);
// The lookup takes a window as well as the uid, so a host that stores uids has to keep the window
// with them.
int32_t window_element_by_uid(vorlix_window w, uint32_t uid, vorlix_element* out);
int32_t element_create(const char* tag, const vorlix_wchar* text, vorlix_element* out);
int32_t element_clone(vorlix_element e, vorlix_element* out);
int32_t element_insert(vorlix_element e, vorlix_element parent, uint32_t index);
int32_t element_detach(vorlix_element e);
int32_t element_delete(vorlix_element e);
int32_t element_sort_children(vorlix_element e, uint32_t first, uint32_t end, vorlix_element_comparator comparator,
                              void* param);
int32_t element_swap(vorlix_element a, vorlix_element b);

int32_t element_get_html(vorlix_element e, int32_t outer, vorlix_byte_receiver receiver, void* param);
int32_t element_get_text(vorlix_element e, vorlix_wide_receiver receiver, void* param);
int32_t element_set_text(vorlix_element e, const vorlix_wchar* text, uint32_t length);
int32_t element_attribute_count(vorlix_element e, uint32_t* count);
int32_t element_nth_attribute_name(vorlix_element e, uint32_t n, vorlix_narrow_receiver receiver, void* param);
int32_t element_nth_attribute_value(vorlix_element e, uint32_t n, vorlix_wide_receiver receiver, void* param);
int32_t element_get_attribute(vorlix_element e, const char* name, vorlix_wide_receiver receiver, void* param);
int32_t element_set_attribute(vorlix_element e, const char* name, const vorlix_wchar* value);
int32_t element_clear_attributes(vorlix_element e);
// Hands out a bare pointer with no length, where element_tag_cb passes the same kind of answer to
// a receiver.
int32_t element_tag(vorlix_element e, const char** out);
int32_t element_tag_cb(vorlix_element e, vorlix_narrow_receiver receiver, void* param);
int32_t element_set_html(vorlix_element e, const uint8_t* html, uint32_t length, uint32_t where);
int32_t element_get_state(vorlix_element e, uint32_t* bits);
int32_t element_set_state(vorlix_element e, uint32_t set, uint32_t clear, int32_t update);
int32_t element_is_visible(vorlix_element e, int32_t* out);
int32_t element_is_enabled(vorlix_element e, int32_t* out);
// Declared before its getter, yet the table holds the getter in slot 53 and this setter in slot
// 54.
int32_t element_set_style_attribute(vorlix_element e, const char* name, const vorlix_wchar* value);
int32_t element_get_style_attribute(vorlix_element e, const char* name, vorlix_wide_receiver receiver, void* param);
int32_t element_control_kind(vorlix_element e, int32_t* kind);
int32_t element_get_value(vorlix_element e, vorlix_value* out);
int32_t element_set_value(vorlix_element e, const vorlix_value* value);
// Shares its signature with element_get_value, so only the position in the table (106 against 104)
// keeps the two apart.
int32_t element_expando_stub(vorlix_element e, vorlix_value* out);

// The node functions from here down to node_create_comment stand in the same order as slots 111 to
// 128.
int32_t node_add_ref(vorlix_node n);
int32_t node_release(vorlix_node n);
int32_t node_from_element(vorlix_element e, vorlix_node* out);
int32_t node_to_element(vorlix_node n, vorlix_element* out);
int32_t node_first_child(vorlix_node n, vorlix_node* out);
int32_t node_last_child(vorlix_node n, vorlix_node* out);
int32_t node_next_sibling(vorlix_node n, vorlix_node* out);
int32_t node_prev_sibling(vorlix_node n, vorlix_node* out);
// Answers an element handle, unlike the child and sibling steps, which answer nodes. To go on with
// node calls from the parent, convert it with node_from_element.
int32_t node_parent(vorlix_node n, vorlix_element* out);
int32_t node_nth_child(vorlix_node n, uint32_t index, vorlix_node* out);
int32_t node_child_count(vorlix_node n, uint32_t* count);
int32_t node_type(vorlix_node n, uint32_t* type);
int32_t node_get_text(vorlix_node n, vorlix_wide_receiver receiver, void* param);
int32_t node_set_text(vorlix_node n, const vorlix_wchar* text, uint32_t length);
int32_t node_insert(vorlix_node n, uint32_t where, vorlix_node what);
int32_t node_remove(vorlix_node n, int32_t finalize);
int32_t node_create_text(const vorlix_wchar* text, uint32_t length, vorlix_node* out);
int32_t node_create_comment(const vorlix_wchar* text, uint32_t length, vorlix_node* out);

}  // namespace api
