#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

// A runtime with one context, torn down after each test (the sanitizer build
// reports anything left behind).
class engine_test : public ::testing::Test {
 protected:
  void SetUp() override {
    rt = vjs::create_runtime();
    ASSERT_NE(rt, nullptr);
    ctx = vjs::create_context(rt);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    if (ctx) vjs::release_context(ctx);
    vjs::destroy_runtime(rt);
  }

  // A fast array holding `values` (each retained).
  vjs::script_value make_array(std::initializer_list<vjs::script_value> values) {
    vjs::script_value a =
        vjs::create_object_from_shape(ctx, vjs::retain_shape(ctx->array_shape), vjs::class_array);
    vjs::JSObject* p = vjs::value_object(a);
    p->u.array.values = static_cast<vjs::script_value*>(
        vjs::rt_alloc(rt, sizeof(vjs::script_value) * (values.size() ? values.size() : 1)));
    for (vjs::script_value v : values) p->u.array.values[p->u.array.count++] = vjs::retain_value(v);
    p->u.array.capacity = p->u.array.count;
    p->properties[0].value = vjs::value_from_int32(static_cast<int32_t>(p->u.array.count));  // "length"
    return a;
  }

  // Replaces element `i` of a fast array made by `make_array`.
  void set_element(vjs::script_value array, uint32_t i, vjs::script_value v) {
    vjs::replace_value(ctx, &vjs::value_object(array)->u.array.values[i], vjs::retain_value(v));
  }

  // Runs `source` as a global script: its completion value as text, or "!"
  // and the error message.
  std::string run_script(const std::string& source, const char* file_name) {
    vjs::script_value r = vjs::eval_code(ctx, source.c_str(), source.size(), file_name, 0, 1);
    if (vjs::value_is_exception(r)) return "!" + take_exception_text();
    std::string out = text(r);
    vjs::release_value(ctx, r);
    return out;
  }

  // Runs `source` as a global script: its completion value as text, or
  // "Name: message" of what was thrown.
  std::string run(const std::string& source) {
    vjs::script_value r = vjs::eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    if (vjs::value_is_exception(r)) {
      vjs::script_value e = vjs::take_exception(ctx);
      const vjs::script_value name_value = vjs::get_property(ctx, e, vjs::atom_name);
      const vjs::script_value message_value = vjs::get_property(ctx, e, vjs::atom_message);
      const std::string name = text(name_value);
      const std::string message = text(message_value);
      vjs::release_value(ctx, name_value);
      vjs::release_value(ctx, message_value);
      vjs::release_value(ctx, e);
      return name + ": " + message;
    }
    std::string out = text(r);
    vjs::release_value(ctx, r);
    return out;
  }

  // UTF-8 text of a value (empty for a failed conversion).
  std::string text(vjs::script_value v) {
    size_t length = 0;
    const char* s = vjs::value_to_cstring(ctx, &length, v);
    if (!s) return {};
    std::string result(s, length);
    vjs::release_cstring(ctx, s);
    return result;
  }

  // The pending exception's text, taken out of the runtime: an error's
  // message, any other value's string.
  std::string take_exception_text() {
    vjs::script_value e = vjs::take_exception(ctx);
    std::string result;
    if (vjs::value_is_null(e)) {
      result = "<none>";
    } else if (vjs::is_error(e)) {
      vjs::script_value message = vjs::get_property(ctx, e, vjs::atom_message);
      result = text(message);
      vjs::release_value(ctx, message);
    } else {
      result = text(e);
    }
    vjs::release_value(ctx, e);
    return result;
  }

  uint64_t blocks() const { return rt->allocation.block_count; }

  vjs::JSRuntime* rt = nullptr;
  vjs::JSContext* ctx = nullptr;
};
