#pragma once

// Forward declarations of the script engine's records, for headers that only
// point to them.
namespace vjs {

struct script_value;
struct JSRuntime;
struct JSContext;
struct JSString;
struct JSObject;
struct JSShape;
struct JSFunctionBytecode;
struct JSModuleDef;
struct gc_header;
struct var_ref;
struct property_value;
struct property_descriptor;
struct property_enum;
struct function_list_entry;
struct job;
struct weak_record;
struct weak_tables;
struct class_entry;
struct class_def;
struct exotic_methods;
struct numeric_operations;
struct bignum_context;
class string_builder;
struct byte_buffer;

using atom = unsigned int;

}  // namespace vjs
