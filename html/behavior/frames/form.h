#pragma once
// The "form" behavior: gathers the values of the named controls inside its
// element into one map, fills them from a map, resets them to the values it
// found on attach, submits them as a request (query, url-encoded or
// multipart body) to a URL and target frame, maps Enter and Escape to the
// default and cancel buttons, and turns value changes inside it into an
// "input" event on the form.

#include <cstdint>

#include "html/behavior/behavior.h"

namespace html::behavior {

enum : uint32_t {
  EVT_FORM_INPUT = 13,
  EVT_FORM_SUBMIT = 150,
  EVT_FORM_RESET = 151,
};

class form_ctl : public ctl {
 public:
  // The value kind of a control that names a local file to send.
  static constexpr int32_t file_name_units = 0xfffe;

  tool::string name() const override { return tool::string("form"); }
  int32_t control_type() const override { return 27; }
  bool attach(view* v, element* el) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // Script class "form": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;

  // The form value: named controls under `el` by name; the submitter (a
  // button) counts as true. Undefined when nothing under `el` is named.
  tool::value collect_values(view* v, element* el, element* submitter);
  void fill_values(view* v, element* el, const tool::value& map);
  bool request_submit(view* v, element* el, element* submitter);
  bool request_reset(view* v, element* el, element* initiator);
  // Sends the values to the form's action; nothing unless it is an http(s)
  // URL with a host.
  void submit(view* v, element* el, const tool::value& values);
  static bool is_http_url(tool::wchars url);

  tool::chars class_name() const override { return tool::chars("html::behavior::form_ctl"); }

 protected:
  ~form_ctl() override = default;

 private:
  tool::value control_value(view* v, element* control, element* submitter);
  void fill_value(view* v, element* form, element* scope, const tool::value& key, const tool::value& item);

  tool::weak_handle<element> element_;
  tool::value initial_values_;
  bool needs_multipart_ = false;
  // The paths file controls reported since the last fill.
  tool::array<tool::ustring> file_values_;
};

void register_form_behavior();

}  // namespace html::behavior
