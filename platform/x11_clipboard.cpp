#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string_view>

#include "platform/user32_internal.h"
#include "platform/utf.h"

namespace platform {

namespace {

// Chromium-like readers take markup without this as Latin-1.
constexpr std::string_view charset_prefix = "<meta charset=\"utf-8\">";

void report(const char* what) { std::fprintf(stderr, "clipboard: %s\n", what); }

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

std::string utf8_of_latin1(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide += char16_t(uint8_t(c));
  return to_utf8(wide);
}

// Text that claims to be UTF-8 and may not be; UTF-16 with a byte-order
// mark (some browsers write markup so) is converted.
std::string utf8_of(std::string_view bytes) {
  const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
  if (little || big) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = uint8_t(bytes[i + (little ? 0 : 1)]), hi = uint8_t(bytes[i + (little ? 1 : 0)]);
      wide += char16_t(lo | (hi << 8));
    }
    return to_utf8(wide);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return is_valid_utf8(bytes) ? std::string(bytes) : to_utf8(from_utf8(bytes));
}

// Drops a leading charset declaration: the markup is UTF-8 by now.
std::string without_charset(std::string markup) {
  if (markup.starts_with("<meta charset")) {
    const size_t end = markup.find('>');
    if (end != std::string::npos) markup.erase(0, end + 1);
  }
  return markup;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

x11_clipboard::x11_clipboard(Display* display) : dpy_(display) {
  const ::Window root = DefaultRootWindow(dpy_);
  window_ = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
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
  if (window_) XDestroyWindow(dpy_, window_);
}

void x11_clipboard::claim() {
  XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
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
      long units = XExtendedMaxRequestSize(dpy_);
      if (!units) units = XMaxRequestSize(dpy_);
      // What one property change can carry, less the request's own fields.
      const size_t largest = size_t(units) * 4 - 256;
      if (found && data.size() > largest) {
        report("the content is too large for one transfer and is not offered in pieces");
      } else if (found) {
        XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        notice.property = property;
      }
    }
  }
  XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
  XFlush(dpy_);
}

bool x11_clipboard::wait_for(int type, Atom property, XEvent& out) {
  const int64_t deadline = now_ms() + clipboard_wait_ms;
  for (;;) {
    while (XCheckTypedWindowEvent(dpy_, window_, type, &out)) {
      if (type != PropertyNotify) return true;
      if (out.xproperty.atom == property && out.xproperty.state == PropertyNewValue) return true;
    }
    const int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    ::poll(&fd, 1, int(left));
  }
}

bool x11_clipboard::read_incremental(Atom property, std::string& bytes) {
  // Deleting the announcement (done by the read that found it) starts the
  // pieces; each arrives as a new value, an empty one ends the transfer.
  bytes.clear();
  for (;;) {
    XEvent e;
    if (!wait_for(PropertyNotify, property, e)) {
      report("the owner stopped sending its content in pieces");
      return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return false;
    const size_t size = data && format == 8 ? items : 0;
    const bool too_large = bytes.size() + size > clipboard_incoming_limit;
    if (!too_large && size) bytes.append(reinterpret_cast<const char*>(data), size);
    if (data) XFree(data);
    if (too_large) {
      report("the content sent in pieces passes the size limit");
      return false;
    }
    if (items == 0) return true;
  }
}

x11_clipboard::reply x11_clipboard::convert(Atom target, Atom& type, std::string& bytes) {
  XDeleteProperty(dpy_, window_, transfer_);
  XConvertSelection(dpy_, clipboard_, target, transfer_, window_, CurrentTime);
  XFlush(dpy_);
  XEvent e;
  do {
    if (!wait_for(SelectionNotify, None, e)) {
      report("the owner did not answer in time");
      return reply::no_answer;
    }
  } while (e.xselection.target != target);  // a late answer to an earlier request
  if (e.xselection.property == None) return reply::refused;
  // The owner's write of the property came before its answer: its notices
  // are stale now, and an incremental read must only see later pieces.
  XEvent stale;
  while (XCheckTypedWindowEvent(dpy_, window_, PropertyNotify, &stale)) {
  }
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, window_, e.xselection.property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success)
    return reply::refused;
  // Xlib hands 32-bit items over as longs.
  const size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
  bytes.assign(data ? reinterpret_cast<const char*>(data) : "", data ? items * unit : 0);
  if (data) XFree(data);
  if (type == incr_) {
    if (!read_incremental(e.xselection.property, bytes)) return reply::refused;
    type = target;
  }
  return type != None ? reply::data : reply::refused;
}

bool x11_clipboard::read(foreign_clipboard& out) {
  const ::Window owner = XGetSelectionOwner(dpy_, clipboard_);
  if (owner == None || owner == window_) return false;
  owned_ = false;
  Atom type = None;
  std::string bytes;
  // An owner that does not answer is not asked again: each question
  // would wait as long.
  reply r = convert(targets_, type, bytes);
  if (r == reply::no_answer) return true;
  // Without a list (older owners refuse TARGETS) every target is tried.
  std::vector<Atom> offered;
  if (r == reply::data && type == XA_ATOM && bytes.size() % sizeof(long) == 0) {
    const auto* atoms = reinterpret_cast<const long*>(bytes.data());
    for (size_t i = 0; i < bytes.size() / sizeof(long); ++i) offered.push_back(Atom(atoms[i]));
  }
  auto offers = [&](Atom a) { return offered.empty() || std::find(offered.begin(), offered.end(), a) != offered.end(); };
  for (Atom text_target : {utf8_string_, text_plain_utf8_, Atom(XA_STRING)}) {
    if (!offers(text_target)) continue;
    r = convert(text_target, type, bytes);
    if (r == reply::no_answer) return true;
    if (r != reply::data) continue;
    out.text = text_target == XA_STRING ? utf8_of_latin1(bytes) : utf8_of(bytes);
    out.has_text = true;
    break;
  }
  if (offers(text_html_) && convert(text_html_, type, bytes) == reply::data) {
    out.html = without_charset(utf8_of(bytes));
    out.has_html = true;
  }
  return true;
}

}  // namespace platform
