/*
 * Answers for the provider side of UI Automation with no client behind it. A window procedure
 * passes its provider to UiaReturnRawElementProvider, which keeps one per window in a locked,
 * process-wide table until take_uia_provider removes it or a null provider drops it. Each table
 * entry owns one reference. Host providers are small counted objects that know just their window,
 * and raised events are recorded, not delivered.
 */
#include "platform/uiautomation.h"

#include <atomic>
#include <map>
#include <mutex>

#include "platform/user32.h"
#include "platform/user32_internal.h"

namespace platform {
namespace {

std::atomic<bool> listening{false};

struct provider_table {
  std::mutex lock;
  std::map<HWND, IRawElementProviderSimple*> handed_out;
};
// Allocated once and not deleted, so providers released during static destruction can still reach
// a live table and mutex.
provider_table& providers() {
  static auto* t = new provider_table;
  return *t;
}

// The window's own provider: it answers nothing but its window.
class host_provider final : public IRawElementProviderSimple {
 public:
  explicit host_provider(HWND hwnd) : hwnd_(hwnd) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple) {
      *out = static_cast<IRawElementProviderSimple*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++count_); }
  ULONG Release() override {
    // The count is kept in a local because the object is gone after the delete.
    const int left = --count_;
    if (!left) delete this;
    return ULONG(left);
  }
  HRESULT get_ProviderOptions(int* out) override {
    if (!out) return E_POINTER;
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT GetPatternProvider(int, IUnknown** out) override {
    if (out) *out = nullptr;
    return S_OK;
  }
  HRESULT GetPropertyValue(int, VARIANT* out) override {
    if (out) out->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override {
    if (out) *out = nullptr;
    return S_OK;
  }
  HWND window() const { return hwnd_; }

 private:
  ~host_provider() = default;
  HWND hwnd_;
  // Starts at 1: the creator owns the first reference, so UiaHostProviderFromHwnd needs no AddRef.
  std::atomic<int> count_{1};
};

}  // namespace

void set_uia_clients_listening(bool on) { listening = on; }

IRawElementProviderSimple* take_uia_provider(HWND hwnd) {
  provider_table& t = providers();
  std::lock_guard guard(t.lock);
  auto it = t.handed_out.find(hwnd);
  if (it == t.handed_out.end()) return nullptr;
  IRawElementProviderSimple* p = it->second;
  // The table's reference passes to the caller with the entry, so there is no AddRef, and a second
  // call answers null.
  t.handed_out.erase(it);
  return p;
}

HWND host_provider_window(IRawElementProviderSimple* provider) {
  // Another kind of provider, or null, fails the cast and gives null, so callers need not know who
  // made it.
  auto* host = dynamic_cast<host_provider*>(static_cast<IUnknown*>(provider));
  return host ? host->window() : nullptr;
}

}  // namespace platform

using namespace platform;

BOOL UiaClientsAreListening() { return listening ? TRUE : FALSE; }

HRESULT UiaHostProviderFromHwnd(HWND hwnd, IRawElementProviderSimple** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!IsWindow(hwnd)) return E_INVALIDARG;
  *out = new host_provider(hwnd);
  return S_OK;
}

HRESULT UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, int event_id) {
  if (!provider) return E_INVALIDARG;
  record_call("UiaRaiseAutomationEvent", uintptr_t(event_id), reinterpret_cast<uintptr_t>(host_provider_window(provider)),
              0);
  return S_OK;
}

LRESULT UiaReturnRawElementProvider(HWND hwnd, WPARAM, LPARAM, IRawElementProviderSimple* provider) {
  provider_table& t = providers();
  IRawElementProviderSimple* dropped = nullptr;
  {
    std::lock_guard guard(t.lock);
    // No provider: the window is going, and what its clients were handed
    // is let go.
    if (!provider) {
      auto it = t.handed_out.find(hwnd);
      if (it == t.handed_out.end()) return 0;
      dropped = it->second;
      t.handed_out.erase(it);
    } else {
      // Taken before the old entry is released: handing in the same provider twice could otherwise
      // let its count reach zero in between.
      provider->AddRef();
      IRawElementProviderSimple*& slot = t.handed_out[hwnd];
      dropped = slot;
      slot = provider;
    }
  }
  // Released outside the lock: a provider may hold the last reference to a
  // document whose teardown reaches this table again.
  if (dropped) dropped->Release();
  return provider ? 1 : 0;
}
