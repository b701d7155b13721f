/* The engine API: the versioned table of plain functions through which a
   host, a widget plug-in or a native extension library reaches the engine.
   C11; obtain the table with vorlix_get_engine_api(). Handles are opaque
   engine addresses; text crosses as zero-terminated UTF-8 or UTF-16, and text
   the engine gives back goes to receiver functions during the call. */
#ifndef VORLIX_API_H
#define VORLIX_API_H

#include <stddef.h>
#include <stdint.h>

#include "tool/vom.h"

#ifdef __cplusplus
extern "C" {
/* In C++ this is a distinct type with the size and representation of uint_least16_t, so one table
   serves both languages. Literals with the u prefix fit directly, while wchar_t text needs a cast
   even where wchar_t is 16 bits wide. */
typedef char16_t vorlix_wchar;
#else
/* C11 defines char16_t as this same type, so literals with the u prefix fit here without including
   uchar.h. */
typedef uint_least16_t vorlix_wchar;
#endif

/* Compare this with the table's version word before the first call through a slot. Slots are found
   by position alone, so a host built for another layout would call the wrong function with no
   compile or link error. */
#define VORLIX_API_VERSION 9

/* The struct tags are named here but not defined, so a handle can't be dereferenced by mistake.
   Each kind is a separate pointer type, which makes the compiler object when a window is passed
   where an element is wanted. */
typedef struct vorlix_window_t* vorlix_window;     /* a native window handle */
typedef struct vorlix_element_t* vorlix_element;   /* an engine element */
/* The shared address does not make the types interchangeable: node_from_element and
   node_to_element go between them. Check the result of node_to_element, because nodes made by
   node_create_text or node_create_comment are not elements. */
typedef struct vorlix_node_t* vorlix_node;         /* an engine node (an element's is its own address) */
typedef struct vorlix_request_t* vorlix_request;   /* an engine resource request */
typedef struct vorlix_archive_t* vorlix_archive;   /* an open resource archive */
typedef struct vorlix_image_t* vorlix_image;
typedef struct vorlix_graphics_t* vorlix_graphics;
typedef struct vorlix_path_t* vorlix_path;
typedef struct vorlix_text_t* vorlix_text;

/* Some slots, such as window_element_at and element_set_scroll_pos, take this struct by value, so
   its size is part of the calling convention and a new field would break hosts already built. */
typedef struct vorlix_point {
  int32_t x, y;
} vorlix_point;
typedef struct vorlix_size {
  int32_t cx, cy;
} vorlix_size;
/* Exclusive on the right and bottom: width = right - left. */
typedef struct vorlix_rect {
  /* With left 10 and right 110 the width is 100 and the last column inside is 109. Two rectangles
     that share an edge value therefore touch without overlapping. */
  int32_t left, top, right, bottom;
} vorlix_rect;

/* Result codes of the element and node functions. */
enum vorlix_element_result {
  /* The numbers overlap with those of the value functions: 2 is an invalid handle here and an
     incompatible type there. Code that passes a result on has to remember which family it came
     from. */
  VORLIX_OK = 0,
  VORLIX_INVALID_WINDOW = 1,
  VORLIX_INVALID_HANDLE = 2,
  VORLIX_PASSIVE_HANDLE = 3,
  VORLIX_INVALID_PARAMETER = 4,
  VORLIX_OPERATION_FAILED = 5,
  /* Negative but still a success, so failures are the codes above zero. A test for "not 0" would
     count this one as an error. */
  VORLIX_OK_NOT_HANDLED = -1
};

/* Result codes of the value functions. */
enum vorlix_value_result { VORLIX_VALUE_OK = 0, VORLIX_VALUE_BAD_PARAMETER = 1, VORLIX_VALUE_INCOMPATIBLE_TYPE = 2, VORLIX_VALUE_OK_TRUE = -1 };

/* Value type tags. */
enum vorlix_value_type {
  /* The tags are plain numbers, not bits, and the sequence skips 14 and 16. A table indexed by tag
     needs room for those holes, and a switch needs a default case. */
  VORLIX_T_UNDEFINED = 0, VORLIX_T_NULL = 1, VORLIX_T_BOOL = 2, VORLIX_T_INT = 3, VORLIX_T_FLOAT = 4,
  VORLIX_T_STRING = 5, VORLIX_T_DATE = 6, VORLIX_T_BIG_INT = 7, VORLIX_T_LENGTH = 8, VORLIX_T_ARRAY = 9,
  VORLIX_T_MAP = 10, VORLIX_T_FUNCTION = 11, VORLIX_T_BYTES = 12, VORLIX_T_OBJECT = 13, VORLIX_T_RESOURCE = 15,
  VORLIX_T_DURATION = 17, VORLIX_T_ANGLE = 18, VORLIX_T_COLOR = 19, VORLIX_T_ENUM = 20, VORLIX_T_ASSET = 21
};

/* Window creation flags of create_window. */
enum vorlix_window_flags {
  /* Each flag is a single bit, to be combined with OR: a main window with a title bar and a
     resizable frame is 0x80 | 0x02 | 0x04 = 0x86. */
  VORLIX_WINDOW_CHILD = 0x01, VORLIX_WINDOW_TITLEBAR = 0x02, VORLIX_WINDOW_RESIZEABLE = 0x04,
  VORLIX_WINDOW_TOOL = 0x08, VORLIX_WINDOW_CONTROLS = 0x10, VORLIX_WINDOW_GLASSY = 0x20,
  VORLIX_WINDOW_ALPHA = 0x40, VORLIX_WINDOW_MAIN = 0x80, VORLIX_WINDOW_POPUP = 0x100,
  VORLIX_WINDOW_ENABLE_DEBUG = 0x200, VORLIX_WINDOW_OWNS_SCRIPT_RUNTIME = 0x400
};

/* Host callback notifications (the record's first field). */
enum vorlix_notification_code {
  /* The value 3 is not assigned. Codes 1, 2, 4, 6, 8, 9 and 10 have a record type below; 5 and 7
     have none, so for them read only the code and the window. */
  VORLIX_LOAD_DATA = 1, VORLIX_DATA_LOADED = 2, VORLIX_ATTACH_BEHAVIOR = 4, VORLIX_ENGINE_DESTROYED = 5,
  VORLIX_POSTED_NOTIFICATION = 6, VORLIX_GRAPHICS_FAILURE = 7, VORLIX_HOST_TEXT = 8, VORLIX_NOTIFICATION_VALUES = 9,
  VORLIX_NOTIFICATION_VALUE_TEXT = 10
};

/* Answers to VORLIX_LOAD_DATA. */
enum vorlix_load_answer { VORLIX_LOAD_DEFAULT = 0, VORLIX_LOAD_DISCARD = 1, VORLIX_LOAD_DELAYED = 2, VORLIX_LOAD_MYSELF = 3 };

/* Resource data types of the load notifications and data_ready_async. */
enum vorlix_resource_type { VORLIX_RT_DATA_HTML = 0, VORLIX_RT_DATA_IMAGE = 1, VORLIX_RT_DATA_STYLE = 2, VORLIX_RT_DATA_SCRIPT = 4 };

/* The common head of the notification records. Each of them begins with the same two fields, so a
   host callback can read the code through this type first and then cast to the matching record.
   Extra fields must come after these two. */
typedef struct vorlix_notification {
  uint32_t code;
  vorlix_window window;
} vorlix_notification;

/* The host replies in two ways: with the vorlix_load_answer it returns, and with the in/out fields
   data and data_size. For content that comes later, data_ready_async takes the uri and the
   request, so copy the uri text instead of keeping the pointer. */
typedef struct vorlix_load_data {
  uint32_t code; /* 1 */
  vorlix_window window;
  const vorlix_wchar* uri;
  const uint8_t* data; /* in/out */
  /* A 32-bit count, so a host holding a size_t length must check it before narrowing: 4 GiB
     exactly would become 0. */
  uint32_t data_size;  /* in/out */
  /* One of the vorlix_resource_type values, which run 0, 1, 2 and then 4, so an array indexed by
     it needs a gap at 3. */
  uint32_t data_type;
  vorlix_request request;
  vorlix_element requesting_element;
  vorlix_element initiator;
} vorlix_load_data;

typedef struct vorlix_data_loaded {
  uint32_t code; /* 2 */
  vorlix_window window;
  const vorlix_wchar* uri;
  const uint8_t* data; /* in/out: both set to 0 consume the data */
  uint32_t data_size;
  uint32_t data_type;
  uint32_t status;
} vorlix_data_loaded;

/* The group decides what record points to, and the procedure must cast accordingly: 0x10 means
   vorlix_timer_params, 0x40 means vorlix_draw_params. Casting before looking at the group would
   read unrelated memory. */
typedef int32_t (*vorlix_element_proc)(void* tag, vorlix_element element, uint32_t group, void* record);

/* The host looks at behavior_name and, when it knows the name, stores a procedure together with
   its tag. The tag is what the procedure later gets as its first argument, so it must outlive the
   attachment. */
typedef struct vorlix_attach_behavior {
  uint32_t code; /* 4 */
  vorlix_window window;
  vorlix_element element;
  const char* behavior_name;
  vorlix_element_proc element_proc; /* out */
  void* element_tag;                /* out */
} vorlix_attach_behavior;

/* The two words have the types of window_post_callback's wparam and lparam. A pointer sent this
   way is a bare integer with no ownership, so sender and receiver must agree on who frees it. */
typedef struct vorlix_posted_notification {
  uint32_t code; /* 6 */
  vorlix_window window;
  uintptr_t wparam;
  uintptr_t lparam;
  uintptr_t reserved;
} vorlix_posted_notification;

typedef struct vorlix_host_text {
  uint32_t code; /* 8 */
  vorlix_window window;
  const char* text;
} vorlix_host_text;

typedef struct vorlix_notification_values {
  uint32_t code; /* 9 */
  vorlix_window window;
  /* The array is part of the record, not a pointer, so copying the struct copies all 16 bytes and
     the copy can be kept after the callback returns. */
  uint32_t values[4]; /* the engine's 16-byte argument */
} vorlix_notification_values;

/* Check text before handing it to strlen or a string constructor: an empty text arrives as a null
   pointer, not as a pointer to a zero byte. */
typedef struct vorlix_notification_value_text {
  uint32_t code; /* 10 */
  vorlix_window window;
  uint32_t value;
  const char* text; /* null when the text is empty */
} vorlix_notification_value_text;

/* Receivers: the data is valid only during the call and is followed by a
   terminating zero that the length does not count. */
typedef void (*vorlix_narrow_receiver)(const char* text, uint32_t length, void* param);
/* The length counts 16-bit units, not characters: a character outside the Basic Multilingual Plane
   is a surrogate pair and counts as 2. */
typedef void (*vorlix_wide_receiver)(const vorlix_wchar* text, uint32_t length, void* param);
/* Go by length and not by the closing zero, since binary content can hold zero bytes of its own. */
typedef void (*vorlix_byte_receiver)(const uint8_t* bytes, uint32_t length, void* param);
/* Non-zero stops the enumeration. */
typedef int32_t (*vorlix_element_receiver)(vorlix_element element, void* param);
/* Negative when a sorts before b. */
typedef int32_t (*vorlix_element_comparator)(vorlix_element a, vorlix_element b, void* param);
/* Non-zero goes on. */
typedef int32_t (*vorlix_key_value_receiver)(void* param, const vorlix_value* key, const vorlix_value* item);

/* What the return value means depends on the record's code. For VORLIX_LOAD_DATA it is a
   vorlix_load_answer, where 0 asks for the default loading, so 0 is the natural reply to a code
   the host does not handle. */
typedef uint32_t (*vorlix_host_callback)(vorlix_notification* record, void* param);
/* The param comes first here, while vorlix_host_callback gets it last; a function written for one
   does not fit the other. */
typedef void (*vorlix_debug_output)(void* param, uint32_t subsystem, uint32_t severity, const vorlix_wchar* text,
                                    uint32_t length);
/* The message result and the handled flag are separate because 0 is a valid result for many window
   messages and so can't also mean that the delegate ignored the message. */
typedef intptr_t (*vorlix_window_delegate)(vorlix_window window, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                           void* param, int32_t* handled);
/* Exec command 4's loader: stores the bytes of the URL, or leaves both outputs. */
typedef void (*vorlix_data_loader)(const vorlix_wchar* url, const uint8_t** data, uint32_t* length);
/* The arguments are const and belong to the caller; the answer goes into result. The tag is the
   pointer given to value_set_native_functor, and it is the only way to reach host state from here. */
typedef void (*vorlix_native_invoke)(void* tag, uint32_t argc, const vorlix_value* argv, vorlix_value* result);
/* Runs when the value's functor holder ends, which can be long after value_set_native_functor
   returned. The tag must therefore not point to a local variable, and this is the place to free
   what it owns. */
typedef void (*vorlix_native_release)(void* tag);
typedef int32_t (*vorlix_image_receiver)(void* param, const uint8_t* data, uint32_t length);
typedef void (*vorlix_image_painter)(void* param, vorlix_graphics graphics, uint32_t width, uint32_t height);

/* Event groups of host-driven behaviors (the procedure's third argument and
   the subscription mask bits). */
enum vorlix_event_group {
  /* Initialization is 0 and has no bit, so it must be recognized with == and can't be expressed in
     a mask. The other groups are single bits: mouse and key together are 0x1 | 0x2 = 0x3. The bit
     0x800 is not assigned. */
  VORLIX_HANDLE_INITIALIZATION = 0, VORLIX_HANDLE_MOUSE = 0x1, VORLIX_HANDLE_KEY = 0x2, VORLIX_HANDLE_FOCUS = 0x4,
  VORLIX_HANDLE_SCROLL = 0x8, VORLIX_HANDLE_TIMER = 0x10, VORLIX_HANDLE_SIZE = 0x20, VORLIX_HANDLE_DRAW = 0x40,
  VORLIX_HANDLE_DATA_ARRIVED = 0x80, VORLIX_HANDLE_BEHAVIOR_EVENT = 0x100, VORLIX_HANDLE_METHOD_CALL = 0x200,
  VORLIX_HANDLE_SCRIPT_CALL = 0x400, VORLIX_HANDLE_EXCHANGE = 0x1000, VORLIX_HANDLE_GESTURE = 0x2000,
  VORLIX_HANDLE_ATTRIBUTE_CHANGE = 0x4000, VORLIX_HANDLE_OBJECT_MODEL = 0x8000
};
/* It contains the bits of all the groups above, so a procedure that tests its group argument with
   & would take it for a mouse, key or draw event. Compare for equality before such tests. */
#define VORLIX_SUBSCRIPTIONS_REQUEST 0xFFFFFFFFu

typedef struct vorlix_initialization_params {
  uint32_t cmd; /* 0 detached, 1 attached */
} vorlix_initialization_params;

typedef struct vorlix_mouse_params {
  uint32_t cmd;
  vorlix_element target;
  vorlix_point pos;
  vorlix_point pos_view;
  uint32_t button_state;
  uint32_t alt_state;
  /* Signed, unlike the neighbouring fields, so that the incoming -1 can't be confused with a
     cursor code. A handler with no cursor to offer leaves it alone. */
  int32_t cursor_type; /* in -1; out: a cursor code */
  uint32_t is_on_icon;
  vorlix_element dragging;  /* in/out */
  uint32_t dragging_mode;   /* in/out */
} vorlix_mouse_params;

typedef struct vorlix_key_params {
  uint32_t cmd;
  vorlix_element target;
  /* A handler may store another key code or modifier state here, so one that only watches keys
     must leave both in/out fields as it found them. */
  uint32_t key_code;  /* in/out */
  uint32_t alt_state; /* in/out */
} vorlix_key_params;

typedef struct vorlix_focus_params {
  uint32_t cmd;
  vorlix_element target;
  uint32_t cause;
} vorlix_focus_params;

typedef struct vorlix_scroll_params {
  uint32_t cmd;
  vorlix_element target;
  int32_t pos;
  uint32_t vertical;
  uint32_t source;
  uint32_t reason;
} vorlix_scroll_params;

typedef struct vorlix_timer_params {
  /* The same type as the timer_id argument of element_set_timer, so one procedure can run several
     timers on an element and tell them apart by this number. */
  uintptr_t timer_id;
} vorlix_timer_params;

typedef struct vorlix_draw_params {
  uint32_t cmd; /* 0 background, 1 content, 2 foreground, 3 outline */
  /* The handle type that the graphics_* functions of vorlix_graphics_api take. The record
     describes one layer at a time, so a handler must look at cmd first or it would paint the same
     thing for background, content, foreground and outline. */
  vorlix_graphics graphics;
  vorlix_rect area;
  uint32_t reserved;
} vorlix_draw_params;

/* There is no cmd word in front, unlike in the mouse or key records. Reading the first field as a
   command before checking the group would take part of a pointer for a number. */
typedef struct vorlix_data_arrived_params {
  vorlix_element initiator;
  const uint8_t* data;
  uint32_t data_size;
  uint32_t data_type;
  uint32_t status;
  const vorlix_wchar* uri;
} vorlix_data_arrived_params;

typedef struct vorlix_behavior_event_params {
  uint32_t cmd;
  vorlix_element target;
  vorlix_element source; /* in/out */
  uintptr_t reason;
  /* The value is embedded, not pointed to, so the size of vorlix_value decides where name lies.
     Host and engine must be built with the same definition of it. */
  vorlix_value data;     /* in/out */
  const vorlix_wchar* name;
} vorlix_behavior_event_params;

/* The three built-in method calls: 0xFE set value, 0xFD get value, 0xFC is-empty. */
typedef struct vorlix_value_method_params {
  /* The id comes first in both method records, and element_call_method takes only a void pointer,
     so this word alone tells which record follows. Set it before the call; a wrong id makes the
     rest be read as the other layout. */
  uint32_t method_id;
  vorlix_value value;
} vorlix_value_method_params;
typedef struct vorlix_is_empty_params {
  uint32_t method_id; /* 0xFC */
  /* The caller sets method_id to 0xFC, passes the record to element_call_method and reads this
     field once the call has succeeded. */
  uint32_t is_empty;  /* out */
} vorlix_is_empty_params;

/* The handler picks the function by name, reads at most argc entries of argv, which are const, and
   writes its answer into the embedded result. */
typedef struct vorlix_script_call_params {
  const char* name;
  uint32_t argc;
  const vorlix_value* argv;
  vorlix_value result; /* out */
} vorlix_script_call_params;

typedef struct vorlix_attribute_change_params {
  vorlix_element element;
  const char* name;
  /* Null and empty text are different cases: an attribute set to the empty string still exists and
     arrives as a pointer to a zero unit. Test the pointer before reading the text. */
  const vorlix_wchar* value; /* null: removed */
} vorlix_attribute_change_params;

/* Group 0x1000: the drag-and-drop exchange. */
typedef struct vorlix_exchange_params {
  uint32_t cmd;
  vorlix_element target;
  vorlix_element source;  /* the element the drag started from, or null */
  vorlix_point pos;
  vorlix_point pos_view;
  /* The bits can be combined, so 1 | 2 = 3 stands for copy and move. The numbers are those of the
     DROPEFFECT constants in Windows. */
  uint32_t mode;          /* in/out: the drag-effect bits (1 copy, 2 move, 4 link) */
  vorlix_value data;      /* {dataType, data} of the first dragged item */
} vorlix_exchange_params;

/* Group 0x2000: a touch or touchpad gesture. */
typedef struct vorlix_gesture_params {
  uint32_t cmd;           /* 0 start, 1 end, 2 press, 3 pan, 4 swipe, 5 pinch */
  vorlix_element target;
  int32_t x, y;           /* in the element's coordinates */
  /* The neutral value depends on cmd: for a pinch it is a factor, where 1.0 changes nothing, and
     for the other gestures it is a distance, where 0 means no movement. */
  float delta;            /* the scale for a pinch, else the movement along the larger axis */
  uint32_t flags;
} vorlix_gesture_params;

/* Group 0x8000: command 0 asks for the class description (a
   vom_passport_t*), command 1 for the asset record (a vom_asset_t*). */
typedef struct vorlix_object_model_params {
  uint32_t cmd;
  /* Untyped because cmd decides what is stored. The compiler can't notice a class description
     stored where an asset record was asked for, so branch on cmd before writing. */
  void* result; /* out */
} vorlix_object_model_params;

typedef struct vorlix_subscriptions_params {
  /* An OR of vorlix_event_group bits: a handler that wants timers and drawing stores 0x10 | 0x40 =
     0x50. */
  uint32_t mask; /* out */
} vorlix_subscriptions_params;

typedef struct vorlix_request_param {
  const vorlix_wchar* name;
  const vorlix_wchar* value;
} vorlix_request_param;

/* element_fire_event's record. */
typedef struct vorlix_event_record {
  /* The fields have the same types and order as those of vorlix_behavior_event_params, the record
     of the behavior event group. Keep the two in step when either one changes. */
  uint32_t cmd;
  vorlix_element target; /* null: every view */
  vorlix_element source;
  uintptr_t reason;
  vorlix_value data;
  const vorlix_wchar* name;
} vorlix_event_record;

typedef struct vorlix_color_stop {
  /* Red is in the lowest byte, the reverse of the CSS hex order: opaque CSS FF8000 has red FF,
     green 80 and blue 00 and becomes 0xFF0080FF here. */
  uint32_t color; /* 0xAABBGGRR */
  float offset;   /* 0..1 */
} vorlix_color_stop;

/* The graphics sub-table (no version word). Colours are 0xAABBGGRR. */
typedef struct vorlix_graphics_api {
  /* These functions are found by position, just like those of the main table, but nothing in this
     table tells its layout. On a 64-bit target image_clear, the sixth entry, lies at 5 * 8 = 40
     bytes; inserting an entry before it would move it and break built hosts. */
  int32_t (*image_create)(vorlix_image* out, uint32_t width, uint32_t height, int32_t with_alpha);
  /* No buffer length is passed, so the callee has to derive it from width and height. The caller
     must make sure that pixels covers the whole image. */
  int32_t (*image_create_from_pixels)(vorlix_image* out, uint32_t width, uint32_t height, int32_t alpha_mode,
                                      const uint8_t* pixels);
  /* Handles are reference counted: balance each add_ref with one release, and do not use a handle
     after giving up the last reference to it. */
  int32_t (*image_add_ref)(vorlix_image image);
  int32_t (*image_release)(vorlix_image image);
  int32_t (*image_get_info)(vorlix_image image, uint32_t* width, uint32_t* height, int32_t* uses_alpha);
  int32_t (*image_clear)(vorlix_image image, uint32_t color);
  /* The out pointer comes last here but first in image_create and image_create_from_pixels. */
  int32_t (*image_load)(const uint8_t* bytes, uint32_t length, vorlix_image* out);
  int32_t (*image_save)(vorlix_image image, vorlix_image_receiver receiver, void* param, uint32_t encoding,
                        uint32_t quality);
  /* Returns the colour itself and not a result code, so its value must not be tested like that of
     the neighbouring calls. Red 255, green 128, blue 0 and alpha 255 give 0xFF0080FF. */
  uint32_t (*make_rgba)(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
  int32_t (*graphics_create)(vorlix_image image, vorlix_graphics* out);
  int32_t (*graphics_add_ref)(vorlix_graphics graphics);
  int32_t (*graphics_release)(vorlix_graphics graphics);
  int32_t (*graphics_line)(vorlix_graphics g, float x1, float y1, float x2, float y2);
  int32_t (*graphics_rectangle)(vorlix_graphics g, float x1, float y1, float x2, float y2);
  /* The radii come without a count, so the callee can't detect an array that is too short. */
  int32_t (*graphics_rounded_rectangle)(vorlix_graphics g, float x1, float y1, float x2, float y2,
                                        const float* radii8);
  int32_t (*graphics_ellipse)(vorlix_graphics g, float x, float y, float rx, float ry);
  int32_t (*graphics_arc)(vorlix_graphics g, float x, float y, float rx, float ry, float start, float sweep);
  int32_t (*graphics_star)(vorlix_graphics g, float x, float y, float r1, float r2, float start, uint32_t rays);
  int32_t (*graphics_polygon)(vorlix_graphics g, const float* xy, uint32_t count);
  int32_t (*graphics_polyline)(vorlix_graphics g, const float* xy, uint32_t count);
  int32_t (*path_create)(vorlix_path* out);
  int32_t (*path_add_ref)(vorlix_path path);
  int32_t (*path_release)(vorlix_path path);
  /* With relative set, the coordinates are offsets from the current point: after an absolute move
     to (10, 10), a relative line to (5, 0) ends at (15, 10), while an absolute one ends at (5, 0). */
  int32_t (*path_move_to)(vorlix_path path, float x, float y, int32_t relative);
  int32_t (*path_line_to)(vorlix_path path, float x, float y, int32_t relative);
  int32_t (*path_arc_to)(vorlix_path path, float x, float y, float angle, float rx, float ry, int32_t large_arc,
                         int32_t clockwise, int32_t relative);
  int32_t (*path_quadratic_to)(vorlix_path path, float xc, float yc, float x, float y, int32_t relative);
  int32_t (*path_bezier_to)(vorlix_path path, float xc1, float yc1, float xc2, float yc2, float x, float y,
                            int32_t relative);
  int32_t (*path_close)(vorlix_path path);
  int32_t (*graphics_draw_path)(vorlix_graphics g, vorlix_path path, uint32_t mode);
  /* The angle is in radians, so a quarter turn is about 1.5708. The centre is passed by address,
     unlike the plain floats of the other transforms. */
  int32_t (*graphics_rotate)(vorlix_graphics g, float radians, float* cx, float* cy);
  int32_t (*graphics_translate)(vorlix_graphics g, float dx, float dy);
  int32_t (*graphics_scale)(vorlix_graphics g, float sx, float sy);
  int32_t (*graphics_skew)(vorlix_graphics g, float sx, float sy);
  int32_t (*graphics_transform)(vorlix_graphics g, float m11, float m12, float m21, float m22, float dx, float dy);
  /* Saves and restores nest like brackets. A painter that changes the transform, colours or line
     settings should wrap its work in a pair so that later drawing is not affected. */
  int32_t (*graphics_save_state)(vorlix_graphics g);
  int32_t (*graphics_restore_state)(vorlix_graphics g);
  int32_t (*graphics_line_width)(vorlix_graphics g, float width);
  int32_t (*graphics_line_join)(vorlix_graphics g, uint32_t join);
  int32_t (*graphics_line_cap)(vorlix_graphics g, uint32_t cap);
  int32_t (*graphics_line_color)(vorlix_graphics g, uint32_t color);
  int32_t (*graphics_fill_color)(vorlix_graphics g, uint32_t color);
  int32_t (*graphics_line_linear_gradient)(vorlix_graphics g, float x1, float y1, float x2, float y2,
                                           const vorlix_color_stop* stops, uint32_t count);
  int32_t (*graphics_fill_linear_gradient)(vorlix_graphics g, float x1, float y1, float x2, float y2,
                                           const vorlix_color_stop* stops, uint32_t count);
  int32_t (*graphics_line_radial_gradient)(vorlix_graphics g, float x, float y, float rx, float ry,
                                           const vorlix_color_stop* stops, uint32_t count);
  int32_t (*graphics_fill_radial_gradient)(vorlix_graphics g, float x, float y, float rx, float ry,
                                           const vorlix_color_stop* stops, uint32_t count);
  int32_t (*graphics_fill_mode)(vorlix_graphics g, int32_t even_odd);
  int32_t (*text_create_for_element)(vorlix_text* out, const vorlix_wchar* text, uint32_t length,
                                     vorlix_element element, const vorlix_wchar* class_name);
  int32_t (*text_create_with_style)(vorlix_text* out, const vorlix_wchar* text, uint32_t length,
                                    vorlix_element element, const vorlix_wchar* style, uint32_t style_length);
  int32_t (*text_add_ref)(vorlix_text text);
  int32_t (*text_release)(vorlix_text text);
  int32_t (*text_get_metrics)(vorlix_text text, float* min_width, float* max_width, float* height, float* ascent,
                              float* descent, uint32_t* lines);
  int32_t (*text_set_box)(vorlix_text text, float width, float height);
  int32_t (*graphics_draw_text)(vorlix_graphics g, vorlix_text text, float x, float y, uint32_t alignment);
  int32_t (*graphics_draw_image)(vorlix_graphics g, vorlix_image image, float x, float y, float* width,
                                 float* height, uint32_t* source_x, uint32_t* source_y, uint32_t* source_width,
                                 uint32_t* source_height, float* opacity);
  /* There is no separate output, so the point is converted in place. Keep a copy of the original
     coordinates if they are still needed. */
  int32_t (*graphics_world_to_screen)(vorlix_graphics g, float* x, float* y);
  int32_t (*graphics_screen_to_world)(vorlix_graphics g, float* x, float* y);
  /* Both kinds of push are undone by the one graphics_pop_clip, the latest first. Each push needs
     its own pop, also on early returns, or later drawing stays clipped. */
  int32_t (*graphics_push_clip_box)(vorlix_graphics g, float x1, float y1, float x2, float y2, float opacity);
  int32_t (*graphics_push_clip_path)(vorlix_graphics g, vorlix_path path, float opacity);
  int32_t (*graphics_pop_clip)(vorlix_graphics g);
  int32_t (*image_paint)(vorlix_image image, vorlix_image_painter painter, void* param);
  /* The handle comes first and the value second, the opposite of element_wrap and node_wrap in the
     main table, which take the value first. */
  int32_t (*value_wrap_graphics)(vorlix_graphics g, vorlix_value* out);
  int32_t (*value_wrap_image)(vorlix_image image, vorlix_value* out);
  int32_t (*value_wrap_path)(vorlix_path path, vorlix_value* out);
  int32_t (*value_wrap_text)(vorlix_text text, vorlix_value* out);
  int32_t (*value_unwrap_graphics)(const vorlix_value* value, vorlix_graphics* out);
  int32_t (*value_unwrap_image)(const vorlix_value* value, vorlix_image* out);
  int32_t (*value_unwrap_path)(const vorlix_value* value, vorlix_path* out);
  int32_t (*value_unwrap_text)(const vorlix_value* value, vorlix_text* out);
  int32_t (*graphics_flush)(vorlix_graphics g);
  int32_t (*image_from_element)(vorlix_image* out, vorlix_element element);
} vorlix_graphics_api;

/* The request sub-table (no version word). */
typedef struct vorlix_request_api {
  /* A host that answers a request later keeps its handle beyond the callback that delivered it. It
     should take a reference for that time and release it once the request is settled. */
  int32_t (*request_add_ref)(vorlix_request rq);
  int32_t (*request_release)(vorlix_request rq);
  int32_t (*request_url)(vorlix_request rq, vorlix_narrow_receiver receiver, void* param);
  int32_t (*request_content_url)(vorlix_request rq, vorlix_narrow_receiver receiver, void* param);
  /* Gives a pointer where most text of this table goes to a receiver. There is no matching free
     call, so treat the text as borrowed and copy it if it is needed later. */
  int32_t (*request_method)(vorlix_request rq, const char** out);
  int32_t (*request_data_type)(vorlix_request rq, uint32_t* out);
  int32_t (*request_received_data_type)(vorlix_request rq, vorlix_narrow_receiver receiver, void* param);
  int32_t (*request_parameter_count)(vorlix_request rq, uint32_t* out);
  int32_t (*request_nth_parameter_name)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*request_nth_parameter_value)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*request_times)(vorlix_request rq, uint32_t* sent, uint32_t* received);
  int32_t (*request_header_count)(vorlix_request rq, uint32_t* out);
  int32_t (*request_nth_header_name)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*request_nth_header_value)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*response_header_count)(vorlix_request rq, uint32_t* out);
  int32_t (*response_nth_header_name)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*response_nth_header_value)(vorlix_request rq, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*request_completion_status)(vorlix_request rq, uint32_t* state, uint32_t* status);
  int32_t (*request_proxy_host)(vorlix_request rq, vorlix_narrow_receiver receiver, void* param);
  int32_t (*request_proxy_port)(vorlix_request rq, int32_t* out);
  int32_t (*request_set_succeeded)(vorlix_request rq, uint32_t status, const uint8_t* data, uint32_t length);
  int32_t (*request_set_failed)(vorlix_request rq, uint32_t status, const uint8_t* data, uint32_t length);
  int32_t (*request_append_data)(vorlix_request rq, const uint8_t* data, uint32_t length);
  /* Shares its signature with response_set_header, so the compiler can't catch a mix-up between
     the headers of the request and those of the response. */
  int32_t (*request_set_header)(vorlix_request rq, const vorlix_wchar* name, const vorlix_wchar* value);
  int32_t (*response_set_header)(vorlix_request rq, const vorlix_wchar* name, const vorlix_wchar* value);
  int32_t (*request_set_received_data_type)(vorlix_request rq, const char* type);
  int32_t (*request_set_received_data_encoding)(vorlix_request rq, const char* encoding);
  int32_t (*request_received_data)(vorlix_request rq, vorlix_byte_receiver receiver, void* param);
} vorlix_request_api;

/* The main table: word 0 is the version, then 186 slots in this order. */
typedef struct vorlix_engine_api {
  /* On a 64-bit target four bytes of padding follow, so slot n lies at n * sizeof(void*):
     value_init, slot 129, is at 129 * 8 = 1032. No slot may be inserted, removed or reordered
     without breaking hosts that are already built. */
  uint32_t version;
  /* 1 */ const vorlix_wchar* (*child_window_class)(void);
  uint32_t (*version_part)(uint32_t n);
  int32_t (*data_ready)(vorlix_window w, const vorlix_wchar* uri, const uint8_t* data, uint32_t size);
  /* Differs from data_ready by the request handle, which ties the bytes to one particular load
     even when several are waiting for the same uri. */
  int32_t (*data_ready_async)(vorlix_window w, const vorlix_wchar* uri, const uint8_t* data, uint32_t size,
                              vorlix_request request);
  /* 5 */ intptr_t (*window_proc)(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam);
  /* Unlike window_proc, this also reports whether the message was handled. A host window procedure
     needs that to decide on its default processing, since a result of 0 does not tell. */
  intptr_t (*window_proc_handled)(vorlix_window w, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                  int32_t* handled);
  int32_t (*load_file)(vorlix_window w, const vorlix_wchar* file_name);
  int32_t (*load_html)(vorlix_window w, const uint8_t* html, uint32_t size, const vorlix_wchar* base_url);
  void (*set_callback)(vorlix_window w, vorlix_host_callback callback, void* param);
  /* 10 */ int32_t (*set_master_css)(const uint8_t* utf8, uint32_t length);
  int32_t (*append_master_css)(const uint8_t* utf8, uint32_t length);
  int32_t (*set_css)(vorlix_window w, const uint8_t* utf8, uint32_t length, const vorlix_wchar* base_url,
                     const vorlix_wchar* media_type);
  int32_t (*set_media_type)(vorlix_window w, const vorlix_wchar* media_type);
  int32_t (*set_media_vars)(vorlix_window w, const vorlix_value* media);
  /* 15 */ uint32_t (*get_min_width)(vorlix_window w);
  uint32_t (*get_min_height)(vorlix_window w, uint32_t width);
  /* Here argc comes before argv, as in value_invoke; element_call_function and
     element_call_script_method take them the other way round. */
  int32_t (*call_function)(vorlix_window w, const char* name, uint32_t argc, const vorlix_value* argv,
                           vorlix_value* result);
  int32_t (*eval_script)(vorlix_window w, const vorlix_wchar* script, uint32_t length, vorlix_value* result);
  int32_t (*update_window)(vorlix_window w);
  /* 20 */ int32_t (*unsupported_20)(uintptr_t a);
  /* The value is wide enough for a pointer as well as a number; which of them is meant depends on
     the option. */
  int32_t (*set_option)(vorlix_window w, uint32_t option, uintptr_t value);
  void (*get_ppi)(vorlix_window w, uint32_t* x, uint32_t* y);
  int32_t (*unsupported_23)(uintptr_t a, uintptr_t b);
  int32_t (*render_to_d2d_target)(vorlix_window w, void* target);
  /* 25 */ int32_t (*d2d_factory)(void** out);
  int32_t (*directwrite_factory)(void** out);
  int32_t (*graphics_caps)(uint32_t* out);
  int32_t (*set_home_url)(vorlix_window w, const vorlix_wchar* url);
  /* Placeholders that keep the following functions in position: dropping one would move
     create_window from slot 31 to slot 30. They are data pointers and not meant to be called. */
  void* reserved_29;
  /* 30 */ void* reserved_30;
  vorlix_window (*create_window)(uint32_t flags, const vorlix_rect* frame, vorlix_window_delegate delegate,
                                 void* delegate_param, vorlix_window parent);
  void (*setup_debug_output)(vorlix_window w, void* param, vorlix_debug_output callback);
  /* A host that stores an element handle beyond the current call takes a use and gives it back
     with element_unuse, one for one. */
  int32_t (*element_use)(vorlix_element e);
  int32_t (*element_unuse)(vorlix_element e);
  /* 35 */ int32_t (*window_root_element)(vorlix_window w, vorlix_element* out);
  int32_t (*window_focus_element)(vorlix_window w, vorlix_element* out);
  int32_t (*window_element_at)(vorlix_window w, vorlix_point point, vorlix_element* out);
  int32_t (*element_child_count)(vorlix_element e, uint32_t* count);
  int32_t (*element_nth_child)(vorlix_element e, uint32_t n, vorlix_element* out);
  /* 40 */ int32_t (*element_parent)(vorlix_element e, vorlix_element* out);
  /* With outer set, the result includes the element's own tag; without it, only the content, like
     outerHTML and innerHTML in browsers. */
  int32_t (*element_get_html)(vorlix_element e, int32_t outer, vorlix_byte_receiver receiver, void* param);
  int32_t (*element_get_text)(vorlix_element e, vorlix_wide_receiver receiver, void* param);
  int32_t (*element_set_text)(vorlix_element e, const vorlix_wchar* text, uint32_t length);
  /* Attributes are then read by position, so adding or removing one while walking shifts the rest.
     Collect the names first and change them afterwards. */
  int32_t (*element_attribute_count)(vorlix_element e, uint32_t* count);
  /* 45 */ int32_t (*element_nth_attribute_name)(vorlix_element e, uint32_t n, vorlix_narrow_receiver receiver,
                                                 void* param);
  int32_t (*element_nth_attribute_value)(vorlix_element e, uint32_t n, vorlix_wide_receiver receiver, void* param);
  int32_t (*element_get_attribute)(vorlix_element e, const char* name, vorlix_wide_receiver receiver, void* param);
  int32_t (*element_set_attribute)(vorlix_element e, const char* name, const vorlix_wchar* value);
  int32_t (*element_clear_attributes)(vorlix_element e);
  /* 50 */ int32_t (*element_index)(vorlix_element e, uint32_t* index);
  int32_t (*element_tag)(vorlix_element e, const char** out);
  /* Delivers the same tag name as element_tag, but through a receiver with its length, which lets
     the host copy it during the call instead of holding a bare pointer. */
  int32_t (*element_tag_cb)(vorlix_element e, vorlix_narrow_receiver receiver, void* param);
  int32_t (*element_get_style_attribute)(vorlix_element e, const char* name, vorlix_wide_receiver receiver,
                                         void* param);
  int32_t (*element_set_style_attribute)(vorlix_element e, const char* name, const vorlix_wchar* value);
  /* 55 */ int32_t (*element_location)(vorlix_element e, vorlix_rect* out, uint32_t flags);
  int32_t (*element_update)(vorlix_element e, uint32_t flags);
  int32_t (*element_update_now)(vorlix_element e, int32_t update_window);
  int32_t (*element_refresh_area)(vorlix_element e, vorlix_rect area);
  int32_t (*element_set_capture)(vorlix_element e);
  /* 60 */ int32_t (*element_release_capture)(vorlix_element e);
  int32_t (*element_window_handle)(vorlix_element e, vorlix_window* out, int32_t root);
  /* The buffer is both input and output, so it must be writable and large enough for the combined
     URL, which is usually longer than the relative one put in. */
  int32_t (*element_combine_url)(vorlix_element e, vorlix_wchar* buffer, uint32_t size);
  /* The receiver stops the search by returning non-zero, so a search for the first match stores
     the element and returns 1. */
  int32_t (*element_select_narrow)(vorlix_element e, const char* selector, vorlix_element_receiver receiver,
                                   void* param);
  int32_t (*element_select)(vorlix_element e, const vorlix_wchar* selector, vorlix_element_receiver receiver,
                            void* param);
  /* 65 */ int32_t (*element_closest_narrow)(vorlix_element e, const char* selector, uint32_t depth,
                                             vorlix_element* out);
  int32_t (*element_closest)(vorlix_element e, const vorlix_wchar* selector, uint32_t depth, vorlix_element* out);
  int32_t (*element_set_html)(vorlix_element e, const uint8_t* html, uint32_t length, uint32_t where);
  /* A plain number that can be stored without holding a reference; window_element_by_uid turns it
     back into a handle. */
  int32_t (*element_uid)(vorlix_element e, uint32_t* uid);
  int32_t (*window_element_by_uid)(vorlix_window w, uint32_t uid, vorlix_element* out);
  /* 70 */ int32_t (*element_show_popup)(vorlix_element popup, vorlix_element anchor, uint32_t placement);
  int32_t (*element_show_popup_at)(vorlix_element popup, vorlix_point position, uint32_t placement);
  int32_t (*element_hide_popup)(vorlix_element e);
  int32_t (*element_get_state)(vorlix_element e, uint32_t* bits);
  /* Takes two masks in one call, so a bit can be switched on while another goes off: set 0x1 with
     clear 0x2 changes those two and names no others. */
  int32_t (*element_set_state)(vorlix_element e, uint32_t set, uint32_t clear, int32_t update);
  /* 75 */ int32_t (*element_create)(const char* tag, const vorlix_wchar* text, vorlix_element* out);
  int32_t (*element_clone)(vorlix_element e, vorlix_element* out);
  /* An element from element_create or element_clone is not yet part of a document; this call gives
     it a parent and a position. */
  int32_t (*element_insert)(vorlix_element e, vorlix_element parent, uint32_t index);
  int32_t (*element_detach)(vorlix_element e);
  int32_t (*element_delete)(vorlix_element e);
  /* 80 */ int32_t (*element_set_timer)(vorlix_element e, uint32_t milliseconds, uintptr_t timer_id);
  /* A handler is identified by the pair of procedure and tag, so both must equal what was
     attached. The same procedure can then serve several tags independently. */
  int32_t (*element_detach_handler)(vorlix_element e, vorlix_element_proc proc, void* tag);
  int32_t (*element_attach_handler)(vorlix_element e, vorlix_element_proc proc, void* tag);
  /* The event mask is given here directly, whereas element_attach_handler has no such argument. */
  int32_t (*window_attach_handler)(vorlix_window w, vorlix_element_proc proc, void* tag, uint32_t mask);
  int32_t (*window_detach_handler)(vorlix_window w, vorlix_element_proc proc, void* tag);
  /* 85 */ int32_t (*element_send_event)(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason,
                                         int32_t* handled);
  /* Has no handled output, unlike element_send_event, because a posted event is delivered after
     this call has returned. */
  int32_t (*element_post_event)(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason);
  /* Pass a vorlix_value_method_params or a vorlix_is_empty_params with its method_id filled in. */
  int32_t (*element_call_method)(vorlix_element e, void* params);
  int32_t (*element_request_data)(vorlix_element e, const vorlix_wchar* url, uint32_t data_type,
                                  vorlix_element initiator);
  int32_t (*element_web_request)(vorlix_element e, const vorlix_wchar* url, uint32_t data_type,
                                 uint32_t request_type, const vorlix_request_param* params, uint32_t count);
  /* 90 */ int32_t (*element_scroll_info)(vorlix_element e, vorlix_point* position, vorlix_rect* view_rect,
                                          vorlix_size* content_size);
  int32_t (*element_set_scroll_pos)(vorlix_element e, vorlix_point position, int32_t smooth);
  int32_t (*element_min_max_width)(vorlix_element e, int32_t* min_width, int32_t* max_width);
  int32_t (*element_height_for_width)(vorlix_element e, int32_t width, int32_t* height);
  int32_t (*element_is_visible)(vorlix_element e, int32_t* out);
  /* 95 */ int32_t (*element_is_enabled)(vorlix_element e, int32_t* out);
  /* The comparator must be consistent: if it gives a negative number for (a, b), it must give a
     positive one for (b, a), or the resulting order is unpredictable. */
  int32_t (*element_sort_children)(vorlix_element e, uint32_t first, uint32_t end,
                                   vorlix_element_comparator comparator, void* param);
  int32_t (*element_swap)(vorlix_element a, vorlix_element b);
  int32_t (*element_traverse_ui_event)(uint32_t type, void* record, int32_t* handled);
  /* The array comes before its count here, the reverse of call_function, so a call copied from
     there needs the two arguments swapped. */
  int32_t (*element_call_function)(vorlix_element e, const char* name, const vorlix_value* argv, uint32_t argc,
                                   vorlix_value* result);
  /* 100 */ int32_t (*element_call_script_method)(vorlix_element e, const char* name, const vorlix_value* argv,
                                                  uint32_t argc, vorlix_value* result);
  int32_t (*element_eval)(vorlix_element e, const vorlix_wchar* script, uint32_t length, vorlix_value* result);
  int32_t (*element_attach_window)(vorlix_element e, vorlix_window child);
  int32_t (*element_control_kind)(vorlix_element e, int32_t* kind);
  int32_t (*element_get_value)(vorlix_element e, vorlix_value* out);
  /* 105 */ int32_t (*element_set_value)(vorlix_element e, const vorlix_value* value);
  int32_t (*element_expando_stub)(vorlix_element e, vorlix_value* out);
  int32_t (*element_unsupported_3)(uintptr_t a, uintptr_t b, uintptr_t c);
  int32_t (*element_unsupported_2)(uintptr_t a, uintptr_t b);
  int32_t (*window_highlighted_element)(vorlix_window w, vorlix_element* out);
  /* 110 */ int32_t (*window_set_highlighted_element)(vorlix_window w, vorlix_element e);
  /* Nodes have their own reference pair, parallel to element_use and element_unuse; balance each
     count through the pair it was taken with. */
  int32_t (*node_add_ref)(vorlix_node n);
  int32_t (*node_release)(vorlix_node n);
  int32_t (*node_from_element)(vorlix_element e, vorlix_node* out);
  int32_t (*node_to_element)(vorlix_node n, vorlix_element* out);
  /* 115 */ int32_t (*node_first_child)(vorlix_node n, vorlix_node* out);
  int32_t (*node_last_child)(vorlix_node n, vorlix_node* out);
  int32_t (*node_next_sibling)(vorlix_node n, vorlix_node* out);
  int32_t (*node_prev_sibling)(vorlix_node n, vorlix_node* out);
  int32_t (*node_parent)(vorlix_node n, vorlix_element* out);
  /* 120 */ int32_t (*node_nth_child)(vorlix_node n, uint32_t index, vorlix_node* out);
  int32_t (*node_child_count)(vorlix_node n, uint32_t* count);
  int32_t (*node_type)(vorlix_node n, uint32_t* type);
  int32_t (*node_get_text)(vorlix_node n, vorlix_wide_receiver receiver, void* param);
  int32_t (*node_set_text)(vorlix_node n, const vorlix_wchar* text, uint32_t length);
  /* 125 */ int32_t (*node_insert)(vorlix_node n, uint32_t where, vorlix_node what);
  int32_t (*node_remove)(vorlix_node n, int32_t finalize);
  int32_t (*node_create_text)(const vorlix_wchar* text, uint32_t length, vorlix_node* out);
  int32_t (*node_create_comment)(const vorlix_wchar* text, uint32_t length, vorlix_node* out);
  int32_t (*value_init)(vorlix_value* v);
  /* 130 */ int32_t (*value_clear)(vorlix_value* v);
  /* There is no output pointer, so the answer is in the returned code itself. Compare with the
     vorlix_value_result names: a plain non-zero test can't tell an answer from an error. */
  int32_t (*value_compare)(const vorlix_value* a, const vorlix_value* b);
  int32_t (*value_copy)(vorlix_value* destination, const vorlix_value* source);
  int32_t (*value_isolate)(vorlix_value* v);
  int32_t (*value_type)(const vorlix_value* v, uint32_t* type, uint32_t* units);
  /* 135 */ int32_t (*value_string_data)(const vorlix_value* v, const vorlix_wchar** chars, uint32_t* length);
  int32_t (*value_set_string_data)(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t units);
  int32_t (*value_int_data)(const vorlix_value* v, int32_t* out);
  /* The type and units say how the 32 bits are to be understood, so one setter serves several
     tags, for example VORLIX_T_INT and VORLIX_T_BOOL. */
  int32_t (*value_set_int_data)(vorlix_value* v, int32_t data, uint32_t type, uint32_t units);
  int32_t (*value_int64_data)(const vorlix_value* v, int64_t* out);
  /* 140 */ int32_t (*value_set_int64_data)(vorlix_value* v, int64_t data, uint32_t type, uint32_t units);
  int32_t (*value_float_data)(const vorlix_value* v, double* out);
  int32_t (*value_set_float_data)(vorlix_value* v, double data, uint32_t type, uint32_t units);
  /* Hands out a pointer with no matching free call, so treat the bytes as borrowed from the value
     and copy them before it is changed or cleared. */
  int32_t (*value_bytes_data)(const vorlix_value* v, const uint8_t** bytes, uint32_t* length);
  int32_t (*value_set_bytes_data)(vorlix_value* v, const uint8_t* bytes, uint32_t length, uint32_t type,
                                  uint32_t units);
  /* 145 */ int32_t (*value_elements_count)(const vorlix_value* v, int32_t* count);
  int32_t (*value_nth_element)(const vorlix_value* v, int32_t n, vorlix_value* out);
  int32_t (*value_set_nth_element)(vorlix_value* v, int32_t n, const vorlix_value* item);
  int32_t (*value_nth_key)(const vorlix_value* v, int32_t n, vorlix_value* out);
  /* The receiver must return non-zero to go on, the opposite of element_select's receiver. One
     that returns 0 sees the first pair only. */
  int32_t (*value_enum_elements)(const vorlix_value* v, vorlix_key_value_receiver receiver, void* param);
  /* 150 */ int32_t (*value_set_value_to_key)(vorlix_value* v, const vorlix_value* key, const vorlix_value* item);
  int32_t (*value_get_value_of_key)(const vorlix_value* v, const vorlix_value* key, vorlix_value* out);
  /* Takes the value as non-const and has no output, so the text replaces the content of v. Use
     value_copy first if the original is still needed. */
  int32_t (*value_to_string)(vorlix_value* v, uint32_t mode);
  int32_t (*value_from_string)(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t mode);
  int32_t (*value_invoke)(vorlix_value* v, vorlix_value* self, uint32_t argc, const vorlix_value* argv,
                          vorlix_value* result, const vorlix_wchar* source_name);
  /* 155 */ int32_t (*value_set_native_functor)(vorlix_value* v, vorlix_native_invoke invoke,
                                                vorlix_native_release release, void* tag);
  int32_t (*value_is_native_functor)(const vorlix_value* v);
  /* Hold slots 157 to 160 so that open_archive stays at 161. */
  void* reserved_157;
  void* reserved_158;
  void* reserved_159;
  /* 160 */ void* reserved_160;
  vorlix_archive (*open_archive)(const uint8_t* bytes, uint32_t size);
  /* The item comes back as a pointer and a size with no free call, so finish with the data, or
     copy it, before close_archive. */
  int32_t (*get_archive_item)(vorlix_archive archive, const vorlix_wchar* path, const uint8_t** data,
                              uint32_t* size);
  int32_t (*close_archive)(vorlix_archive archive);
  /* One call covers both ways of delivery through post. When the event is posted, its handling has
     not happened yet at return, so handled can't tell the outcome. */
  int32_t (*element_fire_event)(const vorlix_event_record* event, int32_t post, int32_t* handled);
  /* 165 */ void* (*get_callback_param)(vorlix_window w);
  uintptr_t (*window_post_callback)(vorlix_window w, uintptr_t wparam, uintptr_t lparam, uint32_t unused);
  const vorlix_graphics_api* (*graphics_api)(void);
  const vorlix_request_api* (*request_api)(void);
  int32_t (*create_on_swap_chain)(vorlix_window w, void* swap_chain);
  /* 170 */ int32_t (*paint_now)(vorlix_window w, vorlix_element e, int32_t flag);
  int32_t (*render_element_to_surface)(vorlix_window w, vorlix_element e, void* surface);
  int32_t (*unsupported_172)(uintptr_t a, uintptr_t b);
  /* The atom is 64 bits wide; storing it in a 32-bit variable could cut it, and atom_name would
     then look up another number. */
  uint64_t (*atom_from_name)(const char* name);
  int32_t (*atom_name)(uint64_t atom, vorlix_narrow_receiver receiver, void* param);
  /* 175 */ int32_t (*set_global_asset)(vom_asset_t* asset);
  /* Finds the handler by the same procedure and tag pair that attached it, so the tag has to match
     as well. */
  int32_t (*element_handler_asset)(vorlix_element e, vorlix_element_proc proc, void* tag, vom_asset_t** out);
  int32_t (*set_variable)(vorlix_window w, const char* name, const vorlix_value* value);
  int32_t (*get_variable)(vorlix_window w, const char* name, vorlix_value* out);
  /* Keeps the value first and the output last, while element_wrap writes into its first argument. */
  int32_t (*element_unwrap)(const vorlix_value* v, vorlix_element* out);
  /* 180 */ int32_t (*element_wrap)(vorlix_value* v, vorlix_element e);
  int32_t (*node_unwrap)(const vorlix_value* v, vorlix_node* out);
  int32_t (*node_wrap)(vorlix_value* v, vorlix_node n); /* the same function as element_wrap */
  int32_t (*release_global_asset)(vom_asset_t* asset);
  /* Both parameters are integers whose meaning depends on the command, so pointers, such as the
     loader of command 4, must be cast and the compiler can't check them. */
  intptr_t (*exec)(uint32_t command, uintptr_t p1, uintptr_t p2);
  /* 185 */ intptr_t (*window_command)(vorlix_window w, uint32_t command, uintptr_t p1, uintptr_t p2);
  /* The last slot, number 186. A new function goes after it, which leaves the offsets of the
     existing ones unchanged. */
  uint32_t* (*system_color)(uint32_t* result, uint32_t code);
} vorlix_engine_api;

/* The engine's table: the same address on every call, from any thread. */
const vorlix_engine_api* vorlix_get_engine_api(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_API_H */
