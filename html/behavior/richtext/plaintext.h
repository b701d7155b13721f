#pragma once
// The "plaintext" behavior: the rich-text editor kept to one TEXT element
// per line, each holding one text node with the line's characters. Line
// breaks exist only between line elements; text read out joins lines with
// CR LF. Meant for large line-based texts such as logs and sources.

#include <cstdint>

#include "html/behavior/richtext/richtext.h"

namespace html::behavior {

class plaintext_ctl : public richtext_ctl {
 public:
  // A longer line is cut into lines of this many characters.
  static constexpr int32_t max_line_length = 24000;

  tool::string name() const override { return tool::string("plaintext"); }
  int32_t control_type() const override { return 40; }
  bool accepts_markup() const override { return false; }
  bool is_plain_text() const override { return true; }
  bool attach(view* v, html::element* el) override;
  bool is_empty(const html::element* el, bool& answer) const override;
  bool set_value(view* v, html::element* el, const tool::value& value) override;
  bool get_value(view* v, html::element* el, tool::value& out) override;
  bool on_data_arrived(view* v, html::element* el, request* rq) override;
  // Script class "plaintext": its members run the named calls of the same
  // names; a line's text by index.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, html::element* el, method_params& params) override;
  bool copy(view* v) override;
  bool insert_clipboard_data(view* v, const clipboard::data& data, const bookmark& at) override;
  bool perform_insert_text(view* v, action& t, bookmark start, bookmark end, tool::wchars chars) override;
  bool perform_insert_break(view* v, bookmark start, bookmark end) override;
  // Off unless the "spellcheck" attribute asks for it.
  bool spellcheck_enabled(view* v) override;

  // Appends the text's lines (selecting from offset `start` to `end` when
  // both are set) and clears the history.
  bool set_text_lines(view* v, html::element* el, tool::wchars text, int32_t start = bookmark::unset,
                      int32_t end = bookmark::unset);
  // The lines joined with CR LF; the anchor's and the caret's offsets in it
  // (-1 when not in a line's text).
  tool::ustring get_text_lines(int32_t& anchor_offset, int32_t& caret_offset) const;
  // Every child is an empty element or white-space text.
  bool is_content_blank(const html::element* el) const;
  // Writes the lines as UTF-8 joined by CR LF; false when the file does
  // not open.
  bool save_lines(const tool::string& path) const;

  tool::chars class_name() const override { return tool::chars("html::behavior::plaintext_ctl"); }

  // Where a script's iteration over the lines stands: the index of the
  // next line it is given, back to 0 at the end and when an iteration
  // starts.
  int32_t iteration_place = 0;

 protected:
  ~plaintext_ctl() override = default;
};

// Registers "plaintext".
void register_plaintext_behavior();

}  // namespace html::behavior
