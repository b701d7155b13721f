#pragma once
// Animated images step frame by frame per element: one animator for the
// foreground image and one for the background image of an element, each
// driving the image's frame state for that element.

#include <cstdint>

#include "gool/image.h"
#include "html/dom/animation.h"

namespace html {

class element;
class view;

class image_animator : public animation {
 public:
  tool::handle<gool::image> image;

  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_ || animation::is_of_type(t); }
  tool::chars name() const override { return tool::chars("image"); }
  // Animated images survive stopping all animations.
  bool can_stop(view*, element*) override { return false; }
  uint32_t event_command() const override { return 160; }
  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;
  // Asks for the next animation frame; the element paints itself.
  bool paint_hook(view* v, gool::graphics*, element*, int32_t, int32_t) override;

  virtual bool is_foreground() const = 0;

 protected:
  ~image_animator() override = default;

 private:
  static inline const char tag_ = 0;
};

class fore_image_animator final : public image_animator {
 public:
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_ || image_animator::is_of_type(t); }
  bool is_foreground() const override { return true; }

 protected:
  ~fore_image_animator() override = default;

 private:
  static inline const char tag_ = 0;
};

class back_image_animator final : public image_animator {
 public:
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_ || image_animator::is_of_type(t); }
  bool is_foreground() const override { return false; }

 protected:
  ~back_image_animator() override = default;

 private:
  static inline const char tag_ = 0;
};

// The first animator of the class in the element's chain, or null.
image_animator* find_image_animator(element* el, bool foreground);

// The frame of an animated image an element shows now: a fixed frame for a
// frame value (n shows frame n - 1), else the frame its animator steps to,
// starting one when the element has none.
tool::handle<gool::image> current_frame(view* v, element* el, gool::image* img, int32_t frame_value,
                                        bool foreground);

}  // namespace html
