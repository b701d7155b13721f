#pragma once
// The "lottie" behavior: plays a Lottie (JSON vector animation) document in
// its element. rlottie parses the document and renders single frames into
// bitmaps; the behavior is also the element's animator, so the view's
// animation timer advances it frame by frame.

#include <rlottie.h>

#include <cstdint>
#include <memory>

#include "gool/bitmap.h"
#include "html/behavior/behavior.h"
#include "html/dom/animation.h"

namespace html {
class request;
}

namespace html::behavior {

// The widget side's names: a class of its own, because html::ctl and
// html::animation both have a name() of different types.
class lottie_widget_part : public ctl {
 public:
  tool::string name() const override { return tool::string("lottie"); }
  int32_t control_type() const override { return 39; }

 protected:
  ~lottie_widget_part() override = default;
};

// The animator side's name, for the same reason.
class lottie_animator_part : public animation {
 public:
  tool::chars name() const override { return tool::chars("lottie"); }

 protected:
  ~lottie_animator_part() override = default;
};

// Behavior event codes of the animation.
inline constexpr uint32_t EVT_CONTENT_MODIFICATION = 0x1A;
inline constexpr uint32_t EVT_ANIMATION = 0xA0;  // reason 2: the animation looped
inline constexpr int32_t ANIMATION_LOOPED = 2;

// Frame bookkeeping is unsigned 32-bit; the renderer's render target belongs
// to the pending render until its result is taken, so every path that
// releases or replaces it waits first (take_pending_render).
class lottie_ctl final : public lottie_widget_part, public lottie_animator_part {
 public:
  lottie_ctl();

  tool::chars class_name() const override { return tool::chars("html::behavior::lottie_ctl"); }

  // html::ctl
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  void on_size(view* v, element* el) override;
  // Posts "contentmodification"; nothing reloads.
  void on_attribute_change(view* v, element* el, int32_t attribute) override;
  gool::image* image(element*) override { return shown_frame(); }
  // The script class "lottie": its methods by name; its properties by name
  // too, read with no argument and written with one (see lottie_class.cpp).
  bool on_script_call(view* v, element* el, method_params& params) override;

  // html::animation
  int32_t start(view* v, element* el, tool::resource*, tool::resource*) override;
  int32_t step(view* v, element* el, uint32_t time) override;
  void finish(view* v, element* el) override;
  tool::resource* current_fore_image() const override { return const_cast<lottie_ctl*>(this)->shown_frame(); }

  // Asks for the document at `url` (taken as it is); false for the URL
  // already asked for. An empty URL drops the picture and stops.
  bool load(const tool::string& url);
  // Starts playing from the current frame; true when started (or the
  // element is gone), false when already playing or nothing is loaded.
  bool start_playing();
  // Ends playing, keeping the current frame; false when it was not playing.
  bool stop();
  // Plays from `from` up to `to` (exclusive): integers are frames, floats
  // positions 0..1, anything else the range's natural ends.
  bool play(const tool::value& from, const tool::value& to);
  // Renders `frame` (modulo the frame count) at once and shows it; false
  // when nothing is loaded.
  bool render_frame_now(uint32_t frame);
  // A constant override of a property of the layers `path` selects;
  // false when nothing is loaded or the property or value kind is not one
  // of the supported pairs.
  bool apply_property(tool::chars path, tool::chars prop, const tool::value& value);
  // The parsed document's takeover (the load completion's work).
  void on_loaded(request* rq);

  bool has_animation() const { return animation_ != nullptr; }
  // The renderer's frame at a position in 0..1; 0 when nothing is loaded
  // or the position is not a number.
  uint32_t frame_at_position(double position) const;

  // The state scripts and tests read.
  tool::weak_handle<view> attached_view;
  tool::weak_handle<element> attached_element;
  tool::string source_url;
  bool loop = false;
  bool autoplay = false;
  float speed = 1.0f;
  bool playing = false;
  bool forward = true;
  uint32_t current_frame = 0;
  uint32_t frame_count = 0;
  uint32_t first_frame = 0;
  uint32_t last_frame = 0;
  int32_t frame_duration = 0;  // milliseconds
  int32_t duration = 0;        // milliseconds
  int32_t render_width = 0;
  int32_t render_height = 0;
  tool::handle<gool::bitmap> displayed;
  tool::handle<gool::bitmap> render_target;
  // The frame to show once the element is drawn: a hidden element's first
  // frame waits for it (no bitmap while nothing shows it).
  bool frame_pending = false;
  // The frame to draw: the pending one rendered first, if any.
  gool::bitmap* shown_frame();

  rlottie::Animation* renderer() const { return animation_.get(); }

 protected:
  ~lottie_ctl() override;

 private:
  void read_settings(view* v, element* el);
  // Steps the animation; false ends it.
  bool advance();
  int32_t step_delay() const;
  void compute_render_size();
  // Computes the render size when there is none yet or the element's
  // content box changed since (element boxes send no size notice).
  void update_render_size();
  void apply_params();
  // Waits for the pending render, if any, and marks its pixels changed.
  void take_pending_render();
  // A zero-filled bitmap of the render size; null when the size is empty or
  // beyond the image limits.
  tool::handle<gool::bitmap> make_frame_bitmap() const;
  void refresh();
  void post_loop_event();
  void report(const char* what) const;

  std::unique_ptr<rlottie::Animation> animation_;
  // The content box size the render size was computed for.
  int32_t sized_box_width_ = -1, sized_box_height_ = -1;
  // The future of the render in flight, if any (lottie.cpp).
  struct pending_render;
  std::unique_ptr<pending_render> pending_;
};


// One member of the script class "lottie": a method (its argument count,
// missing arguments read as undefined) or a property (a getter and, unless
// read only, a setter). The table is the class's description.
struct lottie_class_member {
  const char* name;
  int32_t argument_count;  // -1 for a property
  tool::value (*call)(lottie_ctl& self, tool::slice<tool::value> arguments);
  tool::value (*get)(lottie_ctl& self);
  void (*set)(lottie_ctl& self, const tool::value& value);
};
// The class name ("lottie") and its members, built once.
const char* lottie_class_name();
tool::slice<lottie_class_member> lottie_class_members();

}  // namespace html::behavior
