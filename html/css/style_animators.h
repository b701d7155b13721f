#pragma once
// The animators a style change starts: transitions (one record per
// animated property), keyframe animations (a chain of segments between
// adjacent keyframes) and content transition effects (a composition of
// pictures taken before and after the change). The view steps them
// through its animation list; they write their current values into the
// element's used style, or paint in place of the element.

#include <cstdint>

#include "html/dom/animation.h"
#include "html/dom/style.h"
#include "html/values/easing.h"
#include "tool/array.h"
#include "tool/hash_table.h"
#include "tool/value.h"

namespace gool {
class bitmap;
class morphing_image;
}  // namespace gool

namespace html {

class animated_effect;
class gradient;
class keyframes;
class transition_def;

// Property ids the animators treat by their fields rather than by value.
namespace animated_property {
enum : int32_t {
  prop_display = 1,
  prop_visibility = 2,
  prop_text_shadow = 27,
  prop_min_height = 39,
  prop_min_width = 40,
  prop_max_height = 41,
  prop_max_width = 42,
  prop_height = 43,
  prop_width = 44,
  prop_background_image = 55,
  prop_background_image_frame = 71,
  prop_position = 125,
  prop_left = 126,
  prop_top = 128,
  prop_opacity = 134,
  prop_transform = 157,
  prop_box_shadow = 161,
  prop_foreground_image = 189,
  prop_foreground_image_frame = 200,
  prop_background_gradient = 233,
  prop_foreground_gradient = 234,
};
}  // namespace animated_property

// A resource as an object value; undefined for null.
tool::value resource_value(tool::resource* r);

// One animated property: its start and end values, timing and easing, and
// the value shown now.
struct property_ctx {
  int32_t property = 0;
  uint32_t duration = 0;     // milliseconds
  int32_t start = 0;         // offset from the animator's time origin
  int32_t saved_duration = -1;  // set aside while a transform run plays back; -1 none, -2 reads 0
  int32_t saved_start = -1;
  int32_t elapsed = 0;
  bool done = false;
  ease::easing easing;       // the curve and its parameters
  int32_t reverse = 0;       // apply the curve mirrored: 1 - f(1 - t)
  tool::value from;
  tool::value current;
  tool::value to;
  tool::handle<transforms> from_transforms;
  tool::handle<transforms> to_transforms;
  tool::handle<transforms> current_transforms;

  // Back to a fresh record (nothing saved, everything else empty).
  void reset() { *this = property_ctx(); }
  // Advances to the elapsed time `t` (ms from the animator's origin) and
  // recomputes current (or current_transforms).
  void step(view* v, element* el, int32_t t);
  // The eased ratio at elapsed time t; sets done at the end.
  float ratio_at(int32_t t);
};

// The records of one animator: looked up by property id, kept in the order
// they were first met.
class property_records {
 public:
  property_ctx& find_or_add(int32_t property, bool& added);
  property_ctx* find(int32_t property);
  int32_t size() const { return records_.length(); }
  property_ctx& operator[](int32_t i) { return records_[i]; }
  void clear();

 private:
  tool::hash_table<int32_t, int32_t> index_{16};
  tool::array<property_ctx> records_;
};

// A property's value as the animators read it from a style: display,
// visibility and position as their fields (unset 0); shadow lists,
// gradients and images as resource values; min and max sizes falling back
// to height or width; left and top in dip (auto 0); others as the style
// reads them.
tool::value animated_value_of(view* v, element* el, const style& s, int32_t property);
// Writes a current value into a style (resource values into their fields,
// others through the property's handler).
void set_animated_value(view* v, element* el, style& s, int32_t property, const tool::value& value);

// Sets a record's start and end values (and current) from two styles:
// shadow lists and gradients only when they blend, a missing transform list
// as the neutral form of the other; a record with nothing to run is done.
void set_record_ends(view* v, element* el, property_ctx& r, const style& from, const style& to);
// The gradient of background-gradient or foreground-gradient; null when none.
const gradient* gradient_of(const style& s, int32_t property);
// The pair a transform record runs between: both lists when they blend,
// the neutral form of the present one for the absent one. False when there
// is nothing to run (neither present, kinds differ, or equal).
bool transform_ends(const transforms* a, const transforms* b, tool::handle<transforms>& from,
                    tool::handle<transforms>& to);

// Writes every record's current value (or transform list) into the style,
// the last record first. Objects go in as copies: the records blend theirs
// in place.
void apply_records(property_records& records, view* v, element* el, style& s);

// Replaces a length value by the same length in whole device pixels (unit
// ppx) for the property's reference box and axis.
void property_length_to_ppx(tool::value& value, view* v, element* el, int32_t property);

// Whether the definition's listed properties changed between the styles so
// that a transition must start. display and visibility never count.
bool transitions_apply(const transition_def* definition, const style* previous, const style* next);

// Steps every record (the last first) to the elapsed time; `running` gets
// the count still running. Answers the largest update kind of the
// properties that ran in this step (0 when none did).
int32_t step_records(property_records& records, view* v, element* el, int32_t elapsed, int32_t& running);
// Makes the element's used style a private, animated copy of its computed
// style and lets its chain write into it; then asks for an update of
// `kind` (the largest kind of the properties that changed), or a repaint
// when it is 0. Answers `kind`.
int32_t apply_animation_chain(view* v, element* el, int32_t kind);

class css_std_property_animator : public animation {
 public:
  css_std_property_animator(const style* from, const style* to);
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("style"); }
  uint32_t event_command() const override { return 161; }
  bool is_style_animation() const override { return true; }
  // p1 the new style, p2 the old one.
  int32_t start(view* v, element* el, tool::resource* p1, tool::resource* p2) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;
  bool apply(view* v, element* el, style* s) override;
  tool::resource* current_fore_image() const override;
  tool::resource* current_back_image() const override;
  // Re-aims the running records at a newer style; answers the end time of
  // the longest record.
  int32_t retarget(view* v, element* el, const style* next, const style* previous);

  tool::handle<transition_def> definition;
  int32_t last_time = 0;
  bool finished = false;
  int32_t strongest_update = 0;
  property_records records;
  tool::handle<gool::morphing_image> back_morph;
  tool::handle<gool::morphing_image> fore_morph;
  style_ref old_style;
  style_ref new_style;

 protected:
  ~css_std_property_animator() override;

 private:
  void setup(view* v, element* el, property_ctx& r, int32_t property, const style& from, const style& to);
  static inline const char tag_ = 0;
};

class css_std_animate_animator : public animation {
 public:
  explicit css_std_animate_animator(const style* s);
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("animate"); }
  bool is_style_animation() const override { return true; }
  bool can_stop(view*, element*) override { return false; }
  int32_t start(view* v, element* el, tool::resource* p1, tool::resource* p2) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;
  bool apply(view* v, element* el, style* s) override;
  // Begins the next segment; false when the animation is over.
  bool next_segment(view* v, element* el);
  uint32_t segments_per_iteration() const;

  style_ref animated;  // the style that named the animation
  int32_t duration = 0;
  int32_t delay = 0;
  int32_t now = 0;
  int32_t segment_start = 0;
  int32_t segment_end = 0;
  int32_t delay_end = 0;
  uint32_t segment_counter = 0;
  uint32_t segment_limit = 0;
  int32_t strongest_update = 0;
  tool::handle<keyframes> frames;
  property_records records;

 protected:
  ~css_std_animate_animator() override;

 private:
  void animate_property(view* v, element* el, int32_t property, uint32_t length, bool forward,
                        const ease::easing& curve, const style& from, const style& to);
  void setup(view* v, element* el, int32_t property, uint32_t length, bool forward, const ease::easing& curve,
             const style& from, const style& to);
  static inline const char tag_ = 0;
};

// Modes of an effect run.
enum effect_mode : int32_t {
  effect_forward = 0,
  effect_forward_back = 1,
  effect_backward = 2,
  effect_backward_back = 3,
  effect_mode_unset = int32_t(0x80000000u),
  effect_mode_forward_alias = int32_t(0x80000001u),
};

class effect_animator : public animation {
 public:
  // Effect numbers 1-18 by their names; 0 for an unknown name.
  static int32_t effect_by_name(tool::chars name);
  static const char* effect_name(int32_t effect);

  explicit effect_animator(int32_t first_mode = effect_mode_unset);
  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars name() const override { return tool::chars("blend"); }
  // p1 the new style, p2 the old one.
  int32_t start(view* v, element* el, tool::resource* p1, tool::resource* p2) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  bool paint_hook(view* v, gool::graphics* g, element* el, int32_t x, int32_t y) override;
  bool paint_hook_upper(view* v, gool::graphics* g, element* el, int32_t x, int32_t y) override;
  // Turns a running effect back; false when `s` is not the style the run
  // would return to.
  virtual bool reverse(view* v, element* el, const style* s);
  void use_before_style(view* v, element* el);
  // Switches the element to the after style and lays it out; false stops
  // the capture (the worker's change may refuse).
  virtual bool use_after_style(view* v, element* el);
  virtual bool is_worker() const { return false; }
  void capture(view* v, element* el, bool blend);
  bool draw_effect(view* v, gool::graphics* g, element* el, int32_t layer, int32_t x, int32_t y);

  tool::handle<animated_effect> effect;
  uint8_t snapshot_layer = 0;
  int32_t mode;
  ease::easing easing;
  int32_t reversed = 0;
  int32_t duration = 0;
  int32_t delay = 0;
  tool::handle<gool::bitmap> before_image;
  tool::handle<gool::bitmap> after_image;
  style_ref before_style;
  style_ref after_style;
  int32_t capture_dx = 0, capture_dy = 0;
  int32_t capture_width = 0, capture_height = 0;
  int32_t start_time_ms = 0, now = 0, end_time = 0;

 protected:
  ~effect_animator() override;

 private:
  bool paint_picture(view* v, element* el, gool::bitmap* target, bool blend);
  static inline const char tag_ = 0;
};

// The first animation of the element's chain of that class; null when none.
css_std_property_animator* find_property_animator(const element& el);
css_std_animate_animator* find_keyframe_animator(const element& el);
effect_animator* find_effect_animator(const element& el);

}  // namespace html
