#include "platform/drag_drop.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/user32.h"
#include "platform/utf.h"

namespace platform {
namespace {

std::mutex lock;
std::map<HWND, IDropTarget*>& targets() {
  static auto* m = new std::map<HWND, IDropTarget*>;
  return *m;
}

class format_enumerator final : public IEnumFORMATETC {
 public:
  explicit format_enumerator(std::vector<FORMATETC> formats, size_t position = 0)
      : formats_(std::move(formats)), position_(position) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumFORMATETC) {
      *out = static_cast<IEnumFORMATETC*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    ULONG left = --count_;
    if (!left) delete this;
    return left;
  }
  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && position_ < formats_.size()) out[n++] = formats_[position_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    size_t left = formats_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new format_enumerator(formats_, position_);
    return S_OK;
  }

 private:
  ~format_enumerator() = default;
  std::atomic<ULONG> count_{1};
  std::vector<FORMATETC> formats_;
  size_t position_;
};

}  // namespace

IDropTarget* drop_target_of(HWND hwnd) {
  std::lock_guard guard(lock);
  auto it = targets().find(hwnd);
  return it == targets().end() || !IsWindow(hwnd) ? nullptr : it->second;
}

void forget_drop_target(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard guard(lock);
    auto it = targets().find(hwnd);
    if (it == targets().end()) return;
    target = it->second;
    targets().erase(it);
  }
  target->Release();
}

}  // namespace platform

using namespace platform;

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!target) return E_INVALIDARG;
  if (!IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  // OLE must be initialised on the thread: the probe balances its own count.
  HRESULT probe = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool initialised = probe == S_FALSE;
  if (SUCCEEDED(probe)) CoUninitialize();
  if (!initialised) return E_OUTOFMEMORY;
  std::lock_guard guard(lock);
  auto& map = targets();
  auto it = map.find(hwnd);
  if (it != map.end()) {
    if (IsWindow(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
    it->second->Release();  // left by a destroyed window
    map.erase(it);
  }
  target->AddRef();
  map[hwnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* target = nullptr;
  {
    std::lock_guard guard(lock);
    auto it = targets().find(hwnd);
    if (it == targets().end()) return DRAGDROP_E_NOTREGISTERED;
    target = it->second;
    targets().erase(it);
  }
  target->Release();
  return S_OK;
}

namespace {

// The registered target of the window under a screen point, or of its
// nearest ancestor that has one; with a reference for the caller.
IDropTarget* target_at(POINT screen, HWND& window) {
  for (HWND h = WindowFromPoint(screen); h; h = GetAncestor(h, GA_PARENT)) {
    if (IDropTarget* t = platform::drop_target_of(h)) {
      t->AddRef();
      window = h;
      return t;
    }
  }
  window = nullptr;
  return nullptr;
}

DWORD modifier_keys() {
  DWORD keys = 0;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
  return keys;
}

DWORD async_buttons() {
  DWORD keys = 0;
  if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) keys |= MK_LBUTTON;
  if (GetAsyncKeyState(VK_RBUTTON) & 0x8000) keys |= MK_RBUTTON;
  if (GetAsyncKeyState(VK_MBUTTON) & 0x8000) keys |= MK_MBUTTON;
  return keys;
}

}  // namespace

// The drag follows the pointer's messages of this thread: moves and button
// releases are taken out of the queue (they are the drag's own), other
// messages are dispatched as usual. Escape cancels. Drags between
// processes (the X11 drag protocol) are not offered.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed_effects, DWORD* effect) {
  if (!data || !source || !effect) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  // Both are held for the loop: a window closed inside it may drop its own.
  struct held {
    IUnknown* object;
    explicit held(IUnknown* o) : object(o) { object->AddRef(); }
    ~held() { object->Release(); }
  } hold_data(data), hold_source(source);
  // The loop takes the pointer over: a window holding it hears it lost
  // (an element pressed for the drag would otherwise keep the hits) but
  // keeps it until the loop ends, so that input already on its way (moves
  // and the release outside the window) still reaches the loop.
  struct pointer_taken {
    HWND held = GetCapture();
    pointer_taken() {
      if (held) SendMessageW(held, WM_CAPTURECHANGED, 0, 0);
    }
    ~pointer_taken() {
      if (held && GetCapture() == held) ReleaseCapture();
    }
  } taken;
  POINT at{};
  GetCursorPos(&at);
  DWORD keys = modifier_keys() | async_buttons();
  // A drag starts from a press; its release may already wait in the queue.
  if (!(keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) keys |= MK_LBUTTON;
  bool escape = false;
  IDropTarget* current = nullptr;
  HWND current_window = nullptr;
  DWORD last = DROPEFFECT_NONE;
  auto leave = [&] {
    if (!current) return;
    current->DragLeave();
    current->Release();
    current = nullptr;
  };
  for (;;) {
    const HRESULT go = source->QueryContinueDrag(escape ? TRUE : FALSE, keys);
    if (go == DRAGDROP_S_DROP) {
      if (!current || last == DROPEFFECT_NONE) {
        leave();
        return DRAGDROP_S_CANCEL;
      }
      DWORD dropped = allowed_effects;
      const HRESULT hr = current->Drop(data, keys, POINTL{at.x, at.y}, &dropped);
      current->Release();
      *effect = hr == S_OK ? dropped & allowed_effects : DROPEFFECT_NONE;
      return DRAGDROP_S_DROP;
    }
    if (go != S_OK) {
      leave();
      return DRAGDROP_S_CANCEL;
    }
    HWND under = nullptr;
    IDropTarget* target = target_at(at, under);
    if (target != current || under != current_window) {
      leave();
      current = target;
      current_window = under;
      last = DROPEFFECT_NONE;
      if (current) {
        DWORD e = allowed_effects;
        if (current->DragEnter(data, keys, POINTL{at.x, at.y}, &e) == S_OK) last = e & allowed_effects;
      }
    } else {
      if (target) target->Release();
      if (current) {
        DWORD e = allowed_effects;
        if (current->DragOver(keys, POINTL{at.x, at.y}, &e) == S_OK) last = e & allowed_effects;
      }
    }
    (void)source->GiveFeedback(last);
    // The next input of the pointer or the keyboard.
    for (bool moved = false; !moved;) {
      MSG m;
      if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Input that reached no window of ours (a release over the
        // desktop) shows only in the pointer's state.
        const DWORD held = async_buttons();
        if ((keys & ~held & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0) {
          keys = (keys & ~DWORD(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) | held;
          GetCursorPos(&at);
          break;
        }
        WaitMessage();
        continue;
      }
      if (m.message == WM_QUIT) {
        PostQuitMessage(int(m.wParam));
        escape = true;
        moved = true;
      } else if (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEHWHEEL && m.message != WM_MOUSEWHEEL) {
        POINT p{int16_t(LOWORD(uintptr_t(m.lParam))), int16_t(HIWORD(uintptr_t(m.lParam)))};
        if (m.hwnd) ClientToScreen(m.hwnd, &p);
        at = p;
        keys = DWORD(m.wParam) & (MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL | MK_MBUTTON);
        moved = true;
      } else if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) {
        if (m.message == WM_KEYDOWN && m.wParam == WPARAM(VK_ESCAPE)) escape = true;
        keys = (keys & ~DWORD(MK_CONTROL | MK_SHIFT)) | modifier_keys();
        moved = true;
      } else {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  }
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL: GlobalFree(medium->hGlobal); break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_FILE: CoTaskMemFree(medium->lpszFileName); break;
      case TYMED_GDI: DeleteObject(medium->hBitmap); break;
    }
  }
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}

HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
  if (!out || (count && !formats)) return E_INVALIDARG;
  *out = new format_enumerator(std::vector<FORMATETC>(formats, formats + count));
  return S_OK;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT capacity) {
  SIZE_T size = GlobalSize(drop);
  if (size < sizeof(DROPFILES)) return 0;
  auto* bytes = static_cast<const uint8_t*>(GlobalLock(drop));
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  std::vector<std::u16string> names;
  // The list: names each ended by NUL, the list ended by another NUL; a
  // list running off the block ends there.
  if (header.pFiles >= sizeof(DROPFILES) && header.pFiles < size) {
    if (header.fWide) {
      size_t count = (size - header.pFiles) / 2;
      std::u16string all(count, 0);
      std::memcpy(all.data(), bytes + header.pFiles, count * 2);
      for (size_t at = 0; at < all.size() && all[at];) {
        size_t end = all.find(u'\0', at);
        if (end == std::u16string::npos) end = all.size();
        names.push_back(all.substr(at, end - at));
        at = end + 1;
      }
    } else {
      std::string all(reinterpret_cast<const char*>(bytes + header.pFiles), size - header.pFiles);
      for (size_t at = 0; at < all.size() && all[at];) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        names.push_back(from_utf8(std::string_view(all).substr(at, end - at)));
        at = end + 1;
      }
    }
  }
  GlobalUnlock(drop);
  if (index == 0xFFFFFFFF) return UINT(names.size());
  if (index >= names.size()) return 0;
  const std::u16string& name = names[index];
  if (!buffer) return UINT(name.size());
  if (capacity == 0) return 0;
  size_t n = std::min<size_t>(name.size(), capacity - 1);
  std::copy_n(name.data(), n, buffer);
  buffer[n] = 0;
  return UINT(n);
}
