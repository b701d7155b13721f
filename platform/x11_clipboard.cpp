/*
 * Bridges the X CLIPBOARD selection to the process's clipboard in both directions through one
 * small window. As owner, it learns of requests and of losing the selection through handle_event,
 * and writes the wanted form into the requestor's window. As reader, it lends the reading code a
 * link that turns each question into a selection request and waits on the same window for the
 * reply. Both directions share owned_, which says whether this process holds the selection.
 * Waiting takes just the awaited event type for this window off the queue, so other events stay
 * for the main loop.
 */
#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string_view>

#include "platform/selection_reader.h"
#include "platform/user32_internal.h"
#include "platform/utf.h"

namespace platform {

namespace {

// Chromium-like readers take markup without this as Latin-1.
constexpr std::string_view charset_prefix = "<meta charset=\"utf-8\">";

void report(const char* what) { std::fprintf(stderr, "clipboard: %s\n", what); }

// Characters up to U+00FF keep their value as one byte and the others become '?': U+00E9 gives
// byte E9, U+20AC gives '?', and U+1F600, a surrogate pair in UTF-16, gives a single '?'.
std::string latin1_of(std::string_view utf8) {
  const std::u16string wide = from_utf8(utf8);
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) ++i;  // one '?' for a pair
    out += c <= 0xFF ? char(c) : '?';
  }
  return out;
}

// The steady clock keeps a deadline right when the wall clock is set during a wait.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

x11_clipboard::x11_clipboard(Display* display) : dpy_(display) {
  const ::Window root = DefaultRootWindow(dpy_);
  // The window is never mapped. It exists to own the selection, to receive its events and to hold
  // the transfer property.
  window_ = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
  // Without this mask no PropertyNotify would arrive, and next_piece would time out on each piece.
  // Selection events need no mask.
  XSelectInput(dpy_, window_, PropertyChangeMask);
  clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
  targets_ = XInternAtom(dpy_, "TARGETS", False);
  utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
  text_plain_utf8_ = XInternAtom(dpy_, "text/plain;charset=utf-8", False);
  text_html_ = XInternAtom(dpy_, "text/html", False);
  incr_ = XInternAtom(dpy_, "INCR", False);
  transfer_ = XInternAtom(dpy_, "VORLIX_CLIPBOARD", False);
  timestamp_ = XInternAtom(dpy_, "TIMESTAMP", False);
}

x11_clipboard::~x11_clipboard() {
  // The display is borrowed and must still be open here.
  if (window_) XDestroyWindow(dpy_, window_);
}

void x11_clipboard::claim() {
  XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
  // XSetSelectionOwner reports no failure, so the server is asked who the owner is now.
  owned_ = XGetSelectionOwner(dpy_, clipboard_) == window_;
  XFlush(dpy_);
}

bool x11_clipboard::is_owner() const { return owned_; }

bool x11_clipboard::handle_event(XEvent& e) {
  if (e.xany.window != window_) return false;
  switch (e.type) {
    case SelectionRequest: answer(e.xselectionrequest); break;
    case SelectionClear:
      if (e.xselectionclear.selection == clipboard_) owned_ = false;
      break;
    default: break;  // late answers to a read that gave up
  }
  return true;
}

// Each request gets a notice, also when nothing was written, so the requestor learns of a refusal
// instead of waiting for its own timeout.
void x11_clipboard::answer(const XSelectionRequestEvent& request) {
  XSelectionEvent notice{};
  notice.type = SelectionNotify;
  notice.display = dpy_;
  notice.requestor = request.requestor;
  notice.selection = request.selection;
  notice.target = request.target;
  notice.time = request.time;
  notice.property = None;  // refused unless filled below
  // Clients older than the conventions name no property: the target's.
  const Atom property = request.property != None ? request.property : request.target;
  if (request.selection == clipboard_ && owned_) {
    std::string text, html;
    const bool has_text = clipboard_text_for_export(text), has_html = clipboard_html_for_export(html);
    if (request.target == targets_) {
      // Format 32 data is passed to Xlib as longs, which is what an Atom is, so the vector's
      // memory fits as it stands.
      std::vector<Atom> list{targets_};
      if (has_text) list.insert(list.end(), {utf8_string_, text_plain_utf8_, XA_STRING});
      if (has_html) list.push_back(text_html_);
      XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      notice.property = property;
    } else {
      std::string data;
      bool found = false;
      if (has_text && (request.target == utf8_string_ || request.target == text_plain_utf8_)) {
        data = std::move(text);
        found = true;
      } else if (has_text && request.target == XA_STRING) {
        data = latin1_of(text);
        found = true;
      } else if (has_html && request.target == text_html_) {
        data = std::string(charset_prefix) + html;
        found = true;
      }
      // Both calls count in units of four bytes, and the extended one gives 0 when the server
      // lacks big requests. With 65535 units the limit below is 65535 * 4 - 256 = 261884 bytes.
      long units = XExtendedMaxRequestSize(dpy_);
      if (!units) units = XMaxRequestSize(dpy_);
      // What one property change can carry, less the request's own fields.
      const size_t largest = size_t(units) * 4 - 256;
      if (found && data.size() > largest) {
        // notice.property stays None here, so the requestor sees a refusal.
        report("the content is too large for one transfer and is not offered in pieces");
      } else if (found) {
        XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        notice.property = property;
      }
    }
  }
  // Sent after the property is written, since the requestor reads it on this notice. With an empty
  // mask the event goes to the client that created the window.
  XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
  XFlush(dpy_);
}

// Takes matching events until one fits or the time is up. PropertyNotify events for other
// properties or for deletions are dropped on the way; `property` plays no part for other event
// types.
bool x11_clipboard::wait_for(int type, Atom property, XEvent& out) {
  const int64_t deadline = now_ms() + clipboard_wait_ms;
  for (;;) {
    while (XCheckTypedWindowEvent(dpy_, window_, type, &out)) {
      if (type != PropertyNotify) return true;
      if (out.xproperty.atom == property && out.xproperty.state == PropertyNewValue) return true;
    }
    // Any traffic on the connection wakes the poll, so the remaining time is worked out anew: a
    // wake after 500 ms of 2000 leaves 1500 for the next poll.
    const int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    ::poll(&fd, 1, int(left));
  }
}

// The selection's owner as the reader asks it, through the bridge's window
// and its transfer property.
class x11_clipboard::owner_link final : public selection_owner {
 public:
  explicit owner_link(x11_clipboard& bridge) : bridge_(bridge) {}

  answer convert(selection_atom target, selection_property& out) override {
    Display* dpy = bridge_.dpy_;
    // Removes what an earlier transfer left, so that old data is not taken for this answer.
    XDeleteProperty(dpy, bridge_.window_, bridge_.transfer_);
    XConvertSelection(dpy, bridge_.clipboard_, Atom(target), bridge_.transfer_, bridge_.window_, CurrentTime);
    XFlush(dpy);
    XEvent e;
    do {
      if (!bridge_.wait_for(SelectionNotify, None, e)) {
        report("the owner did not answer in time");
        return answer::no_answer;
      }
    } while (e.xselection.target != Atom(target));  // a late answer to an earlier request
    // By convention an owner refuses a target by answering with no property.
    if (e.xselection.property == None) return answer::refused;
    property_ = e.xselection.property;
    // The owner's write of the property came before its answer: its notices
    // are stale now, and pieces that follow must only see later ones.
    XEvent stale;
    while (XCheckTypedWindowEvent(dpy, bridge_.window_, PropertyNotify, &stale)) {
    }
    return take(out) ? answer::property : answer::refused;
  }

  // Deleting the announcement (done by the read that found it) starts the
  // pieces; each arrives as a new value.
  bool next_piece(selection_property& out) override {
    XEvent e;
    // An empty piece still counts as read and gives true with no bytes; false means a timeout or a
    // failed read.
    return bridge_.wait_for(PropertyNotify, property_, e) && take(out);
  }

 private:
  // Reads and deletes the transfer property.
  bool take(selection_property& out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, large enough to take the property whole. Deleting it with
    // the read tells an owner sending in pieces to write the next one.
    if (XGetWindowProperty(bridge_.dpy_, bridge_.window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success)
      return false;
    // Xlib hands 32-bit items over as longs.
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    out.type = type;
    out.format = format;
    // The size follows Xlib's layout in memory: three 32-bit items fill 24 bytes where a long has
    // 8.
    out.bytes.assign(data ? reinterpret_cast<const char*>(data) : "", data ? items * unit : 0);
    if (data) XFree(data);
    return true;
  }

  x11_clipboard& bridge_;
  // Set by convert, which must therefore come before next_piece.
  Atom property_ = None;
};

bool x11_clipboard::read(foreign_clipboard& out) {
  const ::Window owner = XGetSelectionOwner(dpy_, clipboard_);
  // With no owner there is nothing to read, and the bridge's own selection would need an answer
  // from this same thread while it waits.
  if (owner == None || owner == window_) return false;
  // Another window owns the selection, even if the SelectionClear that says so has not been
  // handled yet.
  owned_ = false;
  selection_atoms atoms;
  atoms.targets = targets_;
  atoms.atom = XA_ATOM;
  atoms.string = XA_STRING;
  atoms.utf8_string = utf8_string_;
  atoms.text_plain_utf8 = text_plain_utf8_;
  atoms.text_html = text_html_;
  atoms.incr = incr_;
  owner_link link(*this);
  read_selection(link, atoms, clipboard_incoming_limit, out);
  // True says that another owner was asked, whatever it answered.
  return true;
}

}  // namespace platform
