/*
 * Keeps a context's module records and carries each from creation to a finished evaluation. A
 * record first collects its requests, imports and exports; resolve_requested_modules then loads
 * what it asks for, create_module_functions makes its function and variables, link_module joins
 * imports to the exporters' variables, and evaluate_module runs the bodies and returns a promise.
 * run_module takes these steps in a row, while dynamic_import loads at once and leaves linking and
 * evaluation to a job. Flags on the records end the walks through import cycles. Bindings are
 * shared var_ref records, so importers see later assignments.
 */
#include "jsengine/runtime/module.h"

#include <algorithm>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/builtins/builtin_object.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/builtins/promise.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Deepest chain of modules resolved, linked or evaluated through each other;
// a longer one raises rather than exhausting the native stack.
constexpr int max_module_depth = 1000;

// Makes room for `needed` elements, growing by half plus 4 so that repeated appends stay cheap:
// from size 0 a need of 1 gives 4, a need of 5 then gives 10, and 11 gives 19. On failure the old
// array and size are untouched and the owner can still free them. Growth may move the array, which
// ends the life of pointers into it.
template <typename T>
int grow(JSContext* ctx, T** array, int* size, int needed) {
  if (needed <= *size) return 0;
  const int new_size = std::max(needed, *size * 3 / 2 + 4);
  auto* grown = static_cast<T*>(ctx_realloc(ctx, *array, sizeof(T) * static_cast<size_t>(new_size)));
  if (!grown) return -1;
  *array = grown;
  *size = new_size;
  return 0;
}

// A detached closure variable owned by no frame, registered with the
// collector; lexical bindings start uninitialised.
var_ref* create_module_variable(JSContext* ctx, bool is_lexical) {
  auto* ref = static_cast<var_ref*>(ctx_alloc_zeroed(ctx, sizeof(var_ref)));
  if (!ref) return nullptr;
  ref->header.ref_count = 1;
  ref->is_detached = 1;
  ref->value = is_lexical ? value_uninitialized : value_undefined;
  ref->slot = &ref->value;
  add_gc_object(ctx->rt, &ref->header, gc_kind_var_ref);
  return ref;
}

const char* name_text(JSContext* ctx, char* buffer, size_t size, atom a) {
  return atom_to_cstring(ctx->rt, buffer, size, a);
}

// Compares addresses only and never reads through `m`, so it can be asked about a record that may
// already have been freed.
bool module_is_listed(JSContext* ctx, const JSModuleDef* m) {
  for (list_head* el = ctx->loaded_modules.next; el != &ctx->loaded_modules; el = el->next) {
    if (VJS_LIST_ENTRY(el, JSModuleDef, link) == m) return true;
  }
  return false;
}

// The type is part of the key: one name loaded both as a script and as JSON has two separate
// records.
JSModuleDef* find_loaded_module(JSContext* ctx, atom name, module_type type) {
  for (list_head* el = ctx->loaded_modules.next; el != &ctx->loaded_modules; el = el->next) {
    JSModuleDef* m = VJS_LIST_ENTRY(el, JSModuleDef, link);
    if (m->module_name == name && m->type == type) return m;
  }
  return nullptr;
}

JSFunctionBytecode* frame_bytecode(stack_frame* frame) {
  return frame ? function_bytecode_of(frame->current_function) : nullptr;
}

// A requested module that a failed load took away raises here.
JSModuleDef* requested(JSContext* ctx, JSModuleDef* m, int index) {
  // The entry is null before loading and again after free_module has cleared it, so callers get
  // each target through here and must handle null with a ReferenceError pending.
  JSModuleDef* r = m->requests[index].module;
  if (!r) {
    char buffer[64];
    raise_reference_error(ctx, "could not load module '%s'",
                          name_text(ctx, buffer, sizeof buffer, m->requests[index].name));
  }
  return r;
}

}  // namespace

// --- Records ----------------------------------------------------------------

namespace {

JSModuleDef* new_module_record(JSContext* ctx, atom name) {
  auto* m = static_cast<JSModuleDef*>(ctx_alloc_zeroed(ctx, sizeof(JSModuleDef)));
  if (!m) return nullptr;
  // This first reference belongs to the context's module list. Whoever passes the record on as a
  // counted value adds one of its own; a count that reaches zero through release_value ends the
  // process in free_heap_value.
  m->ref_count = 1;
  m->module_name = retain_atom(ctx, name);
  // Zeroed memory is not relied on to mean undefined, and later steps test several of these fields
  // with value_is_undefined to see whether something was created yet.
  m->module_namespace = value_undefined;
  m->function = value_undefined;
  m->eval_exception = value_undefined;
  m->meta_object = value_undefined;
  m->top_level_promise = value_undefined;
  m->top_level_resolve = value_undefined;
  m->top_level_reject = value_undefined;
  list_add_tail(&m->link, &ctx->loaded_modules);
  return m;
}

}  // namespace

JSModuleDef* create_module_def(JSContext* ctx, atom name) { return new_module_record(ctx, name); }

void free_module(JSContext* ctx, JSModuleDef* m) {
  JSRuntime* rt = ctx->rt;
  list_del(&m->link);
  // Records that stay keep no pointer to this one: a later use loads it again.
  for (list_head* el = ctx->loaded_modules.next; el != &ctx->loaded_modules; el = el->next) {
    JSModuleDef* other = VJS_LIST_ENTRY(el, JSModuleDef, link);
    for (int i = 0; i < other->request_count; i++) {
      if (other->requests[i].module == m) other->requests[i].module = nullptr;
    }
  }
  release_atom_rt(rt, m->module_name);
  for (int i = 0; i < m->request_count; i++) {
    release_atom_rt(rt, m->requests[i].name);
    release_atom_rt(rt, m->requests[i].type);
    release_atom_rt(rt, m->requests[i].unsupported_attribute);
  }
  for (int i = 0; i < m->export_count; i++) {
    module_export_entry& e = m->exports[i];
    // Only local exports hold a reference to a variable; an indirect entry names a request and a
    // name there. The variable is null until the module is linked, which free_var_ref accepts.
    if (e.type == export_local) free_var_ref(rt, e.variable);
    release_atom_rt(rt, e.local_name);
    release_atom_rt(rt, e.export_name);
  }
  for (int i = 0; i < m->import_count; i++) release_atom_rt(rt, m->imports[i].import_name);
  rt_free(rt, m->requests);
  rt_free(rt, m->exports);
  rt_free(rt, m->star_exports);
  rt_free(rt, m->imports);
  rt_free(rt, m->async_parents);
  release_value_rt(rt, m->module_namespace);
  release_value_rt(rt, m->function);
  release_value_rt(rt, m->eval_exception);
  release_value_rt(rt, m->meta_object);
  release_value_rt(rt, m->top_level_promise);
  release_value_rt(rt, m->top_level_resolve);
  release_value_rt(rt, m->top_level_reject);
  rt_free(rt, m);
}

// Must match the counted references that free_module drops. Leaving one out would keep a garbage
// cycle through a module alive, and reporting one that is not counted would stop the collector
// with a consistency failure. Pointers to other records, such as requests and importers, are not
// counted and so are not reported.
void mark_module(JSRuntime* rt, JSModuleDef* m, mark_func mark) {
  for (int i = 0; i < m->export_count; i++) {
    const module_export_entry& e = m->exports[i];
    if (e.type == export_local && e.variable) mark(rt, &e.variable->header);
  }
  gc_mark_value(rt, m->module_namespace, mark);
  gc_mark_value(rt, m->function, mark);
  gc_mark_value(rt, m->eval_exception, mark);
  gc_mark_value(rt, m->meta_object, mark);
  gc_mark_value(rt, m->top_level_promise, mark);
  gc_mark_value(rt, m->top_level_resolve, mark);
  gc_mark_value(rt, m->top_level_reject, mark);
}

// Returns the index of the request. Imports and exports refer to requests by this index, so equal
// name, type and unsupported attribute share one entry and are loaded once. Atom 0 stands for an
// absent type or attribute; the attribute is only recorded here and raises when the module is
// resolved.
int add_requested_module(JSContext* ctx, JSModuleDef* m, atom name, atom type, atom unsupported) {
  for (int i = 0; i < m->request_count; i++) {
    const module_request& r = m->requests[i];
    if (r.name == name && r.type == type && r.unsupported_attribute == unsupported) return i;
  }
  if (grow(ctx, &m->requests, &m->request_size, m->request_count + 1) < 0) return -1;
  m->requests[m->request_count] = {retain_atom(ctx, name), type ? retain_atom(ctx, type) : 0,
                                   unsupported ? retain_atom(ctx, unsupported) : 0, nullptr};
  return m->request_count++;
}

bool is_type_attribute(JSContext* ctx, atom key) {
  char buffer[16];
  const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, key);
  return text && strcmp(text, "type") == 0;
}

module_export_entry* find_export_entry(JSModuleDef* m, atom export_name) {
  for (int i = 0; i < m->export_count; i++) {
    if (m->exports[i].export_name == export_name) return &m->exports[i];
  }
  return nullptr;
}

// Does not look for an existing entry of the same name; declare_module_export does that before
// calling. The returned pointer leads into the growable array and is valid only until the next
// entry is added. The index stays -1 unless the caller sets it.
module_export_entry* add_export_entry(JSContext* ctx, JSModuleDef* m, atom local_name, atom export_name,
                                      module_export_type type) {
  if (grow(ctx, &m->exports, &m->export_size, m->export_count + 1) < 0) return nullptr;
  module_export_entry* e = &m->exports[m->export_count++];
  e->index = -1;
  e->variable = nullptr;
  e->type = type;
  e->local_name = retain_atom(ctx, local_name);
  e->export_name = retain_atom(ctx, export_name);
  return e;
}

int add_star_export(JSContext* ctx, JSModuleDef* m, int request_index) {
  if (grow(ctx, &m->star_exports, &m->star_export_size, m->star_export_count + 1) < 0) return -1;
  m->star_exports[m->star_export_count++] = request_index;
  return 0;
}

int add_import_entry(JSContext* ctx, JSModuleDef* m, int var_index, atom import_name) {
  if (grow(ctx, &m->imports, &m->import_size, m->import_count + 1) < 0) return -1;
  // The request index starts at -1 and is to be filled in by the caller before linking, which uses
  // it to find the exporting module.
  m->imports[m->import_count] = {var_index, retain_atom(ctx, import_name), -1};
  return m->import_count++;
}

// --- Native modules ---------------------------------------------------------

JSModuleDef* create_native_module(JSContext* ctx, const char* name, module_init_func init) {
  const atom a = atom_from_cstring(ctx, name);
  if (!a) return nullptr;
  JSModuleDef* m = new_module_record(ctx, a);
  release_atom(ctx, a);
  if (!m) return nullptr;
  // A non-null init_func is what marks a record as native from here on: it gets plain variables
  // for its exports, skips the import steps of linking and is run by evaluate_native.
  m->init_func = init;
  return m;
}

// Only records the name. The variable behind it is made by create_module_functions, so exports
// have to be declared before that step and can be assigned only after it.
int declare_module_export(JSContext* ctx, JSModuleDef* m, const char* export_name) {
  const atom name = atom_from_cstring(ctx, export_name);
  if (!name) return -1;
  int status = 0;
  if (find_export_entry(m, name)) {
    raise_syntax_error(ctx, "duplicate exported name '%s'", export_name);
    status = -1;
  } else if (!add_export_entry(ctx, m, 0, name, export_local)) {
    status = -1;
  }
  release_atom(ctx, name);
  return status;
}

// Takes over `value` whatever the outcome: it is moved into the export's variable or released. An
// undeclared name, or one whose variable does not exist yet, gives -1 without an exception of its
// own. Importers share the variable and so see the new value at once.
int assign_module_export(JSContext* ctx, JSModuleDef* m, const char* export_name, script_value value) {
  const atom name = atom_from_cstring(ctx, export_name);
  if (!name) {
    release_value(ctx, value);
    return -1;
  }
  module_export_entry* e = find_export_entry(m, name);
  release_atom(ctx, name);
  if (!e || e->type != export_local || !e->variable) {
    release_value(ctx, value);
    return -1;
  }
  replace_value(ctx, e->variable->slot, value);
  return 0;
}

// --- Names and loading ------------------------------------------------------

char* normalize_module_name_default(JSContext* ctx, const char* base, const char* name) {
  // Only names that begin with a dot are relative. Others, such as "lib/a.js" or "/lib/a.js", are
  // copied unchanged whatever the base is.
  if (name[0] != '.') return ctx_strdup(ctx, name);
  const char* slash = base ? strrchr(base, '/') : nullptr;
  // The directory is the base up to its last slash, without it: "a/b/c.js" gives "a/b" with length
  // 3, and "c.js" gives an empty directory.
  size_t dir_length = slash ? static_cast<size_t>(slash - base) : 0;
  const size_t name_length = strlen(name);
  // The two extra bytes hold the joining slash and the terminating zero. Each step of the loop
  // only shortens the directory or the name, so the result cannot outgrow this size.
  char* result = static_cast<char*>(ctx_alloc(ctx, dir_length + name_length + 2));
  if (!result) return nullptr;
  memcpy(result, base, dir_length);
  result[dir_length] = 0;
  const char* rest = name;
  for (;;) {
    if (rest[0] == '.' && rest[1] == '/') {
      rest += 2;
    } else if (rest[0] == '.' && rest[1] == '.' && rest[2] == '/') {
      // Each "../" removes one directory component. From base "a/b/c.js" and name "../d.js" the
      // directory "a/b" becomes "a" and the result is "a/d.js". With no directory left the "../"
      // stays in the name, so base "c.js" and name "../d.js" give "../d.js".
      if (result[0] == 0) break;
      char* last = strrchr(result, '/');
      char* component = last ? last + 1 : result;
      // A trailing "." or ".." in the directory is not a named component that "../" could cancel:
      // dropping the ".." of "../.." would point to a different place. The rest of the name is
      // then appended as it is.
      if (strcmp(component, ".") == 0 || strcmp(component, "..") == 0) break;
      if (last) {
        *last = 0;
      } else {
        result[0] = 0;
      }
      rest += 3;
    } else {
      break;
    }
  }
  if (result[0] != 0) strcat(result, "/");
  strcat(result, rest);
  return result;
}

namespace {

// JSON modules have nothing to run: their default export holds the document
// from the start.
int json_module_init(JSContext*, JSModuleDef*) { return 0; }

// A JSON module of the text the host reads for `name`: a record whose
// "default" export holds the parsed document. Null after raising
// (SyntaxError for text that is not JSON).
JSModuleDef* load_json_module(JSContext* ctx, const char* name) {
  JSRuntime* rt = ctx->rt;
  if (!rt->module_source) {
    raise_reference_error(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  size_t length = 0;
  char* text = rt->module_source(ctx, name, &length, rt->module_loader_opaque);
  if (!text) {
    // The host callback may fail with or without raising; an error it raised itself is kept in
    // preference to the general one.
    if (!has_exception(ctx)) raise_reference_error(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  const script_value document = json_parse_text(ctx, text, length, name);
  ctx_free(ctx, text);
  if (value_is_exception(document)) return nullptr;
  JSModuleDef* m = create_native_module(ctx, name, json_module_init);
  var_ref* variable = m ? create_module_variable(ctx, false) : nullptr;
  if (!variable) {
    if (m) free_module(ctx, m);
    release_value(ctx, document);
    return nullptr;
  }
  // The variable owns the document from here on, so the failure path below frees the variable and
  // does not release the document again.
  variable->value = document;
  m->type = module_type_json;
  // A JSON module requests nothing, so there is nothing for resolve_requested to load.
  m->resolved = 1;
  if (!add_export_entry(ctx, m, 0, atom_default, export_local)) {
    free_var_ref(rt, variable);
    free_module(ctx, m);
    return nullptr;
  }
  // The entry just added is the record's first, hence index 0. With the variable already set,
  // create_module_functions leaves it alone and does not replace the document with an undefined
  // binding.
  m->exports[0].variable = variable;
  return m;
}

// The record type the "type" attribute asks for; -1 after raising TypeError
// for a type no loader takes.
int module_type_of(JSContext* ctx, atom type) {
  if (!type) return module_type_script;
  char buffer[16];
  const char* text = atom_to_cstring(ctx->rt, buffer, sizeof buffer, type);
  if (strcmp(text, "json") == 0) return module_type_json;
  char value[64];
  raise_type_error(ctx, "unsupported module type '%s'", atom_to_cstring(ctx->rt, value, sizeof value, type));
  return -1;
}

}  // namespace

JSModuleDef* load_requested_module(JSContext* ctx, const char* base, const char* name, atom type) {
  JSRuntime* rt = ctx->rt;
  // The type is checked before the host is asked for anything, so an unknown type raises without a
  // name being normalized or a file being read.
  const int kind = module_type_of(ctx, type);
  if (kind < 0) return nullptr;
  char* normalized;
  // Without a base the name is used exactly as given, and the host's normalizer is not called
  // either.
  if (base) {
    normalized = rt->module_normalize ? rt->module_normalize(ctx, base, name, rt->module_loader_opaque)
                                      : normalize_module_name_default(ctx, base, name);
    if (!normalized) {
      if (!has_exception(ctx)) raise_out_of_memory(ctx);
      return nullptr;
    }
  } else {
    normalized = ctx_strdup(ctx, name);
    if (!normalized) return nullptr;
  }
  JSModuleDef* m = nullptr;
  const atom a = atom_from_cstring(ctx, normalized);
  if (a) {
    // Looked up under the normalized name, so "./a.js" and "../x/a.js" can reach one record.
    // Finding the record also while it is still being loaded is what lets import cycles close on
    // it.
    m = find_loaded_module(ctx, a, static_cast<module_type>(kind));
    release_atom(ctx, a);
    if (!m && kind == module_type_json) {
      m = load_json_module(ctx, normalized);
    } else if (!m) {
      if (rt->module_loader) {
        m = rt->module_loader(ctx, normalized, rt->module_loader_opaque);
        if (!m && !has_exception(ctx)) raise_reference_error(ctx, "could not load module '%s'", normalized);
      } else {
        raise_reference_error(ctx, "could not load module '%s'", normalized);
      }
    }
  }
  ctx_free(ctx, normalized);
  return m;
}

namespace {

// Loads the requests of `m` depth first. `resolving` is set only while this call is on the stack
// and ends cycles, while `resolved` lasts and saves repeated walks. On failure `resolved` is
// cleared again, so a later attempt does not take the record for complete.
int resolve_requested(JSContext* ctx, JSModuleDef* m, int depth) {
  // A module on the way here finishes its own list.
  if (m->resolving) return 0;
  if (m->resolved) {
    // Entries a failed load took away are loaded again.
    bool complete = true;
    for (int i = 0; i < m->request_count; i++) complete = complete && m->requests[i].module;
    if (complete) return 0;
  }
  if (depth > max_module_depth) {
    raise_range_error(ctx, "too many nested modules");
    return -1;
  }
  m->resolved = 1;
  // The module's own name is the base for its relative requests. The text is an allocated copy
  // that must outlive all the nested loads and is released once, after the loop.
  const char* base = atom_to_cstring_alloc(ctx, m->module_name);
  if (!base) {
    m->resolved = 0;
    return -1;
  }
  m->resolving = 1;
  for (int i = 0; i < m->request_count; i++) {
    JSModuleDef* r = m->requests[i].module;
    if (!r) {
      // Unsupported attributes raise here, before the load, so a module is never fetched for a
      // request that could not be honoured.
      const module_request& request = m->requests[i];
      if (request.unsupported_attribute) {
        char key[64];
        raise_syntax_error(ctx, "unsupported import attribute '%s'",
                           name_text(ctx, key, sizeof key, request.unsupported_attribute));
        m->resolved = 0;
        break;
      }
      const char* name = atom_to_cstring_alloc(ctx, request.name);
      if (name) {
        r = load_requested_module(ctx, base, name, request.type);
        release_cstring(ctx, name);
      }
      if (!r) break;
      m->requests[i].module = r;
    }
    if (resolve_requested(ctx, r, depth + 1) < 0) {
      m->resolved = 0;
      break;
    }
  }
  release_cstring(ctx, base);
  m->resolving = 0;
  if (!m->resolved) return -1;
  // A nested load that failed may have freed a module and cleared entries filled in earlier by
  // this loop. The second look also catches the exit by `break` after a request could not be
  // loaded.
  for (int i = 0; i < m->request_count; i++) {
    if (!m->requests[i].module) {
      m->resolved = 0;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int resolve_requested_modules(JSContext* ctx, JSModuleDef* m) { return resolve_requested(ctx, m, 0); }

// --- Export resolution ------------------------------------------------------

namespace {

// One question already asked during a lookup: this name in this module. Meeting it again means
// that the search has come round in a circle or reached the same module by a second path.
struct resolve_pair {
  JSModuleDef* module;
  atom name;
};

struct resolve_set {
  JSContext* ctx;
  resolve_pair* pairs = nullptr;
  int count = 0;
  int size = 0;
  ~resolve_set() { ctx_free(ctx, pairs); }
};

// Whether two answers name one binding: the same variable, or namespaces
// of the same module.
bool same_binding(JSContext* ctx, JSModuleDef* m1, module_export_entry* e1, JSModuleDef* m2,
                  module_export_entry* e2) {
  const bool star1 = e1->type == export_indirect, star2 = e2->type == export_indirect;
  if (star1 != star2) return false;
  if (star1) return requested(ctx, m1, e1->index) == requested(ctx, m2, e2->index);
  return m1 == m2 && e1 == e2;
}

// Follows one name to the entry that really provides it: the module's own entries first, then its
// star exports. The set of pairs is shared by the whole lookup and never shrinks, which guarantees
// an end on cyclic graphs. The two outputs are written only when the answer is `found`, and an
// exception is pending only when it is `exception`.
export_resolution resolve_export_in(JSContext* ctx, resolve_set* set, JSModuleDef* m, atom name,
                                    JSModuleDef** out_module, module_export_entry** out_entry) {
  for (int i = 0; i < set->count; i++) {
    if (set->pairs[i].module == m && set->pairs[i].name == name) return export_resolution::circular;
  }
  // This counts every pair met in the lookup and not just the depth, so the limit is four times
  // max_module_depth: 4000 with the present constant.
  if (set->count > max_module_depth * 4) {
    raise_range_error(ctx, "too many nested modules");
    return export_resolution::exception;
  }
  if (grow(ctx, &set->pairs, &set->size, set->count + 1) < 0) return export_resolution::exception;
  set->pairs[set->count++] = {m, name};
  if (module_export_entry* e = find_export_entry(m, name)) {
    // The search ends at a local export, and also at a re-exported namespace, whose local name is
    // the star atom: that binding is the namespace object itself and not a name inside the
    // requested module.
    if (e->type == export_local || e->local_name == atom_star) {
      *out_module = m;
      *out_entry = e;
      return export_resolution::found;
    }
    // For `export { a as b } from "m"` the entry's export name is b and its local name is a, so
    // the search goes on for a in the module that the index selects.
    JSModuleDef* r = requested(ctx, m, e->index);
    if (!r) return export_resolution::exception;
    return resolve_export_in(ctx, set, r, e->local_name, out_module, out_entry);
  }
  // `export *` does not pass on a default export, so a missing default is final here and the star
  // exports are not searched.
  if (name == atom_default) return export_resolution::not_found;
  JSModuleDef* found_module = nullptr;
  module_export_entry* found_entry = nullptr;
  for (int i = 0; i < m->star_export_count; i++) {
    JSModuleDef* r = requested(ctx, m, m->star_exports[i]);
    if (!r) return export_resolution::exception;
    JSModuleDef* rm = nullptr;
    module_export_entry* re = nullptr;
    // A pair met before on another path (two star exports reaching one
    // module) is no answer of its own here: that path gave it already.
    const export_resolution result = resolve_export_in(ctx, set, r, name, &rm, &re);
    if (result == export_resolution::exception || result == export_resolution::ambiguous) return result;
    if (result != export_resolution::found) continue;
    if (!found_entry) {
      found_module = rm;
      found_entry = re;
    } else if (!same_binding(ctx, found_module, found_entry, rm, re)) {
      return export_resolution::ambiguous;
    }
  }
  if (!found_entry) return export_resolution::not_found;
  *out_module = found_module;
  *out_entry = found_entry;
  return export_resolution::found;
}

export_resolution resolve_export(JSContext* ctx, JSModuleDef* m, atom name, JSModuleDef** out_module,
                                 module_export_entry** out_entry) {
  resolve_set set{ctx};
  return resolve_export_in(ctx, &set, m, name, out_module, out_entry);
}

// Raises the SyntaxError of a failed resolution (nothing for an exception).
void raise_resolution_error(JSContext* ctx, export_resolution result, JSModuleDef* m, atom name) {
  char export_buffer[64], module_buffer[64];
  const char* export_text = name_text(ctx, export_buffer, sizeof export_buffer, name);
  const char* module_text = name_text(ctx, module_buffer, sizeof module_buffer, m->module_name);
  switch (result) {
    case export_resolution::circular:
      raise_syntax_error(ctx, "circular reference when looking for export '%s' in module '%s'", export_text,
                         module_text);
      break;
    case export_resolution::ambiguous:
      raise_syntax_error(ctx, "export '%s' in module '%s' is ambiguous", export_text, module_text);
      break;
    case export_resolution::not_found:
      raise_syntax_error(ctx, "Could not find export '%s' in module '%s'", export_text, module_text);
      break;
    default:
      break;
  }
}

// --- Namespaces -------------------------------------------------------------

var_ref** module_function_refs(JSModuleDef* m) {
  JSObject* p = object_or_null(m->function);
  // Null for native modules, and also after the body has been started, because execution takes the
  // function out of the record. By then local exports should have their own reference in
  // `variable`.
  return p && class_is_bytecode_function(p->header.class_id) ? p->u.function.var_refs : nullptr;
}

// The variable behind a local export; the exporting module may not be linked
// yet inside a cycle, so its function's variables are read directly.
var_ref* export_variable(JSModuleDef* m, const module_export_entry* e) {
  if (e->variable) return e->variable;
  var_ref** refs = module_function_refs(m);
  return refs && e->index >= 0 ? refs[e->index] : nullptr;
}

// A name reached through several star exports is listed once; resolving it
// tells whether all of them reach one binding (else it stays out).
struct exported_name {
  atom name;  // not counted: the export entries hold it
};

// Collects the names a namespace might have, without deciding whether each can be resolved. Both
// arrays belong to the collector and are freed with it on every way out of the builder.
struct name_collector {
  JSContext* ctx;
  exported_name* names = nullptr;
  int count = 0;
  int size = 0;
  JSModuleDef** visited = nullptr;
  int visited_count = 0;
  int visited_size = 0;
  ~name_collector() {
    ctx_free(ctx, names);
    ctx_free(ctx, visited);
  }

  int add(atom name) {
    for (int i = 0; i < count; i++) {
      if (names[i].name == name) return 0;
    }
    if (grow(ctx, &names, &size, count + 1) < 0) return -1;
    names[count++] = {name};
    return 0;
  }

  // Adds the module's own names and then, through its star exports, those of other modules.
  // Recording each module as visited ends cycles and keeps a module reached by two paths from
  // being walked twice. `from_star` is false only for the module whose namespace is built, which
  // is why its own default export is listed and an inherited one is not.
  int collect(JSModuleDef* m, bool from_star, int depth) {
    for (int i = 0; i < visited_count; i++) {
      if (visited[i] == m) return 0;
    }
    if (depth > max_module_depth) {
      raise_range_error(ctx, "too many nested modules");
      return -1;
    }
    if (grow(ctx, &visited, &visited_size, visited_count + 1) < 0) return -1;
    visited[visited_count++] = m;
    for (int i = 0; i < m->export_count; i++) {
      const atom name = m->exports[i].export_name;
      if (from_star && name == atom_default) continue;
      if (add(name) < 0) return -1;
    }
    for (int i = 0; i < m->star_export_count; i++) {
      JSModuleDef* r = requested(ctx, m, m->star_exports[i]);
      if (!r || collect(r, true, depth + 1) < 0) return -1;
    }
    return 0;
  }
};

// Answers from the shape alone, without reading the variable, so `"x" in ns` works for a binding
// that is still uninitialised, where reading the value would throw.
int ns_has_property(JSContext*, script_value object, atom prop) {
  return find_shape_property(value_object(object)->shape, prop, nullptr) ? 1 : 0;
}

const exotic_methods namespace_exotic_methods = {nullptr, nullptr, nullptr, nullptr, ns_has_property, nullptr,
                                                 nullptr};

// Builds the namespace in four steps: gather the names, sort them by text, resolve each one and
// add it as a property, then close the object. Ambiguous names are left out silently, while any
// other failed resolution raises.
script_value build_module_namespace(JSContext* ctx, JSModuleDef* m) {
  name_collector names{ctx};
  if (names.collect(m, false, 0) < 0) return value_exception;
  // Sorted by their text.
  script_value* texts = static_cast<script_value*>(
      ctx_alloc_zeroed(ctx, sizeof(script_value) * static_cast<size_t>(std::max(names.count, 1))));
  if (!texts) return value_exception;
  // Releases the texts on every return. `n` grows with each slot filled, so only those are
  // released; an exception marker in the last one has no count and is harmless.
  struct texts_guard {
    JSContext* ctx;
    script_value* t;
    int n;
    ~texts_guard() {
      for (int i = 0; i < n; i++) release_value(ctx, t[i]);
      ctx_free(ctx, t);
    }
  } guard{ctx, texts, 0};
  for (int i = 0; i < names.count; i++) {
    texts[i] = atom_to_string(ctx, names.names[i].name);
    guard.n = i + 1;
    if (value_is_exception(texts[i])) return value_exception;
  }
  // Indices are sorted rather than the texts, so each position still leads to both the text and
  // its atom. For names b, a, c the order becomes 1, 0, 2. At least one element is requested, so
  // null can only mean a failed allocation.
  int* order = static_cast<int*>(ctx_alloc(ctx, sizeof(int) * static_cast<size_t>(std::max(names.count, 1))));
  if (!order) return value_exception;
  for (int i = 0; i < names.count; i++) order[i] = i;
  std::sort(order, order + names.count, [&](int a, int b) {
    return string_compare(value_string(texts[a]), value_string(texts[b])) < 0;
  });
  const script_value ns = create_object_with_proto(ctx, value_null, class_module_ns);
  if (value_is_exception(ns)) {
    ctx_free(ctx, order);
    return ns;
  }
  JSObject* p = value_object(ns);
  for (int k = 0; k < names.count; k++) {
    const exported_name& en = names.names[order[k]];
    JSModuleDef* rm = nullptr;
    module_export_entry* re = nullptr;
    const export_resolution result = resolve_export(ctx, m, en.name, &rm, &re);
    if (result == export_resolution::ambiguous) continue;
    if (result != export_resolution::found) {
      raise_resolution_error(ctx, result, m, en.name);
      ctx_free(ctx, order);
      release_value(ctx, ns);
      return value_exception;
    }
    if (re->type == export_local) {
      var_ref* variable = export_variable(rm, re);
      if (!variable) {
        char export_text[64], module_text[64];
        raise_reference_error(ctx, "export '%s' of module '%s' is not linked",
                              name_text(ctx, export_text, sizeof export_text, en.name),
                              name_text(ctx, module_text, sizeof module_text, rm->module_name));
        ctx_free(ctx, order);
        release_value(ctx, ns);
        return value_exception;
      }
      property_value* slot = add_property(ctx, p, en.name, property_writable | property_enumerable |
                                                               property_var_ref);
      if (!slot) {
        ctx_free(ctx, order);
        release_value(ctx, ns);
        return value_exception;
      }
      // The property shares the exporter's variable instead of copying its value. That keeps the
      // namespace live, and the extra count keeps the variable alive even if the module record
      // goes first.
      variable->header.ref_count++;
      slot->ref = variable;
    } else {
      // The nested namespace is made on first use. Building it here could recurse without end when
      // two modules re-export each other's namespaces, since get_module_namespace stores its
      // result only after the build has finished.
      JSModuleDef* target = requested(ctx, rm, re->index);
      if (!target || define_autoinit_property(ctx, en.name, ns, autoinit_module_ns, target,
                                              property_writable | property_enumerable) < 0) {
        ctx_free(ctx, order);
        release_value(ctx, ns);
        return value_exception;
      }
    }
  }
  ctx_free(ctx, order);
  // Extensions can be forbidden only after all names and the tag are in place, because the object
  // accepts no new properties afterwards.
  if (define_property_value(ctx, ns, atom_symbol_to_string_tag, atom_to_string(ctx, atom_Module), 0) < 0 ||
      prevent_extensions(ctx, ns) < 0) {
    release_value(ctx, ns);
    return value_exception;
  }
  return ns;
}

}  // namespace

script_value get_module_namespace(JSContext* ctx, JSModuleDef* m) {
  if (value_is_undefined(m->module_namespace)) {
    const script_value ns = build_module_namespace(ctx, m);
    if (value_is_exception(ns)) return ns;
    // The record keeps one reference and the caller gets another, so every request for the
    // namespace of a module yields the same object.
    m->module_namespace = ns;
  }
  return retain_value(m->module_namespace);
}

script_value realize_namespace_property(JSContext* ctx, void* opaque) {
  auto* m = static_cast<JSModuleDef*>(opaque);
  // The module may have left the context after a failed evaluation.
  if (!module_is_listed(ctx, m)) return raise_reference_error(ctx, "module is no longer loaded");
  return get_module_namespace(ctx, m);
}

void install_module_namespace_class(JSRuntime* rt) { rt->class_array[class_module_ns].exotic = &namespace_exotic_methods; }

// --- Functions, linking, evaluation -----------------------------------------

int create_module_functions(JSContext* ctx, JSModuleDef* m) {
  if (m->functions_created) return 0;
  // Set before the requests are visited, so an import cycle that comes back to this module finds
  // it done and stops.
  m->functions_created = 1;
  if (m->init_func) {
    for (int i = 0; i < m->export_count; i++) {
      module_export_entry& e = m->exports[i];
      // Variables that already exist, such as the one holding a JSON document, are kept.
      if (e.type != export_local || e.variable) continue;
      e.variable = create_module_variable(ctx, false);
      if (!e.variable) return -1;
    }
  } else if (value_tag(m->function) == tag_function_bytecode) {
    const script_value bytecode = m->function;
    auto* b = static_cast<JSFunctionBytecode*>(value_ptr(bytecode));
    // A body that awaits at its top level is an async function.
    m->has_top_level_await = bytecode_function_kind(b) == function_async;
    const uint32_t class_id = m->has_top_level_await ? class_async_function : class_bytecode_function;
    const script_value f = create_object_with_proto(ctx, ctx->class_prototypes[class_id], class_id);
    if (value_is_exception(f)) return -1;
    JSObject* p = value_object(f);
    p->u.function.bytecode = b;
    p->u.function.home_object = nullptr;
    p->u.function.var_refs = nullptr;
    // Until this line the record still owns the bytecode, so failing to create the object above
    // loses nothing. Afterwards the bytecode must not be released separately.
    m->function = f;  // the object owns the bytecode's reference now
    if (b->closure_var_count > 0) {
      // Zeroed because the loop fills only some slots: those of imported variables stay null until
      // linking, and a failure half way leaves nulls that can be told from real records.
      auto** refs = static_cast<var_ref**>(
          ctx_alloc_zeroed(ctx, sizeof(var_ref*) * static_cast<size_t>(b->closure_var_count)));
      if (!refs) return -1;
      p->u.function.var_refs = refs;
      for (int i = 0; i < b->closure_var_count; i++) {
        // Only variables the module declares itself get a record here. The others are imports,
        // which take over the exporter's record in link_module.
        if (!b->closure_vars[i].is_local) continue;
        refs[i] = create_module_variable(ctx, b->closure_vars[i].is_lexical);
        if (!refs[i]) return -1;
      }
    }
  }
  for (int i = 0; i < m->request_count; i++) {
    JSModuleDef* r = requested(ctx, m, i);
    if (!r || create_module_functions(ctx, r) < 0) return -1;
  }
  return 0;
}

namespace {

int link_module_at(JSContext* ctx, JSModuleDef* m, int depth) {
  if (m->instantiated) return 0;
  if (depth > max_module_depth) {
    raise_range_error(ctx, "too many nested modules");
    return -1;
  }
  // Set before the walk, so in a cycle the module reached again is passed over although it is not
  // linked yet. export_variable allows for that by reading the variables of its function directly.
  m->instantiated = 1;
  for (int i = 0; i < m->request_count; i++) {
    JSModuleDef* r = requested(ctx, m, i);
    // Requested modules are linked first, so outside a cycle their exports have their variables by
    // the time the imports below look for them.
    if (!r || link_module_at(ctx, r, depth + 1) < 0) return -1;
  }
  // 1. Indirect exports must resolve.
  for (int i = 0; i < m->export_count; i++) {
    const module_export_entry& e = m->exports[i];
    // Local exports need no lookup, and a re-exported namespace names no binding that could be
    // missing. Checking the others now reports a broken re-export even if nobody imports it.
    if (e.type != export_indirect || e.local_name == atom_star) continue;
    JSModuleDef* r = requested(ctx, m, e.index);
    if (!r) return -1;
    JSModuleDef* rm = nullptr;
    module_export_entry* re = nullptr;
    const export_resolution result = resolve_export(ctx, r, e.local_name, &rm, &re);
    if (result != export_resolution::found) {
      raise_resolution_error(ctx, result, r, e.local_name);
      return -1;
    }
  }
  // 2. Native modules have no imports.
  if (m->init_func) return 0;
  var_ref** refs = module_function_refs(m);
  JSObject* function = object_or_null(m->function);
  if (!function) return 0;
  const int closure_count = function->u.function.bytecode->closure_var_count;
  // 3. Imports.
  for (int i = 0; i < m->import_count; i++) {
    const module_import_entry& im = m->imports[i];
    if (im.var_index < 0 || im.var_index >= closure_count) continue;
    JSModuleDef* r = requested(ctx, m, im.request_index);
    if (!r) return -1;
    if (im.import_name == atom_star) {
      const script_value ns = get_module_namespace(ctx, r);
      if (value_is_exception(ns)) return -1;
      // The importer keeps its own variable for `import * as ns`, and the namespace object is
      // stored in it. So the slot must already hold a record, unlike that of a named import, which
      // is replaced as a whole.
      replace_value(ctx, refs[im.var_index]->slot, ns);
      continue;
    }
    JSModuleDef* rm = nullptr;
    module_export_entry* re = nullptr;
    const export_resolution result = resolve_export(ctx, r, im.import_name, &rm, &re);
    if (result != export_resolution::found) {
      raise_resolution_error(ctx, result, r, im.import_name);
      return -1;
    }
    var_ref* variable;
    if (re->type == export_indirect) {
      // A re-exported namespace.
      JSModuleDef* target = requested(ctx, rm, re->index);
      if (!target) return -1;
      const script_value ns = get_module_namespace(ctx, target);
      if (value_is_exception(ns)) return -1;
      // The namespace has no variable in the re-exporting module, so the importer gets a new one
      // that owns the namespace object. Its initial count of 1 serves the slot below, which is why
      // only the other branch adds a count.
      variable = create_module_variable(ctx, false);
      if (!variable) {
        release_value(ctx, ns);
        return -1;
      }
      variable->value = ns;
    } else {
      variable = export_variable(rm, re);
      if (!variable) {
        char export_text[64], module_text[64];
        raise_syntax_error(ctx, "circular reference when looking for export '%s' in module '%s'",
                           name_text(ctx, export_text, sizeof export_text, im.import_name),
                           name_text(ctx, module_text, sizeof module_text, r->module_name));
        return -1;
      }
      variable->header.ref_count++;
    }
    // Importer and exporter use one record from here on, so an assignment in the exporting module
    // is visible without any copying. The slot is normally null before this; free_var_ref ignores
    // that and otherwise drops the old record.
    free_var_ref(ctx->rt, refs[im.var_index]);
    refs[im.var_index] = variable;
  }
  // 4. Local exports share the function's variables.
  for (int i = 0; i < m->export_count; i++) {
    module_export_entry& e = m->exports[i];
    // An export that already has its variable keeps it, and an index outside the closure variables
    // is passed over. For `import { a } from "m"; export { a }` kept as a local export, the slot
    // read here is the one step 3 has just filled.
    if (e.type != export_local || e.variable || e.index < 0 || e.index >= closure_count || !refs[e.index]) continue;
    e.variable = refs[e.index];
    e.variable->header.ref_count++;
  }
  // 5. Called with `this` true, the function only creates its declarations.
  const script_value result = call_function(ctx, m->function, value_true, 0, nullptr);
  if (value_is_exception(result)) return -1;
  release_value(ctx, result);
  return 0;
}

}  // namespace

int link_module(JSContext* ctx, JSModuleDef* m) { return link_module_at(ctx, m, 0); }

// --- Evaluation -------------------------------------------------------------
//
// Evaluation follows the language's cyclic module records: a depth-first walk
// runs each module after the modules it requests; the modules of a cycle
// finish together under the first one reached (their cycle root). A module
// whose body awaits at its top level, or that waits for one that does,
// finishes later: it is counted as pending in its importers, which run, in
// the order in which they started to wait, once nothing they need is pending.

namespace {

// Script modules take part in cycles and waits; native and JSON modules run
// at once when first needed.
bool is_cyclic(const JSModuleDef* m) { return !m->init_func; }

// A growing list of records, not counted.
struct module_list {
  JSContext* ctx;
  JSModuleDef** items = nullptr;
  int count = 0;
  int size = 0;
  ~module_list() { ctx_free(ctx, items); }
  int push(JSModuleDef* m) {
    if (grow(ctx, &items, &size, count + 1) < 0) return -1;
    items[count++] = m;
    return 0;
  }
  bool contains(const JSModuleDef* m) const { return std::find(items, items + count, m) != items + count; }
};

// The error a record keeps for good: every later evaluation rethrows it.
void set_evaluation_error(JSContext* ctx, JSModuleDef* m, script_value error) {
  m->evaluation = module_evaluation::evaluated;
  m->eval_has_exception = 1;
  replace_value(ctx, &m->eval_exception, retain_value(error));
}

// Throws the error `m` keeps again; -1.
int rethrow_evaluation_error(JSContext* ctx, const JSModuleDef* m) {
  raise_value(ctx, retain_value(m->eval_exception));
  return -1;
}

// Settles the promise of an evaluation started at `m`, if one was.
void settle_top_level(JSContext* ctx, JSModuleDef* m, bool rejected, script_value value) {
  const script_value settle = rejected ? m->top_level_reject : m->top_level_resolve;
  // Only the module an evaluation was started at has a promise; its dependencies have undefined
  // here. The same test makes a later call do nothing after evaluate_module has dropped the
  // functions.
  if (value_is_undefined(settle)) return;
  const script_value r = call_function(ctx, settle, value_undefined, 1, &value);
  if (value_is_exception(r)) release_value(ctx, take_exception(ctx));
  release_value(ctx, r);
}

// Runs a native or JSON module's initialisation once; a failure is kept.
int evaluate_native(JSContext* ctx, JSModuleDef* m) {
  if (m->evaluation == module_evaluation::evaluated) {
    if (m->eval_has_exception) return rethrow_evaluation_error(ctx, m);
    return 0;
  }
  // Marked before the call, so an initialiser that leads back to this module does not run a second
  // time.
  m->evaluation = module_evaluation::evaluated;
  if (m->init_func(ctx, m) >= 0) return 0;
  if (!has_exception(ctx)) raise_internal_error(ctx, "module initialisation failed");
  const script_value e = take_exception(ctx);
  // The record takes its own reference to the error, so the reference obtained above can be handed
  // on to raise_value, which makes the error pending again for the caller.
  set_evaluation_error(ctx, m, e);
  raise_value(ctx, e);
  return -1;
}

// Runs the body of a module without a top-level await. 0, or -1 with the
// exception pending.
int execute_module(JSContext* ctx, JSModuleDef* m) {
  if (!value_is_object(m->function)) return 0;
  const script_value function = m->function;
  // The function is taken out before it runs, so the body can run only once: a second call finds
  // undefined and returns 0. The local reference keeps it alive for the duration of the call.
  m->function = value_undefined;
  const script_value result = call_function(ctx, function, value_undefined, 0, nullptr);
  release_value(ctx, function);
  if (value_is_exception(result)) return -1;
  release_value(ctx, result);
  return 0;
}

// Records travel through promise reactions and jobs as their address in two
// integers, not as counted values: a reaction may outlive the context's
// records. The record, or null once it has left the context.
void module_to_data(JSModuleDef* m, script_value* data) {
  // Splits the address into its low and high 32 bits: 0x7f1234567890 becomes 0x34567890 and
  // 0x7f12. The conversion to 64 bits before the shift keeps it defined where pointers have only
  // 32 bits, and the high half is then 0.
  const auto bits = reinterpret_cast<uintptr_t>(m);
  data[0] = value_from_int32(static_cast<int32_t>(static_cast<uint32_t>(bits)));
  data[1] = value_from_int32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(bits) >> 32)));
}

JSModuleDef* module_from_data(JSContext* ctx, const script_value* data) {
  // Both halves go through an unsigned 32-bit type first. Without it, a low half with its top bit
  // set, such as 0x80000000, would be sign-extended and overwrite the high half.
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(value_to_int32(data[0]))) |
                        static_cast<uint64_t>(static_cast<uint32_t>(value_to_int32(data[1]))) << 32;
  auto* m = reinterpret_cast<JSModuleDef*>(static_cast<uintptr_t>(bits));
  return module_is_listed(ctx, m) ? m : nullptr;
}

void async_module_rejected(JSContext* ctx, JSModuleDef* m, script_value error);
void async_module_fulfilled(JSContext* ctx, JSModuleDef* m);

// The reactions to the end of a module body that awaited: magic 0 when it
// completed, 1 when it threw.
script_value async_module_settled(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                                  script_value* data) {
  JSModuleDef* m = module_from_data(ctx, data);
  if (!m) return value_undefined;
  if (magic == 0) {
    async_module_fulfilled(ctx, m);
  } else {
    async_module_rejected(ctx, m, argc > 0 ? argv[0] : value_undefined);
  }
  return value_undefined;
}

// Starts the body of a module with a top-level await; its end is met by
// `async_module_settled`. A failure to start counts as the body throwing.
void execute_async_module(JSContext* ctx, JSModuleDef* m) {
  const script_value function = m->function;
  m->function = value_undefined;
  script_value promise = value_is_object(function) ? call_function(ctx, function, value_undefined, 0, nullptr)
                                                   : value_exception;
  release_value(ctx, function);
  script_value data[2];
  module_to_data(m, data);
  // Starting with exception markers lets the cleanup release both slots even if the first creation
  // fails, as markers carry no count.
  script_value reactions[2] = {value_exception, value_exception};
  int status = value_is_exception(promise) ? -1 : 0;
  for (int i = 0; i < 2 && status == 0; i++) {
    // The loop index becomes the magic value: reaction 0 reports completion to
    // async_module_settled and reaction 1 the error.
    reactions[i] = create_native_function_data(ctx, async_module_settled, 1 - i, i, 2, data);
    if (value_is_exception(reactions[i])) status = -1;
  }
  if (status == 0) {
    script_value none[2] = {value_undefined, value_undefined};
    status = perform_promise_then(ctx, promise, reactions, none);
  }
  for (script_value r : reactions) release_value(ctx, r);
  release_value(ctx, promise);
  if (status < 0) {
    // A function that is missing, or a step that failed without raising, still needs an error to
    // reject with.
    if (!has_exception(ctx)) raise_internal_error(ctx, "module body could not start");
    const script_value error = take_exception(ctx);
    async_module_rejected(ctx, m, error);
    release_value(ctx, error);
  }
}

// The importers of `m` that wait for nothing more once `m` is done, and
// those of them without an await of their own, transitively.
int gather_available_ancestors(JSModuleDef* m, module_list& exec_list) {
  // The list serves as result and work queue in one, with `first` as the read position. If m
  // finishes and p, without an await, waited only for m, p is appended and its importers are
  // examined next. An importer with its own await is appended but not followed, since it passes
  // completion on when its own body ends.
  module_list& out = exec_list;
  int first = out.count;
  JSModuleDef* current = m;
  for (;;) {
    for (int i = 0; i < current->async_parent_count; i++) {
      JSModuleDef* parent = current->async_parents[i];
      const JSModuleDef* root = parent->cycle_root ? parent->cycle_root : parent;
      // A parent already in the list has no pending count left, and another decrement would take
      // it below zero. One whose cycle has failed must not run any more.
      if (out.contains(parent) || root->eval_has_exception) continue;
      if (--parent->pending_async_dependencies == 0) {
        if (out.push(parent) < 0) return -1;
      }
    }
    // Records without an await of their own pass the completion on.
    while (first < out.count && out.items[first]->has_top_level_await) first++;
    if (first == out.count) return 0;
    current = out.items[first++];
  }
}

void async_module_fulfilled(JSContext* ctx, JSModuleDef* m) {
  // A module that waited in async state is finished exactly once; an error that reached it through
  // another dependency has already made it evaluated, and that error stands.
  if (m->evaluation == module_evaluation::evaluated) return;  // failed meanwhile
  m->async_evaluation_order = -1;
  m->evaluation = module_evaluation::evaluated;
  settle_top_level(ctx, m, false, value_undefined);
  module_list exec_list{ctx};
  if (gather_available_ancestors(m, exec_list) < 0) {
    release_value(ctx, take_exception(ctx));
    return;
  }
  // Modules become available in the order of the walk over importers, but have to run in the order
  // in which they began to wait. With orders 5, 2 and 3 they run as 2, 3, 5.
  std::sort(exec_list.items, exec_list.items + exec_list.count, [](const JSModuleDef* a, const JSModuleDef* b) {
    return a->async_evaluation_order < b->async_evaluation_order;
  });
  for (int i = 0; i < exec_list.count; i++) {
    JSModuleDef* ready = exec_list.items[i];
    if (ready->evaluation == module_evaluation::evaluated) continue;  // failed meanwhile
    if (ready->has_top_level_await) {
      // Only starts the body: its importers go on waiting, and its own completion comes back
      // through async_module_settled.
      execute_async_module(ctx, ready);
    } else if (execute_module(ctx, ready) < 0) {
      const script_value error = take_exception(ctx);
      async_module_rejected(ctx, ready, error);
      release_value(ctx, error);
    } else {
      ready->async_evaluation_order = -1;
      ready->evaluation = module_evaluation::evaluated;
      settle_top_level(ctx, ready, false, value_undefined);
    }
  }
}

void async_module_rejected(JSContext* ctx, JSModuleDef* m, script_value error) {
  // Ends the recursion over importers when they form a cycle, and keeps the first error when
  // several dependencies fail.
  if (m->evaluation == module_evaluation::evaluated) return;
  set_evaluation_error(ctx, m, error);
  m->async_evaluation_order = -1;
  // The promise of an evaluation started here fails first, then the
  // importers in turn.
  settle_top_level(ctx, m, true, error);
  for (int i = 0; i < m->async_parent_count; i++) async_module_rejected(ctx, m->async_parents[i], error);
}

int add_async_parent(JSContext* ctx, JSModuleDef* m, JSModuleDef* parent) {
  // Every entry added here is matched by one increment of the parent's pending count, made by the
  // caller; gather_available_ancestors undoes them one by one.
  if (grow(ctx, &m->async_parents, &m->async_parent_size, m->async_parent_count + 1) < 0) return -1;
  m->async_parents[m->async_parent_count++] = parent;
  return 0;
}

// One step of the depth-first walk: the next free index, or -1 with the
// exception pending.
int inner_module_evaluation(JSContext* ctx, JSModuleDef* m, module_list& stack, int index, int depth) {
  // Native and JSON modules have no requests and take no part in cycles, so they use up no index
  // and are not put on the stack.
  if (!is_cyclic(m)) return evaluate_native(ctx, m) < 0 ? -1 : index;
  if (m->evaluation == module_evaluation::evaluating_async || m->evaluation == module_evaluation::evaluated) {
    if (m->eval_has_exception) return rethrow_evaluation_error(ctx, m);
    return index;
  }
  // The module is on the stack: an import cycle has closed. The caller sees the same state and
  // lowers its ancestor index.
  if (m->evaluation == module_evaluation::evaluating) return index;
  if (depth > max_module_depth) {
    raise_range_error(ctx, "too many nested modules");
    return -1;
  }
  m->evaluation = module_evaluation::evaluating;
  // Finds cycles in the manner of Tarjan's algorithm. Let A import B and B import A: A gets index
  // 0 and B index 1; B meets A still evaluating and lowers its ancestor index to 0. B is therefore
  // no root and stays on the stack, until A, with both indices 0, takes off B and itself.
  m->dfs_index = index;
  m->dfs_ancestor_index = index;
  m->pending_async_dependencies = 0;
  index++;
  // On any failure the modules stay on the stack, and evaluate_module uses it to give each of them
  // the error.
  if (stack.push(m) < 0) return -1;
  for (int i = 0; i < m->request_count; i++) {
    JSModuleDef* r = requested(ctx, m, i);
    if (!r) return -1;
    index = inner_module_evaluation(ctx, r, stack, index, depth + 1);
    if (index < 0) return -1;
    if (!is_cyclic(r)) continue;
    if (r->evaluation == module_evaluation::evaluating) {
      m->dfs_ancestor_index = std::min(m->dfs_ancestor_index, r->dfs_ancestor_index);
    } else {
      // A finished cycle succeeds, fails or waits as a whole, so its root is asked for the error
      // and is also the record to wait on.
      if (r->cycle_root) r = r->cycle_root;
      if (r->eval_has_exception) return rethrow_evaluation_error(ctx, r);
    }
    // A positive order means that the module is waiting or its awaiting body is running.
    // Completion and failure set it to -1, so a dependency that has already finished is not waited
    // for.
    if (r->async_evaluation_order > 0) {
      m->pending_async_dependencies++;
      if (add_async_parent(ctx, r, m) < 0) return -1;
    }
  }
  if (m->pending_async_dependencies > 0 || m->has_top_level_await) {
    // Numbers are given out as modules begin to wait, and async_module_fulfilled sorts by them. A
    // module with pending dependencies is not started here; the completion of the last one starts
    // it.
    m->async_evaluation_order = ++ctx->module_async_evaluation_count;
    if (m->pending_async_dependencies == 0) execute_async_module(ctx, m);
  } else if (execute_module(ctx, m) < 0) {
    return -1;
  }
  if (m->dfs_ancestor_index == m->dfs_index) {
    // The cycle `m` roots is done (or waits as one).
    for (;;) {
      // Everything above `m` on the stack was reached from it and leads back to it. All of these
      // get the same root, so later importers treat them as one unit.
      JSModuleDef* done = stack.items[--stack.count];
      done->evaluation = done->async_evaluation_order > 0 ? module_evaluation::evaluating_async
                                                         : module_evaluation::evaluated;
      done->cycle_root = m;
      if (done == m) break;
    }
  }
  return index;
}

}  // namespace

script_value evaluate_module(JSContext* ctx, JSModuleDef* m) {
  if ((m->evaluation == module_evaluation::evaluating_async || m->evaluation == module_evaluation::evaluated) &&
      m->cycle_root) {
    // A member of a finished cycle shares the promise and the outcome of its root, so asking for
    // any member answers for the whole cycle.
    m = m->cycle_root;
  }
  // A repeated evaluation runs nothing: it gives the promise of the first one, whether that is
  // settled or still waiting.
  if (!value_is_undefined(m->top_level_promise)) return retain_value(m->top_level_promise);
  script_value functions[2];
  const script_value promise = create_promise(ctx, functions);
  if (value_is_exception(promise)) return promise;
  // One reference stays in the record and one is returned. The two settling functions are moved
  // into the record without another count.
  m->top_level_promise = retain_value(promise);
  m->top_level_resolve = functions[0];
  m->top_level_reject = functions[1];
  module_list stack{ctx};
  if (inner_module_evaluation(ctx, m, stack, 0, 0) < 0) {
    const script_value error = take_exception(ctx);
    // What is still on the stack was begun but not completed. Modules already taken off finished
    // on their own and keep their result.
    for (int i = 0; i < stack.count; i++) set_evaluation_error(ctx, stack.items[i], error);
    settle_top_level(ctx, m, true, error);
    release_value(ctx, error);
  } else if (m->async_evaluation_order <= 0) {
    settle_top_level(ctx, m, false, value_undefined);
  }
  // Nothing settles the promise again: the record need not keep its functions.
  if (get_promise_state(promise, nullptr) != promise_state::pending) {
    replace_value(ctx, &m->top_level_resolve, value_undefined);
    replace_value(ctx, &m->top_level_reject, value_undefined);
  }
  return promise;
}

namespace {

// The namespace of an evaluated module, or its evaluation's error raised; a
// module still waiting at its top level gives its namespace too (its
// bindings fill in as it runs). Consumes `promise`.
script_value settled_namespace(JSContext* ctx, JSModuleDef* m, script_value promise) {
  script_value result = value_undefined;
  const promise_state state = get_promise_state(promise, &result);
  if (state == promise_state::rejected) {
    // The caller reports the error: the promise is handled.
    mark_promise_handled(ctx, promise);
    raise_value(ctx, retain_value(result));
    release_value(ctx, promise);
    return value_exception;
  }
  release_value(ctx, promise);
  return get_module_namespace(ctx, m);
}

}  // namespace

// Takes over the caller's reference in `module_value` and gives it back on every path. That
// reference must be in addition to the list's own, or the release would bring the count to zero.
// `m` is a plain pointer and relies on it until the end. The answer is the evaluation promise, or
// the namespace if `result` asks for it.
script_value run_module(JSContext* ctx, script_value module_value, module_result result) {
  auto* m = static_cast<JSModuleDef*>(value_ptr(module_value));
  if (resolve_requested_modules(ctx, m) < 0) {
    release_value(ctx, module_value);
    free_modules(ctx, module_selection::unresolved);
    return value_exception;
  }
  if (create_module_functions(ctx, m) < 0 || link_module(ctx, m) < 0) {
    // The reference is returned before free_modules sweeps out records, so it is not counted as a
    // user of the failed module. The exception stays pending for the caller.
    release_value(ctx, module_value);
    free_modules(ctx, module_selection::unevaluated);
    return value_exception;
  }
  const script_value promise = evaluate_module(ctx, m);
  script_value answer = promise;
  if (!value_is_exception(promise) && result == module_result::namespace_object) {
    answer = settled_namespace(ctx, m, promise);
  }
  release_value(ctx, module_value);
  return answer;
}

// --- From a running script --------------------------------------------------

atom script_or_module_name(JSContext* ctx, int level) {
  stack_frame* frame = ctx->rt->current_frame;
  // `level` first skips that many frames of whatever kind: 0 begins at the running function and 1
  // at its caller.
  for (; frame && level > 0; level--) frame = frame->prev;
  // The first script frame from there: native ones (eval, Function) made
  // no code of their own.
  const JSFunctionBytecode* b = frame_bytecode(frame);
  while (frame && !b) {
    frame = frame->prev;
    b = frame_bytecode(frame);
  }
  if (!b || !b->has_debug) return 0;
  // The name is borrowed from the bytecode and not counted, so callers must not release it. 0
  // means that no script frame with debug information was found.
  return b->debug.script_name ? b->debug.script_name : b->debug.file_name;
}

namespace {

// The module's import.meta object, created on first use as an object
// without prototype; a borrowed reference, or the exception marker.
script_value ensure_meta_object(JSContext* ctx, JSModuleDef* m) {
  if (value_is_undefined(m->meta_object)) {
    const script_value meta = create_object_with_proto(ctx, value_null, class_object);
    if (value_is_exception(meta)) return meta;
    m->meta_object = meta;
  }
  return m->meta_object;
}

}  // namespace

int set_import_meta_property(JSContext* ctx, JSModuleDef* m, const char* name, script_value value) {
  const script_value meta = ensure_meta_object(ctx, m);
  // `value` is taken over in every case, so it has to be released here when there is no object to
  // put it on.
  if (value_is_exception(meta)) {
    release_value(ctx, value);
    return -1;
  }
  return define_property_value_named(ctx, meta, name, value, property_writable | property_enumerable |
                                                                  property_configurable) < 0
             ? -1
             : 0;
}

script_value import_meta(JSContext* ctx) {
  const atom name = script_or_module_name(ctx, 0);
  // Only a script module can contain import.meta, so a JSON record of the same name is no match.
  // Code whose file name belongs to no loaded module ends in the TypeError.
  JSModuleDef* m = name ? find_loaded_module(ctx, name, module_type_script) : nullptr;
  if (!m) return raise_type_error(ctx, "import.meta not supported in this context");
  const script_value meta = ensure_meta_object(ctx, m);
  return value_is_exception(meta) ? meta : retain_value(meta);
}

namespace {

// Loads, resolves, links and evaluates `name` relative to `base` (may be
// null); the namespace or the exception marker.
script_value load_and_evaluate(JSContext* ctx, const char* base, const char* name) {
  JSModuleDef* m = load_requested_module(ctx, base, name, 0);
  if (!m) return value_exception;
  // run_module consumes one reference, and the one from loading belongs to the context's list, so
  // another is added for the call.
  m->ref_count++;
  return run_module(ctx, value_from_ptr(tag_module, m));
}

// Settles an import() promise with `value`, through its resolve (0) or
// reject (1) function; failures of the call are dropped.
void settle_import(JSContext* ctx, script_value function, script_value value) {
  const script_value r = call_function(ctx, function, value_undefined, 1, &value);
  // Nobody is left to receive an error from the settling call, and leaving it pending would make
  // an unrelated later operation appear to fail.
  if (value_is_exception(r)) release_value(ctx, take_exception(ctx));
  release_value(ctx, r);
}

// Rejects an import() promise with the pending exception.
void reject_import(JSContext* ctx, script_value reject) {
  const script_value error = take_exception(ctx);
  settle_import(ctx, reject, error);
  release_value(ctx, error);
}

// data: resolve, reject, then the record (`module_to_data`). Magic 0: the
// evaluation completed, import() answers the namespace; 1: it failed.
script_value import_evaluated(JSContext* ctx, script_value, int argc, script_value* argv, int magic,
                              script_value* data) {
  if (magic == 1) {
    settle_import(ctx, data[1], argc > 0 ? argv[0] : value_undefined);
    return value_undefined;
  }
  // The module may have left the context between the evaluation and this reaction. The record is
  // therefore looked up again, and if it is gone the import is rejected.
  JSModuleDef* m = module_from_data(ctx, data + 2);
  const script_value ns = m ? get_module_namespace(ctx, m)
                            : raise_reference_error(ctx, "module is no longer loaded");
  if (value_is_exception(ns)) {
    reject_import(ctx, data[1]);
  } else {
    settle_import(ctx, data[0], ns);
    release_value(ctx, ns);
  }
  return value_undefined;
}

// The step after loading: link the module, evaluate it and settle the
// import() promise with the outcome. argv: resolve, reject, the record.
script_value import_link_and_evaluate_job(JSContext* ctx, int, script_value* argv) {
  // The job has its arguments by value, with the record only as an address, so it is checked
  // against the context's list before its first use.
  JSModuleDef* m = module_from_data(ctx, argv + 2);
  if (!m) {
    raise_reference_error(ctx, "module is no longer loaded");
    reject_import(ctx, argv[1]);
    return value_undefined;
  }
  m->ref_count--;  // held by import() until now, the context's list still holds it
  if (resolve_requested_modules(ctx, m) < 0 || create_module_functions(ctx, m) < 0 || link_module(ctx, m) < 0) {
    reject_import(ctx, argv[1]);
    free_modules(ctx, module_selection::unevaluated);
    return value_undefined;
  }
  const script_value promise = evaluate_module(ctx, m);
  if (value_is_exception(promise)) {
    reject_import(ctx, argv[1]);
    return value_undefined;
  }
  script_value reactions[2] = {value_exception, value_exception};
  int status = 0;
  for (int i = 0; i < 2 && status == 0; i++) {
    // The job's four arguments become the data of both reactions unchanged, which is the layout
    // import_evaluated expects. The import settles only once the evaluation promise does, so a
    // top-level await delays it.
    reactions[i] = create_native_function_data(ctx, import_evaluated, 1 - i, i, 4, argv);
    if (value_is_exception(reactions[i])) status = -1;
  }
  script_value none[2] = {value_undefined, value_undefined};
  if (status == 0) status = perform_promise_then(ctx, promise, reactions, none);
  for (script_value r : reactions) release_value(ctx, r);
  release_value(ctx, promise);
  if (status < 0) reject_import(ctx, argv[1]);
  return value_undefined;
}

// The "type" attribute of import()'s options (0 without one): TypeError for
// options or attributes that are not objects and for values that are not
// strings, then SyntaxError for a key no loader takes. 0, or -1 after raising.
int read_import_options(JSContext* ctx, script_value options, atom* type) {
  *type = 0;
  if (value_is_undefined(options)) return 0;
  if (!value_is_object(options)) {
    raise_type_error(ctx, "the options of import() must be an object");
    return -1;
  }
  const atom with_name = atom_from_cstring(ctx, "with");
  if (!with_name) return -1;
  const script_value attributes = get_property(ctx, options, with_name);
  release_atom(ctx, with_name);
  if (value_is_exception(attributes)) return -1;
  if (value_is_undefined(attributes)) return 0;
  if (!value_is_object(attributes)) {
    release_value(ctx, attributes);
    raise_type_error(ctx, "import attributes must be an object");
    return -1;
  }
  // The enumerable own string-keyed entries, as Object.entries lists them.
  const script_value entries = own_keys_to_array(ctx, attributes, keys_string | keys_enumerable_only,
                                                 key_list_kind::entries);
  release_value(ctx, attributes);
  if (value_is_exception(entries)) return -1;
  // The first unknown key is only remembered during the loop. With { foo: "x", type: 1 } the
  // TypeError for the value 1 is raised, and the SyntaxError for foo only comes when all the
  // values are strings.
  atom unsupported = 0;
  int64_t count = 0;
  int status = get_length64(ctx, &count, entries);
  for (int64_t i = 0; i < count && status == 0; i++) {
    const script_value entry = get_property_int64(ctx, entries, i);
    // Each step passes an exception marker on to the next, and the chain ends in name 0. One test
    // below thus covers a failure of any of them, and the releases at the end of the loop are
    // harmless for markers.
    const script_value key = value_is_exception(entry) ? value_exception : get_property_index(ctx, entry, 0);
    const script_value value = value_is_exception(key) ? value_exception : get_property_index(ctx, entry, 1);
    const atom name = value_is_exception(value) ? 0 : value_to_atom(ctx, key);
    if (!name) {
      status = -1;
    } else if (!value_is_string(value)) {
      raise_type_error(ctx, "import attribute values must be strings");
      status = -1;
    } else if (is_type_attribute(ctx, name)) {
      release_atom(ctx, *type);
      *type = value_to_atom(ctx, value);
      if (!*type) status = -1;
    } else if (!unsupported) {
      unsupported = retain_atom(ctx, name);
    }
    release_atom(ctx, name);
    release_value(ctx, value);
    release_value(ctx, key);
    release_value(ctx, entry);
  }
  release_value(ctx, entries);
  if (status == 0 && unsupported) {
    char key[64];
    raise_syntax_error(ctx, "unsupported import attribute '%s'", name_text(ctx, key, sizeof key, unsupported));
    status = -1;
  }
  release_atom(ctx, unsupported);
  if (status < 0) {
    release_atom(ctx, *type);
    *type = 0;
  }
  return status;
}

}  // namespace

script_value dynamic_import(JSContext* ctx, script_value specifier, script_value options) {
  // Initialised so that both can be released at the end on any path after the promise exists.
  script_value functions[2] = {value_undefined, value_undefined};
  const script_value promise = create_promise_capability(ctx, functions, value_undefined);
  if (value_is_exception(promise)) return promise;
  const atom base = script_or_module_name(ctx, 0);
  // The specifier is converted and the options read now; loading follows at
  // once and linking and evaluation in a job. Every failure rejects.
  const char* base_text = nullptr;
  const char* name = nullptr;
  atom type = 0;
  JSModuleDef* m = nullptr;
  const script_value specifier_text = to_string(ctx, specifier);
  // The order is observable by scripts: the specifier is converted before the options are read. A
  // missing file name is reported only after both, and all three failures reject the promise
  // instead of throwing.
  if (!value_is_exception(specifier_text) && read_import_options(ctx, options, &type) == 0) {
    if (!base) {
      raise_type_error(ctx, "no function filename for import()");
    } else {
      base_text = atom_to_cstring_alloc(ctx, base);
      name = base_text ? value_to_cstring(ctx, nullptr, specifier_text) : nullptr;
      if (name) m = load_requested_module(ctx, base_text, name, type);
      if (m && resolve_requested_modules(ctx, m) < 0) {
        // Records that were loaded for this import but not completely resolved are removed. `m`
        // may be among them, so it is cleared and the common rejection below is used.
        free_modules(ctx, module_selection::unresolved);
        m = nullptr;
      }
    }
  }
  release_cstring(ctx, name);
  release_cstring(ctx, base_text);
  release_atom(ctx, type);
  release_value(ctx, specifier_text);
  int status = 0;
  if (!m) {
    reject_import(ctx, functions[1]);
  } else {
    // Queueing retains the arguments, so the job keeps the settling functions alive after they are
    // released below. The last two slots hold the record's address in the form module_from_data
    // reads.
    script_value args[4] = {functions[0], functions[1], value_undefined, value_undefined};
    module_to_data(m, args + 2);
    status = enqueue_job(ctx, import_link_and_evaluate_job, 4, args);
    // Held until the job links it: a failure meanwhile must not free it.
    if (status == 0) m->ref_count++;
  }
  release_value(ctx, functions[0]);
  release_value(ctx, functions[1]);
  // Without a queued job nothing would ever settle the promise, so this is the one failure after
  // its creation that is thrown instead.
  if (status < 0) {
    release_value(ctx, promise);
    if (!has_exception(ctx)) raise_out_of_memory(ctx);
    return value_exception;
  }
  return promise;
}

script_value import_module_from_caller(JSContext* ctx, const char* name) {
  // Level 1 skips the running frame, so relative names are resolved against the code that called
  // it. If no script frame is found there, the name is loaded without a base.
  const atom base = script_or_module_name(ctx, 1);
  if (!base) return load_and_evaluate(ctx, nullptr, name);
  const char* base_text = atom_to_cstring_alloc(ctx, base);
  if (!base_text) return value_exception;
  const script_value ns = load_and_evaluate(ctx, base_text, name);
  release_cstring(ctx, base_text);
  return ns;
}

}  // namespace vjs
