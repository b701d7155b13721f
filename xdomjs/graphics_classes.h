#pragma once
// The script graphics classes: Color and Brush, Path, Image, the Graphics
// drawing context (xgraphics) with its canvas form, Text and TextMetrics.
// Each class family has its own unit; this header is what they share.

#include <cstdint>

#include "gool/affine_mtx.h"
#include "gool/argb.h"
#include "gool/geom.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/path.h"
#include "gool/text_layout.h"
#include "html/values/color_value.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "xdomjs/host/binding.h"

namespace gool {
class brush;
class bitmap;
}  // namespace gool

namespace html {
class element;
class view;
}  // namespace html

namespace vjs {

class xcontext;

// ---- colours and brushes ----

// A string (CSS colour text; text that is no colour gives transparent
// white), a Color object or a number (a colour word 0xTTBBGGRR);
// om::type_error "Cannot coerce value to color" for anything else.
gool::argb js_to_color(JSContext* ctx, script_value v);
// The non-throwing form: the colour word of a string, Color object or
// number as a literal; the unset colour for text that is no colour and for
// any other value.
html::color_value js_to_color_or_none(JSContext* ctx, script_value v);
// True with the colour when `v` is one of the forms above and names a set
// colour (the Image constructor's test).
bool js_to_set_color(JSContext* ctx, script_value v, gool::argb& out);
script_value color_to_js(JSContext* ctx, gool::argb color);
script_value brush_to_js(JSContext* ctx, gool::brush* b);
gool::brush* js_to_brush(script_value v);
bool is_color_object(script_value v);

// ---- paths and images ----

// A new Path object holding a reference to `p` (null: the script null).
script_value path_to_js(JSContext* ctx, gool::path* p);
gool::path* js_to_path(script_value v);
// The sweep of an arc from `start` to `end`: anticlockwise a sweep in
// (0, 2pi) loses a turn, clockwise one of at most 0 gains one.
float arc_sweep(float start, float end, bool anticlockwise);
// A new path of the process's graphics application; null without one.
tool::handle<gool::path> new_path();
// A new Image object for `img` (null: the script null).
script_value image_to_js(JSContext* ctx, gool::image* img);
gool::image* js_to_image(script_value v);
bool is_image_object(script_value v);
// Style.imageOf: the element's "background-image", "list-style-image" or
// "foreground-image" as an Image object; null for none or another name.
script_value style_image_to_js(JSContext* ctx, html::element* el, html::view* v, tool::chars name);
bool is_text_object(script_value v);
gool::text_layout* js_to_text_layout(script_value v);

// ---- the drawing context ----

// The native object behind Graphics objects: a surface (over a canvas or
// image bitmap, or a paint pass's), the element the drawing belongs to, the
// current path with the transform in force at beginPath, and text settings.
class xgraphics : public tool::resource {
 public:
  xgraphics(html::view* v, html::element* el, gool::graphics* surface);

  tool::handle<gool::image> image;
  tool::handle<gool::graphics> surface;
  int32_t frame_operations = 0;
  tool::weak_handle<html::view> view;
  tool::weak_handle<html::element> element;
  tool::handle<gool::path> path;
  gool::affine_mtx path_transform;
  gool::affine_mtx inverse_path_transform;
  gool::affine_mtx user_transform;
  // The surface's state depth when the context was handed out: restore
  // goes no further.
  int32_t base_depth = 0;
  int32_t text_align = 1;
  int32_t text_baseline = 6;
  // Paint-pass and image contexts style their text after the element's
  // computed style; a canvas does not.
  bool has_text_style = true;
  // Drawing into an image: the element (the document) has no boxes to
  // push as layers.
  bool image_context = false;

  // A ring of laid-out texts: the same text in the same font reuses its
  // layout.
  struct text_entry {
    tool::ustring text;
    tool::ustring font;
    tool::handle<gool::text_layout> layout;
  };
  static constexpr int32_t text_cache_size = 256;
  tool::handle<gool::text_layout> cached_layout(tool::wchars text, tool::wchars font, bool& hit);

  virtual void detach_surface();
  virtual void reset_frame() {}
  virtual void note_clear(const gool::rect&) {}
  virtual void begin_drawing() {}
  // The surface to draw on; null when there is none (the element or the
  // view is gone, or the paint pass ended).
  virtual gool::graphics* get_graphics(xcontext& c);
  virtual tool::handle<gool::image> take_image();

  // The initial drawing state: the base scale (the view's device pixels
  // per dip when `scale_x` is 0), colours and line settings from the
  // element's style, then reset_frame.
  void init_state(float scale_x, float scale_y);

 protected:
  ~xgraphics() override;

 private:
  text_entry* ring_ = nullptr;
  int32_t ring_next_ = 0;
};

// A new Graphics object for the context (null: the script null).
script_value graphics_to_js(JSContext* ctx, xgraphics* g);
xgraphics* js_to_graphics(script_value v);

// The font text of the surface's current state ("" when none was set) and
// its opacity (globalAlpha).
tool::ustring state_font(gool::graphics* g);
float state_alpha(gool::graphics* g);
// A new TextMetrics object of {width, box left, top, right, bottom}.
script_value make_text_metrics(JSContext* ctx, const float values[5]);

// Makes a surface the view's current surface for the scope's duration and
// puts the previous one back (a view that is no script view keeps none).
class current_surface_scope {
 public:
  current_surface_scope(html::view* v, gool::graphics* g);
  ~current_surface_scope();
  current_surface_scope(const current_surface_scope&) = delete;
  current_surface_scope& operator=(const current_surface_scope&) = delete;

 private:
  tool::weak_handle<html::view> view_;
  gool::graphics* previous_ = nullptr;
};

// Calls a painter with `this_value` and a Graphics object over `surface`
// for the element; exec_exception when the painter threw.
bool call_painter_on(xcontext& c, gool::graphics* surface, html::element* el, script_value painter,
                     script_value this_value, float scale_x, float scale_y);

// The "graphics" canvas behaviour (the view makes it) and the paint hooks
// of the script view.
tool::handle<tool::resource> create_canvas_behavior(html::element* el);
// The canvas behaviour of an element's chain, or null.
class canvas;
canvas* canvas_of(html::element* el);
// The script object holding a canvas element's members, or undefined.
script_value canvas_members(JSContext* ctx, html::element* el);
// Calls the element's paint function of `which` (0 background, 1 content,
// 2 foreground, 3 outline); false when none ran or it answered falsy.
bool call_paint_hook(html::view* v, int32_t which, gool::graphics* g, html::element* el, gool::point offset);

// ---- wrappers and registration ----

// A new object of the class holding one more reference to `r` (null: the
// script null).
template <typename T>
script_value wrap_counted(JSContext* ctx, uint32_t class_id, T* r) {
  if (!r) return value_null;
  const script_value o = create_host_object(ctx, class_id, r);
  if (!value_is_exception(o)) r->add_ref();
  return o;
}
// Registers a class whose constructor becomes `holder[property]` (the
// class name when null); a failure leaves the class out.
void register_nested_class(xcontext& c, const class_spec& spec, script_value holder, const char* property = nullptr);

void register_color_classes(xcontext& c, script_value holder);
void register_path_class(xcontext& c, script_value holder);
void register_image_class(xcontext& c, script_value holder);
void register_text_classes(xcontext& c, script_value holder);
// The Graphics class with its nested classes (row 12 of the context set-up).
void register_graphics_class(xcontext& c);

}  // namespace vjs
