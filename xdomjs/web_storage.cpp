/*
 * Keeps the text items of each origin and shows them to scripts as Storage objects, whose items
 * can also be read and written as properties. The first read of either global finds or makes the
 * area for the document's origin, wraps it in a host object and caches that object in the realm's
 * state. Method calls and property writes meet in set_item and remove_item, which change the
 * shared map, then rewrite the file, then tell other documents. An area with an empty path is a
 * sessionStorage one and skips the last two steps. One mutex guards the process-wide maps while an
 * area is looked up or loaded.
 */
#include "xdomjs/web_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/view.h"
#include "html/view/registered_views.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/web_globals.h"
#include "xdomjs/web_realm_state.h"

namespace vjs {

namespace {

constexpr char storage_magic[] = "vorlix storage 1\n";
// Leaves out the literal's closing zero, so a file starts with 17 bytes of magic and the first
// item follows at offset 17.
constexpr size_t storage_magic_length = sizeof storage_magic - 1;

// Low byte first whatever the machine's own order: 0x0102 is stored as 02 01 00 00. get_u32 is the
// exact reverse.
void put_u32(tool::array<uint8_t>& out, uint32_t n) {
  const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  (void)out.append(b, 4);
}

// Two bytes per unit, the low one first, with no length or end mark; the reader depends on the
// counts written before. Surrogates pass through as they are, so even an unpaired one survives a
// save and a load.
void put_units(tool::array<uint8_t>& out, const std::u16string& s) {
  for (char16_t ch : s) {
    const uint8_t b[2] = {uint8_t(ch), uint8_t(ch >> 8)};
    (void)out.append(b, 2);
  }
}

// Each byte is widened to unsigned 32 bits before the shift; as a plain int, a top byte of 128 or
// more would be shifted into the sign bit.
uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads 2 * n bytes with no bound check of its own; decode_storage makes sure that many remain
// before it calls.
std::u16string get_units(const uint8_t* p, uint32_t n) {
  std::u16string s(n, u'\0');
  for (uint32_t i = 0; i < n; ++i) s[i] = char16_t(p[2 * i] | p[2 * i + 1] << 8);
  return s;
}

// ---- the files ----

// The folder of the storage files: "local-storage" in the program's folder
// under the user's data folder.
std::string storage_folder() {
  // The program's name is appended below with no slash between, so this path has to end in one
  // already.
  std::string folder = tool::to_utf8(tool::special_folder_path(tool::folder_appdata).chars()).c_str();
  char exe[4096];
  // readlink writes no closing zero, so one byte of the buffer is kept back for the one added
  // below.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  // Stays in use when the link cannot be read; otherwise it is replaced by the last path
  // component, "/opt/app/viewer" giving "viewer".
  std::string program = "vorlix";
  if (n > 0) {
    exe[n] = 0;
    const char* slash = std::strrchr(exe, '/');
    program = slash ? slash + 1 : exe;
  }
  return folder + program + "/local-storage/";
}

// A file name for an origin: letters, digits, '.', '-' and '_' as they
// are, other bytes as "%XX"; long names keep their start and a hash.
std::string file_name_of(const std::string& origin) {
  std::string name;
  for (unsigned char ch : origin) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' ||
        ch == '_') {
      name.push_back(char(ch));
    } else {
      // Room for '%', two hex digits and the closing zero.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", ch);
      name += escape;
    }
  }
  // A shortened name has 140 characters of the start, a dash and 16 hex digits, 157 in all before
  // the suffix. The hash runs over the whole unescaped origin, so origins that differ only after
  // the cut still get different tails, barring a hash collision.
  if (name.size() > 160) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char ch : origin) hash = (hash ^ ch) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, 140) + tail;
  }
  return name + ".storage";
}

// Makes every folder on the way, outermost first, as mkdir creates one level only. For "/a/b/" it
// tries "/a", "/a/b" and "/a/b/"; starting at 1 skips the root slash. A folder that is already
// there counts as made, and new ones are open to the user alone.
bool make_folders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// A single write may take only part of the bytes, so the loop goes on from where the last one
// stopped.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // Zero counts as failure too; going on after it could loop forever without progress.
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Replaces the area's file: a complete temporary file, flushed to the disk,
// renamed over the old one. On failure the old file stays as it was.
bool save(const storage_area& area) {
  // An area with an empty path has no slash and is refused here, before anything is created.
  const size_t slash = area.path.rfind('/');
  if (slash == std::string::npos || !make_folders(area.path.substr(0, slash + 1))) return false;
  // The temporary file sits in the same folder as the real one because rename replaces a file in
  // one step only within a file system. O_TRUNC empties a leftover from a save that was cut short.
  const std::string temporary = area.path + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const tool::array<uint8_t> bytes = encode_storage(area);
  // The content must be on the disk before the rename; otherwise a crash could leave the new name
  // on a file whose bytes never arrived.
  bool ok = write_all(fd, bytes.begin(), size_t(bytes.length())) && ::fsync(fd) == 0;
  // close stands on the left so that it runs even when writing failed; its own error also counts,
  // as it can report a late write failure.
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), area.path.c_str()) == 0;
  if (!ok) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const int dir = ::open(area.path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or flush the folder does not fail the save, since the new file is already in
  // place.
  if (dir >= 0) {
    (void)::fsync(dir);
    (void)::close(dir);
  }
  return true;
}

// Reads the area's file; false when a file is there and does not decode.
bool load(storage_area& area) {
  const int fd = ::open(area.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // nothing stored yet
  tool::array<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal before any byte arrived is no end of file; the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    (void)bytes.append(buffer, int32_t(n));
  }
  (void)::close(fd);
  return decode_storage(bytes.as_slice(), area);
}

// ---- the areas ----

std::mutex areas_lock;
// Allocated once and left in place at exit, so no static destructor takes the areas away from code
// still running. Entries are not removed, which is why later realms of an origin get the same
// storage_area. Use it with areas_lock held.
std::map<std::string, tool::handle<storage_area>>& local_areas() {
  static auto* areas = new std::map<std::string, tool::handle<storage_area>>();
  return *areas;
}

// The sessionStorage areas of each window, by origin. A window's entry is
// dropped once the window is gone (its watch then answers null).
struct window_areas {
  // Weak, so stored items do not keep a window alive. It also tells whether the map's key, a bare
  // address, still means the same window.
  tool::weak_handle<html::view> window;
  std::map<std::string, tool::handle<storage_area>> areas;
};
std::map<const html::view*, window_areas>& session_windows() {
  static auto* windows = new std::map<const html::view*, window_areas>();
  return *windows;
}

// Without a view the text is dropped.
void report(html::view* v, const std::string& text) {
  if (v) v->output_debug_text(3, 1, tool::chars(text.c_str(), int32_t(text.size())));
}

// Finds the origin's area or makes it and reads its file. The lock is held through the load, so a
// second caller for the same origin waits and gets the filled area instead of a half-read one.
tool::handle<storage_area> local_area(html::view* v, const std::string& origin) {
  std::lock_guard<std::mutex> guard(areas_lock);
  tool::handle<storage_area>& slot = local_areas()[origin];
  if (!slot) {
    slot = tool::handle<storage_area>(new storage_area());
    // Set before load, which opens this path. Being non-empty, it later also marks the area as one
    // to be saved and announced.
    slot->path = storage_folder() + file_name_of(origin);
    if (!load(*slot)) report(v, "localStorage: " + slot->path + " is damaged; the items before the damage were read\n");
  }
  return slot;
}

// Without a window there is nothing to file the area under, so the caller gets a private one that
// lives only as long as its holders.
tool::handle<storage_area> session_area(html::view* v, const std::string& origin) {
  if (!v) return tool::handle<storage_area>(new storage_area());
  std::lock_guard<std::mutex> guard(areas_lock);
  auto& windows = session_windows();
  // Sweeping comes before the lookup below: a new window may sit at the address of a dead one, and
  // would otherwise inherit that window's items. erase returns the next position, so the iterator
  // stays valid.
  for (auto it = windows.begin(); it != windows.end();) {
    if (it->second.window.ptr()) ++it;
    else it = windows.erase(it);
  }
  window_areas& w = windows[v];
  if (!w.window.ptr()) w.window = v;
  tool::handle<storage_area>& slot = w.areas[origin];
  if (!slot) slot = tool::handle<storage_area>(new storage_area());
  return slot;
}

// ---- the class ----

uint32_t storage_class = 0;

// What a Storage object holds: its area and the document that uses it.
class storage_binding : public tool::resource {
 public:
  tool::handle<storage_area> area;
  // Weak, so a script that keeps the Storage object does not keep the document; announce does
  // nothing once it is gone.
  tool::weak_handle<html::document> document;
};

// Drops the reference that global_storage added for the object.
void finalize_storage(JSRuntime*, script_value object) {
  if (auto* b = static_cast<storage_binding*>(get_opaque(object, storage_class))) b->release();
}

// Rejects a method borrowed for another kind of object, as in getItem.call({}). While the class id
// is still zero no lookup is tried.
storage_binding& binding_of(script_value self) {
  auto* b = storage_class ? static_cast<storage_binding*>(get_opaque(self, storage_class)) : nullptr;
  if (!b || !b->area) throw om::type_error("Illegal invocation");
  return *b;
}

// The length is passed along, so a zero unit inside the text does not end it.
std::u16string to_u16(const tool::ustring& s) { return std::u16string(s.c_str(), size_t(s.length())); }

script_value u16_to_js(JSContext* ctx, const std::u16string& s) {
  return wstring_to_js(ctx, tool::wchars(s.data(), int32_t(s.size())));
}

// A null pointer becomes script null, which is how an event says that there was no key, no old
// value or no new one.
tool::value text_value(const std::u16string* s) {
  return s ? tool::value::from_chars(tool::wchars(s->data(), int32_t(s->size()))) : tool::value::make_null();
}

// Every other document of the process that stores in the same area hears
// of a change as a "storage" event on its window.
void announce(const storage_binding& b, const std::u16string* key, const std::u16string* old_value,
              const std::u16string* new_value) {
  html::document* own = b.document.ptr();
  if (!own || !own->get_view()) return;
  for (const tool::handle<html::view>& v : html::registered_views_newest_first()) {
    html::document* d = v->get_document();
    // The document that made the change gets no event, and one without a live script context has
    // nobody to hear it.
    if (!d || d == own) continue;
    context* c = existing_script_context(d);
    if (!c || !c->ctx) continue;
    // An empty path means sessionStorage, whose changes are not announced. For localStorage the
    // origins are computed anew from both current URLs and compared as text.
    const bool same = b.area->path.empty()
                          ? false
                          : storage_origin(tool::to_utf8(d->url().chars()).chars()) ==
                                storage_origin(tool::to_utf8(own->url().chars()).chars());
    if (!same) continue;
    // Built afresh for each receiver, because the map is moved into that receiver's event. The url
    // in it is that of the document that made the change, not the receiver's.
    tool::value data = tool::value::from_map();
    data.set_item_by_name(tool::chars("key"), text_value(key));
    data.set_item_by_name(tool::chars("oldValue"), text_value(old_value));
    data.set_item_by_name(tool::chars("newValue"), text_value(new_value));
    data.set_item_by_name(tool::chars("url"), tool::value::from_string(own->url()));
    html::event_behavior evt(d, tool::wchars(u"storage"));
    evt.data = std::move(data);
    v->post_event(evt, false);
  }
}

// A failed save is only reported: the change stays in memory and the script call succeeds. As each
// save writes the whole area, the next one that works also stores what this one missed.
void persist(xcontext& c, const storage_binding& b) {
  if (b.area->path.empty()) return;
  if (!save(*b.area)) report(c.get_view(), "localStorage: could not write " + b.area->path + "\n");
}

[[noreturn]] void quota_exceeded(xcontext& c, const std::u16string& key) {
  const tool::string name = tool::to_utf8(tool::wchars(key.data(), int32_t(key.size())));
  const std::string message = std::string("Setting the value of '") + name.c_str() + "' exceeded the quota.";
  throw_named_error(c, "QuotaExceededError", message.c_str(), 22);
}

// Adds or replaces an item. The quota is checked before anything changes, so a refused write
// leaves map, count, file and listeners untouched.
void set_item(xcontext& c, storage_binding& b, std::u16string key, std::u16string value) {
  storage_area& area = *b.area;
  auto it = area.items.find(key);
  // Counts the key as well as the old value, since both are added again for the new total. With
  // 100 units stored, changing "ab" from "xyz" to "hello" gives 100 - 5 + 2 + 5 = 102.
  const size_t old_units = it == area.items.end() ? 0 : key.size() + it->second.size();
  // Writing the value already there costs no file write and sends no event.
  if (it != area.items.end() && it->second == value) return;
  const size_t total = area.units - old_units + key.size() + value.size();
  if (total > storage_quota_units) quota_exceeded(c, key);
  std::u16string old_value;
  const bool had = it != area.items.end();
  if (had) {
    // Moved out before the overwrite because the event still needs it.
    old_value = std::move(it->second);
    it->second = value;
  } else {
    area.items.emplace(key, value);
  }
  // Must stay the exact sum over the items, as the quota check trusts it. It is set before saving
  // and announcing so that both follow a finished change.
  area.units = total;
  persist(c, b);
  announce(b, &key, had ? &old_value : nullptr, &value);
}

// Returns false for a missing key, with no save and no event. The key must not be a reference into
// the map, because it is used again after the entry is erased.
bool remove_item(xcontext& c, storage_binding& b, const std::u16string& key) {
  storage_area& area = *b.area;
  auto it = area.items.find(key);
  if (it == area.items.end()) return false;
  const std::u16string old_value = std::move(it->second);
  // Takes the length from old_value, as the moved-from string in the map no longer has a
  // dependable one.
  area.units -= key.size() + old_value.size();
  area.items.erase(it);
  persist(c, b);
  announce(b, &key, &old_value, nullptr);
  return true;
}

std::u16string key_arg(xcontext& c, int argc, script_value* argv, int i) {
  return to_u16(js_to_wstring(c.ctx, arg(argc, argv, i)));
}

script_value storage_get_item(xcontext& c, script_value self, int argc, script_value* argv) {
  storage_binding& b = binding_of(self);
  const auto it = b.area->items.find(key_arg(c, argc, argv, 0));
  // null stands for a missing key, while a stored empty text comes back as "".
  return it == b.area->items.end() ? value_null : checked(u16_to_js(c.ctx, it->second));
}

script_value storage_set_item(xcontext& c, script_value self, int argc, script_value* argv) {
  storage_binding& b = binding_of(self);
  if (argc < 2) throw om::type_error("Failed to execute 'setItem' on 'Storage': 2 arguments required");
  // Converted in a statement of its own so that the key comes before the value; C++ leaves the
  // order of arguments within one call open.
  std::u16string key = key_arg(c, argc, argv, 0);
  set_item(c, b, std::move(key), key_arg(c, argc, argv, 1));
  return value_undefined;
}

script_value storage_remove_item(xcontext& c, script_value self, int argc, script_value* argv) {
  (void)remove_item(c, binding_of(self), key_arg(c, argc, argv, 0));
  return value_undefined;
}

script_value storage_clear(xcontext& c, script_value self, int, script_value*) {
  storage_binding& b = binding_of(self);
  // Clearing an empty area changes nothing, so it is neither saved nor announced.
  if (b.area->items.empty()) return value_undefined;
  b.area->items.clear();
  b.area->units = 0;
  persist(c, b);
  // Three nulls tell listeners that the whole area was emptied, not one item.
  announce(b, nullptr, nullptr, nullptr);
  return value_undefined;
}

script_value storage_key(xcontext& c, script_value self, int argc, script_value* argv) {
  storage_binding& b = binding_of(self);
  const double n = js_to_double(c.ctx, arg(argc, argv, 0));
  // The negated test also catches NaN, for which every comparison is false. With 3 items, 2.7 is
  // cut to 2 and gives the last key, while 3 and -1 give null.
  if (!(n >= 0) || n >= double(b.area->items.size())) return value_null;
  auto it = b.area->items.begin();
  // Walks the map from its start, so the index follows key order, not insertion order, and the
  // cost grows with it. Adding or removing an item can shift the index of others.
  std::advance(it, size_t(n));
  return checked(u16_to_js(c.ctx, it->first));
}

script_value storage_length(xcontext&, script_value self) {
  // Fits an int32_t: at most one key is empty and each other takes a unit, so the quota of 5242880
  // units allows no more than 5242881 items.
  return value_from_int32(int32_t(binding_of(self).area->items.size()));
}

// ---- items as properties ----

// The key a property name stands for; false for symbols and for names the
// prototype chain has (those stay methods, as in browsers).
bool item_key(JSContext* ctx, script_value object, atom prop, std::u16string& out, bool check_prototype) {
  if (atom_kind(ctx, prop) != atom_kind_result::string) return false;
  // Asked for on reads only. An item called "getItem" therefore does not hide the method, yet
  // getItem("getItem") still finds it.
  if (check_prototype) {
    const script_value proto = get_prototype(ctx, object);
    const int inherited = value_is_object(proto) ? has_property(ctx, proto, prop) : 0;
    release_value(ctx, proto);
    if (inherited != 0) return false;
  }
  const script_value name = atom_to_string(ctx, prop);
  if (value_is_exception(name)) return false;
  out = to_u16(js_to_wstring(ctx, name));
  release_value(ctx, name);
  return true;
}

// Answers null where binding_of throws, as the property hooks below report through return codes.
storage_binding* binding_or_null(script_value object) {
  auto* b = storage_class ? static_cast<storage_binding*>(get_opaque(object, storage_class)) : nullptr;
  return b && b->area ? b : nullptr;
}

int storage_get_own_property(JSContext* ctx, property_descriptor* desc, script_value object, atom prop) {
  storage_binding* b = binding_or_null(object);
  std::u16string key;
  if (!b || !item_key(ctx, object, prop, key, true)) return 0;
  const auto it = b->area->items.find(key);
  if (it == b->area->items.end()) return 0;
  // The descriptor may be null when the caller only asks whether the property exists; no value is
  // made then.
  if (desc) {
    desc->flags = property_writable | property_enumerable | property_configurable;
    desc->value = u16_to_js(ctx, it->second);
    desc->getter = value_undefined;
    desc->setter = value_undefined;
    if (value_is_exception(desc->value)) return -1;
  }
  return 1;
}

int storage_own_keys(JSContext* ctx, property_enum** table, uint32_t* length, script_value object) {
  storage_binding* b = binding_or_null(object);
  const size_t n = b ? b->area->items.size() : 0;
  // Asks for at least one entry, so an empty area does not request zero bytes, for which a null
  // answer would look like lack of memory.
  auto* list = static_cast<property_enum*>(ctx_alloc(ctx, sizeof(property_enum) * (n ? n : 1)));
  if (!list) return -1;
  uint32_t count = 0;
  if (b)
    for (const auto& [key, value] : b->area->items) {
      const script_value name = u16_to_js(ctx, key);
      // count covers just the entries filled so far, so the clean-up frees those names and no
      // unset ones. The table passes to the caller only on success.
      if (value_is_exception(name)) {
        free_property_enum(ctx, list, count);
        return -1;
      }
      const atom a = value_to_atom(ctx, name);
      release_value(ctx, name);
      if (!a) {
        free_property_enum(ctx, list, count);
        return -1;
      }
      list[count].is_enumerable = 1;
      list[count].name = a;
      ++count;
    }
  *table = list;
  *length = count;
  return 0;
}

int storage_delete(JSContext* ctx, script_value object, atom prop) {
  storage_binding* b = binding_or_null(object);
  std::u16string key;
  // Deleting a name that is not stored succeeds, as for ordinary objects. The prototype is not
  // checked, so an item named like a method can be deleted.
  if (!b || !item_key(ctx, object, prop, key, false)) return 1;
  xcontext c(ctx);
  const script_value r = guarded_call(ctx, [&] {
    (void)remove_item(c, *b, key);
    return value_undefined;
  });
  return value_is_exception(r) ? -1 : 1;
}

int storage_has(JSContext* ctx, script_value object, atom prop) {
  storage_binding* b = binding_or_null(object);
  std::u16string key;
  if (!b || !item_key(ctx, object, prop, key, false)) return exotic_continue;
  // When no item has the name the engine looks further, so that "getItem" in localStorage is still
  // true through the prototype.
  return b->area->items.count(key) ? 1 : exotic_continue;
}

// Any string-named write stores an item, as browsers' named setter does;
// symbols become ordinary properties.
int storage_set(JSContext* ctx, script_value object, atom prop, script_value value, script_value receiver, int) {
  storage_binding* b = binding_or_null(object);
  std::u16string key;
  // A receiver other than the object means that the Storage object is only on the other's
  // prototype chain; the property then goes on the receiver and nothing is stored. The prototype
  // is not checked, so writing to a method's name stores an item while reading that property still
  // gives the method.
  if (!b || receiver != object || !item_key(ctx, object, prop, key, false))
    return define_property_value(ctx, receiver, prop, retain_value(value),
                                 property_writable | property_enumerable | property_configurable);
  xcontext c(ctx);
  const script_value r = guarded_call(ctx, [&] {
    set_item(c, *b, std::move(key), to_u16(js_to_wstring(ctx, value)));
    return value_undefined;
  });
  return value_is_exception(r) ? -1 : 1;
}

const exotic_methods storage_exotic = {storage_get_own_property, storage_own_keys, storage_delete, nullptr,
                                       storage_has,              nullptr,          storage_set};

constexpr uint8_t accessor = property_enumerable | property_configurable;

// item_key finds these names on the prototype. A new member here hides an item of the same name
// from property reads.
const function_list_entry storage_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Storage", property_configurable),
    list_entry_getset("length", getter_entry<storage_length>, nullptr, accessor),
    list_entry_function("key", native_entry<storage_key>, 1),
    list_entry_function("getItem", native_entry<storage_get_item>, 1),
    list_entry_function("setItem", native_entry<storage_set_item>, 2),
    list_entry_function("removeItem", native_entry<storage_remove_item>, 1),
    list_entry_function("clear", native_entry<storage_clear>, 0),
};


template <bool Local>
script_value global_storage(xcontext& c, script_value) {
  context* full = c.full();
  html::document* d = c.get_document();
  if (!full || !d) throw om::type_error("the document is gone");
  web_realm_state& state = web_state_of(*full);
  hvalue& slot = Local ? state.local_storage_object : state.session_storage_object;
  // Made once per realm, so localStorage === localStorage holds, and the area stays the one chosen
  // by the document's URL at first use.
  if (slot.is_empty()) {
    const std::string origin = storage_origin(tool::to_utf8(d->url().chars()).chars());
    auto* b = new storage_binding();
    b->area = Local ? local_area(c.get_view(), origin) : session_area(c.get_view(), origin);
    b->document = d;
    // This reference belongs to the script object and is dropped by finalize_storage. If no object
    // comes about, no finalizer will run, so the error path drops it.
    b->add_ref();
    const script_value o = create_host_object(c.ctx, storage_class, b);
    if (value_is_exception(o)) {
      b->release();
      throw exec_exception();
    }
    slot = hvalue::adopt(o);
  }
  // The slot keeps its own reference and the caller gets another.
  return retain_value(slot.get());
}

const function_list_entry storage_globals[] = {
    list_entry_getset("localStorage", getter_entry<global_storage<true>>, nullptr, property_configurable),
    list_entry_getset("sessionStorage", getter_entry<global_storage<false>>, nullptr, property_configurable),
};

}  // namespace

tool::array<uint8_t> encode_storage(const storage_area& area) {
  tool::array<uint8_t> out;
  (void)out.append(reinterpret_cast<const uint8_t*>(storage_magic), int32_t(storage_magic_length));
  // An item "a" with value "hi" takes 8 bytes of lengths, 2 of key and 4 of value, so a file with
  // just that item has 17 + 14 = 31 bytes.
  for (const auto& [key, value] : area.items) {
    put_u32(out, uint32_t(key.size()));
    put_u32(out, uint32_t(value.size()));
    put_units(out, key);
    put_units(out, value);
  }
  return out;
}

bool decode_storage(tool::bytes data, storage_area& area) {
  area.items.clear();
  area.units = 0;
  // An empty file counts as an area without items, not as damage.
  if (data.size() == 0) return true;
  if (size_t(data.size()) < storage_magic_length || std::memcmp(data.start, storage_magic, storage_magic_length) != 0)
    return false;
  size_t at = storage_magic_length;
  const size_t end = size_t(data.size());
  while (at < end) {
    if (end - at < 8) return false;
    const uint32_t key_units = get_u32(data.start + at), value_units = get_u32(data.start + at + 4);
    at += 8;
    // Added in 64 bits, as two large 32-bit counts would wrap and pass the check below.
    const uint64_t units = uint64_t(key_units) + value_units;
    // Checked before any string is allocated, so a damaged count cannot ask for huge memory or a
    // read past the end. With 10 bytes left, 2 key and 4 value units need 12 and are refused.
    if (units * 2 > end - at || area.units + units > storage_quota_units) return false;
    std::u16string key = get_units(data.start + at, key_units);
    at += size_t(key_units) * 2;
    std::u16string value = get_units(data.start + at, value_units);
    at += size_t(value_units) * 2;
    auto [it, added] = area.items.emplace(std::move(key), std::move(value));
    // The writer takes keys from a map and so never repeats one; a repeated key means damage, and
    // the first value stays.
    if (!added) return false;
    area.units += size_t(units);
  }
  return true;
}

std::string storage_origin(tool::chars url_text) {
  const tool::url u(url_text);
  // Text without a scheme is treated like a file path. Pages in one folder share their items, and
  // a page in another folder has its own.
  if (u.is_file() || u.scheme.is_empty()) {
    const tool::string dir = u.dir();
    return std::string("file://") + dir.c_str();
  }
  return u.origin().c_str();
}

void define_storage_globals(JSContext* ctx) {
  // Comes before the globals, as their getters need the class id that this fills in.
  register_web_class(ctx, {&storage_class, "Storage", finalize_storage, storage_members, int(std::size(storage_members)),
                           illegal_constructor, 0, nullptr, 0, call_kind_constructor, &storage_exotic});
  define_function_list(ctx, ctx->global_object, storage_globals, int(std::size(storage_globals)));
}

}  // namespace vjs
