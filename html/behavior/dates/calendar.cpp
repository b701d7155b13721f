/*
 * Draws a calendar as a generated HTML table and keeps one current date in four zoom levels: days,
 * months, years and century. calendar_ctl owns a view object for each level; full_render builds
 * the frame and lets the view for the current mode fill in the caption and cells. Keys, clicks and
 * the wheel go to that view, which changes the owner's current date, draws again when the date
 * leaves the grid, and then calls select_date. That order matters, because select_date finds the
 * cell to mark by the "value" attribute in the table already drawn. Zooming is posted as an event,
 * and on_behavior_event changes the mode later.
 */
#include "html/behavior/dates/calendar.h"

#include <algorithm>
#include <cstdio>

#include "html/behavior/behavior.h"
#include "html/behavior/dates/dates.h"
#include "html/behavior/named_calls.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "tool/locale_dates.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr uint32_t EVT_CALENDAR_INPUT = EVT_SELECT_STATE_CHANGED;  // 6, "input"
constexpr uint32_t EVT_STATE_CHANGE = 149;
// reason_silent makes select_date move the mark without posting "input". The other values travel
// on as the reason of that event.
enum : int32_t { reason_silent = -1, reason_mouse = 0, reason_keyboard = 1, reason_step = 2 };

// Returns null when nothing matches; callers rely on that to cope with a table that scripts have
// altered.
element* find(view* v, element* root, const std::string& selector) {
  const tool::ustring text = tool::from_utf8(tool::chars(selector.data(), int32_t(selector.size())));
  return find_first_element(v, root, false, false, text.chars());
}

// A month is shown for a date with a year and a month 1-12 (the day may be 0).
bool shows_month(const calendar_date& d) { return d.year != 0 && d.month >= 1 && d.month <= 12; }

void append_int(std::string& out, int64_t n) { out += std::to_string(n); }

// The date of a cell's "value" attribute.
bool cell_date(element* cell, calendar_date& out) {
  // Header cells, the caption and cells changed by a script may carry no usable date, so callers
  // must check the result before using out.
  if (!cell) return false;
  const tool::string text = tool::to_utf8(cell->attributes.get(ATTR_VALUE).chars());
  return out.parse(text.chars());
}

// Null counts as having no class, which lets callers pass a parent or an event target unchecked.
bool has_class(element* el, const char16_t* name) { return el && el->has_class(tool::wchars::from_cstr(name)); }

// A date whose year changed by `n` years, month and day kept.
calendar_date with_year(calendar_date d, int32_t year) {
  d.year = year;
  return d;
}

// ---- the views ----

class day_view : public time_view {
 public:
  using time_view::time_view;
  const char16_t* cell_class() const override { return u"day"; }
  int32_t cells_per_row() const override { return 7; }

  // The class names are a contract with the rest of the view: render finds the two captions by
  // "div.button.month" and "div.button.year", and on_click looks for "year" to choose how far to
  // zoom.
  void caption_markup(element* el, std::string& out, const calendar_date& date) override {
    (void)el;
    out += "<div .month .button month=";
    append_int(out, date.month);
    out += " >";
    html_escape(date.month_name(owner_->shown_language.chars()).chars(), out);
    out += "</div><div .year .button>";
    append_int(out, date.year);
    out += "</div>";
  }

  // Six rows of seven give 42 cells, enough for any month: at most 6 days before the 1st plus 31
  // days make 37. The weekday headings start at the same first day as grid_start, so they line up
  // with the columns.
  void render_table(view* v, element* el, const calendar_date& date, std::string& out) override {
    const tool::ustring& lang = owner_->shown_language;
    const int32_t first = owner_->first_day_of_week(v, el);
    out += "<table><tbody><tr>";
    for (int32_t i = 0; i < 7; ++i) {
      out += "<th .weekday>";
      html_escape(tool::locale_day_name((first + i) % 7, 3, lang.chars()).chars(), out);
      out += "</th>";
    }
    out += "</tr>";
    const calendar_date today = owner_->today();
    calendar_date cell = grid_start(date, first);
    for (int32_t row = 0; row < 6; ++row) {
      out += "<tr>";
      for (int32_t i = 0; i < 7; ++i) {
        out += "<td .day";
        for (const char* c : classes_of(cell, date, today)) {
          out += " .";
          out += c;
        }
        out += " value=" + cell.iso_text() + " >";
        append_int(out, cell.day);
        out += "</td>";
        // Each day of the shown month overwrites the last, so the month's length is left at the
        // end: 29 after drawing February 2024. select_last depends on it.
        if (cell.month == date.month && cell.year == date.year) month_length_ = cell.day;
        cell.add_days(1);
      }
      out += "</tr>";
    }
    out += "</tbody></table>";
  }

  // Relabels the grid in place: caption texts, then rows 2-7 of the table.
  void render(view* v, element* el, const calendar_date& given) override {
    // Existing elements are given new text instead of being replaced, so the cells stay the same
    // elements while the month changes. A date without a usable month falls back to today.
    const calendar_date date = shows_month(given) ? given : owner_->today();
    const tool::ustring lang = owner_->language(v, el);
    if (element* m = find(v, el, "div.button.month")) (void)m->set_text_via_behaviors(v, date.month_name(lang.chars()).chars());
    if (element* y = find(v, el, "div.button.year"))
      (void)y->set_text_via_behaviors(v, tool::from_utf8(tool::chars::from_cstr(std::to_string(date.year).c_str())).chars());
    const calendar_date today = owner_->today();
    calendar_date cell = grid_start(date, owner_->first_day_of_week(v, el));
    element* table = find(v, el, "table");
    element* body = table ? find(v, table, "tbody") : nullptr;
    if (!body) return;
    // Row 1 holds the weekday headings, so the six weeks are rows 2 to 7.
    for (int32_t row = 2; row <= 7; ++row) {
      element* tr = find(v, body, "tr:nth-child(" + std::to_string(row) + ")");
      if (!tr || tr->element_child_count() < 6) return;  // changed by a script: leave it part-way
      for (int32_t i = 0; i < 7; ++i) {
        element* td = tr->nth_element_child(i);
        if (!td) return;
        (void)td->set_attribute(ATTR_VALUE, tool::from_utf8(tool::chars::from_cstr(cell.iso_text().c_str())).chars(), v);
        (void)td->set_text_via_behaviors(v, tool::from_utf8(tool::chars::from_cstr(std::to_string(cell.day).c_str())).chars());
        std::string cls = "day";
        for (const char* c : classes_of(cell, date, today)) {
          cls += " ";
          cls += c;
        }
        const tool::ustring wide = tool::from_utf8(tool::chars(cls.data(), int32_t(cls.size())));
        // The attribute is written only when the classes differ, so a cell that keeps its look
        // causes no attribute change.
        if (!(td->attributes.get(ATTR_CLASS).chars() == wide.chars())) (void)td->set_attribute(ATTR_CLASS, wide.chars(), v);
        if (cell.month == date.month && cell.year == date.year) month_length_ = cell.day;
        cell.add_days(1);
      }
    }
    (void)send_event(v, el, el, EVT_STATE_CHANGE, 0);
  }

  // The base class takes the navigation buttons and day cells first, which leaves the caption.
  // Clicking the year skips a level, from days (0) to years (2); clicking elsewhere in the caption
  // goes to months (1).
  bool on_click(view* v, element* el, element* target, int32_t reason) override {
    if (time_view::on_click(v, el, target, reason)) return true;
    element* cell = owner_->cell_at(el, target);
    if (cell && cell->tag_id() == tag("caption")) {
      const bool year = has_class(target, u"year") || has_class(target->parent_element(), u"year");
      owner_->zoom_out(v, el, year ? 2 : 1);
      return true;
    }
    return false;
  }

  // Nothing is drawn here, since the first day lies in the month already shown.
  void select_first(view* v, element* el, int32_t reason) override {
    calendar_date d = owner_->current;
    d.day = 1;
    select_date(v, el, d, reason);
  }
  void select_last(view* v, element* el, int32_t reason) override {
    calendar_date d = owner_->current;
    // month_length_ comes from the last drawing, so the grid must be showing the month of the
    // current date.
    d.day = month_length_;
    select_date(v, el, d, reason);
  }
  void move_by(view* v, element* el, int32_t n, int32_t reason) override {
    calendar_date d = owner_->current.is_valid() ? owner_->current : owner_->today();
    // The month and year are saved before the move so that leaving them can be detected. 28
    // January plus 7 days is 4 February, which draws February first; 10 January plus 7 stays in
    // the grid and only moves the mark.
    const int32_t month = d.month, year = d.year;
    d.add_days(n);
    if (d.month != month || d.year != year) render(v, el, d);
    select_date(v, el, d, reason);
  }
  void step_minor(view* v, element* el, int32_t sign, int32_t reason) override {
    calendar_date d = shows_month(owner_->current) ? owner_->current : owner_->today();
    if (sign < 0) {
      // The month wraps by hand and carries into the year: one step back from January 2024 gives
      // December 2023, and one step on from December 2023 gives January 2024.
      if (--d.month < 1) d.month = 12, --d.year;
    } else if (++d.month > 12) {
      d.month = 1, ++d.year;
    }
    render(v, el, d);
    select_date(v, el, d, reason);
  }
  void step_major(view* v, element* el, int32_t sign, int32_t reason) override {
    calendar_date d = shows_month(owner_->current) ? owner_->current : owner_->today();
    d.year += sign < 0 ? -1 : 1;
    render(v, el, d);
    select_date(v, el, d, reason);
  }

 protected:
  ~day_view() override = default;

 private:
  // Walks back from the 1st to the nearest day that starts a week. For May 2024, whose 1st is a
  // Wednesday, a week starting on Monday gives 29 April. At most 6 steps are needed; the limit of
  // 35 ends the loop if first_day is never met.
  static calendar_date grid_start(calendar_date d, int32_t first_day) {
    d.day = 1;
    for (int32_t steps = 0; steps < 35 && d.day_of_week() != first_day; ++steps) d.add_days(-1);
    return d;
  }
  // The classes of a day cell after "day".
  static std::vector<const char*> classes_of(const calendar_date& cell, const calendar_date& shown,
                                             const calendar_date& today) {
    std::vector<const char*> out;
    // The classes add up, except that today is never also "past". Weekday numbers 5 and 6 get
    // "off", so such a cell before today and outside the shown month gets "off", "past" and
    // "other-month".
    if (cell.day_of_week() >= 5) out.push_back("off");
    if (cell.same_day(today)) out.push_back("today");
    else if (cell.before(today)) out.push_back("past");
    if (cell.month != shown.month || cell.year != shown.year) out.push_back("other-month");
    return out;
  }

  // Holds 31 until a drawing has found the real length.
  int32_t month_length_ = 31;
};

// Cells that store the picked date and zoom in.
class grid_view : public time_view {
 public:
  using time_view::time_view;
  // A click here is a step towards a day, not the final choice. The date is therefore stored
  // silently and a zoom in is posted; when that event arrives, set_mode draws the finer level
  // around the date stored here.
  bool on_click(view* v, element* el, element* target, int32_t reason) override {
    if (time_view::on_click(v, el, target, reason)) return true;
    element* cell = owner_->cell_at(el, target);
    if (!cell) return false;
    if (cell->tag_id() == tag("caption")) return on_caption(v, el);
    calendar_date d;
    if (!has_class(cell, cell_class()) || !cell_date(cell, d)) return false;
    d.zone_offset = owner_->zone_offset;
    select_date(v, el, d, reason_silent);
    owner_->zoom_in(v, el);
    return true;
  }
  virtual bool on_caption(view* v, element* el) {
    owner_->zoom_out(v, el, 1);
    return true;
  }
  // These tables are not relabelled in place; every render replaces the whole markup.
  void render(view* v, element* el, const calendar_date& date) override { owner_->full_render(v, el, date); }

 protected:
  ~grid_view() override = default;
};

class month_view : public grid_view {
 public:
  using grid_view::grid_view;
  const char16_t* cell_class() const override { return u"month"; }
  void caption_markup(element*, std::string& out, const calendar_date& date) override {
    out += "<div .year .button>";
    append_int(out, date.year);
    out += "</div>";
  }
  void render_table(view*, element*, const calendar_date& date, std::string& out) override {
    const tool::ustring& lang = owner_->shown_language;
    const calendar_date now = calendar_date::today(0);
    out += "<table><tbody>";
    for (int32_t row = 0; row < 3; ++row) {
      out += "<tr>";
      for (int32_t i = 0; i < 4; ++i) {
        calendar_date m = date;
        // Row and column give the month number: row 2, column 3 is 2 * 4 + 3 + 1 = 12. Day 1
        // exists in every month, so each cell holds a real date, and clicking a month makes its
        // first day current.
        m.month = row * 4 + i + 1;
        m.day = 1;
        out += "<td .month";
        if (m.year == now.year && m.month == now.month) out += " .today";
        out += " value=" + m.iso_text() + " >";
        html_escape(tool::format_date_picture(m.at_midnight(), u"MMM", lang.chars()).chars(), out);
        out += "</td>";
      }
      out += "</tr>";
    }
    out += "</tbody></table>";
  }
  void move_by(view* v, element* el, int32_t n, int32_t reason) override {
    calendar_date d = owner_->current;
    const int32_t year = d.year;
    d.month += n;
    // Month 11 moved by 4 gives 15, which becomes month 3 of the next year. The table shows a
    // single year, so it is drawn again only when the year changes.
    if (d.month > 12) d.month -= 12, ++d.year;
    else if (d.month < 1) d.month += 12, --d.year;
    if (d.year != year) owner_->full_render(v, el, d);
    select_date(v, el, d, reason);
  }
  void step_minor(view* v, element* el, int32_t sign, int32_t reason) override {
    const calendar_date d = with_year(owner_->current, owner_->current.year + (sign < 0 ? -1 : 1));
    owner_->full_render(v, el, d);
    select_date(v, el, d, reason);
  }
  void select_first(view* v, element* el, int32_t reason) override { select_cell(v, el, "tbody > tr:first-child > td:first-child", reason); }
  void select_last(view* v, element* el, int32_t reason) override {
    select_cell(v, el, "tr:nth-last-child(1) > td:nth-last-child(1)", reason);
  }

 protected:
  ~month_view() override = default;

 private:
  void select_cell(view* v, element* el, const char* selector, int32_t reason) {
    calendar_date d;
    // The cells are found by position, so a table without the expected rows leaves the current
    // date alone.
    if (!cell_date(find(v, el, selector), d)) return;
    // The cell supplies the year and month, while the day is carried over from the current date,
    // or is 1 when that has none.
    d.day = owner_->current.day ? owner_->current.day : 1;
    d.zone_offset = owner_->zone_offset;
    select_date(v, el, d, reason);
  }
};

// Years (K = 1, a decade shown) or decades (K = 10, a century shown).
template <int32_t K>
class year_switcher : public grid_view {
 public:
  using grid_view::grid_view;
  // For 2024 this gives 2020 when K is 1 and 2000 when K is 10.
  static int32_t start_of(int32_t year) { return K == 1 ? year / 10 * 10 : year / 100 * 100; }

  // The twelve cells run from one step before the shown range to one step after it, so
  // neighbouring grids overlap by two cells. Much of the work below keeps the mark in its column
  // when a move by a whole row crosses into the next grid.
  void move_by(view* v, element* el, int32_t n, int32_t reason) override {
    element* cur = find(v, el, "td:current");
    element* first = find(v, el, "tbody > tr:nth-child(1) > td:nth-child(1)");
    element* last = find(v, el, "tbody > tr:nth-child(3) > td:nth-child(4)");
    element* third_first = find(v, el, "tbody > tr:nth-child(3) > td:nth-child(1)");
    element* first_fourth = find(v, el, "tbody > tr:nth-child(1) > td:nth-child(4)");
    // The outer cells belong to neighbouring ranges, so the range test below misses them. With the
    // 2020s shown and 2030 marked, start_of gives 2030 and a move to 2031 looks in range, although
    // the grid ends at 2030. Standing on the edge cell is what reveals it.
    const bool leaving = (cur && cur == last && n > 0) || (cur && cur == first && n < 0);
    const int32_t y = owner_->current.year;
    int32_t year = y + n * K;
    const int32_t start = start_of(y);
    if (year < start - K || year > start + 10 * K || leaving) {
      // Takes back the two overlapping cells. With K 1, 2028 is in the second column of the last
      // row; 4 more is 2032, corrected to 2030, which is in the second column of the first row of
      // the 2030s grid.
      if (n > 1 && cur != first) year += -2 * K;
      else if (n < -1 && cur != last) year += 2 * K;
      int32_t drawn = year;
      // After the correction the year can still belong to the old range. From 2027, the first cell
      // of the third row, 4 more gives 2031, corrected to 2029, which would draw the 2020s again.
      // Drawing for 2033 instead shows the 2030s grid, whose first cell is 2029. Moving up from
      // the fourth cell of the first row is the mirror case.
      if ((cur && cur == third_first && n > 1) || (cur && cur == first_fourth && n < -1)) drawn = year + n * K;
      owner_->full_render(v, el, with_year(owner_->current, drawn));
    }
    select_date(v, el, with_year(owner_->current, year), reason);
  }
  void step_minor(view* v, element* el, int32_t sign, int32_t reason) override {
    // Moves by a full range, 10 years or 100, so the date keeps its place within the new grid.
    const calendar_date d = with_year(owner_->current, owner_->current.year + (sign < 0 ? -10 : 10) * K);
    owner_->full_render(v, el, d);
    select_date(v, el, d, reason);
  }
  void select_first(view* v, element* el, int32_t reason) override {
    select_year(v, el, start_of(owner_->current.year), reason);
  }
  void select_last(view* v, element* el, int32_t reason) override {
    select_year(v, el, start_of(owner_->current.year) + 9 * K, reason);
  }

 protected:
  ~year_switcher() override = default;
  void select_year(view* v, element* el, int32_t year, int32_t reason) {
    const calendar_date d = with_year(owner_->current, year);
    if (start_of(year) != start_of(owner_->current.year)) owner_->full_render(v, el, d);
    select_date(v, el, d, reason);
  }
};

class year_view : public year_switcher<1> {
 public:
  using year_switcher<1>::year_switcher;
  const char16_t* cell_class() const override { return u"year"; }
  // The caption names the whole span of cells, including the outer two: 2019-2030 for 2024.
  void caption_markup(element*, std::string& out, const calendar_date& date) override {
    const int32_t decade = start_of(date.year);
    out += "<div .decade .button>";
    append_int(out, decade - 1);
    out += "-";
    append_int(out, decade + 10);
    out += "</div>";
  }
  void render_table(view*, element*, const calendar_date& date, std::string& out) override {
    const int32_t decade = start_of(date.year);
    const calendar_date now = calendar_date::today(0);
    out += "<table><tbody>";
    for (int32_t i = 0; i < 12; ++i) {
      if (i % 4 == 0) out += "<tr>";
      // Month and day come from the current date because select_date needs an exact match on the
      // cell's value. With 17 May 2024 current, the next cell holds 17 May 2025, so moving one
      // year finds it.
      const calendar_date cell = with_year(owner_->current.is_valid() ? owner_->current : owner_->today(), decade - 1 + i);
      out += "<td .year";
      if (cell.year == now.year) out += " .today";
      // The first and last cells belong to the decades before and after.
      if (i == 0 || i == 11) out += " .other-year";
      out += " value=" + cell.iso_text() + " >";
      append_int(out, cell.year);
      out += "</td>";
      if (i % 4 == 3) out += "</tr>";
    }
    out += "</tbody></table>";
  }

 protected:
  ~year_view() override = default;
};

class century_view : public year_switcher<10> {
 public:
  using year_switcher<10>::year_switcher;
  const char16_t* cell_class() const override { return u"decade"; }
  // There is no level beyond the century, so a click on the caption is left unhandled.
  bool on_caption(view*, element*) override { return false; }
  void caption_markup(element*, std::string& out, const calendar_date& date) override {
    const int32_t century = start_of(date.year);
    out += "<div .century .button>";
    append_int(out, century - 10);
    out += "-";
    append_int(out, century + 100);
    out += "</div>";
  }
  void render_table(view*, element*, const calendar_date& date, std::string& out) override {
    const int32_t century = start_of(date.year);
    const calendar_date now = calendar_date::today(0);
    const calendar_date base = owner_->current.is_valid() ? owner_->current : owner_->today();
    // The last digit of the year is kept in every cell: with 2024 current, the cell for 2010 holds
    // 2014, so moving by ten years lands on a value the grid contains.
    const int32_t position = base.year % 10;
    out += "<table><tbody>";
    for (int32_t i = 0; i < 12; ++i) {
      if (i % 4 == 0) out += "<tr>";
      const int32_t decade = century - 10 + i * 10;
      out += "<td .decade";
      if (decade == now.year) out += " .today";
      if (i == 0 || i == 11) out += " .other-decade";
      out += " value=" + with_year(base, decade + position).iso_text() + " >";
      append_int(out, decade);
      out += "-<br>";
      append_int(out, decade + 9);
      out += "</td>";
      if (i % 4 == 3) out += "</tr>";
    }
    out += "</tbody></table>";
  }

 protected:
  ~century_view() override = default;
};

}  // namespace

// ---- time_view ----

bool time_view::on_click(view* v, element* el, element* target, int32_t) {
  // Navigation works the same way at every level: step_minor means a month, a year, a decade or a
  // century, depending on the view.
  if (has_class(target, u"nav")) {
    step_minor(v, el, has_class(target, u"prev") ? -1 : 1, reason_step);
    return true;
  }
  // Only the day view completes a selection here. The others get false and go on in
  // grid_view::on_click, which zooms in instead.
  if (this->cell_class() != std::u16string_view(u"day")) return false;
  element* cell = owner_->cell_at(el, target);
  calendar_date d;
  if (!cell || !has_class(cell, u"day") || !cell_date(cell, d)) return false;
  d.zone_offset = owner_->zone_offset;
  select_date(v, el, d, reason_mouse);
  return true;
}

// Follows the pointer while the button is held. Only cells of this view's own class count, so
// weekday headings and the caption are refused, and levels other than days stay silent whatever
// reason is given.
bool time_view::on_track(view* v, element* el, element* target, int32_t reason) {
  element* cell = owner_->cell_at(el, target);
  calendar_date d;
  if (!cell || !has_class(cell, cell_class()) || !cell_date(cell, d)) return false;
  d.zone_offset = owner_->zone_offset;
  if (cell_class() == std::u16string_view(u"day")) select_date(v, el, d, reason);
  else select_date(v, el, d, reason_silent);
  return true;
}

void time_view::render(view* v, element* el, const calendar_date& date) { owner_->full_render(v, el, date); }

// Every change of the mark ends here. The old mark is cleared before the new one is set, so at
// most one cell is current. The date is stored even when no cell matches, but then nothing is
// marked and no event is posted.
void time_view::select_date(view* v, element* el, const calendar_date& date, int32_t reason) {
  if (element* old = find(v, el, "td:current")) (void)old->clear_state(v, STATE_CURRENT);
  owner_->current = date;
  owner_->current.zone_offset = owner_->zone_offset;
  element* cell = find(v, el, "td[value='" + date.iso_text() + "']");
  if (!cell) return;  // a date the grid does not show (the 31st of a shorter month)
  (void)cell->set_state(v, STATE_CURRENT);
  if (reason != reason_silent) owner_->notify_selected(v, el, reason);
}

// ---- calendar_ctl ----

calendar_ctl::calendar_ctl() : ctl(HANDLE_MOUSE | HANDLE_KEY | HANDLE_BEHAVIOR_EVENT | HANDLE_SCRIPT_CALL) {}

void calendar_ctl::detach(view*, element*) {
  for (auto& view : views_) view = nullptr;  // the views point back here
}

// The mere presence of the attribute disables focus; its value is not looked at.
bool calendar_ctl::is_focusable(const element* el) const { return !el->attributes.contains(attr("disabled")); }

tool::ustring calendar_ctl::language(view* v, element* el) const { return language_of(v, el); }

int32_t calendar_ctl::first_day_of_week(view* v, element* el) const {
  static const int32_t first_id = attr("firstdayofweek");
  element* source = el;
  element* popup = el->parent_element();
  // A calendar widget in the popup of an input takes the setting from that input, where the page's
  // author wrote it, not from the generated widget.
  if (el->tag_id() == tag("widget") && popup && popup->tag_id() == tag("popup") && popup->parent_element() &&
      popup->parent_element()->tag_id() == tag("input"))
    source = popup->parent_element();
  tool::ustring text;
  if (source->attributes.try_get(first_id, text)) {
    const tool::value n = tool::value::parse(text);
    // The attribute counts days from 1 to 7 and the code from 0 to 6, so "1" becomes 0. Anything
    // else, such as "0" or "8", falls through to the locale's first day.
    if (n.is_int() && n.get_int() >= 1 && n.get_int() <= 7) return n.get_int() - 1;
  }
  return tool::locale_first_day_of_week(language(v, el).chars());
}

void calendar_ctl::full_render(view* v, element* el, const calendar_date& given) {
  const calendar_date date = shows_month(given) ? given : today();
  time_view* tv = current_view();
  if (!tv || !v) return;
  // Must be set before the view's markup calls, which read it for month and weekday names.
  shown_language = language(v, el);
  // The leading bytes are the UTF-8 byte order mark, which tells the parser how the markup is
  // encoded.
  std::string out = "\xEF\xBB\xBF<caption>";
  // Right-to-left text swaps the places of the two buttons but not their classes, so
  // time_view::on_click can go by "prev" and "next" in both directions.
  const bool rtl = el->state.has_low(STATE_IS_RTL);
  out += rtl ? "<div.next.nav></div>" : "<div.prev.nav></div>";
  tv->caption_markup(el, out, date);
  out += rtl ? "<div.prev.nav></div>" : "<div.next.nav></div>";
  out += "</caption>";
  tv->render_table(v, el, date, out);
  // This "today" lies outside the table, which is how on_mouse tells it from a day cell with the
  // same class.
  out += "<footer><div.today>";
  html_escape(tool::format_date_time(today().at_midnight(), false, tool::date_part, shown_language.chars()).chars(), out);
  out += "</div></footer>";
  document* doc = el->get_document();
  (void)v->insert_html(el, 0, doc ? doc->url().chars() : tool::wchars(),
                       tool::bytes(reinterpret_cast<const uint8_t*>(out.data()), int32_t(out.size())));
}

// Runs on attach and again after a language change. The date is read anew from the "value"
// attribute each time, so a caller that wants to keep the current one must save it first.
void calendar_ctl::set_up(view* v, element* el) {
  // The views and the starting mode are set up only once, so a later language change does not
  // throw away the level the user has zoomed to.
  if (!views_[0]) {
    views_[days] = new day_view(this);
    views_[months] = new month_view(this);
    views_[years] = new year_view(this);
    views_[century] = new century_view(this);
    const tool::ustring m = attribute_text(el, "mode");
    static const char16_t* const names[] = {u"days", u"months", u"years", u"century"};
    mode = days;
    for (int32_t i = 0; i < 4; ++i)
      if (m.chars() == tool::wchars::from_cstr(names[i])) mode = i;
  }
  element* zone_source = el;
  // Inside a popup, the time zone is taken from the element that owns the popup.
  if (element* p = el->parent_element(); p && p->tag_id() == tag("popup") && p->parent_element()) zone_source = p->parent_element();
  zone_offset = timezone_of(zone_source);
  current = calendar_date();
  current.zone_offset = zone_offset;
  const tool::string value = tool::to_utf8(el->attributes.get(ATTR_VALUE).chars());
  // Text that does not parse, or gives no year and month to show, starts the calendar at today.
  if (!current.parse(value.chars()) || !shows_month(current)) current = today();
  current.zone_offset = zone_offset;
  // The table has to exist before a cell can be marked, and its content has to be in place before
  // it is measured.
  full_render(v, el, current);
  current_view()->select_date(v, el, current, reason_silent);
  measure(v, el);
}

void calendar_ctl::measure(view* v, element* el) {
  // Measured without an answer of our own: the content decides.
  min_width_ = min_height_ = unmeasured;
  if (!v) return;
  // The width is applied before the height is asked for, since the height of the content depends
  // on it.
  const int32_t width = el->min_content_width(v);
  (void)el->set_width(v, width);
  const int32_t height = el->min_content_height(v);
  min_width_ = width;
  min_height_ = height;
}

bool calendar_ctl::intrinsic_width(view*, element*, int32_t& out) {
  if (min_width_ == unmeasured) return false;
  out = min_width_;
  return true;
}

bool calendar_ctl::intrinsic_height(view*, element*, int32_t, int32_t& out) {
  if (min_height_ == unmeasured) return false;
  out = min_height_;
  return true;
}

bool calendar_ctl::attach(view* v, element* el) {
  el->unload_children(v);
  set_up(v, el);
  return true;
}

void calendar_ctl::on_lang_change(view* v, element* el) {
  // set_up resets the current date from the attribute, so the user's date is saved here and
  // applied again afterwards.
  const calendar_date kept = current;
  el->unload_children(v);
  set_up(v, el);
  (void)apply_date(v, el, kept);
  if (v) (void)v->add_to_update(el, 5);
}

// Shared end of set_value, set_text and the language change. The mark moves silently, so a date
// set by code posts no "input". The layout is dropped because the new content may need a different
// size.
bool calendar_ctl::apply_date(view* v, element* el, const calendar_date& date) {
  current = date;
  current.zone_offset = zone_offset;
  if (time_view* tv = current_view()) {
    tv->render(v, el, current);
    tv->select_date(v, el, current, reason_silent);
  }
  el->drop_layout(v);
  return true;
}

bool calendar_ctl::set_value(view* v, element* el, const tool::value& value) {
  calendar_date d;
  d.zone_offset = zone_offset;
  if (value.is_date()) {
    d = calendar_date::of_instant(value.get_date(), zone_offset);
  } else if (value.is_string()) {
    // A string that does not parse resets the calendar to an empty date and still succeeds, while
    // set_text refuses such text and keeps the current date.
    if (!d.parse(tool::to_utf8(value.get_string().chars()).chars())) d = calendar_date();
  } else {
    return set_text(v, el, value.to_string().chars());
  }
  return apply_date(v, el, d);
}

bool calendar_ctl::set_text(view* v, element* el, tool::wchars text) {
  calendar_date d;
  d.zone_offset = zone_offset;
  if (!d.parse(tool::to_utf8(text).chars())) return false;
  return apply_date(v, el, d);
}

bool calendar_ctl::get_value(view*, element*, tool::value& out) {
  // Having no valid date is a proper answer: the result is an empty value and the call still
  // counts as handled.
  if (!current.is_valid()) {
    out = tool::value();
    return true;
  }
  out = tool::value::from_date(current.midnight_utc().ticks, 0x11);
  return true;
}

// The reason carries the direction: a positive number zooms out by that many levels and 0 zooms in
// by one. Posting lets the click or key handler finish with its cells before the redraw replaces
// them.
void calendar_ctl::zoom_out(view* v, element* el, int32_t n) { post_event(v, el, el, EVT_DEFAULT_ACTION, n); }
void calendar_ctl::zoom_in(view* v, element* el) { post_event(v, el, el, EVT_DEFAULT_ACTION, 0); }
void calendar_ctl::notify_selected(view* v, element* el, int32_t reason) {
  post_event(v, el, el, EVT_CALENDAR_INPUT, reason);
}
void calendar_ctl::notify_state_change(view* v, element* el, int32_t reason) {
  post_event(v, el, el, EVT_STATE_CHANGE, reason);
}
void calendar_ctl::refresh(view* v, element* el) {
  if (v) v->refresh_element(el);
}

// The search stops at the calendar element itself, so the footer and the space around the table
// give null.
element* calendar_ctl::cell_at(element* el, element* target) {
  for (element* e = target; e && e != el; e = e->parent_element()) {
    const int32_t t = e->tag_id();
    if (t == tag("td") || t == tag("th") || t == tag("caption")) return e;
  }
  return nullptr;
}

void calendar_ctl::set_mode(view* v, element* el, int32_t m) {
  // The mode is changed first because current_view depends on it, both inside full_render and for
  // the mark that follows.
  mode = std::clamp(m, 0, 3);
  full_render(v, el, current);
  current_view()->select_date(v, el, current, reason_silent);
}

bool calendar_ctl::on_behavior_event(view* v, element* el, event& evt) {
  // Only events aimed at the calendar itself are zoom requests; default actions coming from
  // elements inside it are ignored.
  if (evt.is_sinking() || evt.cmd() != EVT_DEFAULT_ACTION || evt.target.ptr() != el) return false;
  const int32_t r = evt.reason();
  // From days (0) a reason of 2 leads to years (2). Century (3) stays at 3 when zooming out, and
  // days stays at 0 when zooming in.
  set_mode(v, el, r != 0 ? std::min(mode + r, 3) : std::max(mode - 1, 0));
  notify_state_change(v, el, 0);
  return true;
}

const vom_passport_t* calendar_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {VX_NAMED_METHOD("stepUp", 1), VX_NAMED_METHOD("stepDown", 1)};
  thread_local const vom_property_def_t properties[] = {VX_NAMED_RW_PROPERTY("mode")};
  thread_local const vom_passport_t passport{vorlix::name_atom("calendar"), methods, 2, properties, 1,
                                             nullptr, nullptr, nullptr};
  return &passport;
}

bool calendar_ctl::on_script_call(view* v, element* el, method_params& params) {
  const int32_t argc = params.arguments.length();
  auto is = [&](const char* n) { return params.name == tool::string(n); };
  // The unit is one cell of the level shown, so stepDown(3) goes back 3 days in the day view and 3
  // months in the month view. A missing or non-numeric argument means 1.
  if (is("stepUp") || is("stepDown")) {
    int32_t n = 1;
    if (argc > 0 && params.arguments[0].is_number()) n = params.arguments[0].get_int(1);
    // Without a view nothing can be drawn or marked. The call is still reported as handled, with
    // false as its result.
    if (!v) {
      params.result = tool::value::from_bool(false);
      return true;
    }
    current_view()->move_by(v, el, is("stepUp") ? n : -n, reason_step);
    params.result = tool::value::from_bool(true);
    return true;
  }
  if (is("mode")) {
    static const char16_t* const names[] = {u"days", u"months", u"years", u"century"};
    // No argument means the property is being read; an argument means it is being set.
    if (argc == 0) {
      params.result = tool::value::from_string(tool::ustring(names[mode]));
      return true;
    }
    const tool::ustring wanted = params.arguments[0].to_string();
    for (int32_t i = 0; i < 4; ++i) {
      if (wanted.chars() == tool::wchars::from_cstr(names[i])) {
        if (v) set_mode(v, el, i);
        params.result = tool::value::from_bool(true);
        return true;
      }
    }
    mode = days;  // an unknown name: days, drawn at the next render
    params.result = tool::value::from_bool(false);
    return true;
  }
  return false;
}

bool calendar_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.cmd() != 0 || !v) return false;
  time_view* tv = current_view();
  if (!tv) return false;
  const bool shift = (evt.modifiers() & 1) != 0;
  switch (evt.key_code()) {
    case KEY_ENTER:
    case KEY_NUMPAD_ENTER:
      // In the day view Enter has nothing to zoom into and is left unhandled, so it can be dealt
      // with elsewhere.
      if (mode == days) return false;
      zoom_in(v, el);
      return true;
    case KEY_RIGHT: tv->move_by(v, el, 1, reason_keyboard); return true;
    case KEY_LEFT: tv->move_by(v, el, -1, reason_keyboard); return true;
    // Up and down move by a whole row, which is a week in the day view.
    case KEY_DOWN: tv->move_by(v, el, tv->cells_per_row(), reason_keyboard); return true;
    case KEY_UP: tv->move_by(v, el, -tv->cells_per_row(), reason_keyboard); return true;
    case KEY_PAGE_UP:
    case KEY_PAGE_DOWN: {
      const int32_t sign = evt.key_code() == KEY_PAGE_UP ? -1 : 1;
      // In the day view the page keys change the month, or the year with Shift held.
      if (shift) tv->step_major(v, el, sign, reason_keyboard);
      else tv->step_minor(v, el, sign, reason_keyboard);
      return true;
    }
    case KEY_HOME: tv->select_first(v, el, reason_keyboard); return true;
    case KEY_END: tv->select_last(v, el, reason_keyboard); return true;
    default: return false;
  }
}

bool calendar_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking() || evt.is_handled() || !v) return false;
  time_view* tv = current_view();
  element* target = evt.target.ptr();
  if (!tv || !target) return false;
  const bool main_button = evt.button() == 0 || evt.button() == 0x80000000u || (evt.buttons() & 1);
  element* cell = cell_at(el, target);
  switch (evt.cmd()) {
    case MOUSE_DOWN:
      (void)v->set_focus(el, 1, false);
      // Remembers that the press began here. Pressing and dragging only move the mark silently;
      // the choice is reported on release, through on_click.
      pressed_ = true;
      if (cell) (void)tv->on_track(v, el, target, reason_silent);
      return true;
    case MOUSE_MOVE:
      if (pressed_ && (evt.buttons() & 1) && cell) return tv->on_track(v, el, target, reason_silent);
      return false;
    case MOUSE_UP:
    case MOUSE_DCLICK: {
      // A release whose press happened elsewhere is ignored. A double click needs no remembered
      // press, since the first release has already cleared it.
      if (evt.cmd() == MOUSE_UP && !pressed_) return false;
      pressed_ = false;
      if (!main_button) return false;
      // Day cells can have the class "today" too, so the footer button is recognised by not being
      // inside any cell. The month is drawn before the date is marked because another month may be
      // on show.
      if (has_class(target, u"today") && !cell) {
        const calendar_date t = today();
        tv->render(v, el, t);
        tv->select_date(v, el, t, reason_step);
        return true;
      }
      return cell ? tv->on_click(v, el, target, reason_mouse) : false;
    }
    case MOUSE_WHEEL: {
      // The wheel acts only over the table's cells and caption, not over the footer.
      if (!cell) return false;
      const double delta = evt.wheel_delta();
      // Over the cells the wheel moves by a row. Over the caption it takes the view's small step
      // on the month name and the large step anywhere else.
      if (cell->tag_id() != tag("caption")) {
        tv->move_by(v, el, delta < 0 ? tv->cells_per_row() : -tv->cells_per_row(), reason_step);
      } else if (has_class(target, u"month")) {
        tv->step_minor(v, el, int32_t(delta), reason_step);
      } else {
        tv->step_major(v, el, int32_t(delta), reason_step);
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace html::behavior
