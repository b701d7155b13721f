#pragma once
// A font as the back-ends make it. Only what the application's font slots
// exchange lives here; metrics and glyph access belong to the back-ends.

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

// A font request: family, size in pixels, weight (100-900) and style.
struct font_description {
  tool::ustring family;
  float size = 0;
  int32_t weight = 400;
  bool italic = false;
};

class font : public tool::resource {
 public:
  explicit font(font_description d, bool is_system = false) : description_(std::move(d)), system_(is_system) {}

  const font_description& description() const { return description_; }
  // True for the font made from the system description (the default font).
  bool is_system() const { return system_; }

 protected:
  ~font() override = default;

 private:
  font_description description_;
  bool system_ = false;
};

}  // namespace gool
