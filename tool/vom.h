/* The object-model records through which hosts, plug-ins and scripts see
   native objects: the asset record with its class table, the value record
   methods exchange, and the class description (passport) with its method and
   property definitions. Plain C11, shared by the engine and by hosts. */
#ifndef VORLIX_TOOL_VOM_H
#define VORLIX_TOOL_VOM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's 16-byte value record: type tag, units, 8-byte payload. Only
   the value functions of the engine API read or change its payload. */
typedef struct vorlix_value {
  uint32_t t;
  uint32_t u;
  uint64_t d;
} vorlix_value;

typedef struct vom_asset_t vom_asset_t;
typedef struct vom_passport_t vom_passport_t;

/* The functions every asset class shares: add and drop a reference, ask for
   an interface by its 17-byte identifier, describe the class. */
typedef struct vom_asset_class_t {
  int32_t (*add_ref)(vom_asset_t* self);
  int32_t (*release)(vom_asset_t* self);
  int32_t (*get_interface)(vom_asset_t* self, const char* id, vom_asset_t** out);
  const vom_passport_t* (*describe)(vom_asset_t* self);
} vom_asset_class_t;

struct vom_asset_t {
  const vom_asset_class_t* isa;
};

/* A method: called with the object's record, the arguments and a result
   record (undefined on entry); non-zero when it succeeded. */
typedef int32_t (*vom_method_t)(vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result);
typedef int32_t (*vom_getter_t)(vom_asset_t* self, vorlix_value* result);
typedef int32_t (*vom_setter_t)(vom_asset_t* self, const vorlix_value* value);

typedef struct vom_method_def_t {
  uint32_t reserved; /* 0 */
  uint64_t name;     /* atom of the method's name */
  uint32_t params;   /* parameter count */
  vom_method_t func;
} vom_method_def_t;

typedef struct vom_property_def_t {
  uint32_t reserved; /* 0 */
  uint64_t name;     /* atom of the property's name */
  vom_getter_t getter;
  vom_setter_t setter; /* null: read-only */
} vom_property_def_t;

/* Members without a name of their own: an item by key (an integer or a
   name), and iteration, where each call answers the next item and 0 at the
   end (the object keeps its own place; the key given is 0). A new
   iteration first calls it once with the key -1, which puts the place back
   at the start and answers 0, so a loop left early does not shift the
   next one. */
typedef int32_t (*vom_item_getter_t)(vom_asset_t* self, const vorlix_value* key, vorlix_value* result);
typedef int32_t (*vom_item_setter_t)(vom_asset_t* self, const vorlix_value* key, const vorlix_value* value);
typedef int32_t (*vom_next_t)(vom_asset_t* self, const vorlix_value* key, vorlix_value* result);

/* A class description: its name atom, then its methods and properties, and
   the optional item and iteration functions. Fields a class does not fill
   stay 0. */
struct vom_passport_t {
  uint64_t name_atom;
  const vom_method_def_t* methods;
  size_t n_methods;
  const vom_property_def_t* properties;
  size_t n_properties;
  vom_item_getter_t get_item;
  vom_item_setter_t set_item;
  vom_next_t next;
};

#ifdef __cplusplus
}
#endif

#endif /* VORLIX_TOOL_VOM_H */
