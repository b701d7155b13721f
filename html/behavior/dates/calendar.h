#pragma once
// "calendar": a month of days that zooms out to a grid of months, of years
// and of decades. The widget writes its content as markup, keeps the
// selected cell :current, and posts "input" when a date is chosen. Four
// views, one per zoom level, know how to draw and move through their grid.

#include <cstdint>
#include <string>

#include "html/dom/ctl.h"
#include "html/view/month_view.h"
#include "tool/resource.h"

namespace html::behavior {

class calendar_ctl;

// What a view asks of its calendar.
class view_parent {
 public:
  // Posts the zoom request (event 146) with reason `n` (0 zooms in).
  virtual void zoom_out(view* v, element* el, int32_t n) = 0;
  virtual void zoom_in(view* v, element* el) = 0;
  // Posts "input" (event 6) with the reason.
  virtual void notify_selected(view* v, element* el, int32_t reason) = 0;
  // The nearest TD, TH or CAPTION from `target` up to the calendar.
  virtual element* cell_at(element* el, element* target) = 0;

 protected:
  ~view_parent() = default;
};

// One zoom level. The calendar owns its views; a view reaches the
// calendar's date through it.
class time_view : public tool::resource {
 public:
  explicit time_view(calendar_ctl* owner) : owner_(owner) {}

  // The table's markup for the shown date.
  virtual void render_table(view* v, element* el, const calendar_date& date, std::string& out) = 0;
  virtual bool on_click(view* v, element* el, element* target, int32_t reason);
  // Selects the view's cell under the pointer (no event for reason -1).
  virtual bool on_track(view* v, element* el, element* target, int32_t reason);
  virtual void caption_markup(element* el, std::string& out, const calendar_date& date) = 0;
  virtual void select_last(view* v, element* el, int32_t reason) = 0;
  virtual void select_first(view* v, element* el, int32_t reason) = 0;
  virtual void move_by(view* v, element* el, int32_t n, int32_t reason) = 0;
  virtual void step_minor(view* v, element* el, int32_t sign, int32_t reason) = 0;
  virtual void step_major(view* v, element* el, int32_t sign, int32_t reason) { step_minor(v, el, sign, reason); }
  virtual int32_t cells_per_row() const { return 4; }
  // Shows the grid for `date` (the day view relabels, the others redraw).
  virtual void render(view* v, element* el, const calendar_date& date);
  // Moves :current to the date's cell and keeps the date.
  void select_date(view* v, element* el, const calendar_date& date, int32_t reason);
  // The class of the view's cells (".day", ".month", ...), without the dot.
  virtual const char16_t* cell_class() const = 0;

 protected:
  ~time_view() override = default;
  calendar_ctl* owner_;  // borrowed: the calendar owns this view
};

class calendar_ctl : public ctl, public view_parent {
 public:
  enum mode_t : int32_t { days = 0, months = 1, years = 2, century = 3 };

  calendar_ctl();

  tool::string name() const override { return tool::string("calendar"); }
  int32_t control_type() const override { return 22; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool is_focusable(const element* el) const override;
  bool set_value(view* v, element* el, const tool::value& value) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_text(view* v, element* el, tool::wchars text) override;
  bool is_empty(const element*, bool& answer) const override {
    answer = !current.is_valid();
    return true;
  }
  void on_lang_change(view* v, element* el) override;
  // The min-content size measured after the last set-up, so that zooming to
  // the other grids keeps the calendar's size; false before it is measured.
  bool intrinsic_width(view* v, element* el, int32_t& out) override;
  bool intrinsic_height(view* v, element* el, int32_t width, int32_t& out) override;
  // Script class "calendar": stepUp, stepDown and the mode, which the
  // named calls of the same names answer.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::calendar_ctl"); }

  void zoom_out(view* v, element* el, int32_t n) override;
  void zoom_in(view* v, element* el) override;
  void notify_selected(view* v, element* el, int32_t reason) override;
  element* cell_at(element* el, element* target) override;

  // Posts "statechange" (event 149).
  void notify_state_change(view* v, element* el, int32_t reason);
  void refresh(view* v, element* el);

  // Writes caption, table and footer for the date (today when it shows no
  // month) and replaces the content.
  void full_render(view* v, element* el, const calendar_date& date);
  // Today in the calendar's zone.
  calendar_date today() const { return calendar_date::today(zone_offset); }
  tool::ustring language(view* v, element* el) const;
  // The first day of the week, 0 Monday .. 6 Sunday.
  int32_t first_day_of_week(view* v, element* el) const;
  // Switches to the view of `mode`, draws it for the current date and selects it.
  void set_mode(view* v, element* el, int32_t mode);
  // Stores, shows and selects a date (no event).
  bool apply_date(view* v, element* el, const calendar_date& date);

  calendar_date current;
  int64_t zone_offset = 0;
  int32_t mode = days;
  tool::ustring shown_language;  // the element's language at the last full render

 protected:
  ~calendar_ctl() override = default;

 private:
  void set_up(view* v, element* el);
  // Keeps the min-content width, lays the element out at it, then keeps the
  // min-content height.
  void measure(view* v, element* el);
  time_view* current_view() const { return views_[mode].ptr(); }

  static constexpr int32_t unmeasured = int32_t(0x80000000);

  tool::handle<time_view> views_[4];
  bool pressed_ = false;
  int32_t min_width_ = unmeasured;
  int32_t min_height_ = unmeasured;
};

}  // namespace html::behavior
