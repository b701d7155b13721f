/*
 * Builds, copies and names the event records, and works out readings that are packed into their
 * words. One table links names to group, command and reason and is searched in both directions. A
 * new record takes the shared modifier bits as its starting value, while a copy keeps those of its
 * source. When a record dies, its most derived destructor must notify the proxy first, because the
 * proxy receives a clone and cloning needs the whole object.
 */
#include "html/dom/event.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "html/dom/clipboard_data.h"
#include "html/dom/element.h"
#include "html/dom/subscription.h"
#include "tool/unicode.h"

namespace html {

namespace {

// Relaxed access keeps each read and write of this word whole but orders no other memory, so it
// must not be used to signal that other data is ready.
std::atomic<int32_t> modifiers_now{0};

// Names and commands are not one to one. Several names may share a command and several commands a
// name, so the order of rows decides: group 0x1 command 6 is named "wheel", not "mousewheel", and
// "click" looks up as command 22 of group 0x100.
struct name_row {
  const char16_t* name;
  uint32_t group;
  uint32_t cmd;
  int32_t reason;  // -1: any
};

// The event-name table, searched in order: the first row that fits wins.
const name_row name_rows[] = {
    {u"mousemove", 0x1, 2, -1},
    {u"mouseenter", 0x1, 0, -1},
    {u"mouseleave", 0x1, 1, -1},
    {u"mouseout", 0x1, 252, -1},
    {u"mouseover", 0x1, 253, -1},
    {u"mouseidle", 0x1, 8, -1},
    {u"mousetick", 0x1, 7, -1},
    {u"mousedown", 0x1, 4, -1},
    {u"mouseup", 0x1, 3, -1},
    {u"wheel", 0x1, 6, -1},
    {u"mousewheel", 0x1, 6, -1},
    {u"mousedragrequest", 0x1, 254, -1},
    {u"mousehittest", 0x1, 4094, -1},
    {u"dblclick", 0x1, 5, -1},
    {u"doubleclick", 0x1, 5, -1},
    {u"tripleclick", 0x1, 15, -1},
    {u"click", 0x100, 22, -1},
    {u"click", 0x100, 0, -1},
    {u"click", 0x100, 128, -1},
    {u"click", 0x100, 11, -1},
    {u"click", 0x1, 255, -1},
    {u"navigate", 0x100, 127, -1},
    {u"input", 0x100, 32, -1},
    {u"input", 0x100, 2, -1},
    {u"input", 0x100, 4, -1},
    {u"input", 0x100, 6, -1},
    {u"input", 0x100, 13, -1},
    {u"input", 0x100, 5, -1},
    {u"change", 0x100, 23, -1},
    {u"press", 0x100, 1, -1},
    {u"changing", 0x100, 3, -1},
    {u"submit", 0x100, 150, -1},
    {u"reset", 0x100, 151, -1},
    {u"expand", 0x100, 145, -1},
    {u"collapse", 0x100, 144, -1},
    {u"statechange", 0x100, 149, -1},
    {u"sizechange", 0x100, 33, -1},
    {u"visualstatechange", 0x100, 17, -1},
    {u"disabledstatechange", 0x100, 18, -1},
    {u"readonlystatechange", 0x100, 27, -1},
    {u"contextmenu", 0x100, 16, -1},
    {u"contextmenusetup", 0x100, 15, -1},
    {u"animationend", 0x100, 160, 0},
    {u"animationstart", 0x100, 160, 1},
    {u"animationloop", 0x100, 160, 2},
    {u"transitionend", 0x100, 161, 0},
    {u"transitionstart", 0x100, 161, 1},
    {u"mediachange", 0x100, 24, -1},
    {u"contentchange", 0x100, 21, -1},
    {u"inputlangchange", 0x100, 25, -1},
    {u"pastehtml", 0x100, 143, -1},
    {u"pastetext", 0x100, 142, -1},
    {u"pasteimage", 0x100, 141, -1},
    {u"popuprequest", 0x100, 7, -1},
    {u"popupready", 0x100, 8, -1},
    {u"popupdismissed", 0x100, 9, -1},
    {u"popupdismissing", 0x100, 19, -1},
    {u"tooltiprequest", 0x100, 159, -1},
    {u"focusin", 0x4, 1, -1},
    {u"focusout", 0x4, 0, -1},
    {u"focus", 0x4, 2, -1},
    {u"blur", 0x4, 3, -1},
    {u"keydown", 0x2, 0, -1},
    {u"keyup", 0x2, 1, -1},
    {u"keypress", 0x2, 2, -1},
    {u"compositionstart", 0x2, 3, -1},
    {u"compositionend", 0x2, 4, -1},
    {u"scroll", 0x8, 13, -1},
    {u"scrollanimationstart", 0x8, 11, -1},
    {u"scrollanimationend", 0x8, 12, -1},
    {u"close", 0x100, 194, -1},
    {u"unload", 0x100, 194, -1},
    {u"beforeunload", 0x100, 198, -1},
    {u"closerequest", 0x100, 193, -1},
    {u"unloadequest", 0x100, 193, -1},
    {u"ready", 0x100, 195, -1},
    {u"DOMContentLoaded", 0x100, 195, -1},
    {u"parsed", 0x100, 196, -1},
    {u"complete", 0x100, 152, -1},
    {u"load", 0x100, 30, -1},
    {u"error", 0x100, 31, -1},
    {u"paginationstart", 0x100, 224, -1},
    {u"paginationpage", 0x100, 225, -1},
    {u"paginationend", 0x100, 226, -1},
    {u"newdocument", 0x100, 192, -1},
    {u"contentmodification", 0x100, 26, -1},
    {u"contentrequired", 0x100, 254, -1},
    {u"drag", 0x1000, 2, -1},
    {u"dragenter", 0x1000, 0, -1},
    {u"dragleave", 0x1000, 1, -1},
    {u"drop", 0x1000, 3, -1},
    {u"dragcancel", 0x1000, 6, -1},
    {u"dragaccept", 0x1000, 7, -1},
    {u"willacceptdrop", 0x1000, 7, -1},
    {u"historystatechange", 0x100, 157, -1},
    {u"gesture-start", 0x2000, 0, -1},
    {u"gesture-end", 0x2000, 1, -1},
    {u"gesture-press", 0x2000, 2, -1},
    {u"gesture-pinch", 0x2000, 5, -1},
    {u"gesture-swipe", 0x2000, 4, -1},
    {u"gesture-pan", 0x2000, 3, -1},
    {u"start", 0x100, 210, -1},
    {u"stop", 0x100, 211, -1},
    {u"ready", 0x100, 209, -1},
    {u"videocoordinate", 0x100, 214, -1},
    {u"videoframeready", 0x100, 215, -1},
};

}  // namespace

int32_t current_modifiers() { return modifiers_now.load(std::memory_order_relaxed); }
void set_current_modifiers(int32_t bits) { modifiers_now.store(bits, std::memory_order_relaxed); }

tool::ustring event_table_name(uint32_t group, uint32_t cmd, int32_t reason) {
  // A row of any reason, or an event of any reason (-1), fits; otherwise
  // the reasons must agree, -1 and -2 counting as 0.
  auto plain = [](int32_t r) { return r == -1 || r == -2 ? 0 : r; };
  // For group 0x100 command 160, reason 1 gives "animationstart". Reason -1 gives "animationend",
  // simply the first row of that command, and -2 gives the same because it counts as 0.
  for (const name_row& row : name_rows)
    if (row.group == group && row.cmd == cmd && (row.reason == -1 || reason == -1 || row.reason == plain(reason)))
      return tool::ustring(row.name);
  return tool::ustring();
}

// On failure the three outputs keep their old values. A name listed twice gives its first row:
// "ready" yields command 195, not 209.
bool event_table_lookup(tool::wchars name, int32_t& group, int32_t& cmd, int32_t& reason) {
  // Every named event is looked up here: the rows' lengths, measured once,
  // spare the text comparison of rows that cannot match.
  static const std::array<int32_t, std::size(name_rows)> lengths = [] {
    // The counts must start at zero, since the loop below uses each one as its own running index.
    std::array<int32_t, std::size(name_rows)> out{};
    for (size_t i = 0; i < std::size(name_rows); ++i)
      while (name_rows[i].name[out[i]]) ++out[i];
    return out;
  }();
  for (size_t i = 0; i < std::size(name_rows); ++i) {
    const name_row& row = name_rows[i];
    const int32_t n = lengths[i];
    if (n == name.size() && tool::wchars_equal_nocase(row.name, n, name.start, name.size())) {
      group = int32_t(row.group);
      cmd = int32_t(row.cmd);
      // May be -1, meaning that the name covers any reason of the command.
      reason = row.reason;
      return true;
    }
  }
  return false;
}

// event

event::event(uint32_t type_word, element* to) : type(type_word), target(to), modifiers_(current_modifiers()) {}

// The current target and the proxy are left at their defaults, so a clone's death does not reach
// the original's proxy. The fields are listed by hand: one added to the class must be added here
// too, or clones lose it.
event::event(const event& other)
    : tool::resource(other),
      tool::weakable(other),
      type(other.type),
      target(other.target),
      data(other.data),
      name_space(other.name_space),
      modifiers_(other.modifiers_),
      cancelable_(other.cancelable_) {}

// Only a backstop. By now the derived part is gone and clone is pure virtual here, so a concrete
// class must have notified already, which leaves proxy null and makes this call return at once.
event::~event() { notify_proxy(); }

void event::notify_proxy() {
  event_proxy* p = proxy;
  if (!p) return;
  // Cleared first, so the calls from the base destructors that follow do nothing.
  proxy = nullptr;
  // The proxy may be watching another event by now; only the one it still watches hands over a
  // copy.
  if (p->live.ptr() == this) p->take_copy(clone());
}

void event::set_target(element* el) { target = el; }
void event::set_current_target(element* el) { current_target = el; }

// The command is masked to its low 12 bits, so the sinking, handled and cancelled bits do not
// change the name.
tool::ustring event::type_name() const { return event_table_name(event_group(), cmd(), reason()); }

// A sinking click with the namespace "menu" reads "~click.menu". The name comes from the virtual
// type_name, so command and custom events supply their own.
tool::ustring event::full_name() const {
  tool::ustring out;
  if (is_sinking()) out += char16_t('~');
  out += type_name().chars();
  tool::ustring ns = event_namespace();
  if (!ns.is_empty()) {
    out += char16_t('.');
    out += ns.chars();
  }
  return out;
}

gool::point event::wheel_deltas() const {
  uint32_t b = buttons();
  // Each half is a signed 16-bit number, horizontal in the high one. The word 0x0000FF88 gives (0,
  // -120), and with Shift held the swap below turns it into (-120, 0).
  gool::point d(int16_t(b >> 16), int16_t(b & 0xFFFF));
  if (modifiers_ & MOD_SHIFT) std::swap(d.x, d.y);
  return d;
}

bool event::is_wheel_notch() const {
  if (cmd() != MOUSE_WHEEL) return false;
  gool::point d = wheel_deltas();
  // The delta must be exactly 120 on one axis and zero on the other. A delta of (0, 240) does not
  // pass here and depends on the modifier bit below.
  if ((std::abs(d.x) == 120 && d.y == 0) || (std::abs(d.y) == 120 && d.x == 0)) return true;
  return (modifiers_ & 0x40) != 0;
}

// event_mouse

event_mouse::event_mouse(const event_mouse& other)
    : event(other),
      pos(other.pos),
      view_pos(other.view_pos),
      buttons_word(other.buttons_word),
      cursor(other.cursor),
      device_kind(other.device_kind),
      icon(other.icon),
      drag_payload(other.drag_payload),
      extra(other.extra) {}

event_mouse::~event_mouse() { notify_proxy(); }

// The mouse, focus, command, exchange and behavior copy constructors list their fields by hand, so
// a new field must be added there to survive cloning. The key and scroll events use the default
// copy.
tool::handle<event> event_mouse::clone() const { return tool::handle<event>(new event_mouse(*this)); }

// The icon is held weakly, so this is null once the element is gone.
element* event_mouse::icon_element() const { return icon.ptr(); }

uint32_t event_mouse::button() const {
  // Only these commands read the word as button bits. The wheel is absent because its word carries
  // deltas; it and the others answer 0x80000000, distinct from 0 for no button pressed.
  switch (cmd()) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 15: case 255: break;
    default: return 0x80000000u;
  }
  // The lowest set bit wins and counts from 1: a word of 6 has bits 1 and 2 set and answers 2.
  for (uint32_t i = 0; i < 8; ++i)
    if (buttons_word & (1u << i)) return i + 1;
  return 0;
}

// event_key

event_key::~event_key() { notify_proxy(); }

tool::handle<event> event_key::clone() const { return tool::handle<event>(new event_key(*this)); }

// event_focus

event_focus::event_focus(element* to, element* related_el, uint32_t type_word, int32_t cause_code,
                         int32_t request_word)
    : event(type_word, to), related_element(related_el), request(request_word), cause(cause_code) {}

event_focus::event_focus(const event_focus& other)
    : event(other), request(other.request), cause(other.cause), answer(other.answer) {}

// Needed in each concrete class even though the base destructor makes the same call: clone still
// resolves to this class only while this body runs.
event_focus::~event_focus() { notify_proxy(); }

tool::handle<event> event_focus::clone() const { return tool::handle<event>(new event_focus(*this)); }

// event_scroll

event_scroll::~event_scroll() { notify_proxy(); }

tool::handle<event> event_scroll::clone() const { return tool::handle<event>(new event_scroll(*this)); }

int32_t event_scroll::reason() const {
  // The casts to 16 bits keep a negative source or extra from spreading its sign over the rest of
  // the word. A vertical wheel scroll (source 4) with extra 5 gives 0x80040005, so a vertical
  // reason is negative as a signed number.
  uint32_t high = uint16_t(source_kind) | (vertical ? 0x8000u : 0u);
  return int32_t((high << 16) | uint16_t(extra));
}

// event_command

event_command::event_command(element* to, element* from) : event(1, to), source_element(from) {}

event_command::event_command(const event_command& other)
    : event(other), source_element(other.source_element), name(other.name), result_value(other.result_value) {}

event_command::~event_command() { notify_proxy(); }

tool::handle<event> event_command::clone() const { return tool::handle<event>(new event_command(*this)); }

void event_command::set_source(element* el) { source_element = el; }

// An exec command named "copy" reads "exec:copy". Commands other than 0 and 1 give an empty text,
// even if a name is set.
tool::ustring event_command::type_name() const {
  tool::ustring out;
  if (cmd() == 1) out = u"exec:";
  else if (cmd() == 0) out = u"check:";
  else return out;
  out += name.chars();
  return out;
}

// event_exchange

event_exchange::event_exchange(element* to, uint32_t type_word, int32_t extra_word, clipboard::data* data_obj,
                               gool::point at, element* from)
    : event(type_word, to), pos(at), view_pos(at), data_object(data_obj), extra(extra_word), source_element(from) {}

event_exchange::event_exchange(const event_exchange& other)
    : event(other),
      pos(other.pos),
      view_pos(other.view_pos),
      data_object(other.data_object),
      extra(other.extra),
      source_element(other.source_element) {}

event_exchange::~event_exchange() { notify_proxy(); }

// The clone shares the data object with the original through its handle; the clipboard items are
// not duplicated.
tool::handle<event> event_exchange::clone() const { return tool::handle<event>(new event_exchange(*this)); }

tool::value event_exchange::script_data() const {
  // Undefined tells a script that there is no data object, null that there is one without items.
  if (!data_object) return tool::value();
  if (data_object->items.is_empty()) return tool::value::make_null();
  // Only the first item is reported, even if the data holds more.
  const clipboard::item& it = data_object->items[0];
  tool::value content;
  switch (it.kind) {
    case clipboard::ITEM_TEXT: content = tool::value::from_string(it.text); break;
    case clipboard::ITEM_LINK:
      content = tool::value::from_map();
      content.set_item_by_name("caption", tool::value::from_string(it.caption));
      content.set_item_by_name("url", tool::value::from_string(it.text));
      break;
    case clipboard::ITEM_JSON: content = tool::value::parse_json(it.text.chars()); break;
    case clipboard::ITEM_FILES:
      // A single file is given as a plain string. Any other count gives an array, an empty one for
      // no files, so a reader must handle both forms.
      if (it.files.length() == 1) {
        content = tool::value::from_string(it.files[0]);
      } else {
        content = tool::value::make_array(0);
        for (const tool::ustring& f : it.files) content.push(tool::value::from_string(f));
      }
      break;
    // The content of these kinds is not handed over; dataType still tells which kind it was. A
    // kind not listed leaves data undefined instead of null.
    case clipboard::ITEM_HTML:
    case clipboard::ITEM_IMAGE: content = tool::value::make_null(); break;
    default: break;
  }
  tool::value out = tool::value::from_map();
  out.set_item_by_name("dataType", tool::value::from_string(tool::ustring(it.type_name)));
  out.set_item_by_name("data", content);
  return out;
}

void event_exchange::set_result(const tool::value& v) {
  // The bit is only ever set here: after a false, a later true does not withdraw the rejection,
  // and result goes on answering false.
  if (v == tool::value::from_bool(false)) type |= event_cancelled;
}

// event_behavior

event_behavior::event_behavior(element* to, element* from, uint32_t type_word, int32_t reason)
    : event(type_word, to), source_element(from), reason_code(reason) {}

event_behavior::event_behavior(tool::wchars event_name) : event_behavior(nullptr, event_name) {}

// The base starts with type word 0 because the command is known only after the name has been
// parsed.
event_behavior::event_behavior(element* to, tool::wchars event_name) : event(0, to) {
  subscription s;
  s.parse(event_name);
  // A negative command must not be converted as it is: -1 would become a word with all bits set,
  // marking the event as sinking, handled and cancelled.
  type = s.command < 0 ? 0u : uint32_t(s.command);
  name = s.name;
  name_space = s.name_space;
}

event_behavior::event_behavior(const event_behavior& other)
    : event(other),
      source_element(other.source_element),
      reason_code(other.reason_code),
      name(other.name),
      target_only(other.target_only),
      bubbles_override(other.bubbles_override) {}

event_behavior::~event_behavior() { notify_proxy(); }

tool::handle<event> event_behavior::clone() const { return tool::handle<event>(new event_behavior(*this)); }

void event_behavior::set_source(element* el) { source_element = el; }

tool::ustring event_behavior::type_name() const {
  // The table has no row for the custom command, so without this branch such an event would have
  // an empty name.
  if (cmd() == BEHAVIOR_CUSTOM) return name;
  return event::type_name();
}

bool event_behavior::bubbles() const {
  // An explicit choice wins over the command's default, so even a load event bubbles after
  // set_bubbles(true).
  if (bubbles_override != 255) return bubbles_override != 0;
  return cmd() != BEHAVIOR_LOAD && cmd() != BEHAVIOR_ERROR;
}

bool event_behavior::is_input_change() const {
  // Only the handled bit is removed before the comparison. A handled change, 0x10004, still counts
  // as 4, but a sinking one, 0x8004, matches no case, so the answer is true only outside the
  // sinking phase.
  switch (type & ~uint32_t(event_handled)) {
    case 2: case 4: case 6: case 13: return true;
    default: return false;
  }
}

// Must notify here: left to the base destructor, the proxy would get a plain event_behavior clone,
// which answers the behavior group instead of the internal one.
internal_event_behavior::~internal_event_behavior() { notify_proxy(); }

tool::handle<event> internal_event_behavior::clone() const {
  return tool::handle<event>(new internal_event_behavior(*this));
}

}  // namespace html
