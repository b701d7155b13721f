/*
 * Exposes facts about the running process to scripts, read through libuv. The entries in
 * process_members are getters without setters, plus the function cwd. register_process_module
 * declares the exports, and init_process_module later puts the same members on one object, reads
 * each of them once for the named exports and publishes the object itself as "default". A failed
 * libuv call yields empty text or an empty object, while an engine failure is raised as an
 * exception.
 */
#include "xdomjs/process_module.h"

#include <uv.h>

#include <iterator>
#include <vector>

#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/env_module.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

script_value title(xcontext& c, script_value) {
  char buffer[1024] = {};
  // On failure the buffer becomes empty text. The last byte is then set to zero in either case, so
  // from_cstr finds an end inside the buffer.
  if (uv_get_process_title(buffer, sizeof buffer) != 0) buffer[0] = 0;
  buffer[sizeof buffer - 1] = 0;
  return checked(string_to_js(c.ctx, tool::chars::from_cstr(buffer)));
}

script_value browser(xcontext& c, script_value) { return checked(string_to_js(c.ctx, tool::chars("vorlix"))); }

// A new object on every read: changing it changes nothing in the process.
script_value environment(xcontext& c, script_value) {
  hvalue o = hvalue::adopt(checked(create_plain_object(c.ctx)));
  uv_env_item_t* items = nullptr;
  int count = 0;
  // When the environment cannot be read, the script gets the object without members, not an
  // exception.
  if (uv_os_environ(&items, &count) != 0) return o.release();
  // Failures are noted in a flag and thrown only after the loop, because the list from libuv must
  // be freed first.
  bool ok = true;
  for (int i = 0; ok && i < count; ++i) {
    const script_value value = string_to_js(c.ctx, tool::chars::from_cstr(items[i].value));
    // The order matters: a value that is an exception is never passed on to be defined as a
    // property.
    ok = !value_is_exception(value) &&
         define_property_value_named(c.ctx, o.get(), items[i].name, value,
                                     property_writable | property_enumerable | property_configurable) >= 0;
  }
  uv_os_free_environ(items, count);
  if (!ok) throw exec_exception();
  return o.release();
}

script_value arguments(xcontext& c, script_value) { return arguments_to_js(c); }

script_value pid(xcontext&, script_value) { return value_from_int32(int32_t(uv_os_getpid())); }

script_value cwd(xcontext& c, script_value, int, script_value*) {
  std::vector<char> buffer(2048);
  size_t size = buffer.size();
  // uv_cwd reads `size` as the room available and writes back the length used, or the length
  // needed when it answers UV_ENOBUFS.
  int status = uv_cwd(buffer.data(), &size);
  if (status == UV_ENOBUFS) {
    // Asked again with the size the call needs.
    buffer.resize(size + 1);
    // `size` was overwritten by the first call, so it has to be set to the new capacity before the
    // second.
    size = buffer.size();
    status = uv_cwd(buffer.data(), &size);
  }
  // Any remaining error, such as a working folder that has been deleted, gives empty text.
  if (status != 0) return checked(string_to_js(c.ctx, tool::chars()));
  return checked(string_to_js(c.ctx, tool::chars(buffer.data(), int32_t(size))));
}

const function_list_entry process_members[] = {
    list_entry_getset("title", getter_entry<title>, nullptr, 5),
    list_entry_getset("browser", getter_entry<browser>, nullptr, 5),
    list_entry_getset("env", getter_entry<environment>, nullptr, 5),
    list_entry_getset("argv", getter_entry<arguments>, nullptr, 5),
    list_entry_getset("pid", getter_entry<pid>, nullptr, 5),
    list_entry_function("cwd", native_entry<cwd>, 0),
};

// The named exports take the members' values at initialisation; the
// "default" object keeps the live accessors.
int init_process_module(JSContext* ctx, JSModuleDef* m) {
  const script_value object = create_plain_object(ctx);
  if (value_is_exception(object)) return -1;
  define_function_list(ctx, object, process_members, int(std::size(process_members)));
  // Reading a member here runs its getter, so the named `env` is one object made at
  // initialisation, while `env` on the default object is built anew at each read.
  for (const function_list_entry& e : process_members) {
    const script_value v = get_property_named(ctx, object, e.name);
    if (value_is_exception(v) || assign_module_export(ctx, m, e.name, v) < 0) {
      // The object has not yet been passed to the module at this point, so a failure has to
      // release it here.
      release_value(ctx, object);
      return -1;
    }
  }
  return assign_module_export(ctx, m, "default", object);
}

}  // namespace

void register_process_module(xcontext& c) {
  declare_list_module(c.ctx, "@process", init_process_module, process_members, int(std::size(process_members)),
                      default_export::object);
}

}  // namespace vjs
