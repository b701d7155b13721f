/*
 * Exposes ZIP archives to script: native archives, entries and iterators sit behind script objects
 * as reference-counted opaque pointers. Opening turns a file or a byte buffer into an archive
 * through one shared routine, and entries are then reached by name, by index or by iteration, each
 * wrapped in a fresh script object. Wrapping takes a reference that the matching finalizer gives
 * back, so an object keeps its native part alive. Registration must run before anything else here,
 * because it fills in the class ids that wrapping and unwrapping depend on.
 */
#include "xdomjs/zip_class.h"

#include <iterator>
#include <utility>

#include "html/dom/document.h"
#include "html/dom/view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/mm_file.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/js_bytes.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// Registration writes these ids through the pointers in the class specs. Zero means not registered
// yet, which the unwrapping code tests before it looks up an opaque pointer.
uint32_t zip_class = 0;
uint32_t zip_item_class = 0;
uint32_t zip_iterator_class = 0;

// One iteration over a Zip: the next index to give and the archive.
class zip_iterator : public tool::resource {
 public:
  // Holds the last index given, not the next one: iterator_next increments before it reads, so -1
  // makes the first call give entry 0.
  int32_t index = -1;
  // Owning handle, so a running iteration keeps the archive alive even after its Zip object is
  // collected.
  tool::handle<xzip> archive;
};

// Gives back the reference taken in wrap. An object without an opaque pointer is skipped.
template <typename T>
void finalize_resource(uint32_t id, script_value object) {
  if (auto* r = static_cast<T*>(get_opaque(object, id))) r->release();
}
void finalize_zip(JSRuntime*, script_value o) { finalize_resource<xzip>(zip_class, o); }
void finalize_zip_item(JSRuntime*, script_value o) { finalize_resource<tool::cabinet::item>(zip_item_class, o); }
void finalize_zip_iterator(JSRuntime*, script_value o) { finalize_resource<zip_iterator>(zip_iterator_class, o); }

// A new object of `id` holding a reference on `r`.
script_value wrap(JSContext* ctx, uint32_t id, tool::resource* r, script_value new_target = value_undefined) {
  // The reference is added only once the object exists. If creation fails, checked throws and the
  // count is untouched, leaving the caller's handle to free the resource.
  const script_value o = checked(create_host_object(ctx, id, r, new_target));
  r->add_ref();
  return o;
}

// Throws when self is not a Zip. The returned reference is borrowed from self and must not outlive
// it.
xzip& this_zip(script_value self) {
  auto* z = zip_class ? static_cast<xzip*>(get_opaque(self, zip_class)) : nullptr;
  if (!z) throw om::type_error("Zip was deleted");
  return *z;
}

tool::cabinet::item& this_item(script_value self) {
  auto* it = zip_item_class ? static_cast<tool::cabinet::item*>(get_opaque(self, zip_item_class)) : nullptr;
  if (!it) throw om::type_error("ZipItem was deleted");
  return *it;
}

tool::string text_arg(xcontext& c, int argc, script_value* argv, int i) {
  // Missing and undefined both give an empty string, which open_bytes reads as "no password".
  // Other values, null included, go through the string conversion.
  if (i >= argc || value_is_undefined(argv[i])) return tool::string();
  return js_to_string(c.ctx, argv[i]);
}

// A Zip unpacked from `bytes` (read only during the call) with the
// password (none when empty). Entries after a damaged one are left out; that is no error. An
// encrypted entry the password does not open is one: the archive would
// look complete without it.
script_value open_bytes(xcontext& c, tool::bytes bytes, const tool::string& password) {
  // Tested up front because the result of mount is ignored below; otherwise other data would not
  // be reported as an error.
  if (!tool::cabinet::is_zip(bytes.start, bytes.size())) throw om::type_error("not a zip");
  // The handle owns the archive until wrap adds its own reference, so the throws below release it.
  tool::handle<xzip> archive(new xzip());
  (void)archive->mount(bytes, tool::string(), password.is_empty() ? nullptr : password.c_str());
  switch (archive->last_walk_end()) {
    case tool::cabinet::walk_end::no_password: throw om::type_error("password required");
    case tool::cabinet::walk_end::wrong_password: throw om::type_error("wrong password");
    default: break;
  }
  return wrap(c.ctx, zip_class, archive.ptr());
}

// ---- Zip statics ----

script_value open_file(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring path_text =
      argc > 0 && !value_is_undefined(argv[0]) ? js_to_wstring(c.ctx, argv[0]) : tool::ustring();
  const tool::string password = text_arg(c, argc, argv, 1);
  const tool::ustring path = tool::url::file_url_to_path(path_text.chars());
  // The mapping must stay open until open_bytes returns, since the archive is unpacked straight
  // from its bytes.
  tool::mm_file file;
  if (!file.open(path.chars())) throw om::type_error("reading file");
  return open_bytes(c, file.bytes(), password);
}

script_value open_data(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::bytes data = js_bytes_view(c.ctx, arg(argc, argv, 0));
  return open_bytes(c, data, text_arg(c, argc, argv, 1));
}

// ---- Zip members ----

script_value zip_length(xcontext&, script_value self) { return value_from_int32(this_zip(self).item_count()); }

// Names and indexes share one path: a name is first turned into an index, and a lookup that yields
// no entry ends in a range error. Only integer values count as indexes; 1.5 is a type error and is
// not rounded.
script_value zip_item(xcontext& c, script_value self, int argc, script_value* argv) {
  xzip& z = this_zip(self);
  if (argc < 1) throw om::type_error("name or index");
  int32_t index;
  if (value_is_string(argv[0])) index = z.index_of(js_to_string(c.ctx, argv[0]).chars());
  else if (value_is_int(argv[0])) index = value_to_int32(argv[0]);
  else throw om::type_error("name or index");
  tool::handle<tool::cabinet::item> it = z.item_at(index);
  if (!it) throw om::range_error("out of range");
  return wrap(c.ctx, zip_item_class, it.ptr());
}

// Mounts on the view for the domain "global", else on the script's
// document. A context with neither (the bootstrap one) mounts nothing.
script_value zip_mount_to(xcontext& c, script_value self, int argc, script_value* argv) {
  xzip& z = this_zip(self);
  const tool::ustring path = tool::from_utf8(text_arg(c, argc, argv, 0).chars());
  const tool::string domain = text_arg(c, argc, argv, 1);
  // The match is exact. Every other domain, including a missing one, selects the document.
  if (domain == tool::string("global")) {
    html::view* v = c.get_view();
    if (!v) return value_false;
    v->mount(path.chars(), &z);
    return value_true;
  }
  html::document* d = c.get_document();
  if (!d) return value_false;
  d->mount(path.chars(), &z);
  return value_true;
}

// Each call creates an iterator with its own position, so nested loops over one Zip do not disturb
// each other.
script_value zip_iterate(xcontext& c, script_value self, int, script_value*) {
  xzip& z = this_zip(self);
  tool::handle<zip_iterator> it(new zip_iterator());
  it->archive = &z;
  return wrap(c.ctx, zip_iterator_class, it.ptr());
}

script_value iterator_next(xcontext& c, script_value self, int, script_value*) {
  auto* it = zip_iterator_class ? static_cast<zip_iterator*>(get_opaque(self, zip_iterator_class)) : nullptr;
  if (!it) throw om::type_error("Zip was deleted");
  hvalue result = hvalue::adopt(checked(create_plain_object(c.ctx)));
  // The index stops at the item count. With two entries it goes -1, 0, 1, 2; at 2 there is no
  // item, so this call and all later ones report done.
  if (it->index < it->archive->item_count()) ++it->index;
  tool::handle<tool::cabinet::item> item = it->archive->item_at(it->index);
  // A result carries either "value" or "done". A missing "done" reads as undefined, which counts
  // as false, so the loop goes on.
  if (item) {
    if (set_property_named(c.ctx, result.get(), "value", wrap(c.ctx, zip_item_class, item.ptr())) < 0)
      throw exec_exception();
  } else if (set_property_named(c.ctx, result.get(), "done", value_true) < 0) {
    throw exec_exception();
  }
  // The caller gets its own reference, as the local holder drops its one on return.
  return result.retained();
}

// Returning the iterator itself lets it be used directly in a for-of loop.
script_value iterator_self(xcontext&, script_value self, int, script_value*) { return retain_value(self); }

// ---- ZipItem members ----

script_value item_is_file(xcontext&, script_value self) { return value_from_bool(!this_item(self).is_folder); }
script_value item_is_dir(xcontext&, script_value self) { return value_from_bool(this_item(self).is_folder); }
script_value item_path(xcontext& c, script_value self) { return checked(string_to_js(c.ctx, this_item(self).name.chars())); }
script_value item_data(xcontext& c, script_value self) { return checked(bytes_to_js(c.ctx, this_item(self).data.as_slice())); }

// ---- constructors ----

script_value zip_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  // Turns C++ exceptions into script errors; constructors are registered directly, without the
  // native_entry wrapper the methods have.
  return guarded_call(ctx, [&] {
    // Arguments are ignored: "new Zip()" gives an archive with nothing mounted.
    tool::handle<xzip> archive(new xzip());
    return wrap(ctx, zip_class, archive.ptr(), new_target);
  });
}

script_value zip_item_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return guarded_call(ctx, [&] {
    tool::handle<tool::cabinet::item> item(new tool::cabinet::item());
    return wrap(ctx, zip_item_class, item.ptr(), new_target);
  });
}

constexpr uint8_t enumerable_getter = 1 | 4;  // configurable, enumerable

const function_list_entry zip_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Zip", 1),
    list_entry_getset("length", getter_entry<zip_length>, nullptr, enumerable_getter),
    list_entry_function("item", native_entry<zip_item>, 1),
    list_entry_function("mountTo", native_entry<zip_mount_to>, 2),
    list_entry_function("[Symbol.iterator]", native_entry<zip_iterate>, 0),
};

// "open" is an alias of openData, so Zip.open expects bytes and not a path.
const function_list_entry zip_statics[] = {
    list_entry_function("openFile", native_entry<open_file>, 2, 1),
    list_entry_function("openData", native_entry<open_data>, 2, 1),
    list_entry_alias("open", "openData", -1, 1),
};

const function_list_entry zip_item_members[] = {
    list_entry_string("[Symbol.toStringTag]", "ZipItem", 1),
    list_entry_getset("isFile", getter_entry<item_is_file>, nullptr, enumerable_getter),
    list_entry_getset("isDir", getter_entry<item_is_dir>, nullptr, enumerable_getter),
    list_entry_getset("path", getter_entry<item_path>, nullptr, enumerable_getter),
    list_entry_getset("data", getter_entry<item_data>, nullptr, enumerable_getter),
};

const function_list_entry zip_iterator_members[] = {
    list_entry_function("next", native_entry<iterator_next>, 0),
    list_entry_function("[Symbol.iterator]", native_entry<iterator_self>, 0),
};

// The prototype of a class, or the exception marker's value after the
// pending error was dropped.
hvalue register_or_drop(xcontext& c, const class_spec& spec) {
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) {
    // Taking the exception clears it from the context, so a failed registration does not surface
    // later in unrelated script.
    release_value(c.ctx, take_exception(c.ctx));
    return hvalue();
  }
  return hvalue::adopt(proto);
}

}  // namespace

void register_zip_classes(xcontext& c) {
  const hvalue zip_proto = register_or_drop(c, {&zip_class, "Zip", finalize_zip, zip_members,
                                                int(std::size(zip_members)), zip_constructor, 2, zip_statics,
                                                int(std::size(zip_statics))});
  (void)register_or_drop(c, {&zip_iterator_class, "Zip Iterator", finalize_zip_iterator, zip_iterator_members,
                             int(std::size(zip_iterator_members)), nullptr, 0, nullptr, 0});
  // Without the Zip prototype there is no constructor to attach Item to.
  if (zip_proto.is_empty()) return;
  // ZipItem is no global: its constructor is reached as Zip.Item.
  const hvalue zip_ctor = hvalue::adopt(get_property_named(c.ctx, zip_proto.get(), "constructor"));
  // Stands in for the global object when ZipItem is registered, so its constructor lands here and
  // can be fetched by name below.
  const hvalue scratch = hvalue::adopt(create_plain_object(c.ctx));
  if (value_is_exception(zip_ctor.get()) || value_is_exception(scratch.get())) {
    if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  const script_value item_proto =
      register_host_class(c.ctx,
                          {&zip_item_class, "ZipItem", finalize_zip_item, zip_item_members,
                           int(std::size(zip_item_members)), zip_item_constructor, 2, nullptr, 0},
                          value_undefined, scratch.get());
  // Only Zip.Item is left out on this path; Zip itself stays registered.
  if (value_is_exception(item_proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, item_proto);
  const script_value item_ctor = get_property_named(c.ctx, scratch.get(), "ZipItem");
  // Configurable only, so Item is neither writable nor enumerable.
  if (value_is_exception(item_ctor)) release_value(c.ctx, take_exception(c.ctx));
  else (void)define_property_value_named(c.ctx, zip_ctor.get(), "Item", item_ctor, property_configurable);
}

}  // namespace vjs
