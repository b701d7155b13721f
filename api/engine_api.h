#pragma once
// The engine side of the embedding API: the table accessor, the option
// setter that also reaches views, and the helpers the slot families share.

#include <cstdint>

#include "api/vorlix_api.h"
#include "html/dom/view.h"
#include "tool/resource.h"

namespace vorlix {

// The table's address: decided once under the thread-safe static guard and
// registered with tool, so plug-in and extension libraries get it too.
const vorlix_engine_api* get_engine_api();

// Engine options 1-19 with a window (0 for process options): the answer of
// the set_option slot.
int32_t set_engine_option(vorlix_window window, uint32_t option, uintptr_t value);

// Part n of the engine version: 0-3 the four numbers, 4 the revision, else 0.
uint32_t engine_version_part(uint32_t n);

}  // namespace vorlix

namespace mswin {
class application;
}

namespace api {

// A host that calls only the table still gets a started engine: the graphics
// application (which starts the engine and installs the widgets) is made
// before the first window, loop or drawing object that needs it.
mswin::application* ensure_engine();

// The view registered for a window handle, with a reference; null for 0, a
// foreign window or a destroyed one.
tool::handle<html::view> view_of(vorlix_window window);

// Runs `work` on the view's thread and waits for it; false when it could not run.
bool run_on_view_thread(html::view* v, const std::function<bool()>& work);

// The URL load_file loads for a file name or URL: "./" and "../" against the
// current directory, file paths made "file://" URLs, URLs kept.
tool::ustring url_for_load_file(tool::wchars text);

// The window creation parameters of create_window's flags, frame and parent.
struct window_request {
  uint32_t flags = 0;
  const vorlix_rect* frame = nullptr;
  vorlix_window_delegate delegate = nullptr;
  void* delegate_param = nullptr;
  vorlix_window parent = nullptr;
};

// Slot functions of the window family, referenced by the table.
const vorlix_wchar* child_window_class();
uint32_t version_part(uint32_t n);
int32_t data_ready(vorlix_window w, const vorlix_wchar* uri, const uint8_t* data, uint32_t size);
int32_t data_ready_async(vorlix_window w, const vorlix_wchar* uri, const uint8_t* data, uint32_t size,
                         vorlix_request request);
int32_t load_file(vorlix_window w, const vorlix_wchar* file_name);
int32_t load_html(vorlix_window w, const uint8_t* html, uint32_t size, const vorlix_wchar* base_url);
void set_callback(vorlix_window w, vorlix_host_callback callback, void* param);
void* get_callback_param(vorlix_window w);
int32_t set_media_type(vorlix_window w, const vorlix_wchar* media_type);
int32_t set_media_vars(vorlix_window w, const vorlix_value* media);
int32_t set_home_url(vorlix_window w, const vorlix_wchar* url);
int32_t set_option(vorlix_window w, uint32_t option, uintptr_t value);
vorlix_window create_window(uint32_t flags, const vorlix_rect* frame, vorlix_window_delegate delegate,
                            void* delegate_param, vorlix_window parent);
void setup_debug_output(vorlix_window w, void* param, vorlix_debug_output callback);
vorlix_archive open_archive(const uint8_t* bytes, uint32_t size);
int32_t get_archive_item(vorlix_archive archive, const vorlix_wchar* path, const uint8_t** data, uint32_t* size);
int32_t close_archive(vorlix_archive archive);
intptr_t exec(uint32_t command, uintptr_t p1, uintptr_t p2);
intptr_t window_command(vorlix_window w, uint32_t command, uintptr_t p1, uintptr_t p2);
int32_t update_window(vorlix_window w);
uintptr_t window_post_callback(vorlix_window w, uintptr_t wparam, uintptr_t lparam, uint32_t unused);

}  // namespace api
