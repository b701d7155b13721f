/*
 * Gives each storage kind a struct of static rules and lists the record's fields as macros that
 * pair a kind with a field name. Code that expands a list with its own X can call the kind's eq,
 * hash and is_ tests for each field, so all such passes follow the same rules. Calls bind by
 * struct name at compile time: a derived kind replaces a rule by hiding it, and nothing is
 * virtual. A field missing from the lists is skipped by whatever is built on them.
 */
#pragma once
// The field lists of the computed-style record, each with its storage
// kind, and the per-kind rules that comparison, hashing, merging and
// inheritance share. Only the record's own .cpp files include this.

#include <cstring>

#include "gool/cursor.h"
#include "gool/image_filter.h"
#include "html/dom/style.h"
#include "tool/hash.h"

namespace html::style_fields {

inline uint32_t step(uint32_t h, uint32_t v) { return tool::hash_combine(h, v); }

// hash_uint32 with the hash of the field's unset marker computed once: most
// fields of a record are unset, and the mix is what hashing a record costs.
template <uint32_t unset_word>
inline uint32_t word_hash(uint32_t v) {
  constexpr uint32_t unset_hash = tool::hash_uint32(unset_word);
  // Both branches give the same number, so the choice of unset_word affects speed and not the
  // result. With unset word 0, an input of 0 returns the constant and 5 is mixed.
  return v == unset_word ? unset_hash : tool::hash_uint32(v);
}

// The shared empty shadow list that marks "inherit".
shadow_def* shadow_inherit_marker();

// Each kind: eq (effective comparison), hash, is_set (merge copies it),
// is_open (unset or inherit: inherited parts take the parent's),
// is_inherit (the box part takes the parent's).
struct keyword {
  static bool eq(int32_t a, int32_t b) { return effective(a) == effective(b); }
  static uint32_t hash(int32_t a) { return word_hash<uint32_t(style_unset)>(uint32_t(a)); }
  // Inherit counts as set, so merging copies it like any other value. style_inherit gives true for
  // is_set, is_open and is_inherit; style_unset gives true for is_open alone.
  static bool is_set(int32_t a) { return a != style_unset; }
  static bool is_open(int32_t a) { return a == style_unset || a == style_inherit; }
  static bool is_inherit(int32_t a) { return a == style_inherit; }
};
// A word of flags follows the keyword rules as a whole: the tests judge the entire word, and no
// bit is looked at by itself.
struct flags : keyword {};
// Stored as int32_t like a keyword, but with markers of its own, as are duration and iterations
// below. Listing such a field under keyword would still compile and then test for the wrong unset
// and inherit codes.
struct opacity {
  static bool eq(int32_t a, int32_t b) { return effective_opacity(a) == effective_opacity(b); }
  static uint32_t hash(int32_t a) { return word_hash<uint32_t(opacity_unset)>(uint32_t(a)); }
  static bool is_set(int32_t a) { return a != opacity_unset; }
  static bool is_open(int32_t a) { return a == opacity_unset || a == opacity_inherit; }
  static bool is_inherit(int32_t a) { return a == opacity_inherit; }
};
struct duration {
  static bool eq(int32_t a, int32_t b) { return effective_duration(a) == effective_duration(b); }
  static uint32_t hash(int32_t a) { return word_hash<uint32_t(duration_unset)>(uint32_t(a)); }
  static bool is_set(int32_t a) { return a != duration_unset; }
  static bool is_open(int32_t a) { return a == duration_unset || a == duration_inherit; }
  static bool is_inherit(int32_t a) { return a == duration_inherit; }
};
struct iterations {
  static bool eq(int32_t a, int32_t b) { return effective_iterations(a) == effective_iterations(b); }
  static uint32_t hash(int32_t a) { return word_hash<uint32_t(iterations_unset)>(uint32_t(a)); }
  static bool is_set(int32_t a) { return a != iterations_unset; }
  static bool is_open(int32_t a) { return a == iterations_unset || a == iterations_inherit; }
  static bool is_inherit(int32_t a) { return a == iterations_inherit; }
};
// Zero is the unset marker, so a stored 0 can't be told from a field never written, and merging
// does not copy it. There is no inherit code.
struct raw {
  static bool eq(int32_t a, int32_t b) { return a == b; }
  static uint32_t hash(int32_t a) { return word_hash<0>(uint32_t(a)); }
  static bool is_set(int32_t a) { return a != 0; }
  static bool is_open(int32_t a) { return a == 0; }
  static bool is_inherit(int32_t) { return false; }
};
// Unset is +infinity and there is no inherit code, so is_open is simply the opposite of is_set.
struct number {
  static bool eq(float a, float b) { return effective_number(a) == effective_number(b); }
  static uint32_t hash(float a) {
    uint32_t bits;
    // Copies the bit pattern without breaking the aliasing rules. 1.0f becomes 0x3F800000 and is
    // mixed; +infinity matches the template word and takes the constant.
    std::memcpy(&bits, &a, 4);
    return word_hash<0x7F800000u>(bits);  // +infinity: unset
  }
  // isinf accepts both infinities, so the sign test is needed: -infinity counts as set, and so
  // does NaN.
  static bool is_set(float a) { return !(std::isinf(a) && a > 0); }
  static bool is_open(float a) { return !is_set(a); }
  static bool is_inherit(float) { return false; }
};
struct length {
  static bool eq(const length_spec& a, const length_spec& b) { return a == b; }
  // A plain length (no expression, no bounds) hashes here, as the length
  // itself would; a record hashes some eighty lengths.
  static uint32_t hash(const length_spec& a) {
    // Whatever the short form below leaves out has to be tested here. A new member of length_spec
    // that is missing from this test would let plain lengths that differ only in it get the same
    // hash.
    if (a.min_unit != LU_NONE || a.max_unit != LU_NONE || a.expression) return a.hash();
    return step(step(0, word_hash<0>(uint32_t(a.value))), word_hash<uint32_t(LU_NONE)>(uint32_t(a.unit)));
  }
  static bool is_set(const length_spec& a) { return a.is_set(); }
  // An empty length is open but answers false to is_inherit, so an inherited part takes the
  // parent's length for it and the box part does not. An inherit length is taken from the parent
  // in both.
  static bool is_open(const length_spec& a) { return a.is_empty() || is_inherit_length(a); }
  static bool is_inherit(const length_spec& a) { return is_inherit_length(a); }
};
struct color {
  static bool eq(const color_value& a, const color_value& b) { return a == b; }
  static uint32_t hash(const color_value& a) { return step(word_hash<0>(a.word), a.flags); }
  static bool is_set(const color_value& a) { return !a.is_undefined(); }
  static bool is_open(const color_value& a) { return a.is_undefined() || a.is_inherit(); }
  static bool is_inherit(const color_value& a) { return a.is_inherit(); }
};
struct variant {
  static bool eq(const tool::value& a, const tool::value& b) { return a == b; }
  static uint32_t hash(const tool::value& a) { return a.is_undefined() ? 0 : a.hash(); }  // skips the walk of unset fields
  static bool is_set(const tool::value& a) { return !a.is_undefined(); }
  // Inherit is a null whose units code is null_inherit. Both tests are needed: a null with another
  // code is a value of its own and must not be replaced by the parent's.
  static bool is_inherit(const tool::value& a) { return a.is_null() && a.units() == tool::value::null_inherit; }
  static bool is_open(const tool::value& a) { return a.is_undefined() || is_inherit(a); }
};
// The empty string is the unset marker, so an empty value can't override an earlier one in a
// merge. No text means inherit here; font_family adds that.
struct wide_string {
  static bool eq(const tool::ustring& a, const tool::ustring& b) { return a == b; }
  static uint32_t hash(const tool::ustring& a) { return a.hash(); }
  static bool is_set(const tool::ustring& a) { return !a.is_empty(); }
  static bool is_open(const tool::ustring& a) { return a.is_empty(); }
  static bool is_inherit(const tool::ustring&) { return false; }
};
struct font_family : wide_string {
  // The word inherit opens the field to the parent, yet is_set stays true for it, so merging still
  // copies it. is_inherit remains false, so only code that asks is_open sees the word.
  static bool is_open(const tool::ustring& a) { return a.is_empty() || a == tool::ustring(u"inherit"); }
};
struct narrow_string {
  static bool eq(const tool::string& a, const tool::string& b) { return a == b; }
  static uint32_t hash(const tool::string& a) { return a.hash(); }
  static bool is_set(const tool::string& a) { return !a.is_empty(); }
  static bool is_open(const tool::string& a) { return a.is_empty(); }
  static bool is_inherit(const tool::string&) { return false; }
};
// Counted values compared by their own equality.
struct object {
  template <typename T>
  static bool eq(const tool::handle<T>& a, const tool::handle<T>& b) {
    // The pointer test settles shared objects and two nulls without a deep comparison. Otherwise
    // both must exist before equals runs, so null against an object is false.
    return a.ptr() == b.ptr() || (a && b && a->equals(*b));
  }
  template <typename T>
  static uint32_t hash(const tool::handle<T>& a) {
    return a ? a->hash() : 0;
  }
  template <typename T>
  static bool is_set(const tool::handle<T>& a) {
    return bool(a);
  }
  template <typename T>
  static bool is_open(const tool::handle<T>& a) {
    return !a;
  }
  // Plain counted objects have no inherit marker. A derived kind that has one must redefine
  // is_open as well, since is_open above tests only for null.
  template <typename T>
  static bool is_inherit(const tool::handle<T>&) {
    return false;
  }
};
struct shadow : object {
  static bool is_inherit(const tool::handle<shadow_def>& a) {
    // The marker is dereferenced below, so it must not be null. The pointer test is the quick
    // path; a separate list that equals the marker also counts as inherit.
    shadow_def* marker = shadow_inherit_marker();
    return a && (a.ptr() == marker || a->equals(*marker));
  }
  // Redefined because object::is_open would take the marker for a real list, and an inherited part
  // would then keep it in place of the parent's shadow.
  static bool is_open(const tool::handle<shadow_def>& a) { return !a || is_inherit(a); }
};
struct shape : object {
  // Only source is compared, so two shapes built separately from the same source are equal. hash
  // uses the same member, which keeps equal shapes on equal hashes.
  static bool eq(const tool::handle<border_shape>& a, const tool::handle<border_shape>& b) {
    return a.ptr() == b.ptr() || (a && b && a->source == b->source);
  }
  static uint32_t hash(const tool::handle<border_shape>& a) { return a ? a->source.hash() : 0; }
};
// Cursor records compare and hash by identity.
struct cursor : object {
  static bool eq(const tool::handle<gool::cursor>& a, const tool::handle<gool::cursor>& b) { return a == b; }
  static uint32_t hash(const tool::handle<gool::cursor>& a) {
    // The address is what gets hashed, so the number is meaningful only while the record lives and
    // may differ between runs. A null cursor goes through the mix as 0, without the shortcut that
    // object has.
    return tool::hash_uint64(uint64_t(reinterpret_cast<uintptr_t>(a.ptr())));
  }
};
// Image-filter chains compare and hash link by link.
struct filter : object {
  static bool eq(const tool::handle<gool::image_filter>& a, const tool::handle<gool::image_filter>& b) {
    return gool::image_filter::chains_equal(a.ptr(), b.ptr());
  }
  static uint32_t hash(const tool::handle<gool::image_filter>& a) {
    uint32_t h = 0;
    // Each link adds its kind and color count as one word, then its hash(): kind 2 with 3 colors
    // gives 131. From 64 colors on, words of different kinds can coincide, as 1 * 64 + 64 equals 2
    // * 64 + 0. An empty chain leaves h at 0.
    for (const gool::image_filter* f = a.ptr(); f; f = f->next())
      h = step(step(h, uint32_t(f->kind() * 64 + f->color_count())), f->hash());
    return h;
  }
};
struct image {
  static bool eq(const image_ref& a, const image_ref& b) { return a == b; }
  static uint32_t hash(const image_ref& a) {
    // Both addresses go in, so the base counts as well as the record; two records with the same
    // content still have different addresses.
    return step(tool::hash_uint64(uint64_t(reinterpret_cast<uintptr_t>(a.record.ptr()))),
                tool::hash_uint64(uint64_t(reinterpret_cast<uintptr_t>(a.base.ptr()))));
  }
  static bool is_set(const image_ref& a) { return !a.is_empty(); }
  static bool is_open(const image_ref& a) { return a.is_empty(); }
  static bool is_inherit(const image_ref&) { return false; }
};
struct mapping {
  static bool eq(uint32_t a, uint32_t b) { return a == b; }
  // Calls the mix directly; the number is the same as word_hash with unset word 0 would give.
  static uint32_t hash(uint32_t a) { return tool::hash_uint32(a); }
  static bool is_set(uint32_t a) { return a != 0; }
  static bool is_open(uint32_t a) { return a == 0; }
  static bool is_inherit(uint32_t) { return false; }
};
struct easing {
  static bool eq(const easing_curve& a, const easing_curve& b) { return a == b; }
  static uint32_t hash(const easing_curve& a) { return a.hash(); }
  // Unset is whatever easing_curve() builds, so a curve written out with exactly those values
  // looks unset and is not merged.
  static bool is_set(const easing_curve& a) { return !(a == easing_curve()); }
  static bool is_open(const easing_curve& a) { return !is_set(a); }
  static bool is_inherit(const easing_curve&) { return false; }
};

// Field lists in declared order. Kinds name the structs above.
#define VORLIX_CHAR_STYLE_FIELDS(X)                                                                               \
  X(font_family, font_family) X(length, font_size) X(keyword, font_style) X(keyword, font_rendering_mode)        \
  X(keyword, font_weight) X(color, color) X(flags, font_variant_ligatures) X(keyword, font_variant_caps)        \
  X(length, line_height) X(length, letter_spacing) X(keyword, white_space) X(keyword, word_wrap)                \
  X(keyword, word_break) X(cursor, cursor) X(keyword, direction) X(color, text_selection_color)                 \
  X(color, text_selection_background_color) X(color, text_selection_caret_color) X(keyword, text_transform)     \
  X(flags, text_decoration_line) X(keyword, text_decoration_style) X(color, text_decoration_color)              \
  X(length, text_decoration_thickness) X(shadow, text_shadow) X(keyword, tab_size) X(mapping, mapping)          \
  X(color, fill) X(narrow_string, fill_reference) X(opacity, fill_opacity) X(keyword, fill_rule)                \
  X(color, stroke) X(narrow_string, stroke_reference) X(length, stroke_width) X(keyword, stroke_linecap)        \
  X(keyword, stroke_linejoin) X(number, stroke_miterlimit) X(variant, stroke_dasharray)                         \
  X(length, stroke_dashoffset) X(opacity, stroke_opacity) X(keyword, image_rendering) X(number, zoom)           \
  X(variant, scroll_manner_x) X(variant, scroll_manner_y) X(length, word_spacing)

// X receives the kind first and the field name second. A field listed under a kind with the same
// C++ type but other markers compiles without complaint, so the pairing has to be checked by hand.
#define VORLIX_PARA_STYLE_FIELDS(X)                                                                               \
  X(keyword, text_align) X(length, text_indent) X(image, list_style_image) X(object, list_style_gradient)       \
  X(keyword, list_style_position)                                                                               \
  X(keyword, list_style_type) X(color, list_marker_color) X(length, list_marker_size)                           \
  X(keyword, list_marker_style) X(narrow_string, style_set) X(narrow_string, style_set_base)                    \
  X(keyword, appearance) X(keyword, pointer_events) X(narrow_string, vertical_scrollbar)                        \
  X(narrow_string, horizontal_scrollbar) X(keyword, content_isolate)  \
  X(variant, quotes) X(keyword, style_set_mode)

// Kind and field names overlap: X(filter, transformation) applies the filter kind to
// transformation, while X(object, filter) in the box list applies the object kind to a field
// called filter. transformation_marker is the one raw field, where 0 means unset.
#define VORLIX_IMAGE_LAYER_FIELDS(X)                                                                              \
  X(image, image) X(keyword, repeat) X(keyword, attachment) X(length, position_left) X(length, position_top)    \
  X(length, position_right) X(length, position_bottom) X(length, width) X(length, height)                       \
  X(filter, transformation) X(raw, transformation_marker) X(keyword, clip) X(keyword, image_frame)              \
  X(keyword, origin)

// The fields that merging with 0x08 leaves out (the layer follows).
#define VORLIX_BOX_BACKGROUND_FIELDS(X)                                                                           \
  X(color, background_color) X(object, background_gradient) X(object, background_layers) X(opacity, opacity)

// The rest of the box part, without the animation keyframes.
#define VORLIX_BOX_STYLE_FIELDS(X)                                                                                 \
  X(color, foreground_color) X(object, foreground_gradient) X(length, border_width[0])                           \
  X(length, border_width[1]) X(length, border_width[2]) X(length, border_width[3]) X(color, border_color[0])     \
  X(color, border_color[1]) X(color, border_color[2]) X(color, border_color[3]) X(keyword, border_style[0])      \
  X(keyword, border_style[1]) X(keyword, border_style[2]) X(keyword, border_style[3])                            \
  X(length, border_radius[0]) X(length, border_radius[1]) X(length, border_radius[2])                            \
  X(length, border_radius[3]) X(length, border_radius[4]) X(length, border_radius[5])                            \
  X(length, border_radius[6]) X(length, border_radius[7]) X(shape, shape) X(object, border_image)              \
  X(length, padding[0])                  \
  X(length, padding[1]) X(length, padding[2]) X(length, padding[3]) X(length, margin[0]) X(length, margin[1])    \
  X(length, margin[2]) X(length, margin[3]) X(length, hit_margin[0]) X(length, hit_margin[1])                    \
  X(length, hit_margin[2]) X(length, hit_margin[3]) X(keyword, box_sizing) X(keyword, clip_box)                  \
  X(color, outline_color) X(length, outline_width) X(keyword, outline_style) X(length, outline_offset)           \
  X(length, outline_shift_x) X(length, outline_shift_y) X(length, width) X(length, height)                       \
  X(length, min_width) X(length, min_height) X(length, max_width) X(length, max_height)                          \
  X(length, baseline_shift) X(keyword, display) X(keyword, visibility) X(variant, float_value)                   \
  X(keyword, clear) X(keyword, vertical_align) X(keyword, content_vertical_align) X(keyword, horizontal_align)   \
  X(object, flow_function) X(keyword, flow) X(variant, flow_columns) X(variant, flow_rows)                       \
  X(keyword, overflow_x) X(keyword, overflow_y) X(keyword, overscroll_behavior_x)                                \
  X(keyword, overscroll_behavior_y) X(narrow_string, behavior) X(narrow_string, prototype)                       \
  X(narrow_string, prototype_source) X(narrow_string, context_menu_selector)                                     \
  X(narrow_string, context_menu_url) X(wide_string, role) X(keyword, text_overflow)                              \
  X(cursor, foreground_image_cursor) X(keyword, position) X(length, border_spacing_x)                            \
  X(length, border_spacing_y) X(keyword, border_collapse) X(keyword, page_break_before)                          \
  X(keyword, page_break_after) X(keyword, page_break_inside) X(length, left) X(length, top) X(length, right)     \
  X(length, bottom) X(keyword, z_index) X(variant, content) X(variant, counter_reset) X(variant, counter_increment) X(keyword, draggable) X(narrow_string, accept_drop)   \
  X(keyword, drop) X(length, transform_origin_x) X(length, transform_origin_y) X(keyword, popup_point_second)   \
  X(keyword, popup_point_first) X(keyword, popup_attachment) X(shadow, box_shadow) X(object, filter)            \
  X(object, backdrop_filter) X(narrow_string, animation_name) X(duration, animation_delay)                       \
  X(duration, animation_duration) X(iterations, animation_iteration_count)                                      \
  X(easing, animation_timing_function) X(keyword, animation_fill_mode) X(keyword, animation_direction)           \
  X(keyword, animation_play_state) X(keyword, layer) X(length, clip_rect[0]) X(length, clip_rect[1])    \
  X(length, clip_rect[2]) X(length, clip_rect[3])

}  // namespace html::style_fields
