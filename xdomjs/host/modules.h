#pragma once
// Module names and module loading: the runtime's two hooks for imports, and
// the URL rule of script elements and explicit loads.

#include "jsengine/runtime/forward.h"
#include "tool/string.h"

namespace vjs {

// "data:" text unchanged; a file path as its file URL; absolute URLs as they
// are; relative ones resolved against `base`.
tool::string normalize_script_url(tool::chars base, tool::chars text);
// The runtime's module-name hook: a name allocated from the context.
char* normalize_module_name(JSContext* ctx, const char* base, const char* name);
// The same without the allocation (what the hook answers).
tool::string module_name_for(JSContext* ctx, tool::chars base, tool::chars name);
// The runtime's module loader: a compiled module, or null after an error.
JSModuleDef* load_module(JSContext* ctx, const char* name);
// The runtime's reader of modules that are not code (JSON modules): the
// bytes from the context's allocator, or null after an error.
char* load_module_text(JSContext* ctx, const char* name, size_t* length);

}  // namespace vjs
