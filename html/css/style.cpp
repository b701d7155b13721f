// Operations of the computed-style record: construction and copying,
// comparison and hashing, merging, inheritance from the parent, the change
// predicates and the record's side of the property-bag interface.

#include "html/dom/style.h"

#include "html/css/cascade_hook.h"
#include "html/css/style_fields.h"
#include "html/css/style_bag.h"
#include "html/css/style_objects.h"
#include "html/css/style_utilities.h"
#include "html/dom/names.h"
#include "html/values/keyword_sets.h"
#include "html/values/pixels.h"
#include "gool/image.h"
#include "tool/block_pool.h"

#include <mutex>

namespace html {

namespace sf = style_fields;

namespace {

// The empty shadow list that stands for "inherit".
class default_shadow : public shadow_def {
 public:
  // Instances of this class equal each other by type alone, while a plain empty shadow list is not
  // equal to the marker here: "inherit" must stay distinct from a list without shadows.
  bool equals(const style_object& other) const override {
    return this == &other || dynamic_cast<const default_shadow*>(&other) != nullptr;
  }
  // All instances are equal, so they must share one hash.
  uint32_t hash() const override { return 0x5AD0u; }
};

style* make_null_record() {
  style* s = new style();
  s->add_ref();  // held for the life of the process: elements compare by identity
  return s;
}

}  // namespace

void install_null_style() {
  static style* const record = make_null_record();  // made once, on any thread
  // The record is made once but the installed pointer is compared at each call, so repeating the
  // call does nothing unless another record was installed meanwhile.
  if (style::null_style() != record) style::set_null_style(record);
}

shadow_def* style_fields::shadow_inherit_marker() {
  static shadow_def* marker = [] {
    shadow_def* s = new default_shadow();
    // This reference is never released, so handles that come and go cannot bring the count to zero
    // and delete the shared marker.
    s->add_ref();
    return s;
  }();
  return marker;
}

shadow_def* shadow_inherit_marker() { return style_fields::shadow_inherit_marker(); }

uint32_t animated_effect::hash() const { return sf::step(item.hash(), uint32_t(effect)); }

bool content_transition_equal(const animated_effect* a, const animated_effect* b) {
  return a == b || (a && b && a->equals(*b));
}

uint32_t content_transition_hash(const animated_effect* e) { return e ? e->hash() : 0; }

namespace {

// Freed record blocks kept for the next records, up to a bound. The blocks
// left at exit go with the process.
struct record_block_cache {
  static constexpr int32_t capacity = 128;
  std::mutex lock;
  void* blocks[capacity] = {};
  int32_t count = 0;
};
// Constant initialization makes the cache usable by records created while other static objects are
// still being constructed.
constinit record_block_cache block_cache;

}  // namespace

void* style::operator new(size_t size) {
  // Only blocks of exactly this size are cached, since a larger derived object would not fit in
  // one. The blocks themselves come from the global operator new, so a block may be cached or
  // released however pools_enabled() stood when it was allocated.
  if (size == sizeof(style) && tool::pools_enabled()) {
    std::lock_guard<std::mutex> guard(block_cache.lock);
    if (block_cache.count) return block_cache.blocks[--block_cache.count];
  }
  return ::operator new(size);
}

void style::operator delete(void* p, size_t size) {
  if (!p) return;
  if (size == sizeof(style) && tool::pools_enabled()) {
    std::lock_guard<std::mutex> guard(block_cache.lock);
    // Once 128 blocks are held, further ones go back to the global heap, which bounds the memory
    // kept after many records die at once.
    if (block_cache.count < record_block_cache::capacity) {
      block_cache.blocks[block_cache.count++] = p;
      return;
    }
  }
  ::operator delete(p);
}

style::style() = default;

// The base is default-constructed, not copied, so nothing it holds passes to the new record.
// Members missing from the list, such as cached_hash, private_flag and attribute_assignments,
// start at their defaults.
style::style(const style& other)
    : style_prop_bag(),
      character(other.character),
      paragraph(other.paragraph),
      box(other.box),
      text(other.text),
      merged_flag(other.merged_flag),
      content_transition(other.content_transition),
      transitions(other.transitions),
      transform(other.transform),
      aspect(other.aspect),
      css_variables(other.css_variables),
      pseudo_element_mask(other.pseudo_element_mask) {}

style& style::operator=(const style& other) {
  if (this == &other) return *this;
  character = other.character;
  paragraph = other.paragraph;
  box = other.box;
  text = other.text;
  merged_flag = other.merged_flag;
  cached_hash = other.cached_hash;
  // A new stamp instead of the source's: this record's content has just changed, so its old stamp
  // must no longer stand for it.
  edit_stamp = next_edit_stamp();
  attribute_assignments = other.attribute_assignments;
  css_variables = other.css_variables;
  transitions = other.transitions;
  transform = other.transform;
  pseudo_element_mask = other.pseudo_element_mask;
  aspect = other.aspect;
  return *this;
}

tool::handle<style> style::make_private() {
  tool::handle<style> s(new style());
  // Marks a record that may still be edited in place. change_class_memo relies on the flag to know
  // which results it must not remember.
  s->private_flag = 1;
  return s;
}

// Assignment does not touch private_flag, so the record made here stays private after it takes
// over the source's content, even when the source is a shared record.
tool::handle<style> make_private_copy(const style& source) {
  tool::handle<style> s = style::make_private();
  *s = source;
  // Assignment leaves the content transition: carry it, or a private record
  // made for its transitions would lose its content effect.
  s->content_transition = source.content_transition;
  return s;
}

// Comparison and hashing

#define VORLIX_FIELD_EQ(kind, f) \
  if (!sf::kind::eq(a.f, b.f)) return false;
// Each field list calls the given macro once per field, with `kind` choosing the comparison and
// hash rules from style_fields. Equality and hashing expand the same lists, so a field added to a
// list enters both and equal parts keep equal hashes.
#define VORLIX_FIELD_HASH(kind, f) h = sf::step(h, sf::kind::hash(s.f));

namespace {

bool layers_equal(const image_layer& a, const image_layer& b) {
  VORLIX_IMAGE_LAYER_FIELDS(VORLIX_FIELD_EQ)
  return true;
}
uint32_t layer_hash(uint32_t h, const image_layer& s) {
  VORLIX_IMAGE_LAYER_FIELDS(VORLIX_FIELD_HASH)
  return h;
}
bool chars_equal(const char_style& a, const char_style& b) {
  VORLIX_CHAR_STYLE_FIELDS(VORLIX_FIELD_EQ)
  return true;
}
bool paras_equal(const para_style& a, const para_style& b) {
  VORLIX_PARA_STYLE_FIELDS(VORLIX_FIELD_EQ)
  return true;
}
// The box is compared in pieces because its two image layers have a field list of their own.
// box_hash() goes through the same pieces.
bool boxes_equal(const rect_style& a, const rect_style& b) {
  VORLIX_BOX_BACKGROUND_FIELDS(VORLIX_FIELD_EQ)
  if (!layers_equal(a.background, b.background) || !layers_equal(a.foreground, b.foreground)) return false;
  VORLIX_BOX_STYLE_FIELDS(VORLIX_FIELD_EQ)
  return true;
}
uint32_t char_hash(const char_style& s) {
  uint32_t h = 0;
  VORLIX_CHAR_STYLE_FIELDS(VORLIX_FIELD_HASH)
  return h;
}
uint32_t para_hash(const para_style& s) {
  uint32_t h = 0;
  VORLIX_PARA_STYLE_FIELDS(VORLIX_FIELD_HASH)
  return h;
}
uint32_t box_hash(const rect_style& s) {
  uint32_t h = 0;
  VORLIX_BOX_BACKGROUND_FIELDS(VORLIX_FIELD_HASH)
  h = layer_hash(h, s.background);
  h = layer_hash(h, s.foreground);
  VORLIX_BOX_STYLE_FIELDS(VORLIX_FIELD_HASH)
  return h;
}

uint32_t aspect_hash(const handler_list_v& a) {
  // Every empty list gets one fixed hash, to agree with aspects_equal(), which takes any two empty
  // lists as equal.
  if (!a.size()) return 157;
  uint32_t h = uint32_t(a.size());
  for (int32_t i = 0; i < a.size(); ++i) {
    const handler_list_v::item* it = a.at(i);
    h = sf::step(h, it->name.hash());
    h = sf::step(h, it->url.hash());
    h = sf::step(h, it->params.hash());
  }
  return h;
}

bool aspects_equal(const handler_list_v& a, const handler_list_v& b) {
  // Settled here without operator==, so two lists without items are equal whatever else they hold.
  if (!a.size() && !b.size()) return true;
  return a == b;
}

}  // namespace

tool::handle<background_layer_list> background_layer_list::copy() const {
  tool::handle<background_layer_list> c(new background_layer_list());
  c->layers = layers;
  for (int32_t i = 0; i < list_count; ++i) c->lengths[i] = lengths[i];
  return c;
}

bool background_layer_list::equals(const style_object& other) const {
  const auto* o = dynamic_cast<const background_layer_list*>(&other);
  // Another kind of style object is never equal. The layer counts must agree before the loop
  // below, which indexes both arrays up to this list's length.
  if (!o || layers.length() != o->layers.length()) return false;
  for (int32_t i = 0; i < list_count; ++i)
    if (lengths[i] != o->lengths[i]) return false;
  for (int32_t i = 0; i < layers.length(); ++i)
    if (!layers_equal(layers[i].fields, o->layers[i].fields) ||
        !sf::object::eq(layers[i].image_gradient, o->layers[i].image_gradient))
      return false;
  return true;
}

uint32_t background_layer_list::hash() const {
  uint32_t h = uint32_t(layers.length());
  for (int32_t length : lengths) h = sf::step(h, uint32_t(length));
  for (const layer& l : layers) h = sf::step(layer_hash(h, l.fields), sf::object::hash(l.image_gradient));
  return h;
}

// The initial values CSS gives border-image: slice 100%, width 1 as a multiple of the border
// width, outset 0. A new object therefore describes a valid border image that only lacks a source.
border_image_def::border_image_def() {
  for (length_spec& l : slice) l.set_percentage(100);
  for (length_spec& l : width) l.set_number(LU_NUMBER, 1);
  for (length_spec& l : outset) l.set_number(LU_NUMBER, 0);
}

bool border_image_def::has_source() const {
  // A gradient counts only when it has a kind and at least one stop. A null gradient gives false
  // without being dereferenced.
  return !source.is_empty() || (source_gradient && source_gradient->kind() != 0 && source_gradient->stops.length() > 0);
}

tool::handle<border_image_def> border_image_def::copy() const {
  tool::handle<border_image_def> c(new border_image_def());
  c->source = source;
  c->source_gradient = source_gradient;
  for (int32_t i = 0; i < 4; ++i) {
    c->slice[i] = slice[i];
    c->width[i] = width[i];
    c->outset[i] = outset[i];
  }
  c->fill = fill;
  c->repeat[0] = repeat[0];
  c->repeat[1] = repeat[1];
  return c;
}

bool border_image_def::equals(const style_object& other) const {
  const auto* o = dynamic_cast<const border_image_def*>(&other);
  if (!o || !sf::image::eq(source, o->source) || !sf::object::eq(source_gradient, o->source_gradient) ||
      fill != o->fill || repeat[0] != o->repeat[0] || repeat[1] != o->repeat[1])
    return false;
  for (int32_t i = 0; i < 4; ++i)
    if (!(slice[i] == o->slice[i]) || !(width[i] == o->width[i]) || !(outset[i] == o->outset[i])) return false;
  return true;
}

uint32_t border_image_def::hash() const {
  uint32_t h = sf::step(sf::image::hash(source), sf::object::hash(source_gradient));
  // Packs three small values into one word: fill in bit 0, repeat[0] from bit 1, repeat[1] from
  // bit 3. With fill true and repeats 2 and 1 that is 1 | 4 | 8 = 13. Repeat values below 4 do not
  // overlap.
  h = sf::step(h, uint32_t(fill) | uint32_t(repeat[0]) << 1 | uint32_t(repeat[1]) << 3);
  for (int32_t i = 0; i < 4; ++i)
    h = sf::step(sf::step(sf::step(h, slice[i].hash()), width[i].hash()), outset[i].hash());
  return h;
}

#undef VORLIX_FIELD_EQ
#undef VORLIX_FIELD_HASH

bool style::equals(const style& other) const {
  if (this == &other) return true;
  if (!chars_equal(character, other.character) || !paras_equal(paragraph, other.paragraph) ||
      !boxes_equal(box, other.box))
    return false;
  // The same object passes at once. Two different objects are compared by content, and an effect
  // against none is a difference.
  if (content_transition != other.content_transition && !content_transition_equal(content_transition.ptr(),
                                                                                    other.content_transition.ptr()))
    return false;
  if (!sf::object::eq(transform, other.transform)) return false;
  if (pseudo_element_mask != other.pseudo_element_mask) return false;
  if (!aspects_equal(aspect, other.aspect)) return false;
  return attribute_assignments == other.attribute_assignments && css_variables == other.css_variables;
}

uint32_t style::hash() const {
  // Zero stands for "not computed yet". A record whose hash really comes out as 0 is recomputed at
  // each call, with the same result.
  if (cached_hash) return cached_hash;
  uint32_t h = sf::step(0, text.hash());
  h = sf::step(h, char_hash(character));
  h = sf::step(h, para_hash(paragraph));
  h = sf::step(h, box_hash(box));
  if (transform) h = sf::step(h, tool::hash_uint32(transform->hash()));
  if (content_transition) h = sf::step(h, tool::hash_uint32(content_transition_hash(content_transition.ptr())));
  h = sf::step(h, pseudo_element_mask);
  h = sf::step(h, aspect_hash(aspect));
  if (css_variables.size()) h = sf::step(h, css_variables.hash());
  cached_hash = h;
  return h;
}

// Merging

#define VORLIX_FIELD_MERGE(kind, f) \
  if (sf::kind::is_set(source.f)) f = source.f;

namespace {

// An unset source changes nothing, an unset target counts as 0, a non-zero
// source is ORed in and 0 clears.
void merge_flags(int32_t& target, int32_t source) {
  if (source == style_unset || source == style_inherit) {
    // "inherit" replaces the whole flag word, where an unset source leaves it as it was.
    if (source == style_inherit) target = source;
    return;
  }
  if (source == 0) {
    target = 0;
    return;
  }
  // The sentinels must not be ORed, or their bits would mix into the flags. Target 1 with source 4
  // gives 5; target "inherit" with source 4 gives 4.
  target = (target == style_unset || target == style_inherit ? 0 : target) | source;
}

void merge_layer(image_layer& t, const image_layer& source) {
#define VORLIX_LAYER_MERGE(kind, f) \
  if (sf::kind::is_set(source.f)) t.f = source.f;
  VORLIX_IMAGE_LAYER_FIELDS(VORLIX_LAYER_MERGE)
#undef VORLIX_LAYER_MERGE
}

void merge_char(char_style& t, const char_style& source) {
#define VORLIX_CHAR_MERGE(kind, f) \
  if (sf::kind::is_set(source.f)) t.f = source.f;
  // The field list also covers these two flag words and would overwrite them. They are saved, put
  // back after the expansion and then combined by merge_flags(), so flags from several rules add
  // up: 1 and then 2 give 3.
  int32_t ligatures = t.font_variant_ligatures, lines = t.text_decoration_line;
  VORLIX_CHAR_STYLE_FIELDS(VORLIX_CHAR_MERGE)
#undef VORLIX_CHAR_MERGE
  t.font_variant_ligatures = ligatures;
  t.text_decoration_line = lines;
  merge_flags(t.font_variant_ligatures, source.font_variant_ligatures);
  merge_flags(t.text_decoration_line, source.text_decoration_line);
}

void merge_para(para_style& t, const para_style& source) {
#define VORLIX_PARA_MERGE(kind, f) \
  if (sf::kind::is_set(source.f)) t.f = source.f;
  VORLIX_PARA_STYLE_FIELDS(VORLIX_PARA_MERGE)
#undef VORLIX_PARA_MERGE
}

}  // namespace

void rect_style::merge_from(const rect_style& source, bool with_background) {
  // The background group is separate so that a caller can merge the box and keep the target's
  // background. The foreground layer is merged either way.
  if (with_background) {
    VORLIX_BOX_BACKGROUND_FIELDS(VORLIX_FIELD_MERGE)
    merge_layer(background, source.background);
  }
  merge_layer(foreground, source.foreground);
  VORLIX_BOX_STYLE_FIELDS(VORLIX_FIELD_MERGE)
  if (source.animation_keyframes) animation_keyframes = source.animation_keyframes;
}

#undef VORLIX_FIELD_MERGE

// Fields set in the source replace those here and unset ones change nothing, so sources must be
// merged in rising priority. A null source returns before the merged flag is set and the edit
// noted.
void style::merge(const style* source, uint32_t part_flags) {
  if (!source) return;
  merged_flag = 1;
  note_edit();
  if (part_flags & part_character) merge_char(character, source->character);
  if (part_flags & part_paragraph) merge_para(paragraph, source->paragraph);
  // Either flag merges the box fields; part_box_background adds the background to them, and given
  // alone it still brings the rest of the box.
  if (part_flags & (part_box | part_box_background))
    box.merge_from(source->box, (part_flags & part_box_background) != 0);
  // Attribute assignments need the exact value part_all: a mask naming single parts leaves them
  // alone.
  if (part_flags == part_all && source->attribute_assignments.size())
    attribute_assignments.merge(source->attribute_assignments);
  if (part_flags == part_all || (part_flags & part_transitions)) {
    if (source->transitions) transitions = source->transitions;
    if (source->content_transition) content_transition = source->content_transition;
  }
  if ((part_flags & part_transform) && source->transform) transform = source->transform;
}

// Inheritance

namespace {

bool is_font_relative(int32_t unit) { return unit == LU_EM || unit == LU_EX || unit == LU_CH || unit == LU_REM; }

// Fills what `c` leaves open from `p` and turns relative sizes into resolved ones. The parent must
// have been through this already, because its font size is the base for the child's.
void inherit_char(pixels_view* view, char_style& c, const char_style& p, const style* root) {
  // Font size first: line height and letter spacing resolve against it.
  if (c.font_size.is_empty() || is_inherit_length(c.font_size)) {
    c.font_size = p.font_size;
  } else {
    // A ch counts as half here: 4ch goes into the resolution below as 2ch.
    if (c.font_size.unit == LU_CH) c.font_size.value /= 2;
    if (c.font_size.unit == LU_REM) {
      // A rem is an em of the root: the same number is read as em and resolved against the root's
      // font size, or against the parent's when no root record is given.
      const length_spec& root_size = root ? root->character.font_size : p.font_size;
      length_spec em(LU_EM, c.font_size.value);
      em.resolve_font_size(view, root_size);
      c.font_size = em;
    } else if (p.font_size.is_set()) {
      c.font_size.resolve_font_size(view, p.font_size);
    }
  }
  if (c.line_height.is_empty() || is_inherit_length(c.line_height)) {
    c.line_height = p.line_height;
  } else if (c.line_height.unit == LU_NUMBER && c.font_size.unit == LU_PT) {
    // Numbers are held in thousandths: a factor of 1500 on a font size value of 12000 gives 12000
    // * 1500 / 1000 = 18000. The product is taken in 64 bits because it can exceed 32 before the
    // division.
    c.line_height = length_spec(LU_PT, int32_t(int64_t(c.font_size.value) * c.line_height.value / 1000));
  }
  if (c.letter_spacing.is_empty() || is_inherit_length(c.letter_spacing)) {
    c.letter_spacing = p.letter_spacing;
  } else if (is_font_relative(c.letter_spacing.unit) && c.font_size.is_set()) {
    // Fixed to pixels with this element's own font size, so a child with another font size
    // inherits the same distance instead of scaling it again. This needs the font size resolved
    // above.
    c.letter_spacing.set_number(LU_PX, c.letter_spacing.to_pixels(c.font_size, 0, 0, view));
  }
  // Word spacing in em inherits as the length it is here, as letter spacing does.
  if (c.word_spacing.is_empty() || is_inherit_length(c.word_spacing)) {
    c.word_spacing = p.word_spacing;
  } else if (is_font_relative(c.word_spacing.unit) && c.font_size.is_set()) {
    c.word_spacing.set_number(LU_PX, c.word_spacing.to_pixels(c.font_size, 0, 0, view));
  }
  // The mapping word merges field by field.
  if (c.mapping == 0) {
    c.mapping = p.mapping;
  } else {
    // Ten fields of three bits. A field holding 0 or 1 takes the parent's bits and any other value
    // stays. With 17 here (fields 1, 2 from the low end) and 28 in the parent (4, 3), the low
    // field becomes 4 and the next stays 2: 20.
    for (int shift = 0; shift < 30; shift += 3) {
      uint32_t f = (c.mapping >> shift) & 7;
      if (f == 0 || f == 1) c.mapping = (c.mapping & ~(7u << shift)) | (p.mapping & (7u << shift));
    }
  }
  // The field list below includes this one and would copy the parent's raw value into it. It is
  // kept aside because inherit_from() has its own rule for it.
  const int32_t lines = c.text_decoration_line;
#define VORLIX_CHAR_INHERIT(kind, f) \
  if (sf::kind::is_open(c.f)) c.f = p.f;
  VORLIX_CHAR_STYLE_FIELDS(VORLIX_CHAR_INHERIT)
#undef VORLIX_CHAR_INHERIT
  c.text_decoration_line = lines;  // resolved after the three parts
}

void inherit_para(para_style& c, const para_style& p) {
#define VORLIX_PARA_INHERIT(kind, f) \
  if (sf::kind::is_open(c.f)) c.f = p.f;
  VORLIX_PARA_STYLE_FIELDS(VORLIX_PARA_INHERIT)
#undef VORLIX_PARA_INHERIT
}

// Box fields take the parent's value only on an explicit "inherit", tested with is_inherit().
// Character and paragraph fields use is_open() instead, since text properties pass down by default
// and box properties do not.
#define VORLIX_BOX_INHERIT(kind, f) \
  if (sf::kind::is_inherit(c.f)) c.f = p.f;

void inherit_layer(image_layer& c, const image_layer& p) { VORLIX_IMAGE_LAYER_FIELDS(VORLIX_BOX_INHERIT) }

void inherit_box(rect_style& c, const rect_style& p) {
  VORLIX_BOX_BACKGROUND_FIELDS(VORLIX_BOX_INHERIT)
  inherit_layer(c.background, p.background);
  inherit_layer(c.foreground, p.foreground);
  VORLIX_BOX_STYLE_FIELDS(VORLIX_BOX_INHERIT)
}

#undef VORLIX_BOX_INHERIT

}  // namespace

void style::inherit_from(pixels_view* view, const style& parent, const style* root) {
  note_edit();
  int32_t lines = character.text_decoration_line;
  inherit_char(view, character, parent.character, root);
  inherit_para(paragraph, parent.paragraph);
  inherit_box(box, parent.box);
  // Only an unset value takes the parent's lines. A parent that still holds "inherit" gives 0, an
  // unset parent leaves this one unset, and a declared 0 stays 0, so a child can refuse the
  // parent's decoration.
  if (lines == style_unset) {
    int32_t p = parent.character.text_decoration_line;
    if (p == style_inherit)
      lines = 0;
    else if (p != style_unset)
      lines = p;
  }
  character.text_decoration_line = lines;
  // Vertical alignment is a box field and would not pass down by itself. For an inline directly
  // inside an inline it does when unset, so nested text spans stay aligned with the one around
  // them.
  if (box.display == display_inline && parent.box.display == display_inline && box.vertical_align == style_unset)
    box.vertical_align = parent.vertical_align_or_baseline();
}

// Change predicates

bool char_style::metrics_differ(const char_style& s) const {
  // Only fields set in this record are compared, so the test is not symmetric: a field unset here
  // but set in `s` gives no difference. compare_styles() calls it on the new record with the
  // previous one as argument.
  if (!font_family.is_empty() && font_family != s.font_family) return true;
  if (font_size.is_set() && font_size != s.font_size) return true;
  if (is_set(font_style) && font_style != s.font_style) return true;
  if (is_set(font_weight) && font_weight != s.font_weight) return true;
  if (line_height.is_set() && line_height != s.line_height) return true;
  if (is_set(white_space) && effective(white_space) != effective(s.white_space)) return true;
  if (letter_spacing.is_set() && letter_spacing != s.letter_spacing) return true;
  if (word_spacing.is_set() && word_spacing != s.word_spacing) return true;
  if (is_set(text_transform) && effective(text_transform) != effective(s.text_transform)) return true;
  return false;
}

bool rect_style::box_metrics_differ(const rect_style& s) const {
  for (int32_t side = 0; side < 4; ++side) {
    length_spec a, b;
    outer_border_width(a, side);
    s.outer_border_width(b, side);
    if (a != b) return true;
  }
  // Two unset lengths are never a difference, whatever else they store. One set against one unset
  // is compared, so adding or removing a declaration counts, in either direction.
  auto differs = [](const length_spec& a, const length_spec& b) { return (a.is_set() || b.is_set()) && a != b; };
  for (int32_t i = 0; i < 4; ++i)
    if (differs(padding[i], s.padding[i])) return true;
  for (int32_t i = 0; i < 4; ++i)
    if (differs(margin[i], s.margin[i])) return true;
  if (differs(width, s.width) || differs(height, s.height) || differs(min_width, s.min_width) ||
      differs(min_height, s.min_height) || differs(max_width, s.max_width) || differs(max_height, s.max_height) ||
      differs(border_spacing_x, s.border_spacing_x) || differs(border_spacing_y, s.border_spacing_y))
    return true;
  if (!(visibility == style_unset && s.visibility == style_unset) && effective(visibility) != effective(s.visibility))
    return true;
  return false;
}

// Finds the changes that get the highest class from compare_styles(). Tests guarded by is_set() or
// an emptiness check skip fields this record leaves open. Visibility, position, float, font size
// and font family are compared either way.
bool style::layout_model_differs(const style& s) const {
  const rect_style& f = box;
  if (is_set(f.display) && effective(f.display) != effective(s.box.display)) return true;
  if (effective(f.visibility) != effective(s.box.visibility)) return true;
  // One flow keyword can come with different flow functions, so an equal keyword is not enough.
  if (is_set(f.flow) && (effective(f.flow) != effective(s.box.flow) ||
                         !sf::object::eq(f.flow_function, s.box.flow_function)))
    return true;
  if (!f.content.is_undefined() && !(f.content == s.box.content)) return true;
  if (is_set(f.overflow_x) && effective(f.overflow_x) != effective(s.box.overflow_x)) return true;
  if (is_set(f.overflow_y) && effective(f.overflow_y) != effective(s.box.overflow_y)) return true;
  if (pseudo_element_mask != s.pseudo_element_mask) return true;
  if (effective(f.position) != effective(s.box.position)) return true;
  if (!(f.float_value == s.box.float_value)) return true;
  const char_style& c = character;
  const char_style& p = s.character;
  if (c.font_size != p.font_size || c.font_family != p.font_family) return true;
  if (effective(c.font_style) != effective(p.font_style) || effective(c.font_weight) != effective(p.font_weight) ||
      effective(c.font_variant_ligatures) != effective(p.font_variant_ligatures) ||
      effective(c.font_variant_caps) != effective(p.font_variant_caps) ||
      effective(c.text_transform) != effective(p.text_transform))
    return true;
  if (is_set(c.font_rendering_mode) && effective(c.font_rendering_mode) != effective(p.font_rendering_mode))
    return true;
  if (!f.behavior.is_empty() && f.behavior != s.box.behavior) return true;
  return false;
}

bool style::positioning_differs(const style& s) const {
  if (effective(box.position) != effective(s.box.position) || effective(box.z_index) != effective(s.box.z_index))
    return true;
  // The positions are equal by now. Below position_relative the offsets have no effect on the box,
  // so a change of left or top alone is no positioning change.
  if (effective(box.position) < position_relative) return false;
  if (box.is_none_or_collapsed() != s.box.is_none_or_collapsed()) return true;
  return box.left != s.box.left || box.right != s.box.right || box.top != s.box.top || box.bottom != s.box.bottom;
}

bool style::metrics_differ(const style& s) const {
  if (character.metrics_differ(s.character)) return true;
  if (paragraph.text_indent.is_set() && paragraph.text_indent != s.paragraph.text_indent) return true;
  return box.box_metrics_differ(s.box);
}

namespace {

// The first test that holds decides, and the numbers are not tried in order: a pair differing in
// both z-index and padding gets 3. A changed font size already gives 5 through
// layout_model_differs(), so the font size test inside metrics_differ() does not decide the class
// here.
int32_t compare_styles(const style* next, const style* previous) {
  if (next->layout_model_differs(*previous)) return 5;
  if (next->positioning_differs(*previous)) return 3;
  if (next->metrics_differ(*previous)) return 4;
  if (next->differs(*previous)) return 2;
  return 0;
}

// The classes of recently compared pairs of shared records. Shared records
// never change, so a pair's class holds while the entry keeps both alive.
// An element flipping between two states compares the same two records
// over and over: a whole-record comparison each time.
class change_class_memo {
 public:
  int32_t classify(const style* next, const style* previous) {
    // A private record can be edited in place while its address stays the same, so a remembered
    // class could go stale. Such pairs are compared afresh each time.
    if (next->private_flag || previous->private_flag) return compare_styles(next, previous);
    const uintptr_t a = reinterpret_cast<uintptr_t>(next), b = reinterpret_cast<uintptr_t>(previous);
    // Each pair has exactly one slot and a colliding pair replaces it. The shifts drop low address
    // bits that alignment makes alike, and differ for the two records so that a pair and its
    // reverse, as a flipping element produces, need not share a slot.
    entry& e = entries_[((a >> 4) ^ (b >> 6) ^ (b >> 11)) % slots];
    if (e.next.ptr() != next || e.previous.ptr() != previous) {
      e.change = compare_styles(next, previous);
      e.next = const_cast<style*>(next);
      e.previous = const_cast<style*>(previous);
    }
    return e.change;
  }

 private:
  static constexpr uintptr_t slots = 16;
  struct entry {
    // The handles also keep a freed record's address from being reused by a new one, which would
    // then pass for the old. The price is up to 32 records held alive per thread.
    tool::handle<style> next, previous;
    int32_t change = 0;
  };
  entry entries_[slots];
};

// One memo per thread, so lookups and replacements need no lock.
thread_local change_class_memo change_classes;

}  // namespace

int32_t style_change_class(const style* next, const style* previous) {
  // Identity is enough, and covers two nulls. A record edited in place and compared with itself
  // therefore also gives 0; the old state must be kept in a separate record to be seen.
  if (next == previous) return 0;
  if (!next || !previous) return 5;
  return change_classes.classify(next, previous);
}

int32_t style::float_value() const {
  const tool::value& v = box.float_value;
  // The payload pointer identifies the keyword set, so an enum value from another set is not
  // mistaken for a float. That and any non-enum value give 0.
  if (v.is_enum() && v.payload_pointer() == &float_keywords()) return v.units();
  return 0;
}

bool style::is_background_opaque() const {
  int32_t o = box.opacity;
  if (o != 255 && o != opacity_unset && o != opacity_inherit) return false;
  if (!box.background_color.is_undefined() && box.background_color.to_argb().a == 255) return true;
  const image_layer& bg = box.background;
  const image_rec* rec = bg.image.record.ptr();
  // An image that is missing, not loaded yet or has an alpha channel cannot vouch for what it
  // covers, so the answer is false.
  if (!rec || !rec->image || rec->image->has_alpha()) return false;
  // The image must reach the whole box: tiled in both directions, stretched, or sized by the cover
  // keyword on both axes.
  bool covers = bg.repeat == repeat_repeat || bg.repeat == repeat_stretch ||
                (bg.width == bg.height && bg.width.is_keyword(LK_COVER));
  if (!covers) return false;
  // A corner is round only when both of its radii are non-zero; a zero on either axis makes it
  // square. Horizontal radii sit at even indexes and vertical ones at odd indexes.
  for (int32_t corner = 0; corner < 4; ++corner)
    if (box.border_radius[corner * 2].value != 0 && box.border_radius[corner * 2 + 1].value != 0) return false;
  for (int32_t side = 0; side < 4; ++side)
    if (box.border_shows_background(side)) return false;
  return true;
}

void style::load_images(view* v, element* el) const {
  // The results are dropped on purpose of the loop: one image that fails to load must not keep the
  // others from being requested.
  for (const image_ref* ref : {&paragraph.list_style_image, &box.background.image, &box.foreground.image})
    (void)ref->load(v, el);
  if (box.background_layers)
    for (const background_layer_list::layer& l : box.background_layers->layers) (void)l.fields.image.load(v, el);
  if (box.border_image) (void)box.border_image->source.load(v, el);
}

bool style::border_radii(pixels_view* view, int32_t box_width, int32_t box_height, int32_t out[8]) const {
  bool any = false;
  for (int32_t corner = 0; corner < 4; ++corner) {
    const length_spec& x = box.border_radius[corner * 2];
    const length_spec& y = box.border_radius[corner * 2 + 1];
    // Horizontal radii resolve against the box width and vertical ones against its height: 10% on
    // a 200 by 100 box gives 20 and 10. A zero horizontal radius also makes the vertical one 0.
    out[corner * 2] = x.is_set() ? x.to_pixels(character.font_size, box_width, box_width, view) : 0;
    out[corner * 2 + 1] =
        out[corner * 2] && y.is_set() ? y.to_pixels(character.font_size, box_height, box_height, view) : 0;
    any = any || (out[corner * 2] && out[corner * 2 + 1]);
  }
  // Runs after the loop because it takes all eight radii together. The returned flag was settled
  // before it and tells whether some corner had both radii non-zero.
  fit_corner_radii(out, box_width, box_height);
  return any;
}

namespace {

// Other units, and shares of zero or less, count as 0, so the sums below can take every length of
// an axis without checking its unit first.
int32_t flex_share(const length_spec& l) { return l.unit == LU_FLEX && l.value > 0 ? l.value : 0; }

}  // namespace

// Adds up the flex shares along the horizontal axis, the divisor for handing out free space.
// Margins with shares 1 and 1 around a width with share 2 give 4 when nothing else is flexible.
int32_t rect_style::horizontal_flex() const {
  length_spec left_padding, right_border;
  outer_padding(left_padding, side_left);
  outer_border_width(right_border, side_right);
  int32_t sum = flex_share(left_padding) + flex_share(width) + flex_share(margin[side_left]) +
                flex_share(border_width[side_left]);
  if (box_sizing_x() <= 0) sum += flex_share(padding[side_right]);
  return sum + flex_share(margin[side_right]) + flex_share(right_border);
}

int32_t rect_style::vertical_flex() const {
  length_spec top_padding;
  outer_padding(top_padding, side_top);
  int32_t sum = flex_share(top_padding) + flex_share(height) + flex_share(margin[side_top]) +
                flex_share(border_width[side_top]);
  if (box_sizing_y() <= 0) sum += flex_share(padding[side_bottom]);
  return sum + flex_share(margin[side_bottom]) + flex_share(border_width[side_bottom]);
}

void style::describe(tool::value& out) const {
  out = tool::value::from_map();
  for (int32_t id = 0; id <= last_css_property_id; ++id) {
    tool::value v;
    get_property_value(v, id);
    // Properties without a value are left out, so the map lists only what the record can report.
    if (!v.is_undefined()) out.set_item_by_name(css_property_name(id).chars(), v);
  }
  // The animated copy goes in as a nested map under its own key, so its values do not overwrite
  // those of this record. The recursion ends at a record that has no such copy.
  if (animated_copy) {
    tool::value animated;
    animated_copy->describe(animated);
    out.set_item_by_name(tool::chars("animated"), animated);
  }
}

}  // namespace html
