/*
 * Lets scripts keep graphs of objects in a database behind a Storage object, loading each object
 * on first access and writing it back after changes. A linked script object carries a pointer to
 * the storage record, an identifier and a state, and the engine hooks use these to fill a stub,
 * save a modified object or forget one that goes. Committing saves until nothing is modified, then
 * collects and commits. Index objects and their iterators work through the same record. Closing
 * unlinks every object, while merely dropping the Storage leaves the database open until its last
 * linked object has gone.
 */
#include "storage/storage_module.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/builtins/builtin_date.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/storage_link.h"
#include "jsengine/runtime/string.h"
#include "storage/db_record.h"

namespace storage {

namespace {

using vjs::JSContext;
using vjs::JSObject;
using vjs::JSRuntime;
using vjs::script_value;

// The three class ids are process-wide and stay 0 until declare_storage_module reserves them.
// Every class check and opaque lookup below depends on them.
uint32_t storage_class_id = 0;
uint32_t index_class_id = 0;
uint32_t iterator_class_id = 0;

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr double epoch_1601_ms = 11644473600000.0;
// Names with characters beyond ASCII are cut once this many bytes are written.
constexpr size_t max_name_bytes = 1016;

// The data of a Storage object.
struct storage_record {
  // Null once the database is closed. The record can outlive the database for as long as script
  // still holds the Storage object, so entry points test this before any database call.
  dbStorage* db = nullptr;
  // The hooks receive only a runtime, so saving from write_back depends on this context for its
  // property reads and conversions.
  JSContext* ctx = nullptr;
  // Gives each identifier a single script object, so two stored references to object 7 come back
  // as the same object. Since entries hold no count, each must be erased when its object goes or
  // is linked elsewhere, or the pointer would dangle.
  std::unordered_map<uint32_t, JSObject*> objects;  // one script object per stored object; not counted
  // Remains undefined until the first registerClass call, and fetch then leaves prototypes as they
  // are.
  script_value registry = vjs::value_undefined;      // class name -> prototype
  // A counted reference, so the root's script object stays linked even when script holds nothing
  // of the graph. Null while the database has no root.
  script_value root = vjs::value_null;
  // A counted reference would make the object keep itself alive through its own record. Iterators
  // take a counted copy of it, and the finalizer resets it to undefined.
  script_value self = vjs::value_undefined;  // the Storage object; not counted
  // The Storage object was dropped while stored objects lived on: the
  // database stays open until the last of them goes, saving as they go.
  bool orphaned = false;
  // Filled by the error handler that storage_open installs, and used to word the errors raised by
  // commit and make_iterator.
  std::string last_error;  // the database's last message
};

// The data of a Storage.IndexIterator object.
struct iterator_record {
  // Not owned. The Storage object keeps the record alive, or, once that has been dropped, the
  // linked Index does, because an orphaned record lasts while any linked object remains.
  storage_record* storage;
  script_value storage_object;  // keeps the storage alive while iterating
  // Keeps the Index linked while iterating, so that a collection keeps the
  // index and what it holds.
  script_value index_object;
  // The identifier of the index, named in the damage error when the database does not say which
  // object is damaged.
  uint32_t index = 0;
  std::unique_ptr<db_iterator> iterator;
};

// After a database call: the damage it met in the file, raised as the
// script's error naming the stored object (`fallback` when the database
// names none); false when it met none.
bool raise_damage(storage_record* s, uint32_t fallback) {
  uint32_t object = 0;
  if (!db_take_damage(s->db, &object)) return false;
  vjs::raise_internal_error(s->ctx, "stored object %u is damaged", object ? object : fallback);
  return true;
}

// Reads an object's binding, where state 0 means not linked. The key pointer is never
// dereferenced: it is the identifier itself, so identifier 42 is held as pointer value 42. Callers
// pass null for an output they do not need.
uint32_t link_of(JSObject* p, storage_record** storage, uint32_t* id) {
  void* s = nullptr;
  void* key = nullptr;
  uint32_t state = vjs::get_storage_binding(&s, &key, p, index_class_id);
  if (storage) *storage = static_cast<storage_record*>(s);
  if (id) *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
  return state;
}

// Changes only the state and keeps the record and identifier. An object without a binding is left
// alone.
void set_state(JSObject* p, uint32_t state) {
  if (p->storage) p->storage->state = state;
}

// The map entry is made only after the binding succeeds. An entry without a binding would never be
// erased by the release hook and would be left pointing at a dead object.
bool link(JSContext* ctx, storage_record* s, JSObject* p, uint32_t id, uint32_t state) {
  if (!vjs::set_storage_binding(ctx->rt, s, p, reinterpret_cast<void*>(uintptr_t{id}), state)) return false;
  s->objects[id] = p;
  return true;
}

void print_error(int code, const char* message) { std::fprintf(stderr, "Storage error: %d - '%s'\n", code, message); }

// Compares the class id itself, so arrays, dates and Index objects fail the test, while an
// instance of a script-defined class that is an ordinary object passes whatever its prototype.
bool is_plain(script_value v) {
  return vjs::value_is_object(v) && vjs::value_object(v)->class_id() == vjs::class_object;
}

bool is_array_object(script_value v) {
  return vjs::value_is_object(v) && vjs::value_object(v)->class_id() == vjs::class_array;
}

// What a saved object keeps: as a stub it is emptied, so that the next access
// loads it again; about to be unlinked it keeps its properties, undefined.
enum class saved_form { stub, unlinked };
bool save_object(storage_record* s, JSObject* p, saved_form form = saved_form::stub);

// The identifier of `v` in `s`, making it persistent (state 4) when new.
uint32_t make_persistent(storage_record* s, JSObject* p) {
  storage_record* owner = nullptr;
  uint32_t id = 0;
  uint32_t state = link_of(p, &owner, &id);
  // An object already linked here keeps its identifier. This also ends cycles: when an object that
  // holds itself is saved, the inner reference finds the existing link and writes the same
  // identifier.
  if (state && owner == s) return id;
  if (state && owner) {
    // Linked to another storage: saved there and unlinked first.
    if (state == vjs::storage_modified) save_object(owner, p);
    owner->objects.erase(id);
    vjs::set_storage_binding(s->ctx->rt, nullptr, p, nullptr, 0);
  }
  // Only an identifier is assigned here, and nothing is written yet. The link starts as modified,
  // so a later save_object writes the contents. A result of 0 means that allocation or linking
  // failed.
  id = db_allocate_identifier(s->db);
  if (!id || !link(s->ctx, s, p, id, vjs::storage_modified)) return 0;
  return id;
}

// Appends the packed form of `v`.
bool store_value(storage_record* s, store_handle* h, script_value v) {
  JSContext* ctx = s->ctx;
  // Integers are tested ahead of other numbers so that they take the four-byte form: 5 held as an
  // integer is stored as type_integer, while 5.5 becomes an eight-byte type_float. The loader
  // rebuilds each from its own type.
  if (vjs::value_is_int(v)) {
    int32_t i = vjs::value_to_int32(v);
    db_store_value(h, type_integer, &i, 4);
  } else if (vjs::value_is_number(v)) {
    double d = vjs::value_to_float64(v);
    db_store_value(h, type_float, &d, 8);
  } else if (vjs::value_is_bool(v)) {
    uint8_t b = vjs::value_to_int32(v) ? 1 : 0;
    db_store_value(h, type_boolean, &b, 1);
  } else if (vjs::value_is_null(v) || vjs::value_is_undefined(v)) {
    // Neither null nor undefined has a type of its own. Both are written as text of length zero,
    // which text_value turns into null, so an undefined property reads back as null.
    db_store_value(h, type_string, "", 0);
  } else if (vjs::value_is_string(v)) {
    size_t length = 0;
    const char* text = vjs::value_to_cstring(ctx, &length, v);
    if (!text) return false;
    // A text starting with U+0000-U+0002 gets prefix byte 1, so that the
    // loader's first-byte rule gives it back exactly.
    if (length > 0 && static_cast<unsigned char>(text[0]) <= 2) {
      std::string prefixed(1, '\1');
      prefixed.append(text, length);
      db_store_value(h, type_string, prefixed.data(), static_cast<uint32_t>(prefixed.size()));
    } else {
      db_store_value(h, type_string, text, static_cast<uint32_t>(length));
    }
    vjs::release_cstring(ctx, text);
  } else if (vjs::value_is_bigint(v)) {
    int64_t i = 0;
    if (vjs::to_bigint64(ctx, &i, v) < 0) return false;
    db_store_value(h, type_long, &i, 8);
  } else if (vjs::value_is_object(v)) {
    JSObject* p = vjs::value_object(v);
    uint32_t class_id = p->class_id();
    double time = 0;
    if (class_id == vjs::class_array) {
      // A child is stored as its identifier, not its contents. A new child is linked as modified
      // here and its own record is written later, by another pass of save_all or by write_back, so
      // saving does not recurse down the graph.
      uint32_t id = make_persistent(s, p);
      db_store_value(h, type_array, &id, 4);
    } else if (class_id == vjs::class_object) {
      uint32_t id = make_persistent(s, p);
      db_store_value(h, type_object, &id, 4);
    } else if (class_id == index_class_id) {
      storage_record* owner = nullptr;
      uint32_t id = 0;
      // An Index is never made persistent from here, since its identifier comes from createIndex.
      // One that is unlinked or belongs to another storage is written as 0, which loads as null.
      if (!link_of(p, &owner, &id) || owner != s) id = 0;
      db_store_value(h, type_index, &id, 4);
    } else if (class_id == vjs::class_array_buffer) {
      uint8_t* bytes = nullptr;
      size_t size = 0;
      vjs::peek_array_buffer(&bytes, v, &size);
      db_store_value(h, type_bytes, bytes, static_cast<uint32_t>(size));
    } else if (vjs::get_date_value(ctx, &time, v) == 1) {
      // Dates are stored as 100-nanosecond ticks counted from 1601. Time 0, the start of 1970,
      // becomes 11644473600000 * 10000 = 116444736000000000. The cast comes before the
      // multiplication, so any fraction of a millisecond is dropped.
      int64_t ticks = static_cast<int64_t>(time + epoch_1601_ms) * 10000;
      db_store_value(h, type_date, &ticks, 8);
    } else {
      // Other classes, such as functions, have no packed form. Reference 0 takes their place,
      // keeping the count of values right, and object_for loads it as null.
      uint32_t none = 0;
      db_store_value(h, type_object, &none, 4);
    }
  } else {
    uint32_t none = 0;
    db_store_value(h, type_object, &none, 4);
  }
  return true;
}

// The class name of a plain object: its constructor's name when its
// prototype is not Object.prototype and the constructor is a script function.
std::string class_name_of(JSContext* ctx, script_value object) {
  std::string name = "Object";
  script_value proto = vjs::get_prototype(ctx, object);
  script_value object_proto = ctx->class_prototypes[vjs::class_object];
  // An object without a prototype, or with the context's own Object.prototype, is an ordinary one.
  // Fetch skips the registry lookup for the name "Object".
  if (!vjs::value_is_object(proto) || vjs::value_object(proto) == vjs::value_object(object_proto)) {
    vjs::release_value(ctx, proto);
    return name;
  }
  script_value constructor = vjs::get_property_named(ctx, proto, "constructor");
  vjs::release_value(ctx, proto);
  // Only functions written in script supply a name here, the same condition storage_register_class
  // uses, so the name saved for an instance of class Point is the "Point" under which its
  // prototype was registered.
  if (vjs::value_is_object(constructor) &&
      vjs::class_is_bytecode_function(vjs::value_object(constructor)->class_id())) {
    script_value n = vjs::get_property_named(ctx, constructor, "name");
    if (vjs::value_is_string(n)) {
      size_t length = 0;
      if (const char* text = vjs::value_to_cstring(ctx, &length, n)) {
        name.assign(text, length);
        vjs::release_cstring(ctx, text);
      }
    }
    vjs::release_value(ctx, n);
  }
  // If reading the constructor threw, the pending exception is taken and dropped, and the object
  // is saved under the default name rather than failing the save.
  if (vjs::value_is_exception(constructor)) vjs::release_value(ctx, vjs::take_exception(ctx));
  else vjs::release_value(ctx, constructor);
  return name;
}

// Writes a modified object; its saved properties become undefined (an
// array's elements go) and its state 1, so the next access loads the stored
// contents again.
bool save_object(storage_record* s, JSObject* p, saved_form form) {
  uint32_t id = 0;
  storage_record* owner = nullptr;
  // Succeeds without writing unless the object is modified and belongs to this very storage, so
  // callers can pass an object without looking at its state first.
  if (link_of(p, &owner, &id) != vjs::storage_modified || owner != s) return true;
  JSContext* ctx = s->ctx;
  script_value object = vjs::object_value(p);
  if (p->class_id() == index_class_id) {
    // The entries of an index live in the database and are changed there directly by the Index
    // methods, so there is nothing to write. The state goes back to loaded, not to a stub, because
    // there are no contents to fetch.
    set_state(p, vjs::storage_loaded);
    return true;
  }
  bool ok = true;
  if (p->class_id() == vjs::class_array) {
    script_value length_value = vjs::get_property_named(ctx, object, "length");
    uint32_t length = 0;
    if (vjs::to_array_length_free(ctx, &length, length_value, true) < 0) return false;
    auto h = db_begin_store(s->db, id, "");
    // The element count goes first, and fetch reads exactly that many values and treats anything
    // after them as damage. The loop below must therefore write one value for each index.
    db_store_field_header(h.get(), type_array_value, length);
    for (uint32_t i = 0; i < length && ok; ++i) {
      // A hole reads as undefined and still takes its place: [1, , 2] is written as three values
      // and loads as [1, null, 2].
      script_value v = vjs::get_property_index(ctx, object, i);
      if (vjs::value_is_exception(v)) return false;
      ok = store_value(s, h.get(), v);
      vjs::release_value(ctx, v);
    }
    if (!ok) return false;
    db_end_store(std::move(h));
    if (form == saved_form::stub) {
      // Emptied rather than filled with undefined: an element read of a fast
      // array takes its elements as they are, and with none it comes to the
      // loader.
      (void)vjs::set_property_named(ctx, object, "length", vjs::value_from_int32(0));
    } else {
      for (uint32_t i = 0; i < length; ++i) (void)vjs::set_property_index(ctx, object, i, vjs::value_undefined);
    }
  } else {
    vjs::property_enum* keys = nullptr;
    uint32_t count = 0;
    // Only enumerable own properties with string keys are saved. Symbol keys, non-enumerable
    // properties and whatever comes from the prototype are not part of the record.
    if (vjs::list_own_property_keys(ctx, &keys, &count, object, vjs::keys_string | vjs::keys_enumerable_only) < 0)
      return false;
    auto h = db_begin_store(s->db, id, class_name_of(ctx, object).c_str());
    // Each property follows as a key and then a value. With a count of 2 the record holds four
    // values after this header, in the order in which fetch takes them.
    db_store_field_header(h.get(), type_map, count);
    for (uint32_t i = 0; i < count && ok; ++i) {
      char buffer[max_name_bytes + 6];
      const char* name = vjs::atom_to_cstring(ctx->rt, buffer, sizeof buffer, keys[i].name);
      size_t length = std::strlen(name);
      // Keys follow the same prefix rule as text values: one whose first byte is 0, 1 or 2 is
      // written behind an extra byte 1, which fetch strips again.
      if (length > 0 && static_cast<unsigned char>(name[0]) <= 2) {
        std::string prefixed(1, '\1');
        prefixed += name;
        db_store_value(h.get(), type_string, prefixed.data(), static_cast<uint32_t>(prefixed.size()));
      } else {
        db_store_value(h.get(), type_string, name, static_cast<uint32_t>(length));
      }
      script_value v = vjs::get_property(ctx, object, keys[i].name);
      if (vjs::value_is_exception(v)) ok = false;
      else ok = store_value(s, h.get(), v);
      vjs::release_value(ctx, v);
    }
    if (ok) {
      // The record is ended only when every property was packed. On a failure the object keeps its
      // properties and its modified state, so a later save can try again.
      db_end_store(std::move(h));
      // The state is still modified here, so fetch would decline to load anything over these
      // writes. Clearing drops the references to children, and a child held by nothing else may go
      // at this point.
      for (uint32_t i = 0; i < count; ++i) (void)vjs::set_property(ctx, object, keys[i].name, vjs::value_undefined);
    }
    vjs::free_property_enum(ctx, keys, count);
    if (!ok) return false;
  }
  // Must come after the clearing above, since property writes mark a linked object modified. Left
  // in that state, the object would be saved again with its emptied contents over the good record.
  set_state(p, vjs::storage_not_loaded);
  return true;
}

// The script object standing for stored object `id`: the known one, or a new
// stub (state 1; Index objects state 3).
script_value object_for(storage_record* s, uint32_t id, int type) {
  JSContext* ctx = s->ctx;
  // Identifier 0 is the stored form of null, so no stub is made for it.
  if (id == 0) return vjs::value_null;
  auto known = s->objects.find(id);
  // Returning the known object, with a count for the caller, preserves identity and lets cyclic
  // records load: if A and B refer to each other, fetching B finds the existing A instead of
  // building another.
  if (known != s->objects.end()) return vjs::retain_value(vjs::object_value(known->second));
  script_value v = type == type_array   ? vjs::create_array(ctx)
                   : type == type_index ? vjs::create_object_of_class(ctx, index_class_id)
                                        : vjs::create_plain_object(ctx);
  if (vjs::value_is_exception(v)) return v;
  // A new stub is empty and reads its record on first access, so loading one object does not pull
  // in all it refers to. An Index starts as loaded because its methods go straight to the
  // database.
  link(ctx, s, vjs::value_object(v), id, type == type_index ? vjs::storage_loaded : vjs::storage_not_loaded);
  return v;
}

// The first byte selects the form: 0 makes the rest an array buffer, 1 marks plain UTF-8 behind
// the prefix, 2 marks 16-bit units, and other text is used whole. Text of length zero is null.
script_value text_value(JSContext* ctx, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return vjs::value_null;
  if (bytes[0] == 0) return vjs::create_array_buffer_copy(ctx, bytes + 1, length - 1);
  if (bytes[0] == 1) return vjs::string_from_utf8(ctx, reinterpret_cast<const char*>(bytes + 1), length - 1);
  if (bytes[0] == 2) {
    // 16-bit little-endian units, each written as UTF-8 on its own.
    std::string utf8;
    // For example, the bytes 02 AC 20 give the unit 0x20AC, written as E2 82 AC. The halves of a
    // surrogate pair become two separate three-byte sequences. An odd byte left at the end is
    // ignored.
    for (uint32_t i = 1; i + 1 < length; i += 2) {
      uint32_t unit = bytes[i] | (uint32_t{bytes[i + 1]} << 8);
      if (unit < 0x80) {
        utf8 += static_cast<char>(unit);
      } else if (unit < 0x800) {
        utf8 += static_cast<char>(0xC0 | (unit >> 6));
        utf8 += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (unit >> 12));
        utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    return vjs::string_from_utf8(ctx, utf8.data(), utf8.size());
  }
  return vjs::string_from_utf8(ctx, reinterpret_cast<const char*>(bytes), length);
}

// The script value of the current packed value; the exception marker for
// arrays, maps and unknown types.
script_value load_value(storage_record* s, const packed_value& v) {
  JSContext* ctx = s->ctx;
  switch (v.type) {
    case type_object:
    case type_array:
    case type_index: return object_for(s, v.u32, v.type);
    case type_boolean: return v.u32 ? vjs::value_true : vjs::value_false;
    case type_integer: return vjs::value_from_int32(static_cast<int32_t>(v.u32));
    case type_date: {
      // Reverses the conversion in store_value. The integer division drops ticks below a
      // millisecond, so 15000 ticks count as 1 ms after the start of 1601.
      int64_t ticks = static_cast<int64_t>(v.u64);
      return vjs::new_date_object(ctx, static_cast<double>(ticks / 10000) - epoch_1601_ms);
    }
    case type_float: {
      double d;
      // The packed value carries the eight bytes of the double in an integer field, so the bits
      // are copied. A numeric conversion would give a different number.
      std::memcpy(&d, &v.u64, 8);
      return vjs::value_from_number(d);
    }
    case type_string: return text_value(ctx, v.bytes, v.u32);
    case type_long: return vjs::create_bigint_from_int64(ctx, static_cast<int64_t>(v.u64));
    case type_bytes:
      if (v.u32 == 0) return vjs::value_null;
      return vjs::create_array_buffer_copy(ctx, v.bytes, v.u32);
    default: return vjs::raise_type_error(ctx, "unsupported stored value");
  }
}

// Whether a packed value, when a reference, can name a stored object:
// identifier 0 (null) or a user object's identifier within the index.
bool is_sound_reference(storage_record* s, const packed_value& v) {
  // Checked before a stub is made, so that a bad reference fails in the record that holds it and
  // not later on the stub. With a used count of 40, identifier 40 is refused, and 39 passes if it
  // is not below db_first_user_id.
  if (v.type != type_object && v.type != type_array && v.type != type_index) return true;
  return v.u32 == 0 || (v.u32 >= db_first_user_id && v.u32 < s->db->used_count());
}

// The storage fetch: loads a stub's record into it.
int fetch(JSContext* ctx, JSObject* p, vjs::storage_link*) {
  // Returns 1 when there is nothing to load, 0 once the contents are in place, and -1 with an
  // exception raised.
  storage_record* s = nullptr;
  uint32_t id = 0;
  uint32_t state = link_of(p, &s, &id);
  if (state == vjs::storage_loaded || state == vjs::storage_modified || !s) return 1;
  std::unique_ptr<load_handle> h = db_load(s->db, id);
  // Set before any property is written: the writes below go through the object itself, and while
  // it still counted as a stub they would ask for this same load again.
  set_state(p, vjs::storage_loaded);
  // A record the database cannot read (the database printed why) fails the
  // access, now and at every later one: loaded empty or in part, it would
  // give the script a different value without a word.
  auto damaged = [&] {
    set_state(p, vjs::storage_not_loaded);
    uint32_t object = 0;
    db_take_damage(s->db, &object);
    vjs::raise_internal_error(ctx, "stored object %u is damaged", object ? object : id);
    return -1;
  };
  // This module writes one value, an array or a map of string keys, and
  // nothing after it: anything else is damage.
  if (!h || !h->descriptor || !db_next_field(h.get())) return damaged();
  script_value object = vjs::object_value(p);
  if (h->current.type == type_array_value) {
    // Into an array, or (a root array) into a plain object by index.
    for (uint32_t i = 0, n = h->current.u32; i < n; ++i) {
      // The count was copied to n when the loop began, because each db_next_value replaces
      // h->current.
      if (!db_next_value(h.get()) || !is_sound_reference(s, h->current)) return damaged();
      script_value v = load_value(s, h->current);
      if (vjs::value_is_exception(v) || vjs::set_property_index(ctx, object, i, v) < 0) return -1;
    }
  } else if (h->current.type == type_map) {
    const char* name = db_class_name(h.get());
    // The prototype is restored only if the saved class name is registered by now. Otherwise the
    // object keeps the one it has, and an ordinary stub that is changed and saved again is then
    // stored as "Object", so classes should be registered before their instances are touched.
    if (name && *name && std::strcmp(name, "Object") != 0 && vjs::value_is_object(s->registry)) {
      script_value proto = vjs::get_property_named(ctx, s->registry, name);
      if (vjs::value_is_object(proto)) (void)vjs::set_prototype(ctx, object, proto);
      vjs::release_value(ctx, proto);
    }
    for (uint32_t i = 0, n = h->current.u32; i < n; ++i) {
      if (!db_next_value(h.get())) return damaged();
      // Copied because reading the value replaces h->current. The copy still points at the key's
      // bytes, which are used after that step and so have to stay readable while the handle lives.
      packed_value key = h->current;
      if (!db_next_value(h.get()) || !is_sound_reference(s, h->current)) return damaged();
      if (key.type != type_string || key.u32 == 0 || key.bytes[0] == 0) return damaged();
      const char* text = reinterpret_cast<const char*>(key.bytes);
      uint32_t length = key.u32;
      // Undoes the prefix added on saving. A key that itself starts with U+0001 is stored as 01 01
      // and so on, and only the first byte is dropped.
      if (key.bytes[0] == 1) {
        ++text;
        --length;
      }
      script_value v = load_value(s, h->current);
      if (vjs::value_is_exception(v)) return -1;
      vjs::atom name = vjs::atom_from_chars(ctx, text, length);
      int r = vjs::set_property(ctx, object, name, v);
      vjs::release_atom(ctx, name);
      if (r < 0) return -1;
    }
  } else {
    return damaged();
  }
  if (db_next_value(h.get()) || h->damaged) return damaged();
  // The loader's own sets left the object modified.
  set_state(p, vjs::storage_loaded);
  return 0;
}

// Saves a modified object whose storage is still open. Clean objects and those unlinked by
// close_storage are passed over.
void write_back(JSRuntime*, JSObject* p, vjs::storage_link*) {
  storage_record* s = nullptr;
  if (link_of(p, &s, nullptr) == vjs::storage_modified && s && s->db) save_object(s, p);
}

void finish_orphan(storage_record* s);

// Forgets a linked object that is going away, turning the key back into its identifier. For an
// orphaned storage the last such call also closes the database and deletes the record, so s must
// not be used after finish_orphan.
void release(JSRuntime*, vjs::storage_link* link) {
  auto* s = static_cast<storage_record*>(link->record);
  if (!s) return;
  s->objects.erase(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(link->key)));
  if (s->orphaned && s->objects.empty()) finish_orphan(s);
}

const vjs::storage_hooks hooks = {write_back, fetch, release};

// Saves every modified object, pass after pass, until a pass saves none.
bool save_all(storage_record* s, saved_form form = saved_form::stub) {
  // One pass is not enough, because saving an object links its new children as modified. With a
  // new chain A, B, C that script still holds, the passes save A, then B, then C, and the fourth
  // finds nothing. An object already linked is not added again, so cycles end as well.
  for (;;) {
    // Held while saving: clearing one object's properties may drop the last
    // reference to another.
    std::vector<script_value> modified;
    // The list is built before anything is saved, since saving adds children to the map and may
    // drop objects from it, either of which would upset this loop.
    for (auto& [id, p] : s->objects)
      if (p->storage && p->storage->state == vjs::storage_modified)
        modified.push_back(vjs::retain_value(vjs::object_value(p)));
    if (modified.empty()) return true;
    bool ok = true;
    for (script_value v : modified) {
      if (ok) ok = save_object(s, vjs::value_object(v), form);
      // Released even after a failure, so each reference taken above is given back exactly once.
      vjs::release_value(s->ctx, v);
    }
    if (!ok) return false;
  }
}

// The collection's share of a commit: what this storage's live objects hold
// is kept, with everything it reaches.
void collect_step(storage_record* s) {
  // Each linked object is reported as in use, even when nothing stored refers to it, because
  // script may still read it or put it back into the graph. Without this its record could be
  // reclaimed under a live stub.
  db_collect_paced(s->db, [s](const std::function<void(uint32_t)>& keep) {
    for (auto& [id, p] : s->objects) keep(id);
  });
}

void close_storage(storage_record* s, bool save) {
  if (!s->db) return;
  // Saved in the unlinked form because these objects will have no storage left to load from.
  // Collecting follows only a complete save, when the stored records show all the references that
  // the objects held.
  if (save && save_all(s, saved_form::unlinked)) collect_step(s);
  // Every binding is removed before the record gives up its database. Script may keep these
  // objects long after the record is deleted, and a remaining binding would then point to freed
  // memory.
  for (auto& [id, p] : s->objects) vjs::set_storage_binding(s->ctx->rt, nullptr, p, nullptr, 0);
  s->objects.clear();
  vjs::release_value(s->ctx, s->root);
  vjs::release_value(s->ctx, s->registry);
  s->root = vjs::value_null;
  s->registry = vjs::value_undefined;
  db_commit(s->db);
  db_close(s->db);
  s->db = nullptr;
}

// Returns the record only while the database is open. Otherwise an exception is already raised and
// the caller just returns the exception marker.
storage_record* storage_of(JSContext* ctx, script_value this_value) {
  auto* s = static_cast<storage_record*>(vjs::get_opaque_checked(ctx, this_value, storage_class_id));
  if (s && !s->db) {
    vjs::raise_type_error(ctx, "storage is closed");
    return nullptr;
  }
  return s;
}

// --- Storage -----------------------------------------------------------------------

// The last stored object of a dropped storage went (each saved itself when
// modified): commit what they saved and close.
void finish_orphan(storage_record* s) {
  // Deletes the record, so callers must make this their last use of s. It runs only when no linked
  // object remains, which is why there is nothing to unlink here.
  s->orphaned = false;
  db_commit(s->db);
  db_close(s->db);
  s->db = nullptr;
  delete s;
}

void storage_finalizer(JSRuntime*, script_value object) {
  auto* s = static_cast<storage_record*>(vjs::get_opaque(object, storage_class_id));
  if (!s) return;
  s->self = vjs::value_undefined;
  // The storage was closed earlier, and closing unlinked all its objects, so only the record
  // itself is left to free.
  if (!s->db) {
    delete s;
    return;
  }
  // Dropping a storage saves its changes as closing does. Its objects may be
  // going in the same collection, so nothing is read from them here: each
  // modified one saves itself when it goes (or when it is dropped later),
  // and the database is committed and closed once the last has gone.
  vjs::release_value(s->ctx, s->root);
  vjs::release_value(s->ctx, s->registry);
  s->root = vjs::value_null;
  s->registry = vjs::value_undefined;
  // Set only after the two releases above. If dropping the root empties the object map, the
  // release hook must not finish and delete the record while this function is still using it; the
  // check below does that instead.
  s->orphaned = true;
  if (s->objects.empty()) finish_orphan(s);
}

void storage_mark(JSRuntime* rt, script_value object, vjs::mark_func mark) {
  auto* s = static_cast<storage_record*>(vjs::get_opaque(object, storage_class_id));
  if (!s) return;
  // Marks just the two values the record holds counts on. The Storage object and the entries of
  // the map are held without counts, so reporting them would show the collector references that
  // were never taken.
  vjs::gc_mark_value(rt, s->root, mark);
  vjs::gc_mark_value(rt, s->registry, mark);
}

// An Error with `message`, raised.
script_value raise_error(JSContext* ctx, const std::string& message) {
  // The message is writable and configurable but not enumerable, as on errors that script creates
  // itself. If building the error fails, the exception raised by that failure is what the caller
  // sees.
  script_value e = vjs::create_object_with_proto(ctx, ctx->class_prototypes[vjs::class_error], vjs::class_error);
  if (vjs::value_is_exception(e)) return e;
  script_value text = vjs::string_from_utf8(ctx, message.data(), message.size());
  if (vjs::value_is_exception(text) ||
      vjs::define_property_value_named(ctx, e, "message", text, vjs::property_writable | vjs::property_configurable) <
          0) {
    vjs::release_value(ctx, e);
    return vjs::value_exception;
  }
  return vjs::raise_value(ctx, e);
}

// What a failed open says: what happened to the file at `path`.
std::string open_failure_text(const std::string& path, const open_failure& why, const std::string& message) {
  // The most specific cause wins: a lock conflict, then another system error, then the database's
  // own reason for refusing, and last the message gathered while opening. The path ends each text.
  if (why.system_error == EBUSY || why.system_error == EWOULDBLOCK) return "already open: " + path;
  if (why.system_error) return std::string(std::strerror(why.system_error)) + ": " + path;
  switch (why.refusal) {
    case dbStorage::open_refusal::not_database: return "not a database: " + path;
    case dbStorage::open_refusal::needs_recovery: return "not closed cleanly, open it writable to recover: " + path;
    case dbStorage::open_refusal::damaged: return "damaged database: " + path;
    case dbStorage::open_refusal::none: break;
  }
  return (message.empty() ? std::string("cannot open") : message) + ": " + path;
}

script_value storage_open(JSContext* ctx, script_value, int argc, script_value* argv) {
  size_t length = 0;
  const char* text = vjs::value_to_cstring(ctx, &length, argc > 0 ? argv[0] : vjs::value_undefined);
  if (!text) return vjs::value_exception;
  std::string path(text, length);
  vjs::release_cstring(ctx, text);
  // Opens for writing unless the second argument is given as something false, so leaving it out
  // and passing undefined both mean writable.
  bool writable = argc < 2 || vjs::value_is_undefined(argv[1]) || vjs::to_boolean(ctx, argv[1]);
  // Opening says what went wrong through the error it throws alone.
  std::string message;
  open_failure why;
  dbStorage* db = db_open(
      path.c_str(), writable, 1024, [&message](int, const char* m) { message = m; }, &why);
  if (!db) return raise_error(ctx, open_failure_text(path, why, message));
  script_value object = vjs::create_object_of_class(ctx, storage_class_id);
  if (vjs::value_is_exception(object)) {
    db_close(db);
    return object;
  }
  auto* s = new storage_record;
  s->db = db;
  s->ctx = ctx;
  s->self = object;
  // Replaces the handler used while opening, which only collected its message. From here on
  // messages are printed and also kept in the record for later errors. The handler holds s, so the
  // database has to be closed before the record is deleted.
  db->set_error_handler([s](int code, const char* m) {
    s->last_error = m;
    print_error(code, m);
  });
  vjs::set_opaque(object, s);
  // Makes only a stub, so opening does not read the root's contents. The stub is a plain object
  // whatever was stored, which is why fetch can also put array elements into a plain object.
  if (uint32_t root = db_root(db)) s->root = object_for(s, root, type_object);
  return object;
}

script_value storage_get_root(JSContext* ctx, script_value this_value) {
  auto* s = static_cast<storage_record*>(vjs::get_opaque_checked(ctx, this_value, storage_class_id));
  if (!s) return vjs::value_exception;
  // Unlike the other members, reading the root of a closed storage gives null and raises nothing.
  return s->db ? vjs::retain_value(s->root) : vjs::value_null;
}

script_value storage_set_root(JSContext* ctx, script_value this_value, script_value value) {
  storage_record* s = storage_of(ctx, this_value);
  if (!s) return vjs::value_exception;
  if (!is_plain(value) && !is_array_object(value)) return vjs::raise_type_error(ctx, "object expected");
  vjs::release_value(ctx, s->root);
  s->root = vjs::retain_value(value);
  JSObject* p = vjs::value_object(value);
  // The identifier has to exist before it can be recorded as the root. Saving then writes the
  // object at once if it is new or changed and turns it into a stub, while its new children wait
  // for the next commit.
  uint32_t id = make_persistent(s, p);
  if (!id) return vjs::value_exception;
  db_set_root(s->db, id);
  if (!save_object(s, p)) return vjs::value_exception;
  return vjs::value_undefined;
}

script_value storage_commit(JSContext* ctx, script_value this_value, int, script_value*) {
  storage_record* s = storage_of(ctx, this_value);
  if (!s) return vjs::value_exception;
  // The order matters. Saving writes every change and gives new objects their records, collecting
  // then works on up-to-date references, and the commit comes last so that it covers both.
  if (!save_all(s)) return vjs::value_exception;
  collect_step(s);
  if (!db_commit(s->db)) {
    // Damage is looked for first because it can name the stored object at fault. Only without it
    // does the error fall back on the last message from the database.
    if (raise_damage(s, 0)) return vjs::value_exception;
    return raise_error(ctx, "commit failed: " + s->last_error);
  }
  return vjs::value_undefined;
}

script_value storage_close(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* s = static_cast<storage_record*>(vjs::get_opaque_checked(ctx, this_value, storage_class_id));
  if (!s) return vjs::value_exception;
  // Closing again is harmless and returns undefined, while the call that really closes returns
  // true.
  if (!s->db) return vjs::value_undefined;
  close_storage(s, true);
  return vjs::value_true;
}

struct type_name {
  const char* name;
  int type;
};
// Read in both directions: createIndex turns a name into a type, and the type getter turns it
// back. A key type missing here cannot be created from script and is shown as null.
constexpr type_name index_types[] = {
    {"string", type_string}, {"integer", type_integer}, {"long", type_long}, {"float", type_float}, {"date", type_date}};

script_value storage_create_index(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = storage_of(ctx, this_value);
  if (!s) return vjs::value_exception;
  size_t length = 0;
  const char* name = vjs::value_to_cstring(ctx, &length, argc > 0 ? argv[0] : vjs::value_undefined);
  if (!name) return vjs::value_exception;
  int type = -1;
  for (const type_name& t : index_types)
    if (std::strcmp(t.name, name) == 0) type = t.type;
  vjs::release_cstring(ctx, name);
  if (type < 0) return vjs::raise_type_error(ctx, "invalid Index type");
  // An index is unique unless the second argument is given as something false.
  bool unique = argc < 2 || vjs::value_is_undefined(argv[1]) || vjs::to_boolean(ctx, argv[1]);
  uint32_t id = db_create_index(s->db, type, unique);
  if (!id) return vjs::value_exception;
  return object_for(s, id, type_index);
}

script_value storage_register_class(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = storage_of(ctx, this_value);
  if (!s) return vjs::value_exception;
  script_value cls = argc > 0 ? argv[0] : vjs::value_undefined;
  if (!vjs::is_constructor(cls)) return vjs::raise_type_error(ctx, "reference to user defined class expected");
  if (!vjs::value_is_object(s->registry)) {
    // Created without a prototype, so that looking up a saved class name such as "toString" cannot
    // find a member inherited from Object.prototype.
    s->registry = vjs::create_object_with_proto(ctx, vjs::value_null, vjs::class_object);
    if (vjs::value_is_exception(s->registry)) {
      s->registry = vjs::value_undefined;
      return vjs::value_exception;
    }
  }
  // Constructors not written in script are all entered under this name, so only script classes can
  // be told apart.
  std::string name = "undefined";
  if (vjs::class_is_bytecode_function(vjs::value_object(cls)->class_id())) {
    script_value n = vjs::get_property_named(ctx, cls, "name");
    size_t length = 0;
    if (const char* text = vjs::value_is_string(n) ? vjs::value_to_cstring(ctx, &length, n) : nullptr) {
      name.assign(text, length);
      vjs::release_cstring(ctx, text);
    }
    vjs::release_value(ctx, n);
  }
  script_value proto = vjs::get_property_named(ctx, cls, "prototype");
  if (vjs::value_is_exception(proto)) return proto;
  // Registering another class under the same name replaces the prototype. Objects loaded
  // afterwards get the new one, while those already loaded keep theirs.
  if (vjs::set_property_named(ctx, s->registry, name.c_str(), proto) < 0) return vjs::value_exception;
  return vjs::value_undefined;
}

// --- Index -------------------------------------------------------------------------

// The storage and identifier of an Index `this`.
bool index_of(JSContext* ctx, script_value this_value, storage_record** s, uint32_t* id) {
  if (!vjs::value_is_object(this_value) || vjs::value_object(this_value)->class_id() != index_class_id) {
    vjs::raise_type_error(ctx, "Index object expected");
    return false;
  }
  // Closing the storage unlinks its Index objects, so using one afterwards ends here with an error
  // and does not reach a closed database.
  if (!link_of(vjs::value_object(this_value), s, id) || !*s || !(*s)->db || !*id) {
    vjs::raise_type_error(ctx, "invalid Index");
    return false;
  }
  return true;
}

// A key converted by the saving table into `bytes`; false when it has no key type.
bool key_of(JSContext* ctx, script_value v, int& type, std::string& bytes) {
  // The key's type comes from the value and not from the index: 5 held as an integer gives
  // type_integer and four bytes, 5.5 gives type_float and eight. Text is used as it is, without
  // the prefix byte of stored values. On false an exception is pending.
  if (vjs::value_is_int(v)) {
    int32_t i = vjs::value_to_int32(v);
    type = type_integer;
    bytes.assign(reinterpret_cast<char*>(&i), 4);
  } else if (vjs::value_is_number(v)) {
    double d = vjs::value_to_float64(v);
    type = type_float;
    bytes.assign(reinterpret_cast<char*>(&d), 8);
  } else if (vjs::value_is_string(v)) {
    size_t length = 0;
    const char* text = vjs::value_to_cstring(ctx, &length, v);
    if (!text) return false;
    type = type_string;
    bytes.assign(text, length);
    vjs::release_cstring(ctx, text);
  } else if (vjs::value_is_bigint(v)) {
    int64_t i = 0;
    if (vjs::to_bigint64(ctx, &i, v) < 0) return false;
    type = type_long;
    bytes.assign(reinterpret_cast<char*>(&i), 8);
  } else {
    double time = 0;
    if (vjs::get_date_value(ctx, &time, v) != 1) {
      vjs::raise_type_error(ctx, "invalid key");
      return false;
    }
    int64_t ticks = static_cast<int64_t>(time + epoch_1601_ms) * 10000;
    type = type_date;
    bytes.assign(reinterpret_cast<char*>(&ticks), 8);
  }
  return true;
}

script_value index_get(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  int type = 0;
  std::string key;
  if (!key_of(ctx, argc > 0 ? argv[0] : vjs::value_undefined, type, key)) return vjs::value_exception;
  // The same key serves as lower and upper bound, so the search returns exact matches only.
  auto ids = db_search(s->db, id, type, key.data(), static_cast<uint32_t>(key.size()), key.data(),
                       static_cast<uint32_t>(key.size()));
  bool unique = db_is_unique(s->db, id);
  // Checked after both database calls and before their results are used, since an empty list may
  // be the effect of damage and not of a missing key.
  if (raise_damage(s, id)) return vjs::value_exception;
  // A unique index gives the object itself, or undefined when the key is absent. Any other index
  // gives an array, which is empty when nothing matches.
  if (unique) return ids.empty() ? vjs::value_undefined : object_for(s, ids[0], type_object);
  script_value array = vjs::create_array(ctx);
  for (uint32_t i = 0; i < ids.size(); ++i)
    if (vjs::set_property_index(ctx, array, i, object_for(s, ids[i], type_object)) < 0) {
      vjs::release_value(ctx, array);
      return vjs::value_exception;
    }
  return array;
}

script_value index_set(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  script_value object = argc > 1 ? argv[1] : vjs::value_undefined;
  if (!is_plain(object)) return vjs::raise_type_error(ctx, "index can contain only plain objects");
  int type = 0;
  std::string key;
  // The key is converted before the object is linked, so a key of an unusable type raises its
  // error without making the object persistent.
  if (!key_of(ctx, argc > 0 ? argv[0] : vjs::value_undefined, type, key)) return vjs::value_exception;
  bool replace = argc > 2 && vjs::to_boolean(ctx, argv[2]);
  JSObject* p = vjs::value_object(object);
  uint32_t target = make_persistent(s, p);
  // The object's record is written before the index refers to it, so the entry never names an
  // object without contents. Saving leaves the object a stub, and script that goes on using it
  // loads it again.
  if (!target || !save_object(s, p)) return vjs::value_exception;
  bool inserted = db_insert(s->db, id, type, key.data(), static_cast<uint32_t>(key.size()), target, replace);
  if (raise_damage(s, id)) return vjs::value_exception;
  return inserted ? vjs::value_true : vjs::value_false;
}

script_value index_delete(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  if (argc < 1) return vjs::raise_type_error(ctx, "no key to delete");
  int type = 0;
  std::string key;
  if (!key_of(ctx, argv[0], type, key)) return vjs::value_exception;
  uint32_t target = 0;
  storage_record* owner = nullptr;
  if (argc > 1 && vjs::value_is_object(argv[1]) && (!link_of(vjs::value_object(argv[1]), &owner, &target) || owner != s))
    target = 0;
  bool removed = db_remove(s->db, id, type, key.data(), static_cast<uint32_t>(key.size()), target);
  if (raise_damage(s, id)) return vjs::value_exception;
  return removed ? vjs::value_true : vjs::value_false;
}

script_value index_clear(JSContext* ctx, script_value this_value, int, script_value*) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  db_clear_index(s->db, id);
  if (raise_damage(s, id)) return vjs::value_exception;
  return vjs::value_undefined;
}

script_value make_iterator(JSContext* ctx, script_value this_value, storage_record* s, uint32_t id, int type,
                           const std::string* low, bool low_inclusive, const std::string* high, bool high_inclusive,
                           bool ascending) {
  // A null bound leaves that side open. Both bounds are read as the one type passed here, and low
  // is always the smaller end, whatever the direction.
  auto it = db_create_iterator(s->db, id, type, low ? low->data() : nullptr, low ? static_cast<uint32_t>(low->size()) : 0,
                               low_inclusive, high ? high->data() : nullptr,
                               high ? static_cast<uint32_t>(high->size()) : 0, high_inclusive, ascending);
  if (!it) {
    if (raise_damage(s, id)) return vjs::value_exception;
    return raise_error(ctx, "cannot iterate the index: " + s->last_error);
  }
  script_value object = vjs::create_object_of_class(ctx, iterator_class_id);
  if (vjs::value_is_exception(object)) return object;
  // Both retained values are given back by iterator_finalizer. If the Storage object has already
  // been dropped, self is undefined, and the retained Index alone keeps the orphaned database
  // open.
  auto* record =
      new iterator_record{s, vjs::retain_value(s->self), vjs::retain_value(this_value), id, std::move(it)};
  vjs::set_opaque(object, record);
  return object;
}

script_value index_select(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  auto arg = [&](int i) { return i < argc ? argv[i] : vjs::value_undefined; };
  // An argument left out or undefined counts as true, but null is converted like any other value
  // and turns the option off.
  auto flag = [&](int i) { return vjs::value_is_undefined(arg(i)) || vjs::to_boolean(ctx, arg(i)); };
  std::string low, high;
  bool has_low = !vjs::value_is_null(arg(0)) && !vjs::value_is_undefined(arg(0));
  bool has_high = !vjs::value_is_null(arg(1)) && !vjs::value_is_undefined(arg(1));
  // The start key's type types both bounds; no start means the string type.
  int type = type_string, high_type = 0;
  if (has_low && !key_of(ctx, arg(0), type, low)) return vjs::value_exception;
  if (has_high && !key_of(ctx, arg(1), high_type, high)) return vjs::value_exception;
  bool ascending = flag(2);
  // Script names its bounds in the order of travel, so descending swaps them along with their
  // flags. For example, select(10, 3, false, true, false) has low 3 excluded and high 10 included,
  // and runs from 10 down to just above 3.
  if (!ascending) {
    // Descending from the start key down to the end key.
    return make_iterator(ctx, this_value, s, id, type, has_high ? &high : nullptr, flag(4), has_low ? &low : nullptr,
                         flag(3), false);
  }
  return make_iterator(ctx, this_value, s, id, type, has_low ? &low : nullptr, flag(3), has_high ? &high : nullptr,
                       flag(4), true);
}

script_value index_iterator(JSContext* ctx, script_value this_value, int, script_value*) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  // With no bound to take a type from, the iterator uses the index's own key type.
  int type = db_key_type(s->db, id);
  if (raise_damage(s, id)) return vjs::value_exception;
  return make_iterator(ctx, this_value, s, id, type, nullptr, true, nullptr, true, true);
}

script_value index_length(JSContext* ctx, script_value this_value) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  // Counts by searching without bounds, which builds the whole list of identifiers, so each read
  // of length costs more as the index grows. Script loops do better to read it once.
  auto ids = db_search(s->db, id, db_key_type(s->db, id), nullptr, 0, nullptr, 0);
  if (raise_damage(s, id)) return vjs::value_exception;
  return vjs::value_from_number(static_cast<double>(ids.size()));
}

script_value index_unique(JSContext* ctx, script_value this_value) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  bool unique = db_is_unique(s->db, id);
  if (raise_damage(s, id)) return vjs::value_exception;
  return unique ? vjs::value_true : vjs::value_false;
}

script_value index_type(JSContext* ctx, script_value this_value) {
  storage_record* s = nullptr;
  uint32_t id = 0;
  if (!index_of(ctx, this_value, &s, &id)) return vjs::value_exception;
  int type = db_key_type(s->db, id);
  if (raise_damage(s, id)) return vjs::value_exception;
  for (const type_name& t : index_types)
    if (t.type == type) return vjs::string_from_utf8(ctx, t.name, std::strlen(t.name));
  return vjs::value_null;
}

// --- Storage.IndexIterator -----------------------------------------------------------

void iterator_finalizer(JSRuntime* rt, script_value object) {
  auto* it = static_cast<iterator_record*>(vjs::get_opaque(object, iterator_class_id));
  if (!it) return;
  // A finalizer has no context, so the references taken in make_iterator are released through the
  // runtime.
  vjs::release_value_rt(rt, it->storage_object);
  vjs::release_value_rt(rt, it->index_object);
  delete it;
}

void iterator_mark(JSRuntime* rt, script_value object, vjs::mark_func mark) {
  auto* it = static_cast<iterator_record*>(vjs::get_opaque(object, iterator_class_id));
  if (!it) return;
  // Reports both references so that the collector can free a cycle that runs through an iterator,
  // for instance when an object reachable from the storage holds it.
  vjs::gc_mark_value(rt, it->storage_object, mark);
  vjs::gc_mark_value(rt, it->index_object, mark);
}

script_value iterator_next(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* it = static_cast<iterator_record*>(vjs::get_opaque_checked(ctx, this_value, iterator_class_id));
  if (!it) return vjs::value_exception;
  // Identifier 0 stands for the end, and a storage closed during the iteration gives the same
  // result, so the loop in script simply finishes.
  uint32_t id = it->storage->db && it->iterator ? db_iterator_next(it->iterator.get()) : 0;
  if (!id) {
    // Dropping the database iterator makes the end permanent, since further calls find none and
    // report done. Damage is then checked, so that an iteration cut short by it raises an error
    // and does not pass for a complete one.
    it->iterator.reset();
    if (it->storage->db && raise_damage(it->storage, it->index)) return vjs::value_exception;
    return vjs::create_iterator_result(ctx, vjs::value_undefined, true);
  }
  return vjs::create_iterator_result(ctx, object_for(it->storage, id, type_object), false);
}

script_value iterator_self(JSContext*, script_value this_value, int, script_value*) {
  // Lets the result of select be used directly in a for-of loop. The returned value carries its
  // own count.
  return vjs::retain_value(this_value);
}

// --- Module ----------------------------------------------------------------------------

const vjs::function_list_entry* storage_functions(int& count) {
  static const vjs::function_list_entry list[] = {
      vjs::list_entry_getset("root", storage_get_root, storage_set_root),
      vjs::list_entry_function("commit", storage_commit, 0),
      vjs::list_entry_function("close", storage_close, 0),
      vjs::list_entry_function("createIndex", storage_create_index, 2),
      vjs::list_entry_function("registerClass", storage_register_class, 1),
      vjs::list_entry_string("[Symbol.toStringTag]", "Storage", 1),
  };
  count = static_cast<int>(std::size(list));
  return list;
}

const vjs::function_list_entry* index_functions(int& count) {
  static const vjs::function_list_entry list[] = {
      vjs::list_entry_function("get", index_get, 1),
      vjs::list_entry_function("set", index_set, 3),
      vjs::list_entry_function("delete", index_delete, 2),
      vjs::list_entry_function("clear", index_clear, 0),
      vjs::list_entry_function("select", index_select, 5),
      vjs::list_entry_getset("length", index_length, nullptr),
      vjs::list_entry_getset("unique", index_unique, nullptr),
      vjs::list_entry_getset("type", index_type, nullptr),
      vjs::list_entry_function("[Symbol.iterator]", index_iterator, 0),
      vjs::list_entry_string("[Symbol.toStringTag]", "Storage.Index", 1),
  };
  count = static_cast<int>(std::size(list));
  return list;
}

const vjs::function_list_entry* iterator_functions(int& count) {
  static const vjs::function_list_entry list[] = {
      vjs::list_entry_function("next", iterator_next, 0),
      vjs::list_entry_function("[Symbol.iterator]", iterator_self, 0),
      vjs::list_entry_string("[Symbol.toStringTag]", "Storage.IndexIterator", 1),
  };
  count = static_cast<int>(std::size(list));
  return list;
}

int module_init(JSContext* ctx, vjs::JSModuleDef* m) {
  // The only export: Storage, Index and iterator objects are all reached through what open
  // returns.
  script_value open = vjs::create_native_function(ctx, storage_open, "open", 2);
  if (vjs::value_is_exception(open)) return -1;
  return vjs::assign_module_export(ctx, m, "open", open);
}

int register_one(JSContext* ctx, uint32_t id, const char* name, vjs::class_finalizer finalizer,
                 vjs::class_gc_mark mark, const vjs::function_list_entry* (*functions)(int&)) {
  // Classes belong to the runtime but prototypes to a context, so a second context in the same
  // runtime skips the registration and still gets its own prototype below.
  if (!vjs::is_class_registered(ctx->rt, id)) {
    vjs::class_def def{name, finalizer, mark, nullptr, nullptr};
    if (vjs::register_class(ctx->rt, id, def) < 0) return -1;
  }
  script_value proto = vjs::create_plain_object(ctx);
  if (vjs::value_is_exception(proto)) return -1;
  int count = 0;
  const vjs::function_list_entry* list = functions(count);
  vjs::define_function_list(ctx, proto, list, count);
  vjs::set_class_prototype(ctx, id, proto);
  return 0;
}

}  // namespace

int declare_storage_module(JSContext* ctx) {
  static std::once_flag once;
  // The ids and the hooks are shared by the whole process, so they are set up once even when
  // several contexts, perhaps on different threads, declare the module. This has to precede
  // register_one, which needs the reserved ids.
  std::call_once(once, [] {
    vjs::reserve_class_id(&storage_class_id);
    vjs::reserve_class_id(&index_class_id);
    vjs::reserve_class_id(&iterator_class_id);
    vjs::set_storage_hooks(&hooks);
  });
  if (register_one(ctx, storage_class_id, "Storage", storage_finalizer, storage_mark, storage_functions) < 0 ||
      register_one(ctx, index_class_id, "Index", nullptr, nullptr, index_functions) < 0 ||
      register_one(ctx, iterator_class_id, "Storage.IndexIterator", iterator_finalizer, iterator_mark, iterator_functions) < 0)
    return -1;
  vjs::JSModuleDef* m = vjs::create_native_module(ctx, "@storage", module_init);
  if (!m) return -1;
  // Only declares the name. module_init supplies the value under the same name, so the two strings
  // have to agree.
  return vjs::declare_module_export(ctx, m, "open");
}

}  // namespace storage
