/* A host written in C against the engine API table and the C helpers of
   api/vorlix_host_c.h: it serves its pages from a resource archive, shows
   them in a window, answers the page's calls into C (Window.this.xcall),
   hands the page a C function it calls back, calls the page's own script
   functions, reads and changes an element and draws a widget of its own
   through the graphics table. Each step is printed.

   usage: vorlix-c-host APP.kar [--auto]

   The window stays until its user closes it. With --auto (and always
   without a display) the host plays the page's part itself and then closes
   the window as its user would: a self-test. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vorlix_api.h"
#include "api/vorlix_host_c.h"

static const vorlix_engine_api* api;

struct host {
  vorlix_archive archive;
  vorlix_window window;
  int drawn;
  int running;           /* the message loop is running */
  int asks;              /* script calls of "ask" so far */
  vorlix_value listener; /* the script function handed to the host, or undefined */
};

static int starts_with(const vorlix_wchar* text, const char* prefix) {
  for (; *prefix; ++prefix, ++text)
    if (*text != (vorlix_wchar)(unsigned char)*prefix) return 0;
  return 1;
}

static uint32_t wide_length(const vorlix_wchar* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

static void print_wide(const vorlix_wchar* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) putchar(text[i] < 128 ? (int)text[i] : '?');
}

/* A value as the page would print it, for the log. */
static const char* text_of(const vorlix_value* v, char* buffer, size_t size) {
  vorlix_value_utf8(api, v, buffer, size);
  return buffer;
}

/* ---- the widget "meter": a framed bar drawn through the graphics table ---- */

static int32_t meter_draw(void* user, vorlix_element element, vorlix_draw_params* p) {
  struct host* h = user;
  (void)element;
  if (p->cmd != 1) return 0; /* content layer only */
  const vorlix_graphics_api* gx = api->graphics_api();
  const float left = (float)p->area.left, top = (float)p->area.top;
  const float right = (float)p->area.right, bottom = (float)p->area.bottom;
  int failures = 0;
  failures += gx->graphics_line_color(p->graphics, gx->make_rgba(0, 0, 0, 255)) != 0;
  failures += gx->graphics_fill_color(p->graphics, gx->make_rgba(255, 255, 255, 255)) != 0;
  failures += gx->graphics_rectangle(p->graphics, left, top, right, bottom) != 0;
  failures += gx->graphics_fill_color(p->graphics, gx->make_rgba(0, 160, 0, 255)) != 0;
  failures += gx->graphics_rectangle(p->graphics, left, top, left + (right - left) * 0.6f, bottom) != 0;
  if (!h->drawn++)
    printf("meter drew %dx%d through the graphics table (%s)\n", (int)(right - left), (int)(bottom - top),
           failures ? "failed" : "ok");
  return 1;
}

static void meter_attached(void* user, vorlix_element element) {
  (void)user, (void)element;
  printf("meter attached\n");
}

static void meter_detached(void* user, vorlix_element element) {
  (void)user, (void)element;
  printf("meter detached\n");
}

/* Its handler table; `user` is set to the host in main. */
static vorlix_handler_table meter = {.attached = meter_attached, .detached = meter_detached, .draw = meter_draw};

/* ---- calls from script into C ---- */

/* The C function the page gets from xcall("nativeSquare"): script calls it
   like any function of its own. */
static void native_square(void* tag, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  (void)tag;
  const double x = argc > 0 ? vorlix_value_float(api, &argv[0], 0) : 0;
  printf("script called the C function square(%g): answering %g\n", x, x * x);
  vorlix_value_set_float(api, result, x * x);
}

/* Calls the page's listener with the count; answers what it returned. */
static void call_listener(struct host* h, int count) {
  vorlix_value self = VORLIX_VALUE_INIT, argument = VORLIX_VALUE_INIT, result = VORLIX_VALUE_INIT;
  char text[128];
  vorlix_value_set_int(api, &argument, count);
  if (api->value_invoke(&h->listener, &self, 1, &argument, &result, NULL) == VORLIX_VALUE_OK)
    printf("C called the page's listener with %d: it answered %s\n", count, text_of(&result, text, sizeof text));
  else
    printf("C could not call the page's listener\n");
  api->value_clear(&result);
  api->value_clear(&argument);
}

/* Window.this.xcall(name, ...) from the page. */
static int32_t window_script_call(void* user, vorlix_element element, vorlix_script_call_params* p) {
  struct host* h = user;
  (void)element;
  char a[64], b[64];
  if (strcmp(p->name, "add") == 0 && p->argc == 2) {
    const int32_t sum = vorlix_value_int(api, &p->argv[0], 0) + vorlix_value_int(api, &p->argv[1], 0);
    printf("script called add(%s, %s): answering %d\n", text_of(&p->argv[0], a, sizeof a),
           text_of(&p->argv[1], b, sizeof b), (int)sum);
    vorlix_value_set_int(api, &p->result, sum);
    return 1;
  }
  if (strcmp(p->name, "nativeSquare") == 0) {
    printf("script asked for a C function\n");
    api->value_set_native_functor(&p->result, native_square, NULL, h);
    return 1;
  }
  if (strcmp(p->name, "listen") == 0 && p->argc == 1) {
    /* Kept past the call: a copy, released when the window goes. */
    api->value_clear(&h->listener);
    api->value_copy(&h->listener, &p->argv[0]);
    printf("script handed C a listener\n");
    vorlix_value_set_utf8(api, &p->result, "listening");
    return 1;
  }
  if (strcmp(p->name, "ask") == 0) {
    /* The page's button: C answers by calling the listener back. */
    call_listener(h, ++h->asks);
    return 1;
  }
  return 0; /* any other name: the script gets a TypeError */
}

static void window_detached(void* user, vorlix_element element) {
  struct host* h = user;
  (void)element;
  api->value_clear(&h->listener);
}

/* ---- the window's notifications ---- */

static uint32_t load_data(void* user, vorlix_load_data* rec) {
  struct host* h = user;
  if (!starts_with(rec->uri, "this://app/")) return VORLIX_LOAD_DEFAULT;
  const uint8_t* data = NULL;
  uint32_t size = 0;
  if (api->get_archive_item(h->archive, rec->uri + 11, &data, &size)) {
    (void)api->data_ready(rec->window, rec->uri, data, size);
    printf("served ");
    print_wide(rec->uri, wide_length(rec->uri));
    printf(" (%u bytes)\n", (unsigned)size);
  }
  return VORLIX_LOAD_DEFAULT;
}

static uint32_t attach_behavior(void* user, vorlix_attach_behavior* rec) {
  (void)user;
  if (strcmp(rec->behavior_name, "meter") != 0) return 0;
  rec->element_proc = vorlix_handler_proc;
  rec->element_tag = &meter;
  return 1;
}

static void print_text(const vorlix_wchar* text, uint32_t length, void* param) {
  printf("%s", (const char*)param);
  print_wide(text, length);
  printf("\n");
}

static int32_t find_first(vorlix_element element, void* param) {
  *(vorlix_element*)param = element;
  return 1;
}

/* What the element the selector finds shows, printed after `label`. */
static void print_element_text(struct host* h, const vorlix_wchar* selector, const char* label) {
  vorlix_element root = NULL, found = NULL;
  (void)api->window_root_element(h->window, &root);
  if (root) (void)api->element_select(root, selector, find_first, &found);
  if (found) (void)api->element_get_text(found, print_text, (void*)label);
  else printf("%s(none)\n", label);
}

/* The self-test's part after the window shows: C calls the page's
   listener as the button would, then closes the window as its user would. */
static void posted(void* user, vorlix_posted_notification* rec) {
  struct host* h = user;
  printf("notice %u arrived\n", (unsigned)rec->wparam);
  call_listener(h, ++h->asks);
  (void)api->update_window(h->window);
  print_element_text(h, u"#heard", "the page shows: ");
  printf("closing the window as its user would\n");
  (void)api->window_command(h->window, 1, 0, 0);
}

static void engine_destroyed(void* user, vorlix_window window) {
  struct host* h = user;
  (void)window;
  printf("the window is gone\n");
  h->window = NULL;
  api->value_clear(&h->listener);
  if (h->running) (void)api->exec(0, 0, 0); /* ends the loop */
}

static uint8_t* read_file(const char* name, uint32_t* size) {
  FILE* f = fopen(name, "rb");
  if (!f) return NULL;
  uint8_t* data = NULL;
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length > 0 && length < (1L << 30) && fseek(f, 0, SEEK_SET) == 0) {
    data = malloc((size_t)length);
    if (data && fread(data, 1, (size_t)length, f) != (size_t)length) {
      free(data);
      data = NULL;
    }
  }
  fclose(f);
  *size = data ? (uint32_t)length : 0;
  return data;
}

/* Without a display the engine's windows are headless: nobody could close one. */
static int has_display(void) {
  const char* backend = getenv("VORLIX_WINDOW_BACKEND");
  const char* display = getenv("DISPLAY");
  return !(backend && strcmp(backend, "null") == 0) && display && *display;
}

int main(int argc, char** argv) {
  const int automatic = argc == 3 && strcmp(argv[2], "--auto") == 0;
  if (argc != 2 && !automatic) {
    fprintf(stderr, "usage: vorlix-c-host APP.kar [--auto]\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  api = vorlix_get_engine_api();
  printf("engine API version %u\n", (unsigned)api->version);
  (void)api->exec(2, 0, 0);

  struct host h = {NULL, NULL, 0, 0, 0, VORLIX_VALUE_INIT};
  uint32_t size = 0;
  uint8_t* bytes = read_file(argv[1], &size);
  h.archive = bytes ? api->open_archive(bytes, size) : NULL;
  if (!h.archive) {
    fprintf(stderr, "cannot open the archive %s\n", argv[1]);
    free(bytes);
    return 1;
  }
  printf("archive opened\n");

  const vorlix_rect frame = {100, 100, 520, 360};
  h.window = api->create_window(VORLIX_WINDOW_TITLEBAR | VORLIX_WINDOW_CONTROLS | VORLIX_WINDOW_MAIN, &frame, NULL,
                                NULL, NULL);
  if (!h.window) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  printf("window created\n");
  meter.user = &h;
  const vorlix_host_table notifications = {.user = &h, .load_data = load_data, .attach_behavior = attach_behavior,
                                           .posted = posted, .engine_destroyed = engine_destroyed};
  api->set_callback(h.window, vorlix_host_proc, (void*)&notifications);
  /* The window's own handler takes the page's xcall()s; attached before
     the page loads, so its first script finds it. */
  const vorlix_handler_table calls = {.user = &h, .detached = window_detached, .script_call = window_script_call};
  (void)api->window_attach_handler(h.window, vorlix_handler_proc, (void*)&calls, vorlix_handler_groups(&calls));
  printf("loaded: %d\n", (int)api->load_file(h.window, u"this://app/main.htm"));

  vorlix_element root = NULL, status = NULL;
  (void)api->window_root_element(h.window, &root);
  (void)api->element_select(root, u"#status", find_first, &status);
  printf("found #status: %s\n", status ? "yes" : "no");
  if (status) {
    (void)api->element_get_text(status, print_text, "status text: ");
    (void)api->element_set_text(status, u"running", 7);
    (void)api->element_get_text(status, print_text, "status text now: ");
  }

  /* C calls a function of the page's script. */
  vorlix_value name = VORLIX_VALUE_INIT, answer = VORLIX_VALUE_INIT;
  char text[128];
  vorlix_value_set_utf8(api, &name, "C host");
  if (api->call_function(h.window, "greet", 1, &name, &answer))
    printf("C called the page's greet(\"C host\"): it answered %s\n", text_of(&answer, text, sizeof text));
  api->value_clear(&answer);
  api->value_clear(&name);
  print_element_text(&h, u"#greeting", "the page shows: ");

  printf("shown: %d\n", (int)api->window_command(h.window, 1, 1, 0));
  (void)api->update_window(h.window);
  if (automatic || !has_display()) {
    (void)api->window_post_callback(h.window, 42, 0, 0);
    printf("notice posted\n");
  } else {
    printf("the window stays until you close it\n");
  }
  h.running = 1;
  const intptr_t code = api->exec(1, 0, 0);
  h.running = 0;
  printf("loop ended with %d\n", (int)code);

  if (h.window) (void)api->window_command(h.window, 1, 0, 1); /* destroy now */
  (void)api->close_archive(h.archive);
  free(bytes);
  printf("done\n");
  return 0;
}
