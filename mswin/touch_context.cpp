// Touch input through the recogniser: viewports, pointer messages, and the
// handlers that turn content transforms into gesture records.

#include "mswin/touch_context.h"

#include <atomic>
#include <cmath>

#include "mswin/func_proxy.h"
#include "mswin/window.h"
#include "platform/ole32.h"
#include "tool/engine_options.h"

namespace mswin {

namespace {

// One manager serves the whole process. The flag beside it records that creation was tried, so a
// failed attempt is not repeated on each call until reset_manager clears it.
std::atomic<IDirectManipulationManager*> the_manager{nullptr};
std::atomic<bool> manager_tried{false};

func_proxy<BOOL(uint32_t, DWORD*)> get_pointer_type(u"user32.dll", "GetPointerType");

constexpr float identity[6] = {1, 0, 0, 1, 0, 0};

// The handler of one viewport: pan (mode 3) or zoom (mode 5).
class dm_event_handler final : public IDirectManipulationViewportEventHandler,
                               public IDirectManipulationInteractionEventHandler {
 public:
  dm_event_handler(window& w, int32_t mode) : view_(&w), mode_(mode) {}

  // IUnknown goes through the viewport interface every time: the class has two IUnknown bases, and
  // COM identity needs the same pointer for each such query.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDirectManipulationViewportEventHandler) {
      *out = static_cast<IDirectManipulationViewportEventHandler*>(this);
    } else if (iid == IID_IDirectManipulationInteractionEventHandler) {
      *out = static_cast<IDirectManipulationInteractionEventHandler*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // When a manipulation stops running, a pan sends a closing swipe, and the remembered values and
  // the content both go back to the identity. Without this the next manipulation would measure its
  // first change against the end of the previous one. The values are reset before the transform,
  // so an update raised by that call would yield no movement.
  HRESULT OnViewportStatusChanged(IDirectManipulationViewport* viewport, DIRECTMANIPULATION_STATUS,
                                  DIRECTMANIPULATION_STATUS previous) override {
    window* w = target();
    if (!w || previous != DIRECTMANIPULATION_RUNNING) return S_OK;
    if (mode_ == html::GESTURE_PAN) send(*w, html::gesture_record{html::GESTURE_SWIPE});
    last_x_ = last_y_ = 0;
    last_scale_ = 1;
    IDirectManipulationContent* content = nullptr;
    if (viewport && SUCCEEDED(viewport->GetPrimaryContent(IID_IDirectManipulationContent,
                                                          reinterpret_cast<void**>(&content))) &&
        content) {
      (void)content->SyncContentTransform(identity, 6);
      content->Release();
    }
    return S_OK;
  }
  HRESULT OnViewportUpdated(IDirectManipulationViewport*) override { return S_OK; }
  // The recogniser reports totals, the view wants steps, so each call sends the difference from
  // the last one. Translations of 12 and then 20 pixels give a second step of 8, which is
  // converted to dips.
  HRESULT OnContentUpdated(IDirectManipulationViewport*, IDirectManipulationContent* content) override {
    window* w = target();
    float m[6] = {};
    if (!w || !content || FAILED(content->GetContentTransform(m, 6))) return S_OK;
    html::gesture_record r;
    if (mode_ == html::GESTURE_PAN) {
      const float dx = m[4] - last_x_, dy = m[5] - last_y_;
      last_x_ = m[4];
      last_y_ = m[5];
      const gool::pointf d = w->point_to_dips(dx, dy);
      r.code = html::GESTURE_PAN;
      r.delta_x = d.x;
      r.delta_y = d.y;
    } else if (mode_ == html::GESTURE_PINCH) {
      // The length of the transformed unit diagonal.
      const float g = 0.707107f * m[0] + 0.707107f * m[2], h = 0.707107f * m[3] + 0.707107f * m[1];
      // For a plain scale of 1.5 both g and h are about 1.06, and the root gives 1.5 again. A
      // rotation leaves the length unchanged, so the scale is not disturbed by turning fingers.
      const float s = std::sqrt(g * g + h * h);
      r.code = html::GESTURE_PINCH;
      // The change is sent around 1: going from 1.2 to 1.5 gives 1.3, and an unchanged scale gives
      // 1.
      r.scale = s - last_scale_ + 1;
      r.angle = std::atan2(m[1], m[0]);
      last_scale_ = s;
    } else {
      return S_OK;
    }
    send(*w, r);
    return S_OK;
  }
  HRESULT OnInteraction(IDirectManipulationViewport*, DIRECTMANIPULATION_INTERACTION_TYPE interaction) override {
    if (window* w = target(); w && interaction == DIRECTMANIPULATION_INTERACTION_END)
      send(*w, html::gesture_record{html::GESTURE_END});
    return S_OK;
  }

 private:
  // Private, so the handler can only live on the heap and end through Release.
  ~dm_event_handler() = default;
  window* target() const { return static_cast<window*>(view_.ptr()); }
  static void send(window& w, const html::gesture_record& r) {
    // The gesture's handlers may close the window; this reference keeps it alive until the call
    // returns.
    tool::handle<html::view> hold(&w);
    (void)html::handle_gesture_input(w, w.touch_.gestures, w.touch_.pointer_type, r);
  }

  // Starts with the creator's reference, which create_viewport gives up once the viewport has had
  // its chance to take its own.
  std::atomic<ULONG> refs_{1};
  // Weak, so a handler still held by the recogniser does not keep the window alive; the callbacks
  // do nothing once target() gives null.
  tool::weak_handle<html::view> view_;
  int32_t mode_;
  float last_x_ = 0, last_y_ = 0, last_scale_ = 1;
};

bool in_list(const tool::array<int32_t>& list, int32_t id) {
  for (int32_t x : list)
    if (x == id) return true;
  return false;
}

}  // namespace

IDirectManipulationManager* touch_context::manager() {
  if (!manager_tried.exchange(true)) {
    IDirectManipulationManager* m = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DirectManipulationManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDirectManipulationManager, reinterpret_cast<void**>(&m))))
      the_manager.store(m);
  }
  return the_manager.load();
}

void touch_context::reset_manager() {
  if (IDirectManipulationManager* m = the_manager.exchange(nullptr)) m->Release();
  manager_tried.store(false);
}

touch_context::~touch_context() { release(); }

// Clears each pointer after abandoning and releasing it, so the destructor may call this again
// after the window's shutdown has.
void touch_context::release() {
  for (IDirectManipulationViewport** v : {&pan, &zoom})
    if (*v) {
      (void)(*v)->Abandon();
      (*v)->Release();
      *v = nullptr;
    }
  contacts.release();
}

// With the option off or no manager, both viewports stay null and on_message returns at once.
void touch_context::init(window& w) {
  if (vorlix::engine_option_value(vorlix::OPTION_DIRECT_MANIPULATION) == 0) return;
  IDirectManipulationManager* m = manager();
  if (!m) return;
  pan = create_viewport(w, html::GESTURE_PAN);
  zoom = create_viewport(w, html::GESTURE_PINCH);
  (void)m->Activate(w.handle());
}

IDirectManipulationViewport* touch_context::create_viewport(window& w, int32_t mode) {
  IDirectManipulationManager* m = manager();
  DWORD configuration = 0;
  if (mode == html::GESTURE_PAN)
    configuration = DIRECTMANIPULATION_CONFIGURATION_INTERACTION | DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_X |
                    DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_Y | DIRECTMANIPULATION_CONFIGURATION_RAILS_X |
                    DIRECTMANIPULATION_CONFIGURATION_RAILS_Y;
  else if (mode == html::GESTURE_PINCH)
    configuration = DIRECTMANIPULATION_CONFIGURATION_INTERACTION | DIRECTMANIPULATION_CONFIGURATION_SCALING;
  if (!m || !configuration) return nullptr;
  IDirectManipulationViewport* viewport = nullptr;
  if (FAILED(m->CreateViewport(nullptr, w.handle(), IID_IDirectManipulationViewport,
                               reinterpret_cast<void**>(&viewport))) ||
      !viewport)
    return nullptr;
  auto* handler = new dm_event_handler(w, mode);
  DWORD cookie = 0;
  // A viewport that cannot be set up is dropped: the window lives on
  // without it.
  const bool ok = SUCCEEDED(viewport->AddEventHandler(w.handle(), handler, &cookie)) &&
                  SUCCEEDED(viewport->ActivateConfiguration(configuration)) &&
                  SUCCEEDED(viewport->SetViewportOptions(DIRECTMANIPULATION_VIEWPORT_OPTIONS_INPUT |
                                                         DIRECTMANIPULATION_VIEWPORT_OPTIONS_DISABLEPIXELSNAPPING)) &&
                  SUCCEEDED(viewport->Enable());
  // After a successful registration the viewport holds its own reference; if registration failed,
  // this one is the last and the handler is deleted here.
  handler->Release();
  if (!ok) {
    (void)viewport->Abandon();
    viewport->Release();
    return nullptr;
  }
  cookies_.push(cookie);
  return viewport;
}

// An id is recorded only when no viewport refused it, so a refused contact is offered again at its
// next update. With neither gesture wanted it is still recorded, which stops further attempts.
bool touch_context::give_contact(int32_t id) {
  // The start's handlers said which recognisers get the contact.
  if (pan && (gestures.mask & html::WANT_PAN) && FAILED(pan->SetContact(uint32_t(id)))) return false;
  if (zoom && (gestures.mask & html::WANT_PINCH) && FAILED(zoom->SetContact(uint32_t(id)))) return false;
  contacts.push(id);
  return true;
}

// The start record must go out before the contact is given, because its handlers set the mask that
// give_contact reads. The start point is the cursor in client coordinates.
void touch_context::start_interaction(window& w, int32_t id) {
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(w.handle(), &at);
  gestures.start = gool::point(at.x, at.y);
  (void)html::handle_gesture_input(w, gestures, pointer_type, html::gesture_record{html::GESTURE_START});
  (void)give_contact(id);
}

// When the function is missing or fails, the previous type stays.
void touch_context::read_pointer_type(int32_t id) {
  DWORD type = 0;
  if (auto* f = get_pointer_type.get(); f && f(uint32_t(id), &type)) pointer_type = int32_t(type);
}

// Each message goes to the recogniser first, which may call the viewport handlers from inside
// ProcessInput; the held reference covers a window closed there. The switch afterwards only
// decides which contacts the viewports get.
bool touch_context::on_message(window& w, UINT message, WPARAM wparam, LPARAM lparam) {
  IDirectManipulationManager* m = the_manager.load();
  if (!m || (!pan && !zoom)) return false;
  tool::handle<html::view> hold(&w);
  MSG msg{w.handle(), message, wparam, lparam, 0, {0, 0}};
  BOOL handled = FALSE;
  (void)m->ProcessInput(&msg, &handled);
  const int32_t id = int32_t(LOWORD(wparam));
  switch (message) {
    case WM_POINTERDOWN:
      read_pointer_type(id);
      (void)html::handle_gesture_input(w, gestures, pointer_type, html::gesture_record{html::GESTURE_PRESS});
      break;
    case WM_POINTERUPDATE:
      // Hovering pointers are ignored, and a contact already handed over needs nothing more here.
      if (!(wparam & POINTER_MESSAGE_FLAG_INCONTACT) || in_list(contacts, id)) break;
      if (pointer_type != int32_t(PT_TOUCH) && pointer_type != int32_t(PT_TOUCHPAD)) break;
      // A further finger joins the running interaction.
      if (contacts.is_empty())
        start_interaction(w, id);
      else
        (void)give_contact(id);
      break;
    case WM_POINTERUP:
      // Runs backwards so that a removal does not shift entries still to be visited.
      for (int32_t i = contacts.length() - 1; i >= 0; --i)
        if (contacts[i] == id) contacts.remove(i);
      break;
    case DM_POINTERHITTEST:
      read_pointer_type(id);
      if (pointer_type != int32_t(PT_TOUCHPAD) || in_list(contacts, id)) break;
      // A touchpad hit test begins a new interaction, so contacts left from an earlier one are
      // forgotten first.
      contacts.release();
      start_interaction(w, id);
      break;
    default: break;
  }
  return false;
}

void window::on_gesture_press() {
  (void)html::handle_gesture_input(*this, touch_.gestures, 0, html::gesture_record{html::GESTURE_PRESS});
}

}  // namespace mswin
