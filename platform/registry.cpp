/*
 * Keeps a registry in memory: a map from lower-cased full key path to that key's named values,
 * shared under one mutex. An HKEY is either one of six predefined root numbers or a handle whose
 * object stores only a path, so full_path turns both into the map's key. The registry_ functions
 * fill or empty the map directly, while the Reg functions add Windows status codes and buffer
 * rules. Nothing is written to disk.
 */
#include "platform/registry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/handle_table.h"

namespace platform {
namespace {

struct value_record {
  DWORD type;
  std::vector<uint8_t> data;
};
// Keys by their full path "root\\path" in lower case.
struct store {
  std::mutex lock;
  std::map<std::u16string, std::map<std::u16string, value_record>> keys;
};
// Allocated once and never freed, so the map and its mutex still work for code that runs during
// static destruction.
store& the_store() {
  static auto* s = new store;
  return *s;
}

class key_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::registry_key;
  key_object() : handle_object(kind_tag) {}
  std::u16string path;
};

// Folds only ASCII A to Z, so names differing in the case of other letters stay distinct.
std::u16string lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return out;
}

// Full path of a key handle plus a sub-key; false for an unknown handle.
bool full_path(HKEY key, LPCWSTR sub_key, std::u16string& out) {
  // Predefined roots become a digit: 0x80000001 with the sub-key "Software\App\" gives
  // "root1\software\app". A null or empty sub-key names the key itself.
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v >= 0x80000000u && v <= 0x80000005u) {
    out = u"root" + std::u16string(1, char16_t(u'0' + (v & 0xF)));
  } else if (auto k = find_as<key_object>(key)) {
    out = k->path;
  } else {
    return false;
  }
  if (sub_key && *sub_key) {
    std::u16string sub = lower(sub_key);
    while (!sub.empty() && sub.back() == u'\\') sub.pop_back();
    if (!sub.empty()) out += u"\\" + sub;
  }
  return true;
}

HKEY open_path(const std::u16string& path) {
  auto k = std::make_shared<key_object>();
  k->path = path;
  return reinterpret_cast<HKEY>(add_handle(k));
}

}  // namespace

void registry_set(HKEY root, std::u16string_view path, std::u16string_view name, DWORD type,
                  const std::vector<uint8_t>& data) {
  std::u16string p(path);
  std::u16string full;
  if (!full_path(root, p.c_str(), full)) return;
  store& s = the_store();
  std::lock_guard guard(s.lock);
  s.keys[full][lower(name)] = value_record{type, data};
}

void registry_set_dword(HKEY root, std::u16string_view path, std::u16string_view name, DWORD value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  registry_set(root, path, name, REG_DWORD, bytes);
}

void registry_set_string(HKEY root, std::u16string_view path, std::u16string_view name, std::u16string_view value) {
  // The zeroed extra unit is the terminator and counts in the size: "ab" is stored as 6 bytes.
  std::vector<uint8_t> bytes((value.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), value.data(), value.size() * 2);
  registry_set(root, path, name, REG_SZ, bytes);
}

// Open handles survive this, but they hold only paths: queries through them answer not_found until
// a write recreates the key.
void registry_clear() {
  store& s = the_store();
  std::lock_guard guard(s.lock);
  s.keys.clear();
}

}  // namespace platform

using namespace platform;

namespace {
constexpr LSTATUS status_ok = 0, not_found = 2, invalid_handle = 6, more_data = 234, invalid_parameter = 87,
                  unsupported_type = 1630;

// Takes the store's lock itself, and std::mutex is not recursive, so call it without the lock
// held.
bool key_exists(const std::u16string& path) {
  store& s = the_store();
  std::lock_guard guard(s.lock);
  // A key exists when it or a key below it holds values.
  auto it = s.keys.lower_bound(path);
  return it != s.keys.end() && (it->first == path || it->first.starts_with(path + u"\\"));
}
}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD, REGSAM, HKEY* out) {
  if (!out) return invalid_parameter;
  *out = nullptr;
  std::u16string path;
  if (!full_path(key, sub_key, path)) return invalid_handle;
  if (!key_exists(path)) return not_found;
  *out = open_path(path);
  return status_ok;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD, LPWSTR, DWORD, REGSAM, void*, HKEY* out,
                        DWORD* disposition) {
  if (!out) return invalid_parameter;
  std::u16string path;
  if (!full_path(key, sub_key, path)) return invalid_handle;
  // Asked before the insertion below, after which the answer would always be true.
  bool existed = key_exists(path);
  {
    store& s = the_store();
    std::lock_guard guard(s.lock);
    // Indexing inserts an empty value map, which is what lets a key without values be opened
    // later.
    s.keys[path];
  }
  if (disposition) *disposition = existed ? 2 : 1;  // REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY
  *out = open_path(path);
  return status_ok;
}

LSTATUS RegCloseKey(HKEY key) {
  if (find_as<key_object>(key)) {
    remove_handle(reinterpret_cast<uintptr_t>(key));
    return status_ok;
  }
  // Predefined roots have no handle object to remove, so closing one succeeds and changes nothing.
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  return v >= 0x80000000u && v <= 0x80000005u ? status_ok : invalid_handle;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::u16string path;
  if (!full_path(key, nullptr, path)) return invalid_handle;
  if (data && !size) return invalid_parameter;
  store& s = the_store();
  std::lock_guard guard(s.lock);
  auto k = s.keys.find(path);
  if (k == s.keys.end()) return not_found;
  auto v = k->second.find(lower(name ? name : u""));
  if (v == k->second.end()) return not_found;
  // Set before the size check, so that RegGetValueW can judge the type even when the answer is
  // more_data.
  if (type) *type = v->second.type;
  DWORD needed = DWORD(v->second.data.size());
  if (!size) return status_ok;
  // A null buffer only asks for the size. With a short one, say 4 bytes for a 6-byte value,
  // nothing is copied and the size becomes 6.
  if (data && *size < needed) {
    *size = needed;
    return more_data;
  }
  if (data) std::memcpy(data, v->second.data.data(), needed);
  *size = needed;
  return status_ok;
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR sub_key, LPCWSTR name, DWORD flags, DWORD* type, void* data, DWORD* size) {
  HKEY opened = nullptr;
  LSTATUS status = RegOpenKeyExW(key, sub_key, 0, KEY_QUERY_VALUE, &opened);
  if (status != status_ok) return status;
  DWORD actual = 0;
  status = RegQueryValueExW(opened, name, nullptr, &actual, static_cast<BYTE*>(data), size);
  RegCloseKey(opened);
  if (status != status_ok && status != more_data) return status;
  // Types other than these three pass only when the flags hold every RRF_RT_ANY bit.
  bool allowed = (flags & RRF_RT_ANY) == RRF_RT_ANY || (actual == REG_SZ && (flags & RRF_RT_REG_SZ)) ||
                 (actual == REG_DWORD && (flags & RRF_RT_REG_DWORD)) || (actual == REG_QWORD && (flags & RRF_RT_REG_QWORD));
  if (!allowed) return unsupported_type;
  if (type) *type = actual;
  return status;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::u16string path;
  if (!full_path(key, nullptr, path)) return invalid_handle;
  if (!data && size) return invalid_parameter;
  store& s = the_store();
  std::lock_guard guard(s.lock);
  s.keys[path][lower(name ? name : u"")] = value_record{type, std::vector<uint8_t>(data, data + size)};
  return status_ok;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::u16string path;
  if (!full_path(key, nullptr, path)) return invalid_handle;
  store& s = the_store();
  std::lock_guard guard(s.lock);
  auto k = s.keys.find(path);
  // Erasing the last value leaves the key with an empty map, so it can still be opened.
  if (k == s.keys.end() || !k->second.erase(lower(name ? name : u""))) return not_found;
  return status_ok;
}
