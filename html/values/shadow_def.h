#pragma once
// Box and text shadows as computed-style values: one shadow of a chain.

#include <cstdint>

#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "html/values/style_object.h"
#include "tool/resource.h"

namespace html {

// One shadow; `next` is the following shadow of the declared list.
class shadow_def : public style_object {
 public:
  // 0, 255 and -1 all mean an outer shadow.
  int32_t inset = 255;
  length_spec x, y, blur, spread;
  color_value color;
  tool::handle<shadow_def> next;

  shadow_def() = default;
  // Copies the lengths, the inset flag, the colour and the next handle.
  shadow_def(const shadow_def& other);

  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }

  bool is_inset() const { return !(inset == 0 || inset == 255 || inset == -1); }
  // Both inset or both not, and the rest of the chains of the same shape.
  virtual bool same_shape(const shadow_def& other) const;
  // Field by field along both chains (the inset flag by meaning).
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  // For the first shadow of a chain: per shadow a list of "inset" (when
  // inset), x, y, blur and the spread when set; one shadow gives its list,
  // more give the list of lists. The colour is not part of it.
  tool::value to_value() const override;

 protected:
  ~shadow_def() override;

 private:
  static inline const char tag_ = 0;
};

}  // namespace html
