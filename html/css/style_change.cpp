// What an element does after it got a new computed style: behaviors,
// generated content, positioning, animations, repaint and relayout
// requests, scrollbars, the view's hook and a value held for later.

#include "html/css/element_style.h"
#include "html/css/generated_counters.h"
#include "html/css/style_animators.h"
#include "html/css/style_objects.h"
#include "html/dom/element.h"
#include "html/dom/scroll_context.h"
#include "html/dom/node.h"
#include "html/dom/view.h"

#include <cmath>

namespace html {

namespace {

bool is_display_none(const style* s) { return s->box.display == display_none; }

bool animations_allowed(int32_t code) { return code == 0 || code == 255 || code == -1; }

// The style's "content" as text, empty when it has none.
// Strings stand for themselves; attr() and parent-attr() read the owner's
// attributes; counter(), counters() and the quote keywords read `counters`
// (null when the content uses none); a list joins its parts. Other
// functions and url() give no text: an image's address is not shown as
// words.
tool::ustring content_text(element& el, const tool::value& c, counter_context* counters) {
  tool::ustring counted;
  if (counters && counters->item_text(c, counted)) return counted;
  if (c.is_string()) return c.is_symbol() || c.is_url() ? tool::ustring() : c.get_string();
  if (c.is_array()) {
    tool::ustring joined;
    c.visit([&](const tool::value&, const tool::value& item) {
      joined += content_text(el, item, counters).chars();
      return true;
    });
    return joined;
  }
  if (c.is_function_named(tool::chars("attr", 4)) || c.is_function_named(tool::chars("parent-attr", 11)))
    return element::eval_attr_function(&el, c);
  return tool::ustring();
}

tool::ustring content_text(element& el, view* v, const style& s) {
  if (!content_uses_counters(s.box.content)) return content_text(el, s.box.content, nullptr);
  counter_context counters(v, el, s);
  return content_text(el, s.box.content, &counters);
}

// Whether a ::before or ::after element with this style makes a box: it
// needs a `content` other than `none` or `normal` (an empty string counts).
bool makes_generated_box(const style& s) {
  const tool::value& c = s.box.content;
  if (c.is_undefined() || c.is_null()) return false;
  if (!c.is_symbol()) return true;
  const tool::ustring keyword = c.get_string();
  return !(keyword == u"none" || keyword == u"normal");
}

bool font_scale_differs(const style* a, const style* b) {
  auto scale = [](float z) { return std::isfinite(z) ? z : 0.0f; };
  return scale(a->character.zoom) != scale(b->character.zoom);
}

template <typename T>
T* first_of_type(const element& el) {
  for (animation* a = animation::chain_of(&el); a; a = a->next.ptr())
    if (a->is_of_type(T::type_tag())) return static_cast<T*>(a);
  return nullptr;
}

// Does the transition definition of `next` animate some change from
// `previous`?
bool has_transition(const style* previous, const style* next) {
  return next->transitions && previous && !previous->is_null() &&
         transitions_apply(next->transitions.ptr(), previous, next);
}

}  // namespace

css_std_property_animator* find_property_animator(const element& el) {
  return first_of_type<css_std_property_animator>(el);
}
css_std_animate_animator* find_keyframe_animator(const element& el) {
  return first_of_type<css_std_animate_animator>(el);
}
effect_animator* find_effect_animator(const element& el) { return first_of_type<effect_animator>(el); }

int32_t style_difference(const style* next, const style* previous) {
  if (next == previous) return 0;
  return style_change_class(next, previous);
}

void start_style_animations(element& el, view* v, const style* previous, int32_t kind, const style* last) {
  if (!v) return;
  tool::handle<element> hold(&el);
  const style* next = el.current_style.ptr();
  if (next->content_transition && kind == 2) {
    // A running effect turns back when the style returns to where it
    // came from; otherwise it ends and the new change gets its own run.
    if (tool::handle<effect_animator> running = find_effect_animator(el)) {
      if (running->reverse(v, &el, next)) return;
      v->remove_animation_of(&el, running.ptr());
    }
    tool::handle<effect_animator> fresh(new effect_animator(effect_forward));
    v->start_animation(&el, fresh.ptr(), el.current_style.ptr(), const_cast<style*>(previous));
    return;
  }
  const bool had_transitions = previous && previous->transitions;
  if (next->transitions && has_transition(previous, next)) {
    if (tool::handle<css_std_property_animator> running = find_property_animator(el))
      v->remove_animation_of(&el, running.ptr());
    tool::handle<css_std_property_animator> fresh(new css_std_property_animator(previous, next));
    v->start_animation(&el, fresh.ptr(), el.current_style.ptr(), const_cast<style*>(previous));
    if (el.used_style.is_null()) resolve_style(el, v, el.get_document(), true, false);
  } else if (had_transitions && !next->transitions) {
    if (tool::handle<css_std_property_animator> running = find_property_animator(el))
      v->remove_animation_of(&el, running.ptr());
    if (el.used_style.is_null()) resolve_style(el, v, el.get_document(), true, false);
  }
  // Keyframes follow the animation the element runs, not only the styles
  // compared: the reference style may be older than the style that started
  // the running animator (a bar that went busy and back).
  const style* before = last ? last : previous;
  const bool old_animates = before && before->box.has_animation();
  const bool new_animates = next->box.has_animation();
  tool::handle<css_std_animate_animator> keyframes = find_keyframe_animator(el);
  if (!new_animates) {
    if (keyframes) v->remove_animation_of(&el, keyframes.ptr());
    return;
  }
  const tool::string& running_name = keyframes ? keyframes->animated->box.animation_name
                                     : old_animates ? before->box.animation_name
                                                    : tool::string();
  // The same name still running (or one that ran to its end) goes on as it is.
  if ((keyframes || old_animates) && running_name == next->box.animation_name) return;
  if (keyframes) v->remove_animation_of(&el, keyframes.ptr());
  tool::handle<css_std_animate_animator> fresh(new css_std_animate_animator(next));
  v->start_animation(&el, fresh.ptr(), el.current_style.ptr(), const_cast<style*>(previous));
}

void update_generated_content(element& el, view* v, const style& s) {
  bool changed = false;
  tool::ustring wanted_text = content_text(el, v, s);
  if (!wanted_text.is_empty()) {
    if (!el.content) el.content = new css_content();
    const bool same = el.content->content && el.content->content->is_text() &&
                      el.content->content->text_content() == wanted_text;
    if (!same) {
      tool::handle<html::text> made = html::text::create(wanted_text.chars());
      made->set_parent(&el, -1);
      el.content->content = made.ptr();
      changed = true;
    }
  } else if (el.content && el.content->content) {
    el.content->content = nullptr;
    changed = true;
  }
  if (!(el.flags & EF_MANAGED_CHILDREN)) {
    struct pseudo_kind {
      uint32_t bit;
      int32_t tag;
      tool::handle<element> css_content::*slot;
    };
    static const pseudo_kind kinds[] = {
        {0x2000000, TAG_AFTER, &css_content::after},
        {0x1000000, TAG_BEFORE, &css_content::before},
        {0x4000000, TAG_MARKER, &css_content::marker},
        {0x8000000, TAG_SHADE, &css_content::shade},
    };
    for (const pseudo_kind& k : kinds) {
      bool wanted = (s.pseudo_element_mask & k.bit) != 0;
      tool::handle<element>* slot = el.content ? &(el.content.ptr()->*k.slot) : nullptr;
      const bool present = slot && *slot && (*slot)->tag_id() == k.tag;
      // A rule on ::before or ::after that gives no `content` (a page-wide
      // `box-sizing` rule, say) makes no box: its own style decides.
      const bool needs_content = k.tag == TAG_BEFORE || k.tag == TAG_AFTER;
      if (wanted && !present) {
        tool::handle<element> made = element::create(k.tag);
        made->set_parent(&el, -1);
        if (k.tag == TAG_SHADE) made->flags |= EF_MADE_MARKER;
        const style* own = needs_content ? made->used_style_of(v) : nullptr;
        if (!needs_content || (own && makes_generated_box(*own))) {
          if (!el.content) el.content = new css_content();
          el.content.ptr()->*k.slot = made;
          changed = true;
        } else {
          // The probe never joined the tree: it leaves without asking its
          // parent to lay out again, which would restyle the parent, probe
          // anew and never settle.
          made->reset_parent();
          made->unload(v);
        }
        continue;
      }
      if (wanted && present && needs_content) {
        const style* own = (*slot)->used_style_of(v);
        wanted = own && makes_generated_box(*own);
      }
      if (!wanted && present) {
        tool::handle<element> gone = *slot;
        *slot = nullptr;
        gone->unload(v);
        changed = true;
      }
    }
  }
  // Boxes or text made or dropped after a layout: the element's lines are
  // made again. Dropping the layout alone would leave the next paint a
  // record set up anew but never measured, showing nothing.
  if (changed && (el.flags & EF_LAYOUT_VALID)) {
    el.drop_layout(v);
    el.request_update(v, 5);
  }
}

void on_style_changed(element& el, view* v, int32_t animation_mode) {
  tool::handle<element> hold(&el);
  // 1. Remember the styles as they are on entry.
  tool::handle<style> old_holder(el.previous_style.is_null() ? nullptr : el.previous_style.ptr());
  tool::handle<style> ref_holder(el.shown_style.is_null() ? nullptr : el.shown_style.ptr());
  const style* old_style = old_holder ? old_holder.ptr() : nullptr;
  // Held: attaching behaviors may resolve the style again, and that nested
  // pass releases the style this one works with.
  tool::handle<style> next_holder(el.current_style.ptr());
  style* next = next_holder.ptr();
  if (!el.current_style.is_null()) {
    el.previous_style = next;
    if (el.shown_style.is_null() || is_display_none(next)) el.shown_style = next;
  }
  const style* prev = old_style ? old_style : style::null_style();
  element* parent = el.parent_element();
  // 2. A transform or letter spacing reaches the parent.
  if (parent) {
    if (next->transform) parent->flags |= EF_STYLE_DIRTY;
    if (next->character.letter_spacing.is_set()) {
      parent->flags |= EF_LETTER_SPACING;
      el.flags |= EF_LETTER_SPACING;
    }
  }
  // 3-4. Behaviors follow the behavior list and the display.
  if (prev->box.behavior != next->box.behavior || prev->box.display != next->box.display ||
      is_display_none(prev) != is_display_none(next)) {
    el.update_behaviors(v, prev->box.behavior.chars(), next->box.behavior.chars());
    if ((el.flags & EF_UNLOADING) || !parent) return;
    if (el.current_style.is_null()) resolve_style(el, v, el.get_document(), true, false);
  }
  // 5. Positioned-children registration.
  element_rare* rare = el.rare_if_made();
  if (element* container = rare ? rare->positioned_ancestor.ptr() : nullptr) {
    const bool positioned = next->box.position != style_unset && next->box.position != 0;
    if (!positioned || next->box.z_index != prev->box.z_index) {
      container->remove_positioned(&el);
      if (positioned) el.rare_if_made()->positioned_ancestor = nullptr;
    }
  }
  // 6. Generated content.
  update_generated_content(el, v, *next);
  // 7. Animations.
  if (v && animations_allowed(v->animation_suppression()) && !(el.flags & EF_BEHAVIORS_UPDATING)) {
    const bool mark = v->element_being_animated.ptr() != &el;
    tool::weak_handle<element> saved = v->element_being_animated;
    if (mark) v->element_being_animated = &el;
    const style* ref = ref_holder ? ref_holder.ptr() : nullptr;
    if (!old_style) {
      if (!ref && next->box.has_animation()) start_style_animations(el, v, ref, 0);
    } else if (!animations_allowed(animation_mode) && !el.shown_style.is_null()) {
      start_style_animations(el, v, ref, style_difference(el.used_style.ptr(), old_style), old_style);
    }
    if (mark) v->element_being_animated = saved.ptr();
  }
  // 8. Repaint and update requests by the kind of difference.
  if (old_style) {
    switch (style_difference(next, old_style)) {
      case 2: el.refresh_area(v); break;
      case 3:
        el.refresh_area(v);
        el.request_update(v, 3);
        break;
      case 4: el.request_update(v, 4); break;
      case 5: el.request_update(v, 5); break;
      default: break;
    }
    if (font_scale_differs(next, old_style)) el.invalidate_layout(v, false);
    if (next->box.visibility != old_style->box.visibility && v) v->on_visibility_changed(&el);
  }
  // 9. Scrollbar styles.
  if (v && (prev->paragraph.vertical_scrollbar != next->paragraph.vertical_scrollbar ||
            prev->paragraph.horizontal_scrollbar != next->paragraph.horizontal_scrollbar)) {
    tool::weak_handle<element> target(&el);
    tool::weak_handle<view> in_view(v);
    v->post_function([target, in_view]() {
      element* e = target.ptr();
      view* now = in_view.ptr();
      if (!e || !now) return false;
      // The bars take their parts from the new set at their next layout.
      if (scroll_context* sc = scroll_context::of(*e)) sc->release_parts();
      e->update_scrollbars_step(now);
      e->refresh_area(now);
      return true;
    }, false);
  }
  // 10. The view's style hook.
  if (v) v->on_style_applied(&el, const_cast<style*>(old_style));
  // 11. A value held until the behaviors existed.
  tool::value held;
  if (el.take_held_value(held) && v) (void)v->native_set_value(&el, held, true);
  // 12. Queue and marks.
  if (el.used_style.is_null() && v) v->queue_update(&el, 0, 0);
  if (!el.is_document()) el.state.low |= 0x40000000;
  if (v && old_style && el.used_style->pseudo_element_mask != old_style->pseudo_element_mask)
    v->updates.style_state_changed = true;
}

}  // namespace html
