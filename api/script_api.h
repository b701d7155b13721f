#pragma once
// The rendering, scripting and interop slots of the API table, and the
// script calls of elements.

#include "api/vorlix_api.h"

namespace api {

intptr_t window_proc(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam);
intptr_t window_proc_handled(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam, int32_t* handled);
int32_t set_master_css(const uint8_t* utf8, uint32_t length);
int32_t append_master_css(const uint8_t* utf8, uint32_t length);
int32_t set_css(vorlix_window w, const uint8_t* utf8, uint32_t length, const vorlix_wchar* base_url,
                const vorlix_wchar* media_type);
uint32_t get_min_width(vorlix_window w);
uint32_t get_min_height(vorlix_window w, uint32_t width);
int32_t call_function(vorlix_window w, const char* name, uint32_t argc, const vorlix_value* argv, vorlix_value* result);
int32_t eval_script(vorlix_window w, const vorlix_wchar* script, uint32_t length, vorlix_value* result);
void get_ppi(vorlix_window w, uint32_t* x, uint32_t* y);
int32_t d2d_factory(void** out);
int32_t directwrite_factory(void** out);
int32_t graphics_caps(uint32_t* out);
int32_t set_global_asset(vom_asset_t* asset);
int32_t release_global_asset(vom_asset_t* asset);
int32_t set_variable(vorlix_window w, const char* name, const vorlix_value* value);
int32_t get_variable(vorlix_window w, const char* name, vorlix_value* out);
int32_t element_unwrap(const vorlix_value* v, vorlix_element* out);
int32_t element_wrap(vorlix_value* v, vorlix_element e);
int32_t node_unwrap(const vorlix_value* v, vorlix_node* out);
int32_t paint_now(vorlix_window w, vorlix_element e, int32_t flag);
uint32_t* system_color(uint32_t* result, uint32_t code);
int32_t element_call_function(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                              vorlix_value* result);
int32_t element_call_script_method(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                                   vorlix_value* result);
int32_t element_eval(vorlix_element e, const vorlix_wchar* script, uint32_t length, vorlix_value* result);

}  // namespace api
