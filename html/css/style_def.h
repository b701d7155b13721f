#pragma once
// A CSS selector as a chain of compound selectors. The rightmost compound
// stands for the whole selector (and, in a style sheet, for the rule); each
// compound points to the one on its left. The grammar includes the
// engine's own extras: (name) and |type shorthands, the == and %=
// operators, a leading '>', state pseudo-classes, ::shade, ::mark() and
// ::highlight().

#include <cstdint>

#include "html/dom/mark_set.h"
#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace tool::eval {
class conduit;
}

namespace html {

class css_scanner;
class element;
class style_prop_list;

// Operator codes: the character code of the operator's first character,
// except == (35).
enum attribute_operator : int32_t {
  OP_PRESENT = 0,
  OP_EQUALS = 61,
  OP_EQUALS_IGNORE_CASE = 35,
  OP_WORD = 126,
  OP_WORD_IGNORE_CASE = 37,
  OP_DASH = 124,
  OP_PREFIX = 94,
  OP_SUFFIX = 36,
  OP_SUBSTRING = 42,
};

// A selector or one of its names as written: a span of a text block that
// the selectors of one sheet share, so that neither needs a block of its own.
struct selector_source {
  // `text` in a block of its own.
  static selector_source own(tool::wchars text) {
    selector_source out;
    out.block = tool::ustring(text);
    out.length = out.block.length();
    return out;
  }

  tool::ustring block;
  int32_t offset = 0;
  int32_t length = 0;
  tool::wchars chars() const { return tool::wchars(block.c_str() + offset, length); }
};

// An attribute test; a class name's text shares the sheet's selector blocks.
struct attribute_condition {
  int32_t attribute = 0;
  selector_source value;
  int32_t op = OP_PRESENT;
};

// An an+b position test; `present` tells nth-child(0) from no test.
struct nth_test {
  int32_t a = 0;
  int32_t b = 0;
  bool present = false;
  bool matches(int32_t position) const;
};

// (ids, classes, tags), compared in that order.
struct specificity {
  int32_t ids = 0;
  int32_t classes = 0;
  int32_t tags = 0;
  bool operator<(const specificity& o) const {
    if (ids != o.ids) return ids < o.ids;
    if (classes != o.classes) return classes < o.classes;
    return tags < o.tags;
  }
  bool operator==(const specificity& o) const { return ids == o.ids && classes == o.classes && tags == o.tags; }
};

// The "root" state bit (word 1): held by the scope element of a match.
constexpr uint32_t STATE2_ROOT = 0x80000000;

class style_def;

// Copies selector texts into shared blocks, filled one after the other.
// A rule holds its block, so the text lives as long as the rule.
class selector_text_store {
 public:
  static constexpr int32_t block_length = 4096;
  // `text` into `out` (a text longer than a block gets one of its own).
  void keep(tool::wchars text, selector_source& out);

 private:
  tool::ustring block_;
  // Writable until the block is full: copies of the block see only the
  // spans written before them.
  char16_t* room_ = nullptr;
  int32_t used_ = 0;
  tool::batched_copies<tool::ustring> copies_;
};

// The tests few compounds carry (position and type pseudo-classes, marks,
// language, theme, :not()), kept apart so that a plain compound stays small.
struct compound_rare {
  tool::handle<style_def> not_list;
  nth_test nth;
  nth_test nth_last;
  int32_t one_child_of_type = 0;
  int32_t child_of_type = 0;
  uint8_t only_child = 0;
  uint8_t first_of_type = 0;
  uint8_t last_of_type = 0;
  uint8_t only_of_type = 0;
  uint8_t needs_bound_attributes = 0;
  mark_set marks;
  tool::ustring lang;
  tool::ustring theme;
};

// A rule of a style sheet is its selector's rightmost compound plus where
// it came from, its place in the cascade order, its media condition and its
// declarations (shared by every selector of a comma group).
class style_def final : public style_prop_bag {
 public:
  static constexpr int32_t no_pseudo_element = int32_t(0x80000000);
  static constexpr int32_t pseudo_before = 0x1000000;
  static constexpr int32_t pseudo_after = 0x2000000;
  static constexpr int32_t pseudo_marker = 0x4000000;
  static constexpr int32_t pseudo_shade = 0x8000000;
  // The prompt of an empty text box; styled through a probe, never a box.
  static constexpr int32_t pseudo_placeholder = 0x10000000;
  // Selectors longer than this, or :not() nested deeper, are refused, so
  // that no chain is long enough to strain the stack when it is released.
  static constexpr int32_t max_compounds = 256;
  static constexpr int32_t max_not_depth = 16;

  static tool::handle<style_def> create() {
    auto* made = new style_def();
    made->take_first_reference();
    return tool::handle<style_def>::adopt(made);
  }
  style_def(const style_def&) = delete;
  style_def& operator=(const style_def&) = delete;

  // Compounds come from the small-block pools: a sheet makes thousands, and
  // the heap's own bookkeeping cost more than the rest of their making.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  // Selectors separated by ',' up to '{' (pushed back; true) or the end of
  // the text (false; the array keeps what was parsed). A selector that
  // fails empties the array and gives false.
  // A sheet reader passes `texts` to share the selectors' text blocks.
  static bool parse_selector_list(css_scanner& scanner, tool::array<tool::handle<style_def>>& out,
                                  selector_text_store* texts = nullptr);
  // One selector: its rightmost compound, or null (nothing or a failure).
  static tool::handle<style_def> parse_selector(css_scanner& scanner);

  // The whole selector against `e`; `scope` holds the "root" state and
  // bounds the walk up the tree.
  bool match(element* e, element* scope, bool pseudo_element_query) const;
  specificity count_specificity() const;
  // Adds this compound alone (not its left chain) to `s`.
  void add_compound_specificity(specificity& s) const {
    if (id.length()) ++s.ids;
    // A state mask holds one or two bits: a loop per bit beats the
    // library's table-driven count on processors without the instruction.
    for (uint32_t bits = state_mask[0]; bits; bits &= bits - 1) ++s.classes;
    s.classes += conditions.length();
    if (rare_) s.classes += rare_->marks.count() + (rare_->nth.present ? 1 : 0) + (rare_->nth_last.present ? 1 : 0);
    if (tag_id != 0 && tag_id != -1) ++s.tags;
  }
  // Rule order: specificity, then bag level, then order key (signed bytes,
  // a prefix first), then sequence.
  bool order_before(const style_def& other) const;
  // The specificity counted while the selector was parsed or when it
  // entered its bag (counted now for one built by hand and in no bag).
  specificity rule_specificity() const { return specificity_known ? cached_specificity : count_specificity(); }

  // style_prop_bag: the declarations' operations; a rule with mark names
  // applies only to text runs that carry all of them.
  bool apply(style_value_context* ctx, style& target, uint32_t part_flags, int32_t pass) override;
  void apply_variables(const style* source, style& target) override;
  bool apply_rule(style_value_context* ctx, style& target, const mark_set& run_marks) override;
  bool style_set_name(tool::string& out) const override;
  bool style_set_base_name(tool::string& out) const override;
  void appearance(int32_t& out) const override;
  void content_isolate(int32_t& out) const override;
  bool has_important() const override;
  bool is_style_def() const override { return true; }
  // A "style-rule" map: type, selector, file, lineNo, properties.
  void to_value(tool::value& out) const override;

  // Compound fields.
  int32_t tag_id = 0;  // 0 none, -1 '*'
  tool::ustring id;
  tool::array<attribute_condition> conditions;
  int32_t child_depth = 0;
  tool::handle<style_def> left;
  int32_t sibling_combinator = 0;  // 0 none, 1 '+', 2 '~'
  uint32_t state_mask[2] = {0, 0};
  int32_t pseudo_element = no_pseudo_element;
  // The rare tests: read through rare() (a shared empty record when none),
  // written through ensure_rare().
  const compound_rare& rare() const { return rare_ ? *rare_ : no_rare; }
  compound_rare& ensure_rare();
  bool has_rare() const { return rare_ != nullptr; }

  // Rule fields set on the rightmost compound.
  tool::string source_url;
  int32_t line = 0;
  selector_source selector_text;
  int32_t source_order = 0;
  tool::string order_key;
  uint32_t sequence = 0;  // 1-based position in its bag at insertion
  uint32_t level = 0;     // the bag's level at insertion
  tool::handle<tool::eval::conduit> media;
  uint32_t hit_count = 0;
  tool::handle<style_prop_list> declarations;
  specificity cached_specificity;
  bool specificity_known = false;

  bool compound_matches(element* e, element* scope) const;

  tool::chars class_name() const override { return tool::chars("html::style_def"); }
  // A rule has nothing to finalize: the last release deletes it directly
  // (finalize is declared here, empty, so that none is added unseen).
  void finalize() override {}
  void final_release() override { delete this; }

 protected:
  style_def();
  ~style_def() override;

 private:
  // The rare tests against `e`; only when rare_ is set.
  bool rare_matches(element* e) const;

  static const compound_rare no_rare;
  compound_rare* rare_ = nullptr;  // owned
};

// The bits of a state pseudo-class name of the selector grammar ("hover",
// "root", ...); false for other names. Names are case-sensitive.
[[nodiscard]] bool selector_state_bits(tool::chars name, uint32_t& word0, uint32_t& word1);

}  // namespace html
