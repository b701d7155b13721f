/* A widget plug-in library written in C against the API header alone. Its
   factory makes "stamp" behaviors: attached, a stamp marks its element with
   plugged="yes" through the table it was given; scripts can call its
   "twice" method, which doubles an integer. Other names are refused, and
   without a table no behavior is made. */
#include "api/vorlix_api.h"

#include <string.h>

typedef int32_t (*factory_fn)(const char* name, void* el, void** event_proc, void** tag);

static const vorlix_engine_api* table;

static int32_t stamp_proc(void* tag, vorlix_element el, uint32_t group, void* record) {
  (void)tag;
  switch (group) {
    case VORLIX_HANDLE_INITIALIZATION: {
      const vorlix_initialization_params* p = (const vorlix_initialization_params*)record;
      static const vorlix_wchar yes[] = {'y', 'e', 's', 0};
      if (p->cmd == 1) return table->element_set_attribute(el, "plugged", yes) == VORLIX_OK;
      return 1;
    }
    case VORLIX_HANDLE_SCRIPT_CALL: {
      vorlix_script_call_params* p = (vorlix_script_call_params*)record;
      int32_t n = 0;
      if (strcmp(p->name, "twice") != 0 || p->argc != 1) return 0;
      if (table->value_int_data(&p->argv[0], &n) != 0) return 0;
      return table->value_set_int_data(&p->result, 2 * n, VORLIX_T_INT, 0) == 0;
    }
    default: return 0;
  }
}

static int32_t factory(const char* name, void* el, void** event_proc, void** tag) {
  (void)el;
  if (!table || strcmp(name, "stamp") != 0) return 0;
  *event_proc = (void*)&stamp_proc;
  *tag = (void*)0;
  return 1;
}

__attribute__((visibility("default"))) void VorlixBehaviorFactoryInit(const vorlix_engine_api* api, factory_fn* entry) {
  table = api && api->version == VORLIX_API_VERSION ? api : 0;
  *entry = factory;
}

