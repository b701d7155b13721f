/* A host written in C against the engine API table alone: it serves its
   pages from a resource archive, shows them in a window, reads and changes
   an element, draws a widget of its own through the graphics table and
   stops the loop from a posted notice. Each step is printed.

   usage: vorlix-c-host APP.kar */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api/vorlix_api.h"

static const vorlix_engine_api* api;

struct host {
  vorlix_archive archive;
  int drawn;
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

/* The widget "meter": a framed bar drawn through the graphics table. */
static int32_t meter_proc(void* tag, vorlix_element element, uint32_t group, void* record) {
  struct host* h = tag;
  (void)element;
  if (group == VORLIX_HANDLE_INITIALIZATION) {
    const vorlix_initialization_params* p = record;
    printf("meter %s\n", p->cmd ? "attached" : "detached");
    return 1;
  }
  if (group != VORLIX_HANDLE_DRAW) return 0;
  const vorlix_draw_params* p = record;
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

static uint32_t host_callback(vorlix_notification* n, void* param) {
  struct host* h = param;
  switch (n->code) {
    case VORLIX_LOAD_DATA: {
      vorlix_load_data* rec = (vorlix_load_data*)n;
      if (!starts_with(rec->uri, "this://app/")) return VORLIX_LOAD_DEFAULT;
      const uint8_t* data = NULL;
      uint32_t size = 0;
      if (api->get_archive_item(h->archive, rec->uri + 11, &data, &size)) {
        (void)api->data_ready(n->window, rec->uri, data, size);
        printf("served ");
        print_wide(rec->uri, wide_length(rec->uri));
        printf(" (%u bytes)\n", (unsigned)size);
      }
      return VORLIX_LOAD_DEFAULT;
    }
    case VORLIX_ATTACH_BEHAVIOR: {
      vorlix_attach_behavior* rec = (vorlix_attach_behavior*)n;
      if (strcmp(rec->behavior_name, "meter") != 0) return 0;
      rec->element_proc = meter_proc;
      rec->element_tag = h;
      return 0;
    }
    case VORLIX_POSTED_NOTIFICATION: {
      vorlix_posted_notification* rec = (vorlix_posted_notification*)n;
      printf("notice %u arrived: stopping\n", (unsigned)rec->wparam);
      (void)api->exec(0, 0, 0);
      return 0;
    }
    case VORLIX_ENGINE_DESTROYED: printf("engine released the callback\n"); return 0;
    default: return 0;
  }
}

static int32_t find_first(vorlix_element element, void* param) {
  *(vorlix_element*)param = element;
  return 1;
}

static void print_text(const vorlix_wchar* text, uint32_t length, void* param) {
  printf("%s", (const char*)param);
  print_wide(text, length);
  printf("\n");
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

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vorlix-c-host APP.kar\n");
    return 2;
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  api = vorlix_get_engine_api();
  printf("engine API version %u\n", (unsigned)api->version);
  (void)api->exec(2, 0, 0);

  struct host h = {NULL, 0};
  uint32_t size = 0;
  uint8_t* bytes = read_file(argv[1], &size);
  h.archive = bytes ? api->open_archive(bytes, size) : NULL;
  if (!h.archive) {
    fprintf(stderr, "cannot open the archive %s\n", argv[1]);
    free(bytes);
    return 1;
  }
  printf("archive opened\n");

  const vorlix_rect frame = {100, 100, 500, 300};
  vorlix_window w = api->create_window(0x92, &frame, NULL, NULL, NULL);
  if (!w) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  printf("window created\n");
  api->set_callback(w, host_callback, &h);
  printf("loaded: %d\n", (int)api->load_file(w, u"this://app/main.htm"));

  vorlix_element root = NULL, status = NULL;
  (void)api->window_root_element(w, &root);
  (void)api->element_select(root, u"#status", find_first, &status);
  printf("found #status: %s\n", status ? "yes" : "no");
  if (status) {
    (void)api->element_get_text(status, print_text, "status text: ");
    (void)api->element_set_text(status, u"running", 7);
    (void)api->element_get_text(status, print_text, "status text now: ");
  }

  printf("shown: %d\n", (int)api->window_command(w, 1, 1, 0));
  (void)api->update_window(w);
  (void)api->window_post_callback(w, 42, 0, 0);
  printf("notice posted\n");
  const intptr_t code = api->exec(1, 0, 0);
  printf("loop ended with %d\n", (int)code);

  (void)api->window_command(w, 1, 0, 1); /* destroy now */
  (void)api->exec(3, 0, 0);
  (void)api->close_archive(h.archive);
  free(bytes);
  printf("done\n");
  return 0;
}
