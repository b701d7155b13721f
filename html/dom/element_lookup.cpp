// Searches of an element's subtree (by id, tag, "for" target, name), its
// hit test and its selector text.

#include <cstdint>

#include "html/dom/box_clip.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/scroll_context.h"
#include "html/dom/layout_engine.h"
#include "html/dom/child_hit_index.h"
#include "html/dom/known_names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"

namespace html {

namespace {

// Depth-first search in tree order with an explicit stack; children are
// snapshotted as the walk reaches them.
template <typename Match>
element* search_subtree(element* root, bool include_self, bool skip_detached, Match match) {
  if (include_self && match(root)) return root;
  tool::array<tool::handle<element>> stack;
  for (int32_t i = root->children.length() - 1; i >= 0; --i) {
    node* n = root->children[i].ptr();
    if (n->is_element() && !(skip_detached && n->is_document())) stack.push(tool::handle<element>(static_cast<element*>(n)));
  }
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    if (match(el.ptr())) return el.ptr();
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* n = el->children[i].ptr();
      if (n->is_element() && !(skip_detached && n->is_document()))
        stack.push(tool::handle<element>(static_cast<element*>(n)));
    }
  }
  return nullptr;
}

// Searches the subtree, then ever larger enclosing subtrees, never
// entering one twice: each step up searches the parent's other children.
template <typename Match>
element* search_widening(element* start, element* skip, Match match) {
  auto subtree = [&](element* root, element* excluded) -> element* {
    if (match(root)) return root;
    for (element* c = root->first_element_child(); c; c = c->next_element_sibling()) {
      if (c == excluded) continue;
      if (element* found = search_subtree(c, true, false, match)) return found;
    }
    return nullptr;
  };
  element* excluded = skip;
  element* el = start;
  while (el) {
    if (element* found = subtree(el, excluded)) return found;
    element* p = el->parent_element();
    if (!p || el == skip) break;
    excluded = el;
    el = p;
  }
  return nullptr;
}

// The hit test of a child whose hit area is its border box alone answers
// 1 hit or 0 missed; -1 when the general test decides. Spares the
// per-child box arithmetic and length conversions on wide pages.
int32_t plain_hit(const element* child, const style& s, const layout_data* ld, gool::point p) {
  gool::rect box;
  if (!child_hit_index::plain_box(*child, s, *ld, box)) return -1;
  return box.contains(p) ? 1 : 0;
}

// Script point tests asked on this thread: a hit walk that saw one run
// checks that its answer is still in the tree.
thread_local uint32_t point_tests_run = 0;

// Past its children: a text block answers the inline element or box
// under the point (in-line elements have no boxes of their own).
element* text_element_at(view* v, element* el, gool::point at) {
  element* inner = el->layout_record()->inline_element_at(v, *el, at);
  return inner ? inner : el;
}

}  // namespace

element* element::find_by_id(tool::wchars id, bool include_self, bool skip_detached) {
  return search_subtree(this, include_self, skip_detached, [id](element* el) {
    tool::ustring own;
    return el->attributes.try_get(ATTR_ID, own) && own.chars() == id;
  });
}

element* element::find_by_tag(int32_t tag_value, bool include_self, bool skip_detached) {
  int32_t wanted = effective_name_id(tag_value);
  return search_subtree(this, include_self, skip_detached, [wanted](element* el) { return el->tag_id() == wanted; });
}

element* element::find_for_target(tool::wchars text, element* skip) {
  return search_widening(this, skip, [text](element* el) {
    tool::ustring own;
    return el->attributes.try_get(known::attr_for, own) && own.chars() == text;
  });
}

element* element::find_by_id_or_name(tool::wchars text, element* skip, bool with_name) {
  return search_widening(this, skip, [text, with_name](element* el) {
    tool::ustring own;
    if (el->attributes.try_get(ATTR_ID, own) && own.chars() == text) return true;
    return with_name && el->attributes.try_get(ATTR_NAME, own) && own.chars() == text;
  });
}

tool::ustring element::selector_text() const {
  tool::ustring out;
  tool::string name = tag_name(tag_id());
  for (char c : name) out.append(char16_t(uint8_t(c)));
  tool::ustring id = get_id();
  if (!id.is_empty()) {
    out.append(u'#');
    out.append(id.chars());
  }
  tool::ustring cls = get_class();
  if (!cls.is_empty()) {
    out.append(u'.');
    out.append(cls.chars());
  }
  return out;
}

bool element::elements_at(view* v, gool::point p, uint32_t flags_value) {
  (void)flags_value;
  gool::point local = p;
  if (!untransform_point(v, local)) return false;  // a singular transform: nothing to hit
  // clip: rect() hides the box and its descendants from the pointer too.
  if (const style* s = used_style_of(v); s && !s->is_null()) {
    gool::rect kept;
    if (clip_rect_of(v, *this, *s, kept) && !kept.contains(local)) return false;
  }
  if (hit_box(v).contains(local)) {
    // Rounded corners cut the border box; a hit margin beyond it keeps its
    // points. The element's script object may test points itself.
    if (element_painter* painter = installed_element_painter();
        painter && border_box(v, space_self).contains(local) && painter->outside_rounded_corners(v, *this, local))
      return false;
    if (!v || !(flags2 & EF2_POINT_TEST)) return true;
    element_script_hooks* hooks = installed_element_script_hooks();
    if (!hooks) return true;
    ++point_tests_run;
    return hooks->point_inside(v, this, local);
  }
  gool::point in_content(local.x + scroll_offset().x, local.y + scroll_offset().y);
  if (layout_record()->positioned_element_at(v, in_content)) return true;
  return v && v->get_capture() == this;
}

element* element::element_at(view* v, gool::point p, uint32_t flags_value) {
  if (!is_visible_chain(v, nullptr)) return nullptr;
  // Hit testing reads laid-out boxes: the layout is made current first.
  if (layout_engine* engine = installed_layout_engine(); engine && v) engine->ensure_layout(v, *this);
  if (!elements_at(v, p, flags_value)) return nullptr;
  element* capture = v ? v->get_capture() : nullptr;
  // Descends one level per round, so deep trees keep a flat stack.
  element* current = this;
  // A point test of a script object may change the tree under the walk:
  // the element walked is held before anything below it is tested beyond
  // its plain box (a plain box runs no code).
  tool::handle<element> walking;
  layout_engine* engine = installed_layout_engine();
  const uint32_t tests_before = point_tests_run;
  auto walk = [&]() -> element* {
    for (;;) {
      element* el = current;
      auto hold_walked = [&] {
        if (walking.ptr() != el) walking = el;
      };
      // Elements that answer for their content themselves (SVG roots, stacks).
      if (engine && (el->is_svg() || el->layout_kind() == 9)) {
        hold_walked();
        if (element* own = nullptr; engine->own_element_at(v, *el, p, own)) return own ? own : el;
      }
      gool::point local = p;
      if (!el->untransform_point(v, local)) return el;
      // The element's own scrollbars lie over its content.
      if (const scroll_context* sc = scroll_context::of(*el); sc && sc->scrollbar_hit(local)) return el;
      gool::point offset = el->scroll_offset();
      gool::point at(local.x + offset.x, local.y + offset.y);
      if (!el->layout_record()->positioned.is_empty()) {
        hold_walked();
        if (element* hit = el->layout_record()->positioned_element_at(v, at)) return hit;
      }
      element* next = nullptr;
      gool::point next_point;
      if (el->content) {
        element* before = el->content->before.ptr();
        if (before && effective(before->used_style_of(v)->box.z_index) >= 0) {
          gool::point g(at.x - before->layout_pos().x, at.y - before->layout_pos().y);
          if (before->hit_box(v).contains(g)) return before;
        }
        element* after = el->content->after.ptr();
        if (after) {
          gool::point g(at.x - after->layout_pos().x, at.y - after->layout_pos().y);
          if (after->hit_box(v).contains(g)) {
            next = after;
            next_point = g;
          }
        }
      }
      // Records that place their children themselves answer for them.
      if (!next) {
        element* placed = nullptr;
        gool::point placed_at;
        if (el->layout_record()->child_element_at(v, *el, at, placed, placed_at)) {
          if (!placed) return text_element_at(v, el, at);
          walking = placed;
          current = placed;
          p = placed_at;
          continue;
        }
      }
      // Children: the last painted is on top. The layout classes' child test
      // refines this for lines and floats. Wide parents answer from their
      // children's index; a captured child wins unless a later one is hit.
      if (!next) {
        if (tool::handle<child_hit_index> index = child_hit_index::current(v, *el)) {
          hold_walked();
          int32_t hit_index = -1;
          element* hit = index->find(at, hit_index, [&](element* child, gool::point q) {
            if (child->parent_element() != el) return false;  // removed by an earlier point test
            const layout_data* cl = child->layout_record();
            return child->elements_at(v, gool::point(q.x - cl->content_x, q.y - cl->content_y), flags_value);
          });
          if (capture && capture->layout_parent() == el && capture->node_index() > hit_index) {
            const style* cs = capture->used_style_of(v);
            if (effective(cs->box.position) <= position_relative && (cs->box.is_visible() || capture->is_view_owned()))
              hit = capture;
          }
          if (hit && hit->parent_element() != el) hit = nullptr;  // removed by a point test
          if (!hit) return text_element_at(v, el, at);
          const layout_data* cl = hit->layout_record();
          walking = hit;
          current = hit;
          p = gool::point(at.x - cl->content_x, at.y - cl->content_y);
          continue;
        }
      }
      // A child on the lines of a layout wrapper is placed in the wrapper's
      // coordinates: the wrapper is asked, once for its whole run.
      const element* last_wrapper = nullptr;
      for (int32_t i = el->children.length() - 1; i >= 0 && !next; --i) {
        if (i >= el->children.length()) continue;  // a point test removed children
        node* n = el->children[i].ptr();
        if (!n->is_element()) continue;
        element* child = laid_out_in(*el, static_cast<element*>(n));
        if (child != n) {
          if (child == last_wrapper) continue;
          last_wrapper = child;
        }
        const style* cs = child->used_style_of(v);
        if (effective(cs->box.position) > position_relative) continue;  // positioned ones were tested above
        if (!cs->box.is_visible() && !child->is_view_owned()) continue;
        const layout_data* cl = child->layout_record();
        gool::point cp(at.x - cl->content_x, at.y - cl->content_y);
        int32_t quick = plain_hit(child, *cs, cl, cp);
        if (quick == 0 && !(capture && capture == child)) continue;
        if (quick > 0) {
          next = child;
          next_point = cp;
          break;
        }
        hold_walked();
        tool::handle<element> hold_child(child);
        if (child->elements_at(v, cp, flags_value)) {
          next = child;
          next_point = cp;
          walking = std::move(hold_child);
        }
      }
      if (!next) return text_element_at(v, el, at);
      current = next;
      p = next_point;
    }
  };
  element* hit = walk();
  // Text of a layout wrapper belongs to the wrapper's parent in the tree.
  if (hit && is_layout_wrapper(*hit)) hit = hit->parent_element();
  // A point test may have taken the answer out of this tree: then only the
  // walk's hold kept it, and there is no answer.
  if (point_tests_run != tests_before && hit && !hit->is_descendant_of(this, true)) return nullptr;
  return hit;
}

bool element::hit_marker_area(view* v, gool::point p) {
  const gool::rect& area = layout_record()->marker_area;
  if (area.is_empty()) return false;
  const style& s = *used_style_of(v);
  length_spec em;
  em.set_number(LU_EM, 1.2);
  int32_t side = em.to_pixels(s.character.font_size, 0, 0, v);
  gool::rect square(0, 0, side, side);
  square.place_at(5, area.point_at(5));
  square.unite(area);
  return square.contains(p);
}

}  // namespace html
