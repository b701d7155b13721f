/*
 * Declares the plain functions that stand in the value slots of the engine's API table, and the
 * class that lets a host function live inside an engine value. The functions follow slots 129 to
 * 156 in the same order and with the same signatures, so a changed parameter has to change in both
 * places. Host code sets up a value, fills or reads it through these calls and clears it at the
 * end. Results come back as int32_t codes, and data goes out through pointers.
 */
#pragma once
// The value functions of the API table: host code makes, reads, changes,
// converts and calls engine values through them.

#include "api/vorlix_api.h"
#include "tool/native_functor.h"

namespace api {

// A host function carried by a value: calling the value calls `invoke`;
// its end calls `release` with the tag when one was given.
class ext_native_functor_holder final : public tool::native_functor_holder {
 public:
  ext_native_functor_holder(vorlix_native_invoke invoke, vorlix_native_release release, void* tag)
      : invoke_(invoke), release_(release), tag_(tag) {}
  // Has to bridge two conventions: the engine side passes a signed argc and tool::value arguments,
  // while invoke_ takes an unsigned argc and vorlix_value pointers.
  bool call(tool::value& result, int32_t argc, const tool::value* argv) override;
  tool::chars class_name() const override { return tool::chars("ext_native_functor"); }

 protected:
  // Protected, so the holder can't be a local variable or be deleted by outside code; it ends
  // through its base, whose destructor is virtual.
  ~ext_native_functor_holder() override;

 private:
  vorlix_native_invoke invoke_;
  vorlix_native_release release_;
  void* tag_;
};

// In C a local vorlix_value starts with indeterminate bytes, so this comes before a call that
// reads or replaces its content.
int32_t value_init(vorlix_value* v);
int32_t value_clear(vorlix_value* v);
int32_t value_compare(const vorlix_value* a, const vorlix_value* b);
int32_t value_copy(vorlix_value* destination, const vorlix_value* source);
int32_t value_isolate(vorlix_value* v);
int32_t value_type(const vorlix_value* v, uint32_t* type, uint32_t* units);
int32_t value_string_data(const vorlix_value* v, const vorlix_wchar** chars, uint32_t* length);
int32_t value_set_string_data(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t units);
int32_t value_int_data(const vorlix_value* v, int32_t* out);
int32_t value_set_int_data(vorlix_value* v, int32_t data, uint32_t type, uint32_t units);
int32_t value_int64_data(const vorlix_value* v, int64_t* out);
int32_t value_set_int64_data(vorlix_value* v, int64_t data, uint32_t type, uint32_t units);
int32_t value_float_data(const vorlix_value* v, double* out);
int32_t value_set_float_data(vorlix_value* v, double data, uint32_t type, uint32_t units);
int32_t value_bytes_data(const vorlix_value* v, const uint8_t** bytes, uint32_t* length);
int32_t value_set_bytes_data(vorlix_value* v, const uint8_t* bytes, uint32_t length, uint32_t type, uint32_t units);
int32_t value_elements_count(const vorlix_value* v, int32_t* count);
int32_t value_nth_element(const vorlix_value* v, int32_t n, vorlix_value* out);
int32_t value_set_nth_element(vorlix_value* v, int32_t n, const vorlix_value* item);
int32_t value_nth_key(const vorlix_value* v, int32_t n, vorlix_value* out);
int32_t value_enum_elements(const vorlix_value* v, vorlix_key_value_receiver receiver, void* param);
int32_t value_set_value_to_key(vorlix_value* v, const vorlix_value* key, const vorlix_value* item);
int32_t value_get_value_of_key(const vorlix_value* v, const vorlix_value* key, vorlix_value* out);
int32_t value_to_string(vorlix_value* v, uint32_t mode);
int32_t value_from_string(vorlix_value* v, const vorlix_wchar* chars, uint32_t length, uint32_t mode);
int32_t value_invoke(vorlix_value* v, vorlix_value* self, uint32_t argc, const vorlix_value* argv,
                     vorlix_value* result, const vorlix_wchar* source_name);
int32_t value_set_native_functor(vorlix_value* v, vorlix_native_invoke invoke, vorlix_native_release release,
                                 void* tag);
int32_t value_is_native_functor(const vorlix_value* v);

}  // namespace api
