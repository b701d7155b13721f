/*
 * Converts between script values and the set of typed items that the native clipboard code reads
 * and writes. Reading fetches the set and turns its items into members of a fresh object, keyed by
 * each item's type name. Writing goes the other way: the object's own enumerable keys pick a
 * builder, each builder adds at most one item, and the finished set is handed over in one call.
 * Both directions use the same names, so an object read from the clipboard has the shape that
 * writing accepts. Engine failures travel as exception markers until a check turns them into a C++
 * throw, with owned values held in hvalue so that they are freed on the way out.
 */
#include "xdomjs/clipboard_object.h"

#include <iterator>

#include "html/dom/clipboard.h"
#include "html/dom/clipboard_data.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/array_items.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

// Items are converted one by one in array order; if one conversion throws, the partly filled array
// is dropped with it.
tool::array<tool::ustring> js_to_wstring_array(JSContext* ctx, script_value v) {
  tool::array<tool::ustring> out;
  read_array_items(ctx, v, [&](script_value item) { out.push(js_to_wstring(ctx, item)); });
  return out;
}

// Reports failure by returning the marker, not by throwing, so a caller must test the result; read
// does so through checked.
script_value wstring_array_to_js(JSContext* ctx, const tool::array<tool::ustring>& items) {
  const script_value a = create_array(ctx);
  if (value_is_exception(a)) return a;
  for (int32_t i = 0; i < items.length(); ++i) {
    const script_value s = wstring_to_js(ctx, items[i].chars());
    // The store takes over s whether it succeeds or fails, so only the array is released here.
    if (value_is_exception(s) || set_property_index(ctx, a, uint32_t(i), s) < 0) {
      release_value(ctx, a);
      return value_exception;
    }
  }
  return a;
}

namespace {

namespace cb = html::clipboard;

// The check runs before the define, so an exception marker is never stored as a member. The value
// belongs to the define call afterwards and the caller must not release it.
void define_member(xcontext& c, script_value o, const char* name, script_value v) {
  if (define_property_value_named(c.ctx, o, name, checked(v),
                                  property_writable | property_enumerable | property_configurable) < 0)
    throw exec_exception();
}

// ---- reading ----

script_value item_to_js(xcontext& c, const cb::item& it) {
  // Undefined means "nothing to show" and makes read skip the item; an exception marker passes
  // through for the caller to check.
  switch (it.kind) {
    case cb::ITEM_TEXT: return wstring_to_js(c.ctx, it.text.chars());
    case cb::ITEM_HTML: return string_to_js(c.ctx, it.narrow.chars());
    // The object has no prototype, so script sees just the two members set here. The url travels
    // in the item's text field, the same place add_link puts it.
    case cb::ITEM_LINK: {
      hvalue link = hvalue::adopt(checked(create_object_with_proto(c.ctx, value_null, class_object)));
      define_member(c, link.get(), "caption", wstring_to_js(c.ctx, it.caption.chars()));
      define_member(c, link.get(), "url", wstring_to_js(c.ctx, it.text.chars()));
      return link.release();
    }
    // The item keeps JSON as wide text while the parser wants UTF-8 bytes, hence the local copy,
    // which must outlive the call. Text that does not parse makes the whole read fail.
    case cb::ITEM_JSON: {
      const tool::string text = tool::to_utf8(it.text.chars());
      return json_parse_text(c.ctx, text.c_str(), size_t(text.length()), "<fromJSON>");
    }
    case cb::ITEM_FILES: return wstring_array_to_js(c.ctx, it.files);
    case cb::ITEM_IMAGE: return it.image ? image_to_js(c.ctx, it.image.ptr()) : value_undefined;
    default: return value_undefined;
  }
}

// Builds one member per item that has a script form. If two items share a type name, the later one
// overwrites the earlier.
script_value read(xcontext& c, script_value, int, script_value*) {
  // The handle keeps the set alive while script values are created from its items.
  tool::handle<cb::data> set = cb::get_data();
  hvalue out = hvalue::adopt(checked(create_object_with_proto(c.ctx, value_null, class_object)));
  for (const cb::item& it : set->items) {
    const script_value v = checked(item_to_js(c, it));
    if (value_is_undefined(v)) continue;
    define_member(c, out.get(), it.type_name.c_str(), v);
  }
  return out.release();
}

// Takes the first text item only. Undefined means there is no text at all, which differs from an
// empty string for a text item that is empty.
script_value read_text(xcontext& c, script_value, int, script_value*) {
  tool::handle<cb::data> set = cb::get_data();
  for (const cb::item& it : set->items)
    if (it.kind == cb::ITEM_TEXT) return checked(wstring_to_js(c.ctx, it.text.chars()));
  return value_undefined;
}

// ---- writing ----

// Adds an item, replacing one of the same kind.
void add_item(cb::data& set, cb::item&& it) {
  // The replacement takes the old item's position, so a set filled through here holds at most one
  // item per kind and keeps the order of first appearance.
  for (cb::item& old : set.items) {
    if (old.kind != it.kind) continue;
    old = std::move(it);
    return;
  }
  set.items.push(std::move(it));
}

// The name is what read uses as member name and has compares against, so it must match the key
// tested in add_property.
cb::item new_item(int32_t kind, const char* name) {
  cb::item it;
  it.kind = kind;
  it.type_name = tool::string(name);
  return it;
}

// An object must be an element and is written out as markup; anything else is converted to a
// string, so the number 5 becomes "5".
void add_html(xcontext& c, cb::data& set, script_value v) {
  cb::item it = new_item(cb::ITEM_HTML, "html");
  if (value_is_object(v)) {
    // The element's own markup; any other object fails as no Element.
    html::element* el = js_to_element(c.ctx, v);
    html::ostream_8 out;
    if (el) html::emit_html(out, el);
    it.narrow = out.text();
  } else {
    it.narrow = js_to_string(c.ctx, v);
  }
  add_item(set, std::move(it));
}

// A member as text; missing or undefined is the empty text.
tool::ustring member_text(xcontext& c, script_value o, const char* name) {
  hvalue v = hvalue::adopt(checked(get_property_named(c.ctx, o, name)));
  return value_is_undefined(v.get()) ? tool::ustring() : js_to_wstring(c.ctx, v.get());
}

// A plain string is taken as the url with an empty caption. An object supplies both members, and
// other values add no item.
void add_link(xcontext& c, cb::data& set, script_value v) {
  cb::item it = new_item(cb::ITEM_LINK, "link");
  if (value_is_string(v)) {
    it.text = js_to_wstring(c.ctx, v);
  } else if (value_is_object(v)) {
    it.caption = member_text(c, v, "caption");
    it.text = member_text(c, v, "url");
  } else {
    return;
  }
  add_item(set, std::move(it));
}

// Accepts one path as a string or an array of them. Other values and an empty array leave the list
// empty, and then no item is added, so an earlier file item is not replaced by nothing.
void add_files(xcontext& c, cb::data& set, script_value v) {
  cb::item it = new_item(cb::ITEM_FILES, "file");
  if (value_is_string(v)) it.files.push(js_to_wstring(c.ctx, v));
  else if (is_array(c.ctx, v) > 0) it.files = js_to_wstring_array(c.ctx, v);
  if (it.files.is_empty()) return;
  add_item(set, std::move(it));
}

void add_json(xcontext& c, cb::data& set, script_value v) {
  // Stringify can run script and can fail, for instance on a cyclic object; checked turns that
  // into a throw before any item is made.
  hvalue text = hvalue::adopt(checked(json_stringify(c.ctx, v, value_undefined, value_undefined)));
  if (!value_is_string(text.get())) return;  // a value JSON cannot hold
  cb::item it = new_item(cb::ITEM_JSON, "json");
  it.text = js_to_wstring(c.ctx, text.get());
  add_item(set, std::move(it));
}

// Names are compared exactly. Each branch decides for itself whether the value is usable, and an
// unusable one usually just leaves the set unchanged.
void add_property(xcontext& c, cb::data& set, const tool::string& name, script_value v) {
  if (name == tool::string("text")) {
    cb::item it = new_item(cb::ITEM_TEXT, "text");
    it.text = js_to_wstring(c.ctx, v);
    add_item(set, std::move(it));
  } else if (name == tool::string("html")) {
    add_html(c, set, v);
  } else if (name == tool::string("link")) {
    add_link(c, set, v);
  } else if (name == tool::string("file")) {
    add_files(c, set, v);
  } else if (name == tool::string("json")) {
    add_json(c, set, v);
  } else if (name == tool::string("image")) {
    // An Image object; other values are ignored.
    if (gool::image* img = is_image_object(v) ? js_to_image(v) : nullptr) {
      cb::item it = new_item(cb::ITEM_IMAGE, "image");
      it.image = img;
      add_item(set, std::move(it));
    }
  }
  // Other names are ignored.
}

}  // namespace

// A value that is not an object gives an empty set, never a null handle, so callers may use the
// result directly.
tool::handle<html::clipboard::data> js_to_clipboard_data(xcontext& c, script_value o) {
  tool::handle<html::clipboard::data> set(new html::clipboard::data());
  if (value_is_object(o)) {
    property_enum* names = nullptr;
    uint32_t count = 0;
    if (list_own_property_keys(c.ctx, &names, &count, o, keys_string | keys_enumerable_only) < 0)
      throw exec_exception();
    // Getters and conversions below can throw, and the key list is owned by this function, so it
    // is freed on this path and again on the normal one.
    try {
      for (uint32_t i = 0; i < count; ++i) {
        hvalue v = hvalue::adopt(get_property(c.ctx, o, names[i].name));
        // The marker is let go of before the throw, so the hvalue has nothing left to free while
        // unwinding.
        if (value_is_exception(v.get())) {
          v.release();
          throw exec_exception();
        }
        hvalue key = hvalue::adopt(atom_to_string(c.ctx, names[i].name));
        add_property(c, *set, js_to_string(c.ctx, key.get()), v.get());
      }
    } catch (...) {
      free_property_enum(c.ctx, names, count);
      throw;
    }
    free_property_enum(c.ctx, names, count);
  }
  return set;
}

namespace {

// Conversion finishes before put_data runs, so a member that throws leaves the clipboard
// untouched. The result is whether the native side accepted the set.
script_value write(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::handle<cb::data> set = js_to_clipboard_data(c, arg(argc, argv, 0));
  return value_from_bool(cb::put_data(*set));
}

// A missing or undefined argument writes an empty text. The set is new, so the item is pushed
// directly without looking for one of the same kind.
script_value write_text(xcontext& c, script_value, int argc, script_value* argv) {
  cb::data set;
  cb::item it = new_item(cb::ITEM_TEXT, "text");
  it.text = argc > 0 && !value_is_undefined(argv[0]) ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  set.items.push(std::move(it));
  return value_from_bool(cb::put_data(set));
}

// Compares type names, not kinds, and does not convert any item, so it can answer true for an item
// that read leaves out.
script_value has(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string name = argc > 0 && !value_is_undefined(argv[0]) ? js_to_string(c.ctx, argv[0]) : tool::string();
  tool::handle<cb::data> set = cb::get_data();
  for (const cb::item& it : set->items)
    if (it.type_name == name) return value_true;
  return value_false;
}

const function_list_entry clipboard_members[] = {
    list_entry_function("read", native_entry<read>, 0),
    list_entry_function("readText", native_entry<read_text>, 0),
    list_entry_function("write", native_entry<write>, 1),
    list_entry_function("writeText", native_entry<write_text>, 1),
    list_entry_function("has", native_entry<has>, 1),
};

}  // namespace

void register_clipboard_object(xcontext& c) {
  define_global_object(c, "Clipboard", clipboard_members, int(std::size(clipboard_members)));
}

}  // namespace vjs
