#pragma once
// "masked-edit": an input made of fixed-width fields (groups) separated by
// literal text, as a date, a time or a choice from a list. The content is
// made from the mask: a text node per literal run and a SPAN per group.
// Keys go to the current group; no caret, selection or undo.

#include <cstdint>

#include "html/dom/ctl.h"
#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {
class view;
}

namespace html::behavior {

class masked_edit_ctl : public ctl {
 public:
  static constexpr int32_t unset = int32_t(0x80000000u);
  // Group types by their mask characters.
  enum : int32_t { GROUP_TEXT = 1, GROUP_LETTERS = 2, GROUP_INTEGER = 3, GROUP_ZEROS = 4, GROUP_ENUM = 5 };

  struct group {
    int32_t start = 0;
    int32_t width = 0;
    int32_t type = 0;
    tool::ustring filter;
    int32_t max = unset;
    int32_t min = unset;
    int32_t step = unset;
    tool::array<tool::ustring> items;
    int32_t selected = -1;
    tool::weak_handle<html::element> span;
  };

  html::element* owner = nullptr;  // borrowed: cleared at detach
  tool::array<group> groups;
  tool::ustring mask_text;
  tool::value mask_value;
  char16_t placeholder = u' ';
  bool structured = false;
  int32_t current = -1;

  masked_edit_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_FOCUS | HANDLE_METHOD_CALL | HANDLE_SCRIPT_CALL |
                          HANDLE_OBJECT_MODEL) {}

  tool::string name() const override { return tool::string("masked-edit"); }
  bool attach(view* v, html::element* el) override;
  void detach(view* v, html::element* el) override;
  // Script class "masked": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, html::element* el, method_params& params) override;
  bool intrinsic_width(view*, html::element*, int32_t& out) override {
    out = 100;
    return true;
  }
  bool is_focusable(const html::element* el) const override;
  bool set_value(view* v, html::element* el, const tool::value& value) override;
  bool get_value(view* v, html::element* el, tool::value& out) override;
  int32_t edit_kind(html::element* el, int32_t) override;
  bool is_readonly(view* v, html::element* el) const override;
  bool is_disabled(view* v, html::element* el) const override;

  bool on_key(view* v, html::element* el, event& evt) override;
  bool on_mouse(view* v, html::element* el, event& evt) override;
  bool on_focus(view* v, html::element* el, event& evt) override;
  bool on_command(view* v, html::element* el, event& evt) override;

  // The mask text; read from "mask" (with "placeholder") the first time,
  // which builds the groups and the content.
  tool::ustring get_mask_text(view* v);
  bool copy(view* v);
  bool cut(view* v);
  bool paste(view* v);
  // The group covering a mask offset accepts the character.
  bool char_fits(char16_t c, int32_t mask_offset) const;
  bool type_char(view* v, int32_t index, char16_t c);
  // Up, Down, Home and End on the current group.
  bool spin(view* v, int32_t key, bool ctrl, bool shift);
  void post_input(view* v, int32_t reason);
  bool send_changing(view* v, int32_t reason, tool::ustring& text);

  // Spreads a text over the groups (letters and digits only); false
  // without a mask.
  bool parse_value(view* v, tool::wchars text);
  // Builds groups and content from a structured mask; true when a group
  // came out.
  bool set_structured_mask(view* v, const tool::value& mask);
  void set_current(view* v, int32_t index);
  tool::value group_value(int32_t index) const;
  bool set_group_value(view* v, int32_t index, const tool::value& value);
  // One value per group, in order (an array or a script's array); false
  // when the count differs or at the first group that refuses, the later
  // groups left as they were.
  bool set_group_values(view* v, const tool::value& values);
  bool group_accepts(const group& g, char16_t c) const;
  bool group_valid(const group& g) const;
  // The element's whole text: literals, group characters and padding.
  tool::ustring whole_text() const;

  tool::chars class_name() const override { return tool::chars("html::behavior::masked_edit_ctl"); }

 protected:
  ~masked_edit_ctl() override = default;
  void build_simple(view* v);
  void set_group_text(view* v, group& g, tool::wchars chars);
  tool::ustring group_text(const group& g) const;
  void enter_group(view* v, group& g);
  void leave_group(view* v, group& g);
  void clear_group(view* v, group& g);
  void remeasure(view* v);
  bool editable(view* v) { return owner && is_editable(v, owner); }
};

void register_masked_edit_behavior();

}  // namespace html::behavior
