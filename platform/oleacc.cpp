/*
 * Passes COM objects between window and client as number tokens. LresultFromObject stores a
 * counted reference under a fresh token, and ObjectFromLresult removes it again, so a token works
 * once. Both use one map behind one mutex.
 */
#include "platform/oleacc.h"

#include <map>
#include <mutex>

#include "platform/user32.h"

namespace {

std::mutex lock;
std::map<LRESULT, IUnknown*>& handed_out() {
  static auto* m = new std::map<LRESULT, IUnknown*>;
  return *m;
}
LRESULT next_token = 1;

}  // namespace

LRESULT LresultFromObject(REFIID iid, WPARAM, IUnknown* object) {
  if (!object) return LRESULT(E_INVALIDARG);
  IUnknown* held = nullptr;
  if (object->QueryInterface(iid, reinterpret_cast<void**>(&held)) != S_OK || !held) return LRESULT(E_NOINTERFACE);
  std::lock_guard guard(lock);
  const LRESULT token = next_token++;
  handed_out()[token] = held;
  return token;
}

HRESULT ObjectFromLresult(LRESULT result, REFIID iid, WPARAM, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* held = nullptr;
  {
    std::lock_guard guard(lock);
    auto it = handed_out().find(result);
    if (it == handed_out().end()) return E_INVALIDARG;
    held = it->second;
    handed_out().erase(it);
  }
  // Called outside the lock, so object code may use these functions itself; the stored reference
  // is dropped even when the query fails.
  const HRESULT hr = held->QueryInterface(iid, out);
  held->Release();
  return hr;
}

HRESULT AccessibleObjectFromWindow(HWND hwnd, DWORD object_id, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsWindow(hwnd)) return E_INVALIDARG;
  // Going through LONG sign-extends the id: 0xFFFFFFFC arrives as -4, OBJID_CLIENT.
  const LRESULT token = SendMessageW(hwnd, WM_GETOBJECT, 0, LPARAM(LONG(object_id)));
  if (token <= 0) return E_FAIL;
  return ObjectFromLresult(token, iid, 0, out);
}
