#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/value.h"

// Module records: their tables, loading through the runtime's hooks, export
// resolution, linking, evaluation, namespaces, import.meta, dynamic import,
// and the interface through which native code declares its own modules.
// Records live in their context's module list (`JSContext::loaded_modules`)
// until `free_modules` takes them out.
namespace vjs {

struct parse_state;
struct function_def;

// What resolving an export name answered.
enum class export_resolution { found = 0, not_found = 1, circular = 2, ambiguous = 3, exception = -1 };

// --- For native code --------------------------------------------------------

// A record named `name` with the callback; null after raising.
JSModuleDef* create_native_module(JSContext* ctx, const char* name, module_init_func init);
// Adds a local export without a local name; -1 after raising (a duplicate
// raises SyntaxError "duplicate exported name '%s'").
[[nodiscard]] int declare_module_export(JSContext* ctx, JSModuleDef* m, const char* export_name);
// Consumes `value` into the export's variable; -1 (value released) when the
// name is not exported or the variables do not exist yet.
[[nodiscard]] int assign_module_export(JSContext* ctx, JSModuleDef* m, const char* export_name, script_value value);
// Loads, links and evaluates `name` relative to the script one stack level
// up (the name as it is without one); its namespace, or the exception marker.
script_value import_module_from_caller(JSContext* ctx, const char* name);
// The script or module the code `level` frames up (0 the innermost) belongs
// to, native frames skipped: its file name, or for eval and Function code the
// name of the code that made it; 0 without debug information. Not counted.
atom script_or_module_name(JSContext* ctx, int level);
// The namespace object, built on first use and kept; a new reference.
script_value get_module_namespace(JSContext* ctx, JSModuleDef* m);

// --- For the compiler and interpreter ---------------------------------------

// A script-module record named `name` (retained), linked into the context's
// list; null after raising.
JSModuleDef* create_module_def(JSContext* ctx, atom name);

// Parser entries. Each returns 0, or -1 after raising.
int parse_module_item(parse_state* s);
// Table entries; each null or -1 after "out of memory". Names are retained.
// Index of the request for `name` with the "type" attribute `type` and the
// first attribute key no loader takes, `unsupported` (each 0 for none); added
// when new. -1 after raising.
int add_requested_module(JSContext* ctx, JSModuleDef* m, atom name, atom type, atom unsupported);
// Whether `key` is "type", the one import attribute loaders take.
bool is_type_attribute(JSContext* ctx, atom key);
module_export_entry* find_export_entry(JSModuleDef* m, atom export_name);
module_export_entry* add_export_entry(JSContext* ctx, JSModuleDef* m, atom local_name, atom export_name,
                                      module_export_type type);
int add_star_export(JSContext* ctx, JSModuleDef* m, int request_index);
// Index of the new import entry, or -1.
int add_import_entry(JSContext* ctx, JSModuleDef* m, int var_index, atom import_name);
// Binds local exports to the module function's closure variables and adds
// one closure variable per module-level declaration; before the module
// function is resolved. 0, or -1 after raising.
int bind_module_variables(parse_state* s, function_def* fd);

// Default normalisation: a name that does not start with '.' as it is, else
// relative to the directory of `base`. A new string from the context's
// allocator, or null after "out of memory".
char* normalize_module_name_default(JSContext* ctx, const char* base, const char* name);

// Loads the module `name` named relative to `base` (may be null) as a module
// of the "type" attribute `type` (0: module code; "json": a JSON document);
// a record of another type is another module. Null after raising: TypeError
// for a type no loader takes.
JSModuleDef* load_requested_module(JSContext* ctx, const char* base, const char* name, atom type);
[[nodiscard]] int resolve_requested_modules(JSContext* ctx, JSModuleDef* m);
[[nodiscard]] int create_module_functions(JSContext* ctx, JSModuleDef* m);
[[nodiscard]] int link_module(JSContext* ctx, JSModuleDef* m);
// Evaluates a linked module and the modules it needs, in the language's
// order: a promise settled when the module and everything it awaits at its
// top level has run (already settled when nothing awaited), or the exception
// marker when the promise could not be made. A module that failed keeps its
// error: evaluating it again rejects with the same value.
script_value evaluate_module(JSContext* ctx, JSModuleDef* m);

// What `run_module` answers.
enum class module_result {
  // The namespace once evaluation is done or still awaiting, the exception
  // marker with the error pending once it failed.
  namespace_object,
  // The promise of the evaluation.
  evaluation_promise,
};
// Resolves, creates functions, links and evaluates a compiled module; after
// a failure to resolve or link, the modules that were not evaluated leave the
// context. Consumes `module_value`.
script_value run_module(JSContext* ctx, script_value module_value,
                        module_result result = module_result::namespace_object);

// `import.meta` of the running module; the exception marker otherwise.
script_value import_meta(JSContext* ctx);
// Defines a property of the module's `import.meta` object (made when
// missing) for the host; consumes `value`. 0, or -1 with an exception.
[[nodiscard]] int set_import_meta_property(JSContext* ctx, JSModuleDef* m, const char* name, script_value value);
// `import(specifier, options)` from the running script (`options` undefined
// when absent): a promise of the module's namespace.
script_value dynamic_import(JSContext* ctx, script_value specifier, script_value options);
// The namespace behind a lazily filled "*" property of a namespace.
script_value realize_namespace_property(JSContext* ctx, void* opaque);
// Installs the namespace class's exotic table.
void install_module_namespace_class(JSRuntime* rt);

}  // namespace vjs
