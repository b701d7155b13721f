/* Host-side helpers for C programs over the engine API table: a handler
   table that turns the engine's element procedure into named callbacks, a
   table for the notifications of a window's host callback, and value
   helpers for numbers and UTF-8 text. Everything is static inline over
   api/vorlix_api.h: nothing to link beyond the engine. C11 (C++ too). */
#ifndef VORLIX_HOST_C_H
#define VORLIX_HOST_C_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "api/vorlix_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the handler of a window or an element ---- */

/* The callbacks of a handler; a null member is not called (the engine does
   its own then). Each gets `user` back. Callbacks answering int32_t answer
   non-zero when they handled the call. */
typedef struct vorlix_handler_table {
  void* user;
  void (*attached)(void* user, vorlix_element element);
  void (*detached)(void* user, vorlix_element element);
  int32_t (*mouse)(void* user, vorlix_element element, vorlix_mouse_params* params);
  int32_t (*key)(void* user, vorlix_element element, vorlix_key_params* params);
  int32_t (*focus)(void* user, vorlix_element element, vorlix_focus_params* params);
  int32_t (*timer)(void* user, vorlix_element element, uintptr_t timer_id);
  int32_t (*draw)(void* user, vorlix_element element, vorlix_draw_params* params);
  int32_t (*event)(void* user, vorlix_element element, vorlix_behavior_event_params* params);
  /* A script's `Window.this.xcall(name, ...)` (a window's handler) or
     `element.xcall(name, ...)` (an element's): for a name it knows, the
     callback sets params->result and answers non-zero; for any other it
     answers 0 and the script gets a TypeError. The arguments are valid
     during the call only (copy one with value_copy to keep it). */
  int32_t (*script_call)(void* user, vorlix_element element, vorlix_script_call_params* params);
} vorlix_handler_table;

/* The event groups the table's callbacks need: the mask to give
   window_attach_handler. Script calls come through the method-call group. */
static inline uint32_t vorlix_handler_groups(const vorlix_handler_table* table) {
  uint32_t groups = 0;
  if (table->mouse) groups |= VORLIX_HANDLE_MOUSE;
  if (table->key) groups |= VORLIX_HANDLE_KEY;
  if (table->focus) groups |= VORLIX_HANDLE_FOCUS;
  if (table->timer) groups |= VORLIX_HANDLE_TIMER;
  if (table->draw) groups |= VORLIX_HANDLE_DRAW;
  if (table->event) groups |= VORLIX_HANDLE_BEHAVIOR_EVENT;
  if (table->script_call) groups |= VORLIX_HANDLE_METHOD_CALL | VORLIX_HANDLE_SCRIPT_CALL;
  return groups;
}

/* The element procedure over a table: give it to window_attach_handler or
   element_attach_handler, or return it from a behavior's attach
   notification, with the table (which must outlive the handler) as tag. */
static inline int32_t vorlix_handler_proc(void* tag, vorlix_element element, uint32_t group, void* record) {
  const vorlix_handler_table* t = (const vorlix_handler_table*)tag;
  if (!t) return 0;
  switch (group) {
    case VORLIX_SUBSCRIPTIONS_REQUEST:
      ((vorlix_subscriptions_params*)record)->mask = vorlix_handler_groups(t);
      return 1;
    case VORLIX_HANDLE_INITIALIZATION:
      if (((vorlix_initialization_params*)record)->cmd) {
        if (t->attached) t->attached(t->user, element);
      } else if (t->detached) {
        t->detached(t->user, element);
      }
      return 1;
    case VORLIX_HANDLE_MOUSE: return t->mouse ? t->mouse(t->user, element, (vorlix_mouse_params*)record) : 0;
    case VORLIX_HANDLE_KEY: return t->key ? t->key(t->user, element, (vorlix_key_params*)record) : 0;
    case VORLIX_HANDLE_FOCUS: return t->focus ? t->focus(t->user, element, (vorlix_focus_params*)record) : 0;
    case VORLIX_HANDLE_TIMER:
      return t->timer ? t->timer(t->user, element, ((vorlix_timer_params*)record)->timer_id) : 0;
    case VORLIX_HANDLE_DRAW: return t->draw ? t->draw(t->user, element, (vorlix_draw_params*)record) : 0;
    case VORLIX_HANDLE_BEHAVIOR_EVENT:
      return t->event ? t->event(t->user, element, (vorlix_behavior_event_params*)record) : 0;
    case VORLIX_HANDLE_SCRIPT_CALL:
      return t->script_call ? t->script_call(t->user, element, (vorlix_script_call_params*)record) : 0;
    default: return 0; /* method calls the script-call callback declined, and the rest */
  }
}

/* ---- the host callback of a window ---- */

/* The notifications of set_callback's callback; a null member answers 0
   (VORLIX_LOAD_DEFAULT for loads). Each gets `user` back. */
typedef struct vorlix_host_table {
  void* user;
  /* A resource is about to load: serve it with data_ready, or answer one
     of the vorlix_load_answer codes. */
  uint32_t (*load_data)(void* user, vorlix_load_data* record);
  uint32_t (*data_loaded)(void* user, vorlix_data_loaded* record);
  /* An element asks for a behavior the engine does not know: set
     record->element_proc and record->element_tag to take it. */
  uint32_t (*attach_behavior)(void* user, vorlix_attach_behavior* record);
  /* What window_post_callback posted. */
  void (*posted)(void* user, vorlix_posted_notification* record);
  /* The window is gone (closed by its user or destroyed): the last call. */
  void (*engine_destroyed)(void* user, vorlix_window window);
} vorlix_host_table;

/* The callback over a table: give it to set_callback with the table (which
   must outlive the window) as parameter. */
static inline uint32_t vorlix_host_proc(vorlix_notification* record, void* param) {
  const vorlix_host_table* t = (const vorlix_host_table*)param;
  if (!t || !record) return 0;
  switch (record->code) {
    case VORLIX_LOAD_DATA: return t->load_data ? t->load_data(t->user, (vorlix_load_data*)record) : 0;
    case VORLIX_DATA_LOADED: return t->data_loaded ? t->data_loaded(t->user, (vorlix_data_loaded*)record) : 0;
    case VORLIX_ATTACH_BEHAVIOR:
      return t->attach_behavior ? t->attach_behavior(t->user, (vorlix_attach_behavior*)record) : 0;
    case VORLIX_POSTED_NOTIFICATION:
      if (t->posted) t->posted(t->user, (vorlix_posted_notification*)record);
      return 0;
    case VORLIX_ENGINE_DESTROYED:
      if (t->engine_destroyed) t->engine_destroyed(t->user, record->window);
      return 0;
    default: return 0;
  }
}

/* ---- values ---- */

/* A value record starts undefined (vorlix_value v = VORLIX_VALUE_INIT) and
   is given back with api->value_clear when done. */
#define VORLIX_VALUE_INIT {0, 0, 0}

static inline int32_t vorlix_value_set_int(const vorlix_engine_api* api, vorlix_value* v, int32_t number) {
  return api->value_set_int_data(v, number, VORLIX_T_INT, 0);
}

static inline int32_t vorlix_value_set_float(const vorlix_engine_api* api, vorlix_value* v, double number) {
  return api->value_set_float_data(v, number, VORLIX_T_FLOAT, 0);
}

/* The value as an integer (numbers are cut, true is 1); fallback when it
   is no number. */
static inline int32_t vorlix_value_int(const vorlix_engine_api* api, const vorlix_value* v, int32_t fallback) {
  int32_t number = 0;
  return api->value_int_data(v, &number) == VORLIX_VALUE_OK ? number : fallback;
}

/* The value as a floating-point number; fallback when it is no number. */
static inline double vorlix_value_float(const vorlix_engine_api* api, const vorlix_value* v, double fallback) {
  double number = 0;
  return api->value_float_data(v, &number) == VORLIX_VALUE_OK ? number : fallback;
}

/* A string value from zero-terminated UTF-8 text (bytes that are not
   UTF-8 become U+FFFD). VORLIX_VALUE_BAD_PARAMETER when memory ran out. */
static inline int32_t vorlix_value_set_utf8(const vorlix_engine_api* api, vorlix_value* v, const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  vorlix_wchar* wide = (vorlix_wchar*)malloc((n + 1) * sizeof(vorlix_wchar));
  if (!wide) return VORLIX_VALUE_BAD_PARAMETER;
  uint32_t length = 0;
  const unsigned char* s = (const unsigned char*)text;
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    size_t extra = 0;
    if (c >= 0xC2 && c <= 0xDF) extra = 1, c &= 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, c &= 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, c &= 0x07;
    else if (c >= 0x80) c = 0xFFFD; /* a stray or impossible lead byte */
    size_t k = 1;
    for (; k <= extra && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (s[i + k] & 0x3Fu);
    if (k <= extra || (extra == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
        (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
      c = 0xFFFD; /* cut short, overlong or a surrogate */
    i += k;
    if (c >= 0x10000) {
      wide[length++] = (vorlix_wchar)(0xD800 + ((c - 0x10000) >> 10));
      wide[length++] = (vorlix_wchar)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      wide[length++] = (vorlix_wchar)c;
    }
  }
  wide[length] = 0;
  const int32_t result = api->value_set_string_data(v, wide, length, 0);
  free(wide);
  return result;
}

/* Writes the value's text form (a string as it is, anything else as the
   engine prints it) as zero-terminated UTF-8 into `out`, cut at a whole
   character to fit `size` bytes; answers the bytes written. */
static inline size_t vorlix_value_utf8(const vorlix_engine_api* api, const vorlix_value* v, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = 0;
  vorlix_value text = VORLIX_VALUE_INIT;
  if (api->value_copy(&text, v) != VORLIX_VALUE_OK || api->value_to_string(&text, 0) != VORLIX_VALUE_OK) {
    api->value_clear(&text);
    return 0;
  }
  const vorlix_wchar* chars = NULL;
  uint32_t length = 0;
  size_t written = 0;
  if (api->value_string_data(&text, &chars, &length) == VORLIX_VALUE_OK) {
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t c = chars[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] < 0xE000)
        c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00);
      else if (c >= 0xD800 && c < 0xE000)
        c = 0xFFFD;
      const size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      if (written + need >= size) break;
      if (need == 1) {
        out[written++] = (char)c;
      } else {
        out[written++] = (char)((need == 2 ? 0xC0 : need == 3 ? 0xE0 : 0xF0) | (c >> (6 * (need - 1))));
        for (size_t k = need - 1; k > 0; --k) out[written++] = (char)(0x80 | ((c >> (6 * (k - 1))) & 0x3F));
      }
    }
  }
  out[written] = 0;
  api->value_clear(&text);
  return written;
}

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_HOST_C_H */
