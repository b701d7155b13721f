// The clipboard between the process and other X programs. The other
// program is a second X connection on a thread of its own, owning the
// CLIPBOARD selection or asking its owner, as a command-line clipboard
// tool would.

#include "tests/platform/x11_fixture.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "platform/ole32.h"
#include "platform/utf.h"

namespace platform_test {
namespace {

// How the other program behaves as the owner.
enum class owner_mode { answers, silent, refuses_targets, in_pieces };

// A second X client that plays one role per object. After own(), serve() on thread_ answers
// requests; with ask(), a task requests and reads the answer. The connection must have one user at
// a time, so the tests leave dpy_ alone while either thread runs and only read the atomic lost_
// flag.
class other_program {
 public:
  other_program() {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return;
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, window_, PropertyChangeMask);
    clipboard_ = atom("CLIPBOARD");
    XSync(dpy_, False);
  }
  ~other_program() {
    // The serving thread uses dpy_ and window_, so it is joined before either goes away.
    stop();
    if (!dpy_) return;
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  Atom atom(const char* name) { return XInternAtom(dpy_, name, False); }
  ::Window window() const { return window_; }
  bool lost_ownership() const { return lost_; }

  // Takes the clipboard and serves `offers` (target name to bytes) on a
  // thread until stopped.
  void own(std::map<std::string, std::string> offers, owner_mode mode) {
    // Names become atoms, and offers_ and mode_ are filled, before the thread starts; it can then
    // read them without a lock.
    for (auto& [name, bytes] : offers) offers_[atom(name.c_str())] = bytes;
    mode_ = mode;
    XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
    // The round trip makes the server record the new owner before own() returns, so a read on the
    // back-end's connection right afterwards finds it.
    XSync(dpy_, False);
    thread_ = std::thread([this] { serve(); });
  }
  void stop() {
    // The loops check this flag between waits of at most 10 ms, so the join is short. A second
    // call finds nothing to join. The flag is not set again, so an object serves only once.
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Asks the clipboard's owner for `target` on a thread; the answer's
  // bytes, or nothing when refused or not answered.
  std::future<std::optional<std::string>> ask(const char* target) {
    // Interning can need a round trip on dpy_, so it is done here, before the task starts using
    // the connection.
    const Atom wanted = atom(target), property = atom("PEER_TRANSFER");
    return std::async(std::launch::async, [this, wanted, property]() -> std::optional<std::string> {
      XConvertSelection(dpy_, clipboard_, wanted, property, window_, CurrentTime);
      XFlush(dpy_);
      XEvent e;
      // An owner refuses by sending the notice with property None; running out of time gives the
      // same empty result.
      if (!wait(SelectionNotify, e) || e.xselection.property == None) return std::nullopt;
      return take(property);
    });
  }

 private:
  // Up to 1000 rounds of at most 10 ms, so roughly ten seconds before giving up. Events of other
  // types stay queued.
  bool wait(int type, XEvent& e) {
    for (int i = 0; i < 1000; ++i) {
      if (XCheckTypedWindowEvent(dpy_, window_, type, &e)) return true;
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&fd, 1, 10);
    }
    return false;
  }
  std::string take(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 24 allows 64 MiB in one read. True deletes the
    // property once it is read to its end.
    XGetWindowProperty(dpy_, window_, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items, &after,
                       &data);
    // Xlib hands out format 32 items as longs, whatever their size on the wire: with 8-byte longs,
    // five atoms give 40 bytes. Callers must read them back as longs.
    const size_t unit = format == 32 ? sizeof(long) : 1;
    std::string out(data ? reinterpret_cast<const char*>(data) : "", data ? items * unit : 0);
    if (data) XFree(data);
    return out;
  }

  void serve() {
    while (running_) {
      XEvent e;
      if (!XCheckTypedWindowEvent(dpy_, window_, SelectionRequest, &e)) {
        // Loss of ownership is noticed only in rounds with no request waiting, and only while this
        // thread runs.
        if (XCheckTypedWindowEvent(dpy_, window_, SelectionClear, &e)) lost_ = true;
        pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
        ::poll(&fd, 1, 10);
        continue;
      }
      // The request has already left the queue, so dropping it here means the asker never gets a
      // notice.
      if (mode_ == owner_mode::silent) continue;
      answer(e.xselectionrequest);
    }
  }

  // The notice starts as a refusal, property None, and becomes an acceptance only in a branch that
  // delivers data under r.property.
  void answer(const XSelectionRequestEvent& r) {
    XSelectionEvent notice{};
    notice.type = SelectionNotify;
    notice.requestor = r.requestor;
    notice.selection = r.selection;
    notice.target = r.target;
    notice.time = r.time;
    notice.property = None;
    const Atom targets = atom("TARGETS");
    // With refuses_targets, TARGETS falls through to the lookup in offers_. The tests offer no
    // such name, so the refusal stands while the real targets still work.
    if (r.target == targets && mode_ != owner_mode::refuses_targets) {
      std::vector<long> list{long(targets)};
      for (auto& [a, bytes] : offers_) list.push_back(long(a));
      XChangeProperty(dpy_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
      notice.property = r.property;
    } else if (auto it = offers_.find(r.target); it != offers_.end()) {
      notice.property = r.property;
      if (mode_ == owner_mode::in_pieces) {
        // The announcement must come before the notice, and the pieces after it, so
        // send_in_pieces() sends the notice itself.
        send_in_pieces(r, notice, it->second);
        return;
      }
      XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->second.data()), int(it->second.size()));
    }
    // Sent after the property is written, so the data is in place when the requestor hears of it.
    XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
    XFlush(dpy_);
  }

  // The incremental protocol: an INCR announcement, then a piece after each
  // deletion of the property, then an empty piece.
  void send_in_pieces(const XSelectionRequestEvent& r, XSelectionEvent& notice, const std::string& bytes) {
    // Event masks are kept per client, so watching the requestor's window leaves its own selection
    // untouched.
    XSelectInput(dpy_, r.requestor, PropertyChangeMask);
    // A deletion left over from the previous transfer (the reader removing
    // its empty last piece) must not start this one before the reader has
    // seen the announcement.
    XSync(dpy_, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(dpy_, r.requestor, PropertyNotify, &stale)) {
    }
    long size = long(bytes.size());
    // The type INCR, in place of the target, tells the reader that pieces follow; the value is the
    // total size in bytes.
    XChangeProperty(dpy_, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notice));
    XFlush(dpy_);
    constexpr size_t piece = 4096;
    // For 300000 bytes, 73 pieces of 4096 carry 299008, the 74th carries 992, and at 303104 n is
    // 0, which writes the empty last piece.
    for (size_t at = 0;; at += piece) {
      XEvent e;
      bool deleted = false;
      for (int i = 0; i < 1000 && !deleted && running_; ++i) {
        if (XCheckTypedWindowEvent(dpy_, r.requestor, PropertyNotify, &e)) {
          // Writing a piece raises a PropertyNotify too, with state PropertyNewValue; only the
          // reader's deletion of this property asks for the next piece.
          deleted = e.xproperty.atom == r.property && e.xproperty.state == PropertyDelete;
          continue;
        }
        pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
        ::poll(&fd, 1, 10);
      }
      // The reader stopped taking pieces or stop() was called, so the transfer is abandoned.
      if (!deleted) break;
      const size_t n = at < bytes.size() ? std::min(piece, bytes.size() - at) : 0;
      XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data() + std::min(at, bytes.size())), int(n));
      XFlush(dpy_);
      if (n == 0) break;
    }
    XSelectInput(dpy_, r.requestor, NoEventMask);
    XFlush(dpy_);
  }

  Display* dpy_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0;
  std::map<Atom, std::string> offers_;
  owner_mode mode_ = owner_mode::answers;
  std::thread thread_;
  // The two atomics are what the threads share while serving; the other members are set before the
  // thread starts.
  std::atomic<bool> running_{true};
  std::atomic<bool> lost_{false};
};

// "HTML Format" data around a marked fragment, offsets filled in.
std::string cf_html(const std::string& fragment) {
  const std::string head =
      "Version:1.0\r\nStartHTML:%08d\r\nEndHTML:%08d\r\nStartFragment:%08d\r\nEndFragment:%08d\r\n";
  const std::string before = "<html><body><!--StartFragment-->", after = "<!--EndFragment--></body></html>";
  // Each of the four "%08d" is 4 characters in the pattern and 8 digits when printed: 81 - 16 + 32
  // = 97. The fragment then starts at 97 + 32 = 129, and "<b>x</b>" ends at 137.
  const int header = int(head.size()) - 4 * 4 + 4 * 8;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, head.c_str(), header, int(header + before.size() + fragment.size() + after.size()),
                int(header + before.size()), int(header + before.size() + fragment.size()));
  return buffer + before + fragment + after;
}

// The fragment of "HTML Format" data, as its header's offsets say.
std::string fragment_of(const std::string& data) {
  // The colon in the name keeps the search off the <!--StartFragment--> marker. A missing field
  // gives -1, which the range check below turns into "?".
  auto field = [&](const char* name) {
    const size_t at = data.find(name);
    return at == std::string::npos ? -1 : std::atoi(data.c_str() + at + std::strlen(name));
  };
  const int from = field("StartFragment:"), to = field("EndFragment:");
  return 0 <= from && from <= to && size_t(to) <= data.size() ? data.substr(size_t(from), size_t(to - from)) : "?";
}

// The handle is meant for SetClipboardData, which takes it over, so the tests do not free it. For
// text, the size must include the terminator.
HGLOBAL block_of(const void* data, size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(h), data, size);
  GlobalUnlock(h);
  return h;
}

// Needs the clipboard open. The handle stays the clipboard's and is only unlocked here; "(none)"
// stands for a missing format.
std::u16string text_on_clipboard() {
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  if (!h) return u"(none)";
  std::u16string out(static_cast<const char16_t*>(GlobalLock(h)));
  GlobalUnlock(h);
  return out;
}

std::string html_on_clipboard() {
  HANDLE h = GetClipboardData(RegisterClipboardFormatW(u"HTML Format"));
  if (!h) return "(none)";
  // Copies up to the first zero byte, so the block must end with one.
  std::string out(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return fragment_of(out);
}

// The back-end answers other programs from this thread's pump, so blocking on the future without
// pumping would leave the peer's request unanswered.
class x11_clipboard_test : public x11_test {
 protected:
  // Runs the back-end's events until the answer came.
  std::optional<std::string> answer_of(std::future<std::optional<std::string>> f) {
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) platform::backend().pump();
    return f.get();
  }
};

TEST_F(x11_clipboard_test, the_process_clipboard_is_offered_to_other_programs) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  const std::u16string text = u"grüße ✓";
  SetClipboardData(CF_UNICODETEXT, block_of(text.c_str(), (text.size() + 1) * 2));
  const std::string html = cf_html("<b>fett</b> ✓");
  SetClipboardData(RegisterClipboardFormatW(u"HTML Format"), block_of(html.c_str(), html.size() + 1));
  ASSERT_TRUE(CloseClipboard());

  other_program other;
  ASSERT_TRUE(other.ok());
  const std::optional<std::string> targets = answer_of(other.ask("TARGETS"));
  ASSERT_TRUE(targets);
  // take() returned the atoms as raw longs, so the bytes are walked as longs and narrowed to Atom.
  std::vector<Atom> offered(reinterpret_cast<const long*>(targets->data()),
                            reinterpret_cast<const long*>(targets->data() + targets->size()));
  for (const char* name : {"TARGETS", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/html"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(offered.begin(), offered.end(), other.atom(name)), offered.end());
  }
  struct target_case {
    const char* target;
    std::optional<std::string> bytes;
  };
  // One CF_UNICODETEXT block has to serve three text targets. The markup target carries just the
  // fragment behind a charset declaration, and a format that was not set is refused.
  const target_case cases[] = {
      {"UTF8_STRING", "grüße ✓"},
      {"text/plain;charset=utf-8", "grüße ✓"},
      {"STRING", "gr\xFC\xDF" "e ?"},  // Latin-1, '?' for what it lacks
      {"text/html", "<meta charset=\"utf-8\"><b>fett</b> ✓"},
      {"image/png", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(answer_of(other.ask(c.target)), c.bytes);
  }
}

TEST_F(x11_clipboard_test, another_programs_clipboard_is_read) {
  std::string utf16_markup = "\xFF\xFE";
  // The FF FE mark means little-endian, so each ASCII character is followed by a zero byte: 8
  // characters make 18 bytes with the mark.
  for (char c : std::string("<i>x</i>")) utf16_markup += std::string{c, '\0'};
  struct owner_case {
    const char* name;
    std::map<std::string, std::string> offers;
    owner_mode mode;
    std::u16string text;
    std::string fragment;
  };
  const owner_case cases[] = {
      {"text and markup", {{"UTF8_STRING", "grüße"}, {"text/html", "<b>x</b>"}}, owner_mode::answers, u"grüße",
       "<b>x</b>"},
      {"Latin-1 only", {{"STRING", "caf\xE9"}}, owner_mode::answers, u"café", "(none)"},
      {"charset declaration dropped", {{"text/html", "<meta charset=\"utf-8\"><p>é</p>"}}, owner_mode::answers,
       u"(none)", "<p>é</p>"},
      {"UTF-16 markup", {{"text/html", utf16_markup}}, owner_mode::answers, u"(none)", "<i>x</i>"},
      {"malformed UTF-8", {{"UTF8_STRING", "a\xC3("}}, owner_mode::answers, u"a\uFFFD(", "(none)"},
      {"no target list", {{"UTF8_STRING", "plain"}}, owner_mode::refuses_targets, u"plain", "(none)"},
      {"sent in pieces", {{"UTF8_STRING", std::string(300000, 'p')}}, owner_mode::in_pieces,
       std::u16string(300000, u'p'), "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_program other;
    ASSERT_TRUE(other.ok());
    other.own(c.offers, c.mode);
    // Asked before OpenClipboard, so availability has to be right without an open clipboard, also
    // when the owner refuses TARGETS.
    EXPECT_EQ(IsClipboardFormatAvailable(CF_UNICODETEXT), c.text != u"(none)");
    ASSERT_TRUE(OpenClipboard(nullptr));
    const std::u16string text = text_on_clipboard();
    EXPECT_EQ(text.size(), c.text.size());
    // Comparing with EXPECT_TRUE and showing 40 characters keeps a mismatch in the
    // 300000-character case from flooding the log.
    EXPECT_TRUE(text == c.text) << platform::to_utf8(text.substr(0, 40));
    EXPECT_EQ(html_on_clipboard(), c.fragment);
    EXPECT_TRUE(CloseClipboard());
  }
}

TEST_F(x11_clipboard_test, an_owner_that_never_answers_leaves_the_clipboard_empty) {
  other_program other;
  ASSERT_TRUE(other.ok());
  other.own({{"UTF8_STRING", "never sent"}}, owner_mode::silent);
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The read must give up by itself, since the owner swallows the request.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(CountClipboardFormats(), 0);
  EXPECT_TRUE(CloseClipboard());
}

TEST_F(x11_clipboard_test, writing_takes_the_clipboard_back) {
  other_program other;
  ASSERT_TRUE(other.ok());
  other.own({{"UTF8_STRING", "theirs"}}, owner_mode::answers);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(text_on_clipboard(), u"theirs");
  ASSERT_TRUE(EmptyClipboard());
  const std::u16string mine = u"mine";
  SetClipboardData(CF_UNICODETEXT, block_of(mine.c_str(), (mine.size() + 1) * 2));
  ASSERT_TRUE(CloseClipboard());
  // The peer learns of the loss on its own thread, so this polls up to 500 times, 2 ms apart,
  // while pumping the back-end.
  for (int i = 0; i < 500 && !other.lost_ownership(); ++i) {
    platform::backend().pump();
    ::usleep(2000);
  }
  EXPECT_TRUE(other.lost_ownership());
  // With the serving thread gone, a request sent to the peer would get no answer, so the text read
  // next must come from this process.
  other.stop();
  // Reading it again needs no other program.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(text_on_clipboard(), u"mine");
  EXPECT_TRUE(CloseClipboard());
}

}  // namespace
}  // namespace platform_test
