// Windows, loading, options, archives and engine commands of the API table.
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "api/engine_api.h"
#include "api/window_callback.h"
#include "d2d/application.h"
#include "gdi/application.h"
#include "gool/graphics.h"
#include "html/dom/request.h"
#include "html/dom/window_params.h"
#include "html/view/home_url.h"
#include "html/view/host_services.h"
#include "html/view/view_table.h"
#include "mswin/application.h"
#include "mswin/window.h"
#include "platform/ole32.h"
#include "platform/user32.h"
#include "tool/data_loader.h"
#include "tool/engine_options.h"
#include "tool/kar.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/uv/sys.h"

namespace api {

namespace {

// The host's opaque value pointer is a tool::value underneath, so this is a plain reinterpretation
// with no copy and no change of ownership.
const tool::value* as_value(const vorlix_value* v) { return reinterpret_cast<const tool::value*>(v); }

// Null becomes an empty slice, so optional host strings can be passed in without a test at each
// call.
tool::wchars wide_text(const vorlix_wchar* text) {
  return text ? tool::wchars::from_cstr(text) : tool::wchars();
}

bool has_prefix(tool::wchars text, const char16_t* prefix) {
  return text.starts_with(tool::wchars::from_cstr(prefix));
}

// "*://*": a scheme followed by "://" somewhere after its first character.
bool looks_like_url(tool::wchars text) {
  for (int32_t i = 1; i + 2 < text.size(); ++i)
    if (text[i] == u':' && text[i + 1] == u'/' && text[i + 2] == u'/') return true;
  return false;
}

// Whether `text` ends with the lower-case ASCII `suffix`, case ignored.
bool ends_with_folded(tool::wchars text, tool::wchars suffix) {
  // A shorter text cannot match, and leaving here keeps the start offset below from going
  // negative.
  if (text.size() < suffix.size()) return false;
  const tool::wchars tail = text.substr(text.size() - suffix.size());
  for (int32_t i = 0; i < suffix.size(); ++i) {
    char16_t c = tail[i];
    // Only A to Z in the text are folded, so ".PNG" matches ".png". The suffix is compared as it
    // stands, so an upper-case letter in it would never match.
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != suffix[i]) return false;
  }
  return true;
}

// Adapts the host's plain C debug function to the sink interface a view writes to. The protected
// destructor stops other code from deleting an instance directly or placing one on the stack.
class window_debug_output final : public html::view_debug_output {
 public:
  window_debug_output(vorlix_debug_output fn, void* param) : fn_(fn), param_(param) {}
  void output(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    // A negative length is passed as 0, because the conversion to unsigned would otherwise turn it
    // into a huge count.
    fn_(param_, uint32_t(subsystem), uint32_t(severity), text, uint32_t(length < 0 ? 0 : length));
  }

 protected:
  ~window_debug_output() override = default;

 private:
  vorlix_debug_output fn_;
  void* param_;
};

// The data type data_ready_async gives a new request by the URI's extension.
int32_t data_type_of(tool::wchars uri) {
  struct row {
    const char16_t* extension;
    int32_t type;
  };
  static constexpr row rows[] = {{u".png", 1}, {u".gif", 1}, {u".jpg", 1}, {u".jpeg", 1},
                                 {u".css", 2}, {u".oxs", 4}, {u".js", 4}};
  // The extension has to be the very end of the URI: "a/photo.JPG" gives 1, but "photo.jpg?x=1"
  // matches no row and gives 0.
  for (const row& r : rows) {
    if (ends_with_folded(uri, tool::wchars::from_cstr(r.extension))) return r.type;
  }
  return 0;
}

}  // namespace

// Several entry points may arrive here first and from different threads; call_once runs the two
// installs a single time and makes later callers wait until they are done. The result may be null,
// and the callers here handle that case.
mswin::application* ensure_engine() {
  static std::once_flag once;
  std::call_once(once, [] {
    d2d::application::install();
    gdi::application::install();  // the GDI code and "vorlix-gfx=gdi"
  });
  return mswin::app();
}

// Turns a host window handle into a handle on its view. The result is null when the window is null
// or no view is found, so each entry point tests it before use.
tool::handle<html::view> view_of(vorlix_window window) {
  if (!window) return nullptr;
  return html::from_hwnd(reinterpret_cast<html::window_handle>(window));
}

// Runs `work` through the view's UI thread and gives back its result, or false for a null view.
// Callers pass lambdas that capture their locals by reference and read those locals afterwards, so
// they depend on the work being finished when this returns.
bool run_on_view_thread(html::view* v, const std::function<bool()>& work) {
  return v && v->call_in_ui_thread(work);
}

// Turns what a host typed as a file name into a URL. The order of the tests matters: dot-relative
// paths first, then full URLs, then other text with a colon, and only then plain paths.
tool::ustring url_for_load_file(tool::wchars text) {
  tool::ustring given(text);
  // "../a.htm" becomes "./../a.htm", so the next branch handles both spellings.
  if (has_prefix(given.chars(), u"../")) given = tool::ustring(u"./") + given;
  if (has_prefix(given.chars(), u"./")) {
    char directory[1024];
    // getcwd fails when the directory and its terminator do not fit the buffer; the result is then
    // an empty URL.
    if (!getcwd(directory, sizeof directory)) return tool::ustring();
    tool::ustring path = tool::from_utf8(tool::chars::from_cstr(directory));
    // Dropping only the dot keeps the slash as separator: with the directory "/home/x", "./a.htm"
    // becomes "/home/x/a.htm".
    path += given.chars().substr(1);
    return tool::from_utf8(tool::url::path_to_file_url(path.chars()).chars());
  }
  if (looks_like_url(given.chars())) return tool::from_utf8(tool::url::escape(given.chars()).chars());
  // Text such as "about:blank" has a colon but no backslash and is returned unescaped. "C:\a.htm"
  // has both, so it falls through to the path conversion.
  if (given.chars().index_of(u':') >= 0 && given.chars().index_of(u'\\') < 0) return given;
  // A file path: absolute ones become "file://" URLs, relative ones are escaped.
  if (given.chars().index_of(u'\\') >= 0 || has_prefix(given.chars(), u"/"))
    return tool::from_utf8(tool::url::path_to_file_url(given.chars()).chars());
  return tool::from_utf8(tool::url::escape(given.chars()).chars());
}

// The class name is handed out only once the application reports itself ready; before that the
// host gets null. The string is a literal, so the host must not free it.
const vorlix_wchar* child_window_class() {
  gool::application* app = gool::process_application();
  return app && app->is_ready() ? u"R-VANTA-CHILD" : nullptr;
}

uint32_t version_part(uint32_t n) { return vorlix::engine_version_part(n); }

// Adds bytes to the request that load_data is currently offering, so it has an effect only while
// the host is inside that notification. The URI argument is ignored.
int32_t data_ready(vorlix_window w, const vorlix_wchar*, const uint8_t* data, uint32_t size) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !data || !size) return 0;
  window_callback* cb = callback_of(v.ptr());
  html::request* rq = cb ? cb->current_request() : nullptr;
  if (!rq) return 0;  // outside a load-data notification: the bytes are dropped
  // Appending lets the host deliver a body in several calls. load_data empties the buffer
  // beforehand and takes a non-empty one afterwards as the sign that this was called.
  rq->data.append(tool::bytes(data, int32_t(size)));
  return 1;
}

int32_t data_ready_async(vorlix_window w, const vorlix_wchar* uri, const uint8_t* data, uint32_t size,
                         vorlix_request request) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  // Only a request the engine offered to a host and that is still alive is
  // read; any other value is never dereferenced.
  tool::handle<html::request> rq = request ? find_offered_request(request) : nullptr;
  // Without a known request a new one is made from the URI, and then both the URI and some data
  // are required. A known request may be completed with no data at all.
  if (!rq) {
    if (!data || !size || !uri) return 0;
    rq = html::request::create(wide_text(uri), data_type_of(wide_text(uri)));
  }
  if (data && size) rq->data.append(tool::bytes(data, int32_t(size)));
  // A status that was set earlier is kept; only an unset one becomes 200.
  if (rq->status == html::request::unset) rq->status = 200;
  rq->succeeded = true;
  html::view* target = v.ptr();
  // Completion is posted to the view instead of being run here. The lambda holds both the view and
  // the request, so neither can go away before it runs.
  target->post_call([hold = v, rq] { (void)hold->complete_request(rq.ptr()); });
  return 1;
}

// Returns 0 for a missing view or name, when the work does not run, and when the load itself
// fails.
int32_t load_file(vorlix_window w, const vorlix_wchar* file_name) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !file_name) return 0;
  const tool::ustring url = url_for_load_file(wide_text(file_name));
  bool loaded = false;
  if (!run_on_view_thread(v.ptr(), [&] {
        // The lambda's own result only says that the work ran; whether the load succeeded travels
        // separately in `loaded`.
        loaded = v->load_url(url.chars());
        return true;
      }))
    return 0;
  return loaded ? 1 : 0;
}

// Loads a document from memory. A null base URL is passed on as an empty one. The host's bytes are
// not copied before the thread change, so they must stay valid until this returns.
int32_t load_html(vorlix_window w, const uint8_t* html, uint32_t size, const vorlix_wchar* base_url) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !html || !size) return 0;
  const tool::ustring url(wide_text(base_url));
  bool loaded = false;
  if (!run_on_view_thread(v.ptr(), [&] {
        loaded = v->load_pushed(url.chars(), tool::bytes(html, int32_t(size)));
        return true;
      }))
    return 0;
  return loaded ? 1 : 0;
}

void set_callback(vorlix_window w, vorlix_host_callback callback, void* param) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return;
  tool::handle<html::view_callback> previous;
  {
    tool::cs_guard guard(v->pump_lock);
    // Keeping a handle to the old callback first stops the assignment below from dropping its last
    // reference while the lock is held.
    previous = v->callback;
    v->callback = new window_callback(v.ptr(), callback, param);
  }
  // Released outside the lock: the old host hears "engine destroyed".
  previous = nullptr;
}

// callback_of accepts a null view, so no test is needed here. A null result can mean either that
// there is no host callback or that its parameter is null.
void* get_callback_param(vorlix_window w) {
  tool::handle<html::view> v = view_of(w);
  window_callback* cb = callback_of(v.ptr());
  return cb ? cb->param() : nullptr;
}

int32_t set_media_type(vorlix_window w, const vorlix_wchar* media_type) {
  tool::handle<html::view> v = view_of(w);
  if (!v || !media_type) return 0;
  const tool::ustring text(wide_text(media_type));
  (void)run_on_view_thread(v.ptr(), [&] {
    v->set_media_vars_text(text.chars(), false, true);
    return true;
  });
  return 1;
}

// With a view, the variables go to that view on its UI thread. When the window is null or has no
// view they are set globally instead, so the call succeeds for any non-null value.
int32_t set_media_vars(vorlix_window w, const vorlix_value* media) {
  if (!media) return 0;
  const tool::value& vars = *as_value(media);
  tool::handle<html::view> v = view_of(w);
  if (v) {
    (void)run_on_view_thread(v.ptr(), [&] {
      v->set_media_vars(vars, true, true);
      return true;
    });
    return 1;
  }
  html::view::set_global_media_vars(vars, false);
  return 1;
}

int32_t set_home_url(vorlix_window w, const vorlix_wchar* url) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  // A null URL is passed on as empty text.
  html::set_home_url(v.ptr(), tool::to_utf8(wide_text(url)).chars());
  return 1;
}

int32_t set_option(vorlix_window w, uint32_t option, uintptr_t value) { return vorlix::set_engine_option(w, option, value); }

// Builds the parameters from the flags, then creates the window object, its native window and
// finally runs setup. The window kind is chosen first because the later flags adjust the styles
// that come with it.
vorlix_window create_window(uint32_t flags, const vorlix_rect* frame, vorlix_window_delegate delegate,
                            void* delegate_param, vorlix_window parent) {
  try {
    mswin::window_params p((flags & VORLIX_WINDOW_TOOL) ? mswin::window_params::TOOL_WINDOW
                                                        : mswin::window_params::FRAME_WINDOW);
    // An empty or inverted frame is ignored and the default placement stays. A frame of 10, 20,
    // 110, 70 gives x 10, y 20, width 100 and height 50.
    if (frame && frame->left < frame->right && frame->top < frame->bottom) {
      p.x = frame->left;
      p.y = frame->top;
      p.width = frame->right - frame->left;
      p.height = frame->bottom - frame->top;
    }
    if (parent) {
      tool::handle<html::view> pv = view_of(parent);
      // A parent that is not an engine window is taken to be a native handle and used directly.
      p.parent_window = pv ? reinterpret_cast<void*>(pv->hwnd) : reinterpret_cast<void*>(parent);
    }
    p.delegate = reinterpret_cast<void*>(delegate);
    p.delegate_param = delegate_param;
    if (flags & VORLIX_WINDOW_CHILD) {
      // The child kind replaces the one chosen above, so its styles have to be applied again.
      // Apart from the debug flag, the remaining flags have no effect on a child.
      p.window_type = mswin::window_params::CHILD_WINDOW;
      p.apply_kind_styles();
      if (flags & VORLIX_WINDOW_ENABLE_DEBUG) p.debug_mode = 1;
    } else {
      if (flags & VORLIX_WINDOW_ALPHA) {
        p.ex_style |= 0x80000u;  // WS_EX_LAYERED
        p.layered = 1;
        // This assignment discards all earlier style bits, so it must come before the lines that
        // add a caption, frame or system menu.
        p.style = 0x80000000u;  // WS_POPUP
      }
      if (flags & VORLIX_WINDOW_POPUP) p.style = 0x80000000u;
      if (flags & VORLIX_WINDOW_TITLEBAR) p.style |= 0xC00000u;  // WS_CAPTION
      // The bits are either set or cleared, so the caller's flag decides and not the default of
      // the window kind. The mask is the sum of 0x40000, 0x20000 and 0x10000.
      if (flags & VORLIX_WINDOW_RESIZEABLE) p.style |= 0x70000u;  // thick frame, minimise, maximise
      else p.style &= ~0x70000u;
      if (flags & VORLIX_WINDOW_CONTROLS) p.style |= 0x80000u;  // WS_SYSMENU
      else p.style &= ~0x80000u;
      if (flags & VORLIX_WINDOW_TOOL) p.ex_style |= 0x80u;  // WS_EX_TOOLWINDOW
      if (flags & VORLIX_WINDOW_OWNS_SCRIPT_RUNTIME) p.owns_script_runtime = 1;
      if (flags & VORLIX_WINDOW_ENABLE_DEBUG) p.debug_mode = 1;
      if (flags & VORLIX_WINDOW_MAIN) p.closes_all_children = 1;
      if (flags & VORLIX_WINDOW_GLASSY) p.glassy = 1;
    }
    mswin::application* app = ensure_engine();
    // Without an application object the window is created directly, and both ways then go through
    // the same native creation.
    tool::handle<mswin::window> made = app ? app->create_window(p) : mswin::window::create(p);
    if (!made || !made->create_native(p)) return nullptr;
    made->setup(p);
    return reinterpret_cast<vorlix_window>(made->handle());
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported as a null window, so that exception does not cross the
    // API.
    return nullptr;
  }
}

void setup_debug_output(vorlix_window w, void* param, vorlix_debug_output callback) {
  // A null window selects the process-wide handler; otherwise the output of that one view is
  // redirected.
  if (!w) {
    tool::debug_output_handler handler;
    handler.function = reinterpret_cast<tool::debug_output_fn>(callback);
    handler.parameter = param;
    html::set_process_debug_handler(handler);
    return;
  }
  tool::handle<html::view> v = view_of(w);
  if (!v) return;
  (void)run_on_view_thread(v.ptr(), [&] {
    // A null callback removes the view's sink.
    if (callback) v->set_debug_sink(new window_debug_output(callback, param));
    else v->debug_sink = nullptr;
    return true;
  });
}

vorlix_archive open_archive(const uint8_t* bytes, uint32_t size) {
  // The reader takes a signed 32-bit size, so larger inputs are refused before the conversion.
  if (!bytes || !size || size > uint32_t(INT32_MAX)) return nullptr;
  tool::handle<tool::kar> archive(new (std::nothrow) tool::kar(bytes, int32_t(size)));
  // An archive without items counts as a failure; the handle then releases the reader on return.
  if (!archive || archive->item_count() == 0) return nullptr;
  // detach gives the handle's reference to the host, which must return it through close_archive.
  return reinterpret_cast<vorlix_archive>(archive.detach());
}

int32_t get_archive_item(vorlix_archive archive, const vorlix_wchar* path, const uint8_t** data, uint32_t* size) {
  if (!archive || !path || !data || !size) return 0;
  tool::kar* reader = reinterpret_cast<tool::kar*>(archive);
  // The reader fills its cache on first use: one lookup at a time.
  static std::mutex lock;
  // The lock is shared by all archives, so lookups in different archives also wait for each other.
  std::lock_guard<std::mutex> guard(lock);
  const tool::bytes item = reader->get(wide_text(path));
  // A missing item and an empty one look the same to the host: the result is 0 and the two outputs
  // stay untouched.
  if (item.size() <= 0) return 0;
  *data = item.start;
  *size = uint32_t(item.size());
  return 1;
}

// Gives up the reference that open_archive handed out; the host must not use the archive handle
// afterwards.
int32_t close_archive(vorlix_archive archive) {
  if (!archive) return 0;
  reinterpret_cast<tool::kar*>(archive)->release();
  return 1;
}

// Runs process-wide commands. What p1 and p2 mean depends on the command, and an unknown command
// gives 0.
intptr_t exec(uint32_t command, uintptr_t p1, uintptr_t p2) {
  switch (command) {
    case 0: PostQuitMessage(int(p1)); return 0;
    case 1: {
      mswin::application* app = ensure_engine();
      // Blocks until the message loop ends, which command 0 brings about by posting the quit
      // message.
      return app ? app->run_loop() : mswin::run_message_loop();
    }
    case 2: {
      const int32_t count = int32_t(p1);
      const auto* given = reinterpret_cast<const vorlix_wchar* const*>(p2);
      tool::array<tool::ustring> copies;
      tool::array<const char16_t*> pointers;
      // A null list or a count of zero or less gives no arguments, and a null entry becomes an
      // empty string.
      for (int32_t i = 0; i < count && given; ++i) copies.push(tool::ustring(wide_text(given[i])));
      // Pointers are collected in a second pass because growing `copies` could move the strings.
      // Both arrays last only for this command.
      for (const tool::ustring& s : copies) pointers.push(s.c_str());
      mswin::application* app = ensure_engine();
      if (!app) {
        (void)OleInitialize(nullptr);
        return 1;
      }
      app->init(pointers.begin(), pointers.length());
      return 1;
    }
    case 4: {
      // The loader is installed before the script starts, so that it is already in place when the
      // script is loaded.
      api::set_data_loader(reinterpret_cast<host_data_function>(p2));
      const tool::string url = tool::to_utf8(wide_text(reinterpret_cast<const vorlix_wchar*>(p1)));
      return vjs::run_startup_script(url.c_str());
    }
    default: return 0;
  }
}

intptr_t window_command(vorlix_window w, uint32_t command, uintptr_t p1, uintptr_t p2) {
  tool::handle<html::view> v = view_of(w);
  // Two negative answers are kept apart: -2 means there is no view, -1 an unknown command or work
  // that did not run.
  if (!v) return -2;
  auto* win = dynamic_cast<mswin::window*>(v.ptr());
  intptr_t answer = -1;
  (void)run_on_view_thread(v.ptr(), [&] {
    switch (command) {
      case 1:
        // A non-zero p1 is the new window state. With p1 zero, a non-zero p2 destroys the window
        // at once, and two zeros only ask it to close; a view that is not a mswin::window answers
        // 0 to that request.
        if (p1) answer = win ? intptr_t(win->change_state(int32_t(p1))) : (v->set_window_state(int32_t(p1)), 1);
        else if (p2) v->destroy_window(), answer = 1;
        else answer = win ? intptr_t(win->request_close(false)) : 0;
        break;
      case 2: answer = v->get_window_state(); break;
      case 3: answer = win ? intptr_t(win->activate(p1 != 0)) : 0; break;
      case 4: {
        // p1: a vorlix_point or null, p2: a vorlix_size or null; what is
        // missing keeps the current placement.
        gool::rect r = v->get_window_rect();
        // Each half is replaced on its own: for a 200 by 100 window, a new point of 50, 60 with no
        // size moves it there and leaves it 200 by 100.
        if (const auto* pos = reinterpret_cast<const vorlix_point*>(p1)) r = gool::rect(gool::point(pos->x, pos->y), r.size());
        if (const auto* size = reinterpret_cast<const vorlix_size*>(p2)) r = gool::rect(r.origin(), gool::size(size->cx, size->cy));
        v->move_window(r, false);
        answer = 0;
        break;
      }
      case 5: {
        // A null output pointer is accepted and the answer is still 0.
        if (auto* out = reinterpret_cast<vorlix_rect*>(p1)) {
          const gool::rect r = v->get_window_rect();
          *out = vorlix_rect{r.left, r.top, r.right, r.bottom};
        }
        answer = 0;
        break;
      }
      default: answer = -1; break;
    }
    return true;
  });
  return answer;
}

int32_t update_window(vorlix_window w) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  (void)run_on_view_thread(v.ptr(), [&] {
    (void)v->process_updates();
    // Pending changes are processed first, so the native update comes after them.
    if (auto* win = dynamic_cast<mswin::window*>(v.ptr())) win->update_window();
    return true;
  });
  return 1;
}

uintptr_t window_post_callback(vorlix_window w, uintptr_t wparam, uintptr_t lparam, uint32_t) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return 0;
  v->post_call([hold = v, wparam, lparam] {
    // The callback is looked up when the posted call runs, not when it is posted, so a host
    // installed in between receives the notification.
    if (window_callback* cb = callback_of(hold.ptr())) cb->posted_notification(wparam, lparam);
  });
  return 0;
}

}  // namespace api

namespace vorlix {

uint32_t engine_version_part(uint32_t n) {
  static constexpr uint32_t parts[] = {1, 0, 0, 0, 1};
  // Indexes past the table give 0: n = 4 yields 1, n = 5 yields 0.
  return n < 5 ? parts[n] : 0;
}

int32_t set_engine_option(vorlix_window window, uint32_t option, uintptr_t value) {
  if (option < uint32_t(first_engine_option) || option > uint32_t(last_engine_option)) return 0;
  tool::handle<html::view> v = api::view_of(window);
  // The cast of a null view gives null, so this line needs no test; the options that need a view
  // test `v` themselves.
  auto* win = dynamic_cast<mswin::window*>(v.ptr());
  switch (option) {
    case OPTION_HAS_VIEW: return v ? 1 : 0;
    // These numbers lie inside the accepted range but are answered with 0 and change nothing.
    case 4:
    case 5:
    case 7: return 0;
    case OPTION_TRANSPARENT:
      if (!v) return 0;
      (void)api::run_on_view_thread(v.ptr(), [&] {
        v->set_transparent(value != 0);
        return true;
      });
      return 1;
    case OPTION_LAYERED:
      if (!v) return 0;
      (void)api::run_on_view_thread(v.ptr(), [&] {
        if (win) win->set_layered(value != 0);
        else v->layered = value ? 1 : 0;
        return true;
      });
      return 1;
    case OPTION_CLOSES_ALL_CHILDREN:
      if (!v) return 0;
      v->close_all_children = value ? 1 : 0;
      return 1;
    case OPTION_DEBUG_MODE:
    case OPTION_PX_AS_DIP:
      // With a window the setting applies to that view alone, and a window without a view fails
      // instead of changing the process-wide value. Only a null window reaches the global setting.
      if (window) {
        if (!v) return 0;
        (void)api::run_on_view_thread(v.ptr(), [&] {
          if (option == OPTION_DEBUG_MODE) v->set_debug_mode(value ? 1 : 0);
          else v->device_pixel_coords = value ? 1 : 0;
          return true;
        });
        return 1;
      }
      (void)set_engine_option_value(int32_t(option), intptr_t(value));
      return 1;
    case OPTION_NO_PLATFORM_THEMES: {
      (void)set_engine_option_value(int32_t(option), intptr_t(value));
      tool::value vars = tool::value::from_map();
      // The flag is read after the option has been stored, so the global media variable carries
      // the resulting state. The window argument plays no part here.
      vars.set_member(tool::value::from_string(tool::ustring(u"uses-platform-themes")),
                      tool::value::from_bool(uses_platform_themes.load()));
      html::view::set_global_media_vars(vars, false);
      return 1;
    }
    default: return set_engine_option_value(int32_t(option), intptr_t(value)) ? 1 : 0;
  }
}

}  // namespace vorlix
