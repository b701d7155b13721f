/*
 * Makes mouse cursors and manages the lifetime of their platform handles. Stock cursors and the
 * empty default are created once, hold an extra reference and stay for the whole process. Cursors
 * from data or a bitmap are new objects that own their handle through set_handle. Data is tried as
 * a cursor file first, then as an image passed on to from_bitmap.
 */
#include "gool/cursor.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

#include "gool/bitmap.h"
#include "gool/image.h"
#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/user32.h"
#include "tool/startup.h"

namespace gool {

namespace {

// The system cursor ids of stock cursors 0-13.
const LPCWSTR stock_ids[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,  IDC_CROSS,  IDC_UPARROW,
                             IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEALL,
                             IDC_NO,       IDC_APPSTARTING, IDC_HELP, IDC_HAND};

// The engine module's handle, for its own cursor resources.
HINSTANCE engine_module() { return reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)); }

}  // namespace

cursor::~cursor() {
  if (handle_ && !shared_handle_) DestroyCursor(handle_);
}

void cursor::set_handle(HICON__* h) {
  // An owned handle is destroyed before it is replaced; a shared one is merely dropped, and the
  // new handle counts as owned.
  if (handle_ && !shared_handle_) DestroyCursor(handle_);
  handle_ = h;
  shared_handle_ = false;
}

namespace {
const bool default_cursor_row_registered =
    tool::register_startup_row(tool::startup_row::default_cursor, [] { (void)cursor::default_cursor(); }, nullptr);
}  // namespace

cursor* cursor::default_cursor() {
  static cursor* const empty = [] {
    cursor* c = new cursor();
    c->add_ref();  // kept for the life of the process
    return c;
  }();
  return empty;
}

cursor* cursor::stock(int32_t index) {
  if (index < 0 || index >= stock_count) return nullptr;
  static cursor* table[stock_count] = {};
  static std::once_flag made[stock_count];
  // Each index has its own flag, so concurrent first requests load a cursor once and the others
  // wait until its table entry is set. A failed load is kept too, as a cursor with a null handle.
  std::call_once(made[index], [index] {
    cursor* c = new cursor(index);
    c->add_ref();  // kept for the life of the process
    HCURSOR h = nullptr;
    // Index 16 matches no branch and keeps the null handle.
    if (index < 14) h = LoadCursorW(nullptr, stock_ids[index]);
    else if (index == 14) h = LoadCursorW(engine_module(), u"DRAG-COPY");
    else if (index == 15) h = LoadCursorW(engine_module(), u"DRAG-MOVE");
    c->handle_ = h;
    c->shared_handle_ = true;
    table[index] = c;
  });
  return table[index];
}

tool::handle<cursor> cursor::from_data(tool::bytes data, const tool::string& url) {
  // The window system loads cursor files by name: the data goes through a private temporary file.
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/curXXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return nullptr;
  bool written = true;
  // write may take fewer bytes than asked, so the loop resumes at the first unwritten byte.
  for (int32_t at = 0; at < data.size();) {
    ssize_t n = ::write(fd, data.start + at, size_t(data.size() - at));
    if (n <= 0) {
      written = false;
      break;
    }
    at += int32_t(n);
  }
  ::close(fd);
  // The load needs the name, so the file is unlinked only afterwards, whether or not loading
  // worked.
  HCURSOR h = written ? LoadCursorFromFileA(path.c_str()) : nullptr;
  ::unlink(path.c_str());
  if (h) {
    tool::handle<cursor> c(new cursor());
    c->set_handle(h);
    c->url = url;
    return c;
  }
  tool::handle<image> img = image::decode(data, tool::string());
  // The cast below relies on this check; images of other kinds give null.
  if (!img || !img->is_bitmap()) return nullptr;
  return from_bitmap(url, 0, 0, static_cast<bitmap*>(img.ptr()));
}

tool::handle<cursor> cursor::from_bitmap(const tool::string& url, int32_t x, int32_t y, bitmap* b) {
  if (!b) return nullptr;
  HCURSOR h = b->to_hcursor(x, y);
  if (!h) return nullptr;
  tool::handle<cursor> c(new cursor());
  // The cursor now owns the handle and will destroy it; it keeps no reference to the bitmap.
  c->set_handle(h);
  c->url = url;
  c->hot_x = x;
  c->hot_y = y;
  return c;
}

}  // namespace gool
