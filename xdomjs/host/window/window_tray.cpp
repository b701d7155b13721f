// The window's tray icon and its system-wide hot keys: the Window members
// trayIcon, addHotKeyHandler and removeHotKeyHandler, and the view's table
// of hot keys behind them.

#include <cstdlib>
#include <iterator>
#include <string>

#include "gool/image.h"
#include "html/dom/document.h"
#include "html/view/key_names.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/utf8.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/window/window_members.h"
#include "xdomjs/host/xview.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

// ---- the view's hot-key table ----

int32_t xview::add_hot_key(int32_t key, int32_t modifiers, script_value handler) {
  // The counter moves on even when registration fails, so an id is not handed out again: if 4 is
  // rejected, the next try uses 5. Zero is kept as the answer for failure.
  const int32_t id = ++last_hot_key_id;
  // Registration comes before the record, so the table lists hot keys the system accepted and a
  // rejected one leaves nothing to undo.
  if (register_hot_key(id, key, uint32_t(modifiers)) != id) return 0;
  hot_key record;
  record.id = id;
  record.key = key;
  record.modifiers = modifiers;
  record.handler.set(handler);
  hot_keys.push_back(std::move(record));
  return id;
}

bool xview::remove_hot_key(int32_t id) {
  for (auto it = hot_keys.begin(); it != hot_keys.end(); ++it)
    if (it->id == id) {
      // Erasing makes the iterator invalid, which is harmless because the function returns without
      // stepping the loop again.
      hot_keys.erase(it);
      (void)unregister_hot_key(id);
      return true;
    }
  return false;
}

// Ends because each pass erases the record it names: the id comes from the table itself, and ids
// are not repeated. The id is passed by value, so it outlives its erased record.
void xview::release_hot_keys() {
  while (!hot_keys.empty()) (void)remove_hot_key(hot_keys.back().id);
}

// Finds the handler by id and runs it in the script context of the view's root. The answer is
// false without a context, for an unknown id, after an exception, or when the handler returns
// false itself.
bool xview::on_hot_key(int32_t id) {
  context* c = script_context_of(root.ptr());
  if (!c || !c->ctx) return false;
  for (const hot_key& k : hot_keys)
    if (k.id == id) {
      // The handler may remove its own hot key: it is held for the call.
      const hvalue handler = k.handler;
      // The handler may also close the window. The handle keeps the view alive until the result is
      // judged, and both ways out of the call return at once, so the loop does not touch a table
      // the handler may have changed.
      tool::handle<xview> hold(this);
      try {
        // Handled unless the function answers exactly false.
        hvalue r = c->call(handler.get(), value_null, 0, nullptr);
        // The result must be a boolean and false. A handler that returns nothing, 0 or null still
        // counts as having handled the key.
        return !(value_is_bool(r.get()) && !value_to_bool(r.get()));
      } catch (const exec_exception&) {
        (void)c->report_exception();
        return false;
      }
    }
  return false;
}

namespace {

// ---- tray icon ----

script_value window_tray_icon(xcontext& c, script_value self, int argc, script_value* argv) {
  // The argument's type picks the action: a string is a command, an object describes the icon to
  // show. Everything else, a missing argument included, answers null.
  xview* v = xview::window_from_value(self);
  const script_value a = arg(argc, argv, 0);
  if (value_is_string(a)) {
    const tool::string word = js_to_string(c.ctx, a);
    if (word == tool::string("remove")) {
      (void)v->remove_tray_icon();
      return value_true;
    }
    if (word == tool::string("place")) {
      gool::rect r;
      if (!v->get_tray_icon_rect(r)) return value_null;
      // The answer is left, top, width, height and not four edges: a rectangle from (100, 20) to
      // (124, 44) becomes [100, 20, 24, 24].
      const int32_t place[] = {r.left, r.top, std::abs(r.right - r.left), std::abs(r.bottom - r.top)};
      const script_value list = create_array(c.ctx);
      if (value_is_exception(list)) throw exec_exception();
      for (uint32_t i = 0; i < 4; ++i)
        if (set_property_index(c.ctx, list, i, value_from_int32(place[i])) < 0) {
          // The list is a plain value without an owner object, so it has to be released by hand
          // before the throw.
          release_value(c.ctx, list);
          throw exec_exception();
        }
      return list;
    }
    return value_null;
  }
  if (!value_is_object(a)) return value_null;
  const hvalue image_value = hvalue::adopt(c.get_property_named(a, "image"));
  const hvalue text_value = hvalue::adopt(c.get_property_named(a, "text"));
  // Checking both after reading both is fine, since the two hvalues release whatever they hold
  // when this throws.
  if (value_is_exception(image_value.get()) || value_is_exception(text_value.get())) throw exec_exception();
  tool::handle<gool::image> image(value_is_object(image_value.get()) ? js_to_image(image_value.get()) : nullptr);
  const tool::ustring text = text_value.is_defined() ? js_to_wstring(c.ctx, text_value.get()) : tool::ustring();
  // One of the two is enough: an icon without text or a text without an icon is accepted, while
  // neither gives null and leaves the tray untouched.
  if (!image && text.is_empty()) return value_null;
  (void)v->add_tray_icon(image.ptr(), text.chars());
  return value_true;
}

// ---- hot keys ----

struct modifier_name {
  const char* name;
  // Bits to be joined with |. Several names share a value, and AltGr's 0x24 includes Alt's bit 4.
  int32_t bits;
};
// Compared exactly, case included.
constexpr modifier_name modifier_names[] = {
    {"Control", 1}, {"Ctrl", 1}, {"Shortcut", 1}, {"Shift", 2}, {"Alt", 4}, {"AltGr", 0x24}, {"Command", 0x10},
    {"Cmd", 0x10},
};

// Each part before a '+' must be a modifier and the rest is the key. "Ctrl+Shift+A" adds 1 and 2
// to give 3, and start ends at 11, where "A" begins. Blanks are not trimmed, so "Ctrl + A" fails
// on "Ctrl ".
script_value window_add_hot_key_handler(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const script_value handler = arg(argc, argv, 1);
  if (!is_callable(c.ctx, handler)) throw om::type_error("callback function");
  // Copied into a std::string because the tool::string is a temporary that is gone after this
  // statement, while the loop and key_name below read the characters.
  const std::string keys = js_to_string(c.ctx, arg(argc, argv, 0)).c_str();
  int32_t modifiers = 0;
  size_t start = 0;
  for (size_t plus = keys.find('+'); plus != std::string::npos; start = plus + 1, plus = keys.find('+', start)) {
    const std::string part = keys.substr(start, plus - start);
    const modifier_name* found = nullptr;
    for (const modifier_name& m : modifier_names)
      if (part == m.name) found = &m;
    if (!found) throw om::type_error("modifier name not recognized");
    modifiers |= found->bits;
  }
  const tool::ustring key_name = tool::from_utf8(tool::chars(keys.data() + start, int32_t(keys.size() - start)));
  const int32_t key = html::key_code_by_name(key_name.c_str(), key_name.length());
  if (!key) throw om::type_error("key name not recognized");
  const int32_t id = v->add_hot_key(key, modifiers, handler);
  if (!id) throw om::type_error("hotkey rejected");
  // The id goes to the script as a BigInt; removeHotKeyHandler reads it back as a 64-bit number.
  return create_bigint_from_int64(c.ctx, id);
}

script_value window_remove_hot_key_handler(xcontext& c, script_value self, int argc, script_value* argv) {
  xview* v = xview::window_from_value(self);
  const int64_t id = argc > 0 ? js_to_int64(c.ctx, argv[0]) : 0;
  // The range is checked in 64 bits before narrowing. Otherwise 4294967297 would be cut to 1 and
  // remove the wrong hot key.
  if (id <= 0 || id > v->last_hot_key_id) return value_false;
  return value_from_bool(v->remove_hot_key(int32_t(id)));
}

const function_list_entry tray_members[] = {
    list_entry_function("trayIcon", native_entry<window_tray_icon>, 1),
    list_entry_function("addHotKeyHandler", native_entry<window_add_hot_key_handler>, 2),
    list_entry_function("removeHotKeyHandler", native_entry<window_remove_hot_key_handler>, 1),
};

}  // namespace

window_member_group window_tray_members() { return {tray_members, {}}; }

}  // namespace vjs
