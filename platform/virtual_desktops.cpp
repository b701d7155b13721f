#include "platform/virtual_desktops.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// A counted object answering IUnknown and its one interface.
template <typename Interface>
class com_object : public Interface {
 public:
  explicit com_object(REFIID iid) : iid_(iid) {}
  virtual ~com_object() = default;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == iid_) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> count_{1};
  IID iid_;
};

// Answers `iid` of a new object and drops the maker's reference.
template <typename Object>
HRESULT answer_new(Object* made, REFIID iid, void** out) {
  const HRESULT hr = made->QueryInterface(iid, out);
  made->Release();
  return hr;
}

// Where a window is: its top-level window's desktop and the current one.
HRESULT locate(HWND hwnd, int& here, int& current) {
  if (!hwnd) return E_INVALIDARG;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  std::shared_ptr<window_object> w = find_window(top ? top : hwnd);
  if (!w) return TYPE_E_ELEMENTNOTFOUND;
  window_backend& b = backend();
  current = b.current_desktop();
  here = b.window_desktop(*w);
  return S_OK;
}

// Answers which desktop a window is on, from the back-end's desktops.
class desktop_manager final : public com_object<IVirtualDesktopManager> {
 public:
  desktop_manager() : com_object(IID_IVirtualDesktopManager) {}

  // A window whose desktop is unknown, or shown on every desktop, counts
  // as on the current one; so does every window without desktops.
  HRESULT IsWindowOnCurrentVirtualDesktop(HWND hwnd, BOOL* on_current) override {
    if (!on_current) return E_POINTER;
    *on_current = FALSE;
    int here = -1, current = -1;
    if (const HRESULT hr = locate(hwnd, here, current); FAILED(hr)) return hr;
    *on_current = here < 0 || current < 0 || here == current;
    return S_OK;
  }

  // A window shown on every desktop, or on an unknown one, is given the
  // current desktop; without desktops that is desktop 0.
  HRESULT GetWindowDesktopId(HWND hwnd, GUID* desktop) override {
    if (!desktop) return E_POINTER;
    *desktop = GUID{};
    int here = -1, current = -1;
    if (const HRESULT hr = locate(hwnd, here, current); FAILED(hr)) return hr;
    *desktop = desktop_guid(here >= 0 ? here : current >= 0 ? current : 0);
    return S_OK;
  }

  HRESULT MoveWindowToDesktop(HWND, REFGUID) override { return E_NOTIMPL; }
};

// The registered sinks, process-wide: every service object shares them.
struct sink_registry {
  std::mutex lock;
  std::vector<std::pair<DWORD, IVirtualDesktopNotification*>> sinks;
  DWORD last_cookie = 0;
};

sink_registry& sinks() {
  static sink_registry* r = new sink_registry();  // outlives every sink holder
  return *r;
}

// Registers sinks for desktop switches; cookies count up from 1.
class notification_service final : public com_object<IVirtualDesktopNotificationService> {
 public:
  notification_service() : com_object(IID_IVirtualDesktopNotificationService) {}

  HRESULT Register(IVirtualDesktopNotification* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    sink->AddRef();
    sink_registry& r = sinks();
    std::lock_guard guard(r.lock);
    *cookie = ++r.last_cookie;
    r.sinks.emplace_back(*cookie, sink);
    return S_OK;
  }

  HRESULT Unregister(DWORD cookie) override {
    IVirtualDesktopNotification* leaving = nullptr;
    {
      sink_registry& r = sinks();
      std::lock_guard guard(r.lock);
      for (auto it = r.sinks.begin(); it != r.sinks.end(); ++it)
        if (it->first == cookie) {
          leaving = it->second;
          r.sinks.erase(it);
          break;
        }
    }
    if (!leaving) return E_INVALIDARG;
    leaving->Release();  // outside the lock: the sink may unregister others
    return S_OK;
  }
};

// The shell object: serves a new manager or notification service per query.
class immersive_shell final : public com_object<IServiceProvider> {
 public:
  immersive_shell() : com_object(IID_IServiceProvider) {}

  HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (service == IID_IVirtualDesktopManager) return answer_new(new desktop_manager(), iid, out);
    if (service == SID_VirtualDesktopNotificationService) return answer_new(new notification_service(), iid, out);
    return E_NOINTERFACE;
  }
};

}  // namespace

GUID desktop_guid(int index) {
  const auto n = uint32_t(index);
  return GUID{0x5644534B, 0, 0, {0, 0, 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}};
}

com_class_factory immersive_shell_class() {
  return [](REFIID iid, void** out) { return answer_new(new immersive_shell(), iid, out); };
}

void current_desktop_changed() {
  std::vector<IVirtualDesktopNotification*> told;
  {
    sink_registry& r = sinks();
    std::lock_guard guard(r.lock);
    for (auto& [cookie, sink] : r.sinks) {
      sink->AddRef();
      told.push_back(sink);
    }
  }
  for (IVirtualDesktopNotification* sink : told) {
    (void)sink->CurrentVirtualDesktopChanged(nullptr, nullptr);
    sink->Release();
  }
}

}  // namespace platform
