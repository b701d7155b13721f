#pragma once
// Box and text shadows as computed-style values: one shadow of a chain.

#include <cstdint>

#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "html/values/style_object.h"
#include "tool/resource.h"

namespace html {

class pixels_view;
class pixels_element;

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

  // Lists that blend: both present, of one length, pairwise of one inset
  // kind (255 and -1 count as 0). Two absent lists are not compatible.
  static bool compatible(const shadow_def* a, const shadow_def* b);
  // A deep copy of the list; null for null.
  static tool::handle<shadow_def> clone_list(const shadow_def* list);
  // A deep copy whose colours are all transparent white (0xFFFFFFFF), the
  // start of a shadow that fades in.
  static tool::handle<shadow_def> clone_list_transparent(const shadow_def* list);
  // Sets every shadow of `result` to the blend of its counterparts in
  // `from` and `to` at the ratio t; the three lists must be compatible
  // (the walk stops at the shortest).
  static void interpolate(shadow_def& result, pixels_view* view, pixels_element* element, const shadow_def& from,
                          const shadow_def& to, double t);

 protected:
  ~shadow_def() override;

 private:
  static inline const char tag_ = 0;
};

}  // namespace html
