/* A widget plug-in library for the loading tests: its factory makes
   "gauge" behaviors and refuses other names. */
#include <string.h>

typedef int (*factory_fn)(const char* name, void* el, void** event_proc, void** tag);

static int gauge_proc(void) { return 1; }

static int factory(const char* name, void* el, void** event_proc, void** tag) {
  (void)el;
  if (strcmp(name, "gauge") != 0) return 0;
  *event_proc = (void*)&gauge_proc;
  *tag = (void*)name;
  return 1;
}

__attribute__((visibility("default"))) void VorlixBehaviorFactoryInit(const void* api, factory_fn* entry) {
  (void)api;
  *entry = factory;
}
