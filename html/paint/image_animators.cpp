/*
 * Steps animated images separately for each element, with the element's address as the key to its
 * frame state inside the shared image. Painting enters through current_frame, which picks a fixed
 * frame or makes sure an animator is on the element's chain. The animator's step then advances the
 * frame and asks for a repaint, and the next paint reads the new frame back under the same key.
 */
#include "html/paint/image_animators.h"

#include <algorithm>

#include "gool/animated_image.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

gool::viewer_key key_of(element* el) { return reinterpret_cast<gool::viewer_key>(el); }

gool::animated_image* as_animated(gool::image* img) {
  return dynamic_cast<gool::animated_image*>(img);
}

const image_layer* layer_of(view* v, element* el, bool foreground) {
  const style* s = el ? el->used_style_of(v) : nullptr;
  if (!s || s->is_null()) return nullptr;
  return foreground ? &s->box.foreground : &s->box.background;
}

// The image the element shows now for the layer.
gool::image* shown_image(view* v, element* el, bool foreground) {
  const image_layer* layer = layer_of(v, el, foreground);
  if (!layer || layer->image.is_empty()) return nullptr;
  return layer->image.record->image.ptr();
}

}  // namespace

int32_t image_animator::start(view* v, element* el, tool::resource*, tool::resource*) {
  // An image set beforehand, as current_frame does, is kept; otherwise the layer's image in the
  // used style is taken.
  if (!image) image = shown_image(v, el, is_foreground());
  return step(v, el, uint32_t(v ? v->animation_clock() : 0));
}

int32_t image_animator::step(view* v, element* el, uint32_t) {
  gool::animated_image* anim = as_animated(image.ptr());
  if (!anim || !el) return 0;
  const gool::viewer_key key = key_of(el);
  // Once the element is hidden or its style shows another image, the frame state kept for it is
  // dropped and 0 is returned instead of a delay.
  if (!el->is_visible_chain(v, nullptr) || shown_image(v, el, is_foreground()) != image.ptr()) {
    anim->forget_viewer(key);
    return 0;
  }
  const image_layer* layer = layer_of(v, el, is_foreground());
  const int32_t frame = layer ? layer->image_frame : style_unset;
  if (frame != style_unset && frame != 0 && frame != style_inherit) {
    (void)anim->seek(key, frame - 1);
    return 0;
  }
  if (v) v->refresh_element(el);
  if (anim->frame_count() == 0) return 0;
  return std::min(anim->step(key), gool::animated_image::max_delay);
}

void image_animator::finish(view* v, element* el) {
  animation::finish(v, el);
  if (gool::animated_image* anim = as_animated(image.ptr())) anim->forget_viewer(key_of(el));
}

bool image_animator::paint_hook(view* v, gool::graphics*, element*, int32_t, int32_t) {
  if (v) (void)v->request_animation_frame();
  return false;
}

image_animator* find_image_animator(element* el, bool foreground) {
  const void* tag = foreground ? fore_image_animator::type_tag() : back_image_animator::type_tag();
  // Both tags belong to classes derived from image_animator, so a match makes the static_cast
  // valid.
  for (animation* a = animation::chain_of(el); a; a = a->next.ptr())
    if (a->is_of_type(tag)) return static_cast<image_animator*>(a);
  return nullptr;
}

tool::handle<gool::image> current_frame(view* v, element* el, gool::image* img, int32_t frame_value,
                                        bool foreground) {
  gool::animated_image* anim = as_animated(img);
  if (!anim || !el) return img;
  const gool::viewer_key key = key_of(el);
  // Unset, 0 and inherit leave the image running; another value picks a frame, so 3 gives index 2.
  if (frame_value != style_unset && frame_value != 0 && frame_value != style_inherit) {
    int32_t index = frame_value - 1;
    // With 8 frames, -1 gives index 7; with none it gives -1, which the clamp below raises to 0.
    if (frame_value == -1) index = anim->frame_count() - 1;
    // -2: the frame the element's viewer of the image shows.
    if (frame_value == -2) index = std::max(anim->viewer_for(key).current, 0);
    tool::handle<gool::bitmap> b = anim->seek(key, std::max(index, 0));
    return b ? tool::handle<gool::image>(b.ptr()) : tool::handle<gool::image>(img);
  }
  // Looking for an animator first keeps repeated paints from adding a second one for the same
  // layer.
  if (!find_image_animator(el, foreground) && v) {
    tool::handle<image_animator> a;
    if (foreground) a = new fore_image_animator();
    else a = new back_image_animator();
    a->image = img;
    (void)v->start_animation(el, a.ptr());
  }
  tool::handle<gool::bitmap> b = anim->frame_at(key);
  return b ? tool::handle<gool::image>(b.ptr()) : tool::handle<gool::image>(img);
}

}  // namespace html
