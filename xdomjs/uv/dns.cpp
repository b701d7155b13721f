// The "dns" export of "@sys": address look-up on libuv's thread pool.
#include <netdb.h>

#include <cstring>
#include <iterator>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/uv/sys.h"
#include "xdomjs/uv/uv_codes.h"

namespace vjs::sys {

namespace {

// Resolves a host name, with an optional service and hints, and answers with a promise of an array
// of address objects. The script call converts its arguments, allocates one lookup_request and
// hands it to libuv; lookup_done later turns the addrinfo chain into script objects, settles the
// promise and deletes the request. Once a look-up has started, the request owns a reference to the
// context, which the callback gives back as its last step.
struct lookup_request {
  uv_getaddrinfo_t req;
  JSContext* ctx;
  promise_record promise;
};

// The steps are chained with ||, so the first failure skips the rest and drops the half-built
// object. The resolver fills ai_canonname on the first entry at most, hence the undefined for a
// null one.
script_value entry_to_js(JSContext* ctx, const addrinfo* a) {
  const script_value o = create_object_with_proto(ctx, value_null, class_object);
  if (value_is_exception(o)) return o;
  const int flags = property_writable | property_configurable | property_enumerable;
  const script_value address = addr_to_js(ctx, a->ai_addr);
  if (value_is_exception(address) ||
      define_property_value_named(ctx, o, "addr", address, flags) < 0 ||
      define_property_value_named(ctx, o, "socktype", value_from_int32(a->ai_socktype), flags) < 0 ||
      define_property_value_named(ctx, o, "protocol", value_from_int32(a->ai_protocol), flags) < 0 ||
      define_property_value_named(ctx, o, "canonname",
                                  a->ai_canonname ? string_from_cstring(ctx, a->ai_canonname) : value_undefined,
                                  flags) < 0) {
    release_value(ctx, o);
    return value_exception;
  }
  return o;
}

// Called from the event loop once the look-up ends. The context is read out of the request first
// because the request is deleted before the context is released.
void lookup_done(uv_getaddrinfo_t* req, int status, addrinfo* result) {
  auto* q = static_cast<lookup_request*>(req->data);
  JSContext* ctx = q->ctx;
  if (status != 0) {
    promise_settle(ctx, q->promise, true, errno_error(ctx, status));
  } else {
    script_value list = create_array(ctx);
    uint32_t index = 0;
    for (const addrinfo* a = result; a && !value_is_exception(list); a = a->ai_next) {
      // Skipped entries do not advance the index, so the array stays dense.
      if (!a->ai_addr) continue;
      const script_value entry = entry_to_js(ctx, a);
      if (value_is_exception(entry) || set_property_index(ctx, list, index++, entry) < 0) {
        release_value(ctx, list);
        // The marker ends the loop through its condition and selects the rejection below.
        list = value_exception;
      }
    }
    if (value_is_exception(list)) promise_settle(ctx, q->promise, true, take_exception(ctx));
    else promise_settle(ctx, q->promise, false, list);
  }
  // Passing null is allowed, so the failed look-up needs no separate path.
  uv_freeaddrinfo(result);
  delete q;
  release_context(ctx);
}

// Reads an integer hint when the object has it; false after a failed conversion.
bool int_hint(JSContext* ctx, script_value hints, const char* name, int& out) {
  const script_value v = get_property_named(ctx, hints, name);
  if (value_is_exception(v)) return false;
  // An absent hint leaves the caller's preset value, zero for each of the four hints read here.
  if (value_is_undefined(v)) return true;
  int32_t n = 0;
  if (to_int32_free(ctx, &n, v) < 0) return false;
  out = n;
  return true;
}

script_value dns_getaddrinfo(xcontext& c, script_value, int argc, script_value* argv) {
  JSContext* ctx = c.ctx;
  const char* node = value_to_cstring(ctx, nullptr, arg(argc, argv, 0));
  if (!node) return value_exception;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  const char* service = nullptr;
  bool ok = true;
  const script_value h = arg(argc, argv, 1);
  if (value_is_object(h)) {
    int family = 0, flags = 0;
    ok = int_hint(ctx, h, "family", family) && int_hint(ctx, h, "socktype", hints.ai_socktype) &&
         int_hint(ctx, h, "protocol", hints.ai_protocol) && int_hint(ctx, h, "flags", flags);
    hints.ai_family = native_family(family);
    if (hints.ai_family < 0) hints.ai_family = -1;  // libuv refuses it: UV_EAI_FAMILY
    hints.ai_flags = native_addrinfo_flags(flags);
    if (ok) {
      const script_value s = get_property_named(ctx, h, "service");
      if (value_is_exception(s)) ok = false;
      else if (!value_is_undefined(s)) ok = (service = value_to_cstring(ctx, nullptr, s)) != nullptr;
      release_value(ctx, s);
    }
  }
  script_value result = value_exception;
  if (ok) {
    auto* q = new lookup_request();
    q->req.data = q;
    result = promise_init(ctx, q->promise);
    if (value_is_exception(result)) {
      delete q;
    } else {
      // libuv copies the node, the service and the hints before it returns, so the strings
      // released below and the hints on this stack frame need not outlive the call.
      const int status = uv_getaddrinfo(current_uv_loop(), &q->req, lookup_done, node, service,
                                        value_is_object(h) ? &hints : nullptr);
      if (status < 0) {
        release_value(ctx, result);
        // No callback follows a failed start, so the promise and the request are taken back here.
        promise_free(ctx->rt, q->promise);
        delete q;
        result = throw_errno(ctx, status);
      } else {
        // Taking the reference after the start is in time: the callback is delivered by a later
        // turn of the loop, not from inside uv_getaddrinfo.
        q->ctx = retain_context(ctx);
      }
    }
  }
  release_cstring(ctx, node);
  if (service) release_cstring(ctx, service);
  return result;
}

const function_list_entry dns_members[] = {
    list_entry_function("getaddrinfo", native_entry<dns_getaddrinfo>, 2),
    list_entry_int32("AI_PASSIVE", 1, 1),
    list_entry_int32("AI_CANONNAME", 2, 1),
    list_entry_int32("AI_NUMERICHOST", 4, 1),
    list_entry_int32("AI_V4MAPPED", 0x800, 1),
    list_entry_int32("AI_ALL", 0x100, 1),
    list_entry_int32("AI_ADDRCONFIG", 0x400, 1),
    list_entry_int32("AI_NUMERICSERV", 8, 1),
};

}  // namespace

int init_dns(JSContext* ctx, JSModuleDef* m) {
  const script_value dns = create_plain_object(ctx);
  if (value_is_exception(dns)) return -1;
  define_function_list(ctx, dns, dns_members, int(std::size(dns_members)));
  return assign_module_export(ctx, m, "dns", dns);
}

}  // namespace vjs::sys
