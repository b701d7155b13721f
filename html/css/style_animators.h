#pragma once
// The animators a style change starts: transitions (one record per
// animated property in a table), keyframe animations and content-change
// effects. Their stepping belongs to the animation engine; this holds
// what the element side creates, finds and hands the view.

#include <cstdint>

#include "html/dom/animation.h"
#include "html/dom/style.h"
#include "tool/hash_table.h"
#include "tool/value.h"

namespace html {

class css_std_property_animator : public animation {
 public:
  static constexpr int32_t table_buckets = 32;

  // One animated property.
  struct property_ctx {
    uint32_t property = 0;
    uint32_t duration = 0;
    int32_t start = 0;
    int32_t slot_a = -1;
    int32_t slot_b = -1;
    int32_t now = 0;
    int32_t finished = 0;
    float (*easing)(float, const float*) = nullptr;
    int32_t reverse = 0;
    float easing_parameters[4] = {0, 0, 0, 0};
    tool::value from;
    tool::value current;
    tool::value to;
    tool::handle<transforms> from_transforms;
    tool::handle<transforms> to_transforms;
    tool::handle<transforms> current_transforms;
  };
  using property_table = tool::hash_table<uint32_t, property_ctx>;

  css_std_property_animator(const style* from, const style* to);
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("transition"); }
  uint32_t event_command() const override { return 161; }
  bool is_style_animation() const override { return true; }
  // The record of `property`, added (initialised) when missing.
  property_ctx& find_or_add(uint32_t property) { return *properties.get_ptr(property, true); }

  property_table properties{table_buckets};
  style_ref from_style;
  style_ref to_style;

 private:
  static inline const char tag_ = 0;
};

class css_std_animate_animator : public animation {
 public:
  explicit css_std_animate_animator(const style* s) : animated(const_cast<style*>(s)) {}
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("keyframes"); }
  bool is_style_animation() const override { return true; }
  bool can_stop(view*, element*) override { return false; }

  style_ref animated;

 private:
  static inline const char tag_ = 0;
};

class effect_animator : public animation {
 public:
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("effect"); }
  // Takes a new pair of styles while running; false when it cannot (the
  // caller then stops it).
  virtual bool take_styles(view*, element*, const style* next, const style* previous) {
    (void)next, (void)previous;
    return false;
  }

  int32_t mode = 0;
  float progress = 0;

 private:
  static inline const char tag_ = 0;
};

// The first animation of the element's chain of that class; null when none.
css_std_property_animator* find_property_animator(const element& el);
css_std_animate_animator* find_keyframe_animator(const element& el);
effect_animator* find_effect_animator(const element& el);

}  // namespace html
