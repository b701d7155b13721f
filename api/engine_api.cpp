// The engine API table: the version word, then every slot in its fixed order.
#include "api/engine_api.h"

#include <cstddef>

#include "api/behavior_api.h"
#include "api/element_api.h"
#include "api/geometry_api.h"
#include "api/graphics_api.h"
#include "api/request_api.h"
#include "api/script_api.h"
#include "api/value_api.h"
#include "api/window_callback.h"
#include "tool/engine_api.h"
#include "tool/value.h"
#include "xdomjs/host/thread_runtime.h"

// Slots reinterpret a vorlix_value as a tool::value in place, as element_fire_event does with the
// event's data. The check catches a change of size on either side, but not a change in the meaning
// or order of the fields.
static_assert(sizeof(vorlix_value) == sizeof(tool::value), "the C value record is the engine's value");
// Slot n lies n pointer widths from the start, with the version word taking the place of slot 0
// whatever its own width. With 8-byte pointers slot 1 is at byte 8.
static_assert(offsetof(vorlix_engine_api, child_window_class) == sizeof(void*), "slot 1 follows the version word");
// With 8-byte pointers system_color must lie at byte 1488. A member added or dropped before it
// moves it and fails the build; two members that trade places do not, and neither does a wrong
// order in the initializer below.
static_assert(offsetof(vorlix_engine_api, system_color) == 186 * sizeof(void*), "186 slots");

namespace api {

namespace {

// A host's Direct2D render target, DXGI swap chain or DXGI surface cannot
// be queried from its object on this platform: the query fails, so these
// slots answer false and touch nothing.
int32_t render_to_d2d_target(vorlix_window, void*) { return 0; }
int32_t create_on_swap_chain(vorlix_window, void*) { return 0; }
int32_t render_element_to_surface(vorlix_window, vorlix_element, void*) { return 0; }

// Takes pointer-wide arguments and ignores them. This one fills slot 20, and unsupported_2 fills
// both slot 23 and slot 172.
int32_t unsupported_1(uintptr_t) { return 0; }
int32_t unsupported_2(uintptr_t, uintptr_t) { return 0; }
int32_t element_unsupported_3(uintptr_t, uintptr_t, uintptr_t) { return VORLIX_OPERATION_FAILED; }
int32_t element_unsupported_2(uintptr_t, uintptr_t) { return VORLIX_OPERATION_FAILED; }

// The calling thread's script-runtime atom: the same name gives the same
// atom on one thread.
uint64_t runtime_atom(const char* name) {
  // 0 stands for no atom, and atom_name refuses it in the same way.
  if (!name) return 0;
  return uint64_t(vjs::thread_runtime::current().name_atom(name));
}

// get_engine_api sets runtime_atom as the name-atom hook before it returns the table, so a host
// that got the table from there finds the hook in place when it calls this slot.
uint64_t atom_from_name(const char* name) { return vorlix::name_atom(name); }

// Looks the atom up in the calling thread's runtime, so it has to be called on the thread that
// made the atom. The text belongs to a local string, so a receiver that wants to keep it must copy
// it before returning. For an atom named "div" the receiver gets a length of 3. The answer is 1
// once the receiver has run, and 0 for a zero atom or a null receiver.
int32_t atom_name(uint64_t atom, vorlix_narrow_receiver receiver, void* param) {
  if (!atom || !receiver) return 0;
  const tool::string text = vjs::thread_runtime::current().atom_name(vjs::atom(atom));
  receiver(text.c_str(), uint32_t(text.length()), param);
  return 1;
}


// The entries are positional, and a number at the end of a line is the slot of that line's entry.
// Slots 29, 30 and 157 to 160 are null, so a host must test them before a call. They still have to
// be listed, since dropping one would move each later function to the wrong slot.
const vorlix_engine_api table = {
    VORLIX_API_VERSION,
    &child_window_class,
    &version_part,
    &data_ready,
    &data_ready_async,
    &window_proc,  // 5
    &window_proc_handled,
    &load_file,
    &load_html,
    &set_callback,
    &set_master_css,  // 10
    &append_master_css,
    &set_css,
    &set_media_type,
    &set_media_vars,
    &get_min_width,  // 15
    &get_min_height,
    &call_function,
    &eval_script,
    &update_window,
    &unsupported_1,  // 20
    &set_option,
    &get_ppi,
    &unsupported_2,
    &render_to_d2d_target,
    &d2d_factory,  // 25
    &directwrite_factory,
    &graphics_caps,
    &set_home_url,
    nullptr,
    nullptr,  // 30
    &create_window,
    &setup_debug_output,
    &element_use,
    &element_unuse,
    &window_root_element,  // 35
    &window_focus_element,
    &window_element_at,
    &element_child_count,
    &element_nth_child,
    &element_parent,  // 40
    &element_get_html,
    &element_get_text,
    &element_set_text,
    &element_attribute_count,
    &element_nth_attribute_name,  // 45
    &element_nth_attribute_value,
    &element_get_attribute,
    &element_set_attribute,
    &element_clear_attributes,
    &element_index,  // 50
    &element_tag,
    &element_tag_cb,
    &element_get_style_attribute,
    &element_set_style_attribute,
    &element_location,  // 55
    &element_update,
    &element_update_now,
    &element_refresh_area,
    &element_set_capture,
    &element_release_capture,  // 60
    &element_window_handle,
    &element_combine_url,
    &element_select_narrow,
    &element_select,
    &element_closest_narrow,  // 65
    &element_closest,
    &element_set_html,
    &element_uid,
    &window_element_by_uid,
    &element_show_popup,  // 70
    &element_show_popup_at,
    &element_hide_popup,
    &element_get_state,
    &element_set_state,
    &element_create,  // 75
    &element_clone,
    &element_insert,
    &element_detach,
    &element_delete,
    &element_set_timer,  // 80
    &element_detach_handler,
    &element_attach_handler,
    &window_attach_handler,
    &window_detach_handler,
    &element_send_event,  // 85
    &element_post_event,
    &element_call_method,
    &element_request_data,
    &element_web_request,
    &element_scroll_info,  // 90
    &element_set_scroll_pos,
    &element_min_max_width,
    &element_height_for_width,
    &element_is_visible,
    &element_is_enabled,  // 95
    &element_sort_children,
    &element_swap,
    &element_traverse_ui_event,
    &element_call_function,
    &element_call_script_method,  // 100
    &element_eval,
    &element_attach_window,
    &element_control_kind,
    &element_get_value,
    &element_set_value,  // 105
    &element_expando_stub,
    &element_unsupported_3,
    &element_unsupported_2,
    &window_highlighted_element,
    &window_set_highlighted_element,  // 110
    &node_add_ref,
    &node_release,
    &node_from_element,
    &node_to_element,
    &node_first_child,  // 115
    &node_last_child,
    &node_next_sibling,
    &node_prev_sibling,
    &node_parent,
    &node_nth_child,  // 120
    &node_child_count,
    &node_type,
    &node_get_text,
    &node_set_text,
    &node_insert,  // 125
    &node_remove,
    &node_create_text,
    &node_create_comment,
    &value_init,
    &value_clear,  // 130
    &value_compare,
    &value_copy,
    &value_isolate,
    &value_type,
    &value_string_data,  // 135
    &value_set_string_data,
    &value_int_data,
    &value_set_int_data,
    &value_int64_data,
    &value_set_int64_data,  // 140
    &value_float_data,
    &value_set_float_data,
    &value_bytes_data,
    &value_set_bytes_data,
    &value_elements_count,  // 145
    &value_nth_element,
    &value_set_nth_element,
    &value_nth_key,
    &value_enum_elements,
    &value_set_value_to_key,  // 150
    &value_get_value_of_key,
    &value_to_string,
    &value_from_string,
    &value_invoke,
    &value_set_native_functor,  // 155
    &value_is_native_functor,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 160
    &open_archive,
    &get_archive_item,
    &close_archive,
    &element_fire_event,
    &get_callback_param,  // 165
    &window_post_callback,
    &graphics_api,
    &request_api,
    &create_on_swap_chain,
    &paint_now,  // 170
    &render_element_to_surface,
    &unsupported_2,
    &atom_from_name,
    &atom_name,
    &set_global_asset,  // 175
    &element_handler_asset,
    &set_variable,
    &get_variable,
    &element_unwrap,
    &element_wrap,  // 180
    &node_unwrap,
    // The same function as slot 180: an element's node handle is its own address.
    reinterpret_cast<decltype(vorlix_engine_api::node_wrap)>(&element_wrap),
    &release_global_asset,
    &exec,
    &window_command,  // 185
    &system_color,
};

}  // namespace

}  // namespace api

namespace vorlix {

// The first call runs the lambda, and callers arriving meanwhile wait for it and get the same
// pointer. The hook and both forwardings are installed before register_engine_api publishes the
// table, so code that receives it through tool finds them ready. Nothing called from the lambda
// may call get_engine_api again, because re-entering the initialization of a static is undefined
// behaviour. If a step throws, the static stays unset and the next call runs the steps again.
const vorlix_engine_api* get_engine_api() {
  static const vorlix_engine_api* const answer = [] {
    set_name_atom_hook(&api::runtime_atom);
    api::install_behavior_forwarding();
    api::install_host_text_forwarding();
    register_engine_api(&api::table);
    return &api::table;
  }();
  return answer;
}

}  // namespace vorlix

// C linkage keeps the exported name unmangled, so a host can look it up by name. It returns the
// same address as the C++ accessor.
extern "C" const vorlix_engine_api* vorlix_get_engine_api(void) { return vorlix::get_engine_api(); }
