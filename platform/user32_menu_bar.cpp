// Menu bars and the menus they open. A top-level window with a menu shows
// it in a band above its client area; a press on an item of the band, F10
// or Alt with an item's mnemonic opens its menu in a popup window below it.
// While menus are open they take the thread's mouse and keyboard input:
// choosing an item closes them and posts WM_COMMAND with the item's id to
// the window; Esc or a press elsewhere closes them without a command.

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_text.h"
#include "platform/mul_div.h"
#include "platform/sys_color.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// Submenus open at most this deep (a menu put into itself must not loop).
constexpr int max_open_menus = 16;

// System colours of the menus, by their index.
constexpr int color_menu = 4, color_menu_text = 7, color_highlight = 13, color_highlight_text = 14,
              color_shadow = 16, color_gray_text = 17, color_light = 22, color_menu_bar = 30;

// An item's text as shown: "&" marks the mnemonic that follows it ("&&" is
// an ampersand), a tab separates the shortcut shown at the right.
struct shown_text {
  std::u16string label;
  std::u16string shortcut;
  int underline = -1;  // index in `label` of the mnemonic
  char16_t mnemonic = 0;  // upper case
};

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

shown_text shown_text_of(const std::u16string& text) {
  shown_text out;
  const size_t tab = text.find(u'\t');
  const std::u16string_view label = std::u16string_view(text).substr(0, tab);
  if (tab != std::u16string::npos) out.shortcut = text.substr(tab + 1);
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != u'&' && out.underline < 0) {
        out.underline = int(out.label.size());
        out.mnemonic = upper(label[i]);
      }
    }
    out.label += label[i];
  }
  return out;
}

// An item's mnemonic: its marked letter, else its first character.
char16_t mnemonic_of(const menu_item_info& item) {
  const shown_text t = shown_text_of(item.text);
  return t.mnemonic ? t.mnemonic : (t.label.empty() ? char16_t(0) : upper(t.label[0]));
}

bool is_separator(const menu_item_info& item) { return (item.flags & MF_SEPARATOR) != 0; }
bool is_disabled(const menu_item_info& item) { return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0; }

// ---- text ----

std::atomic<menu_text_painter*> installed_painter{nullptr};

// The measure of a painter-less platform: a fixed advance per character.
SIZE fallback_size(std::u16string_view text) { return SIZE{LONG(text.size() * 7), 15}; }

SIZE measure(HWND owner, std::u16string_view text) {
  if (text.empty()) return SIZE{0, fallback_size(text).cy};
  menu_text_painter* p = installed_painter.load();
  return p ? p->measure(owner, text) : fallback_size(text);
}

// ---- pixels ----

uint32_t pixel_of(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

struct canvas {
  uint32_t* pixels;
  int width, height;
  RECT clip;  // what may change

  void fill(RECT r, uint32_t color) const {
    r = RECT{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
             std::min(r.bottom, clip.bottom)};
    for (int y = r.top; y < r.bottom; ++y)
      std::fill(pixels + size_t(y) * size_t(width) + size_t(r.left), pixels + size_t(y) * size_t(width) + size_t(r.right),
                color);
  }
  // Text with its mnemonic underlined, vertically centred in `row`.
  void text(HWND owner, const std::u16string& label, int underline, int x, RECT row, COLORREF color) const {
    if (label.empty()) return;
    const SIZE size = measure(owner, label);
    const int y = row.top + (row.bottom - row.top - int(size.cy)) / 2;
    if (menu_text_painter* p = installed_painter.load()) {
      RECT inside{std::max(row.left, clip.left), std::max(row.top, clip.top), std::min(row.right, clip.right),
                  std::min(row.bottom, clip.bottom)};
      if (inside.right > inside.left && inside.bottom > inside.top)
        p->draw(owner, label, POINT{x, y}, pixel_of(color), pixels, width, height, inside);
    }
    if (underline >= 0 && size_t(underline) < label.size()) {
      const std::u16string_view all(label);
      const int from = x + int(measure(owner, all.substr(0, size_t(underline))).cx);
      const int to = x + int(measure(owner, all.substr(0, size_t(underline) + 1)).cx);
      const int line = y + int(size.cy) - 2;
      fill(RECT{from, line, std::max(to, from + 1), line + 1}, pixel_of(color));
    }
  }
};

// ---- geometry ----

struct metrics {
  int band;          // bar height
  int bar_padding;   // left and right of a bar item's text
  int item_height;   // a menu item
  int separator;     // a separator's height
  int gutter;        // left of a menu item's text (check marks) and right (submenu arrows)
  int shortcut_gap;  // between a label and its shortcut
  int border;
};

metrics metrics_now() {
  const int dpi = std::max(backend().screen().dpi, 24);
  auto scaled = [&](int v) { return mul_div(v, dpi, 96); };
  return metrics{GetSystemMetrics(SM_CYMENU), scaled(7), scaled(22), scaled(9), scaled(24), scaled(24), 1};
}

// Item boxes of a bar, in the window's surface coordinates: one row from the
// left, as wide as the texts.
std::vector<RECT> lay_out_bar(HWND owner, const std::vector<menu_item_info>& items, const metrics& m) {
  std::vector<RECT> boxes;
  int x = 0;
  for (const menu_item_info& item : items) {
    const int width = is_separator(item) ? m.bar_padding
                                         : int(measure(owner, shown_text_of(item.text).label).cx) + 2 * m.bar_padding;
    boxes.push_back(RECT{x, 0, x + width, m.band});
    x += width;
  }
  return boxes;
}

struct menu_layout {
  SIZE size{};
  std::vector<RECT> boxes;  // in the popup's client coordinates
  std::vector<int> column_lines;  // x of the lines between columns
};

// A menu in columns (an item flagged MF_MENUBREAK or MF_MENUBARBREAK starts
// a new one), each as wide as its widest label and shortcut.
menu_layout lay_out_menu(HWND owner, const std::vector<menu_item_info>& items, const metrics& m) {
  menu_layout out;
  int column_left = m.border, y = m.border, bottom = m.border;
  size_t column_start = 0;
  int label_width = 0, shortcut_width = 0;
  auto close_column = [&](size_t end) {
    const int width = m.gutter + label_width + (shortcut_width ? m.shortcut_gap + shortcut_width : 0) + m.gutter;
    for (size_t i = column_start; i < end; ++i) {
      out.boxes[i].left = column_left;
      out.boxes[i].right = column_left + width;
    }
    column_left += width;
    label_width = shortcut_width = 0;
    column_start = end;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const menu_item_info& item = items[i];
    if (i > 0 && (item.flags & (MF_MENUBREAK | MF_MENUBARBREAK))) {
      close_column(i);
      if (item.flags & MF_MENUBARBREAK) {
        out.column_lines.push_back(column_left);
        column_left += 1;
      }
      y = m.border;
    }
    const int height = is_separator(item) ? m.separator : m.item_height;
    out.boxes.push_back(RECT{0, y, 0, y + height});
    y += height;
    bottom = std::max(bottom, y);
    if (!is_separator(item)) {
      const shown_text t = shown_text_of(item.text);
      label_width = std::max(label_width, int(measure(owner, t.label).cx));
      if (!t.shortcut.empty()) shortcut_width = std::max(shortcut_width, int(measure(owner, t.shortcut).cx));
    }
  }
  close_column(items.size());
  out.size = SIZE{LONG(column_left + m.border), LONG(bottom + m.border)};
  return out;
}

// ---- tracking ----

// One open menu: a popup window showing a menu's items.
struct open_menu {
  HMENU menu = nullptr;
  HWND window = nullptr;
  std::vector<menu_item_info> items;
  menu_layout layout;
  int hot = -1;  // the highlighted item
};

// The thread's menu use: the window whose bar is in use, its highlighted
// item and the chain of open menus (the bar item's first).
struct tracking {
  HWND owner = nullptr;
  int bar_hot = -1;
  std::vector<open_menu> menus;
};

tracking& track() {
  thread_local tracking t;
  return t;
}

std::vector<menu_item_info> bar_items(HWND owner) {
  std::vector<menu_item_info> items;
  (void)menu_items_of(GetMenu(owner), items);
  return items;
}

void redraw_bar(HWND owner) {
  if (auto w = find_window(owner); w && w->menu_band > 0) {
    w->menu_band_dirty = true;
    present_surface(owner, RECT{});
  }
}

constexpr char16_t popup_class[] = u"#32768";

void paint_menu(const open_menu& open) {
  auto w = find_window(open.window);
  HWND owner = track().owner;
  if (!w) return;
  w->fit_surface();
  if (w->surface.empty()) return;
  w->before_surface_change();
  w->surface_unset = false;  // every pixel is drawn below
  const metrics m = metrics_now();
  const canvas c{w->surface.data(), w->surface_width, w->surface_height, RECT{0, 0, w->surface_width, w->surface_height}};
  c.fill(c.clip, pixel_of(get_sys_color(color_shadow)));
  c.fill(RECT{m.border, m.border, c.width - m.border, c.height - m.border}, pixel_of(get_sys_color(color_menu)));
  for (int x : open.layout.column_lines)
    c.fill(RECT{x, m.border, x + 1, c.height - m.border}, pixel_of(get_sys_color(color_shadow)));
  for (size_t i = 0; i < open.items.size(); ++i) {
    const menu_item_info& item = open.items[i];
    const RECT box = open.layout.boxes[i];
    if (is_separator(item)) {
      const int mid = (box.top + box.bottom) / 2;
      c.fill(RECT{box.left + m.gutter, mid, box.right - 4, mid + 1}, pixel_of(get_sys_color(color_shadow)));
      continue;
    }
    const bool hot = int(i) == open.hot;
    COLORREF ink = get_sys_color(color_menu_text);
    if (is_disabled(item)) ink = get_sys_color(color_gray_text);
    else if (hot) ink = get_sys_color(color_highlight_text);
    if (hot) c.fill(box, pixel_of(get_sys_color(color_highlight)));
    const shown_text t = shown_text_of(item.text);
    c.text(owner, t.label, t.underline, box.left + m.gutter, box, ink);
    if (!t.shortcut.empty()) {
      const int width = int(measure(owner, t.shortcut).cx);
      c.text(owner, t.shortcut, -1, box.right - m.gutter - width, box, ink);
    }
    const int mid = (box.top + box.bottom) / 2;
    if (item.flags & MF_CHECKED) {
      // A tick in the gutter: a short and a long stroke.
      const int x = box.left + m.gutter / 2 - 4;
      for (int k = 0; k < 3; ++k) c.fill(RECT{x + k, mid + k - 1, x + k + 1, mid + k + 1}, pixel_of(ink));
      for (int k = 0; k < 6; ++k) c.fill(RECT{x + 3 + k, mid + 1 - k, x + 4 + k, mid + 3 - k}, pixel_of(ink));
    }
    if (item.flags & MF_POPUP) {
      // An arrow pointing right: the item opens a submenu.
      const int x = box.right - m.gutter / 2 - 2;
      for (int k = 0; k < 4; ++k) c.fill(RECT{x + k, mid - 3 + k, x + k + 1, mid + 4 - k}, pixel_of(ink));
    }
  }
  present_surface(open.window, RECT{0, 0, c.width, c.height});
}

LRESULT popup_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      for (const open_menu& open : track().menus)
        if (open.window == hwnd) paint_menu(open);
      EndPaint(hwnd, &ps);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool register_popup_class() {
  WNDCLASSEXW info{};
  if (GetClassInfoExW(nullptr, popup_class, &info)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &popup_procedure;
  wc.lpszClassName = popup_class;
  return RegisterClassExW(&wc) != 0;
}

// Closes the open menus deeper than `keep`.
void close_menus_from(size_t keep) {
  tracking& t = track();
  while (t.menus.size() > keep) {
    HWND window = t.menus.back().window;
    t.menus.pop_back();
    if (IsWindow(window)) DestroyWindow(window);
  }
}

void end_tracking() {
  tracking& t = track();
  if (!t.owner) return;
  close_menus_from(0);
  const HWND owner = t.owner;
  t.owner = nullptr;
  t.bar_hot = -1;
  if (IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, FALSE, 0);
  redraw_bar(owner);
}

void start_tracking(HWND owner) {
  tracking& t = track();
  if (t.owner == owner) return;
  end_tracking();
  t.owner = owner;
  SendMessageW(owner, WM_ENTERMENULOOP, FALSE, 0);
}

int first_selectable(const open_menu& open, int from, int step) {
  const int n = int(open.items.size());
  for (int k = 0; k < n; ++k) {
    const int i = ((from + step * k) % n + n) % n;
    if (!is_separator(open.items[size_t(i)])) return i;
  }
  return -1;
}

// Opens `menu` as the menu after the first `depth` open ones, at a screen
// point (its top-left corner; `alternative_x` is its right edge's place when
// it does not fit to the right).
void open_menu_at(size_t depth, HMENU menu, POINT at, int alternative_x, bool select_first) {
  tracking& t = track();
  close_menus_from(depth);
  if (!menu || depth >= size_t(max_open_menus) || !register_popup_class()) return;
  open_menu open;
  open.menu = menu;
  if (!menu_items_of(menu, open.items) || open.items.empty()) return;
  const metrics m = metrics_now();
  open.layout = lay_out_menu(t.owner, open.items, m);
  const RECT work = backend().screen().work_area;
  const int width = int(open.layout.size.cx), height = int(open.layout.size.cy);
  int x = at.x, y = at.y;
  if (x + width > work.right) x = std::max(int(work.left), alternative_x - width);
  if (y + height > work.bottom) y = std::max(int(work.top), int(work.bottom) - height);
  open.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, popup_class, u"", WS_POPUP, x, y,
                                width, height, t.owner, nullptr, nullptr, nullptr);
  if (!open.window) return;
  if (select_first) open.hot = first_selectable(open, 0, 1);
  t.menus.push_back(std::move(open));
  ShowWindow(t.menus[depth].window, SW_SHOWNA);
  paint_menu(t.menus[depth]);
}

// Highlights bar item `index` and opens its menu below it.
void open_bar_item(int index, bool select_first) {
  tracking& t = track();
  auto w = find_window(t.owner);
  if (!w) return;
  const std::vector<menu_item_info> items = bar_items(t.owner);
  if (index < 0 || size_t(index) >= items.size()) return;
  const std::vector<RECT> boxes = lay_out_bar(t.owner, items, metrics_now());
  close_menus_from(0);
  t.bar_hot = index;
  redraw_bar(t.owner);
  const menu_item_info& item = items[size_t(index)];
  if ((item.flags & MF_POPUP) && !is_disabled(item)) {
    const RECT box = boxes[size_t(index)];
    open_menu_at(0, item.submenu, POINT{w->rect.left + box.left, w->rect.top + w->menu_band},
                 w->rect.left + box.right, select_first);
  }
}

// Opens the submenu of the highlighted item of open menu `depth`.
void open_submenu(size_t depth, bool select_first) {
  tracking& t = track();
  if (depth >= t.menus.size()) return;
  open_menu& open = t.menus[depth];
  if (open.hot < 0) return;
  const menu_item_info item = open.items[size_t(open.hot)];
  if (!(item.flags & MF_POPUP) || is_disabled(item)) return;
  RECT frame{};
  GetWindowRect(open.window, &frame);
  const RECT box = open.layout.boxes[size_t(open.hot)];
  open_menu_at(depth + 1, item.submenu, POINT{frame.right - 3, frame.top + box.top - 1}, frame.left + 3, select_first);
}

void choose(UINT_PTR id) {
  const HWND owner = track().owner;
  end_tracking();
  // A menu's command carries a zero high word.
  if (IsWindow(owner)) PostMessageW(owner, WM_COMMAND, WPARAM(id & 0xFFFF), 0);
}

// A bar item acts: opens its menu, or is chosen when it has none.
void activate_bar_item(int index) {
  const std::vector<menu_item_info> items = bar_items(track().owner);
  if (index < 0 || size_t(index) >= items.size()) return;
  const menu_item_info& item = items[size_t(index)];
  if (item.flags & MF_POPUP) open_bar_item(index, true);
  else if (!is_separator(item) && !is_disabled(item)) choose(item.id);
}

// The highlighted item of the deepest open menu acts: opens its submenu or
// is chosen. Disabled items do nothing.
void activate_hot(bool by_key) {
  tracking& t = track();
  if (t.menus.empty()) return;
  const size_t depth = t.menus.size() - 1;
  const open_menu& open = t.menus[depth];
  if (open.hot < 0) return;
  const menu_item_info item = open.items[size_t(open.hot)];
  if (is_separator(item) || is_disabled(item)) return;
  if (item.flags & MF_POPUP) open_submenu(depth, by_key);
  else choose(item.id);
}

// The bar item under a screen point of the owner's band, or -1.
int bar_item_at(POINT screen) {
  tracking& t = track();
  auto w = find_window(t.owner);
  if (!w) return -1;
  const POINT p{screen.x - w->rect.left, screen.y - w->rect.top};
  if (p.y < 0 || p.y >= w->menu_band || p.x < 0 || p.x >= w->width()) return -1;
  const std::vector<menu_item_info> items = bar_items(t.owner);
  const std::vector<RECT> boxes = lay_out_bar(t.owner, items, metrics_now());
  for (size_t i = 0; i < boxes.size(); ++i)
    if (p.x >= boxes[i].left && p.x < boxes[i].right && !is_separator(items[i])) return int(i);
  return -1;
}

// The open menu (deepest first) under a screen point and its item there.
bool menu_item_at(POINT screen, size_t& depth, int& item) {
  tracking& t = track();
  for (size_t d = t.menus.size(); d-- > 0;) {
    RECT frame{};
    if (!GetWindowRect(t.menus[d].window, &frame)) continue;
    if (screen.x < frame.left || screen.x >= frame.right || screen.y < frame.top || screen.y >= frame.bottom) continue;
    depth = d;
    item = -1;
    const POINT p{screen.x - frame.left, screen.y - frame.top};
    const menu_layout& layout = t.menus[d].layout;
    for (size_t i = 0; i < layout.boxes.size(); ++i) {
      const RECT& b = layout.boxes[i];
      if (p.x >= b.left && p.x < b.right && p.y >= b.top && p.y < b.bottom && !is_separator(t.menus[d].items[i]))
        item = int(i);
    }
    return true;
  }
  return false;
}

void set_hot(size_t depth, int item) {
  tracking& t = track();
  if (depth >= t.menus.size() || t.menus[depth].hot == item) return;
  t.menus[depth].hot = item;
  paint_menu(t.menus[depth]);
}

bool mouse_while_tracking(const input_record& in) {
  tracking& t = track();
  size_t depth = 0;
  int item = -1;
  const bool on_menu = menu_item_at(in.screen, depth, item);
  const int bar_item = on_menu ? -1 : bar_item_at(in.screen);
  switch (in.message) {
    case WM_MOUSEMOVE:
      if (on_menu) {
        if (item >= 0) {
          set_hot(depth, item);
          // Pointing at an item opens its submenu and closes any other.
          if (t.menus[depth].items[size_t(item)].flags & MF_POPUP) {
            if (t.menus.size() <= depth + 1 || t.menus[depth + 1].menu != t.menus[depth].items[size_t(item)].submenu)
              open_submenu(depth, false);
          } else {
            close_menus_from(depth + 1);
          }
        }
      } else if (bar_item >= 0 && bar_item != t.bar_hot && !t.menus.empty()) {
        // With a menu open, pointing at another bar item opens its menu.
        open_bar_item(bar_item, false);
      }
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      if (on_menu) return true;
      if (bar_item >= 0 && in.message == WM_LBUTTONDOWN) {
        // The open item's press closes its menu; another's opens that one.
        if (bar_item == t.bar_hot && !t.menus.empty()) end_tracking();
        else open_bar_item(bar_item, false);
        return true;
      }
      end_tracking();  // a press elsewhere: no command
      return true;
    case WM_LBUTTONUP:
      if (on_menu && item >= 0) {
        set_hot(depth, item);
        close_menus_from(depth + 1);
        activate_hot(false);
      } else if (bar_item >= 0 && bar_item == t.bar_hot) {
        // A bar item without a menu is a command of its own.
        const std::vector<menu_item_info> items = bar_items(t.owner);
        const menu_item_info& it = items[size_t(bar_item)];
        if (!(it.flags & MF_POPUP) && !is_disabled(it)) choose(it.id);
      }
      return true;
  }
  return true;
}

// A mnemonic among a menu's items (or the bar's), -1 when none has it.
int item_with_mnemonic(const std::vector<menu_item_info>& items, char16_t key) {
  for (size_t i = 0; i < items.size(); ++i)
    if (!is_separator(items[i]) && mnemonic_of(items[i]) == key) return int(i);
  return -1;
}

void move_bar_hot(int step) {
  tracking& t = track();
  const std::vector<menu_item_info> items = bar_items(t.owner);
  const int n = int(items.size());
  if (n == 0) return;
  int next = t.bar_hot;
  for (int k = 0; k < n; ++k) {
    next = ((next + step) % n + n) % n;
    if (!is_separator(items[size_t(next)])) break;
  }
  if (t.menus.empty()) {
    t.bar_hot = next;
    redraw_bar(t.owner);
  } else {
    open_bar_item(next, true);
  }
}

bool key_while_tracking(const input_record& in) {
  tracking& t = track();
  if (in.message != WM_KEYDOWN) return true;  // releases go nowhere while a menu is in use
  const int vk = int(in.wparam);
  switch (vk) {
    case VK_MENU:
    case VK_F10: end_tracking(); return true;
    case VK_ESCAPE:
      if (t.menus.empty()) end_tracking();
      else close_menus_from(t.menus.size() - 1);
      return true;
    case VK_LEFT:
      if (t.menus.size() > 1) close_menus_from(t.menus.size() - 1);
      else move_bar_hot(-1);
      return true;
    case VK_RIGHT: {
      if (!t.menus.empty()) {
        const open_menu& last = t.menus.back();
        if (last.hot >= 0 && (last.items[size_t(last.hot)].flags & MF_POPUP)) {
          open_submenu(t.menus.size() - 1, true);
          return true;
        }
      }
      move_bar_hot(1);
      return true;
    }
    case VK_UP:
    case VK_DOWN: {
      if (t.menus.empty()) {
        open_bar_item(t.bar_hot, true);
        return true;
      }
      open_menu& last = t.menus.back();
      const int step = vk == VK_DOWN ? 1 : -1;
      const int from = last.hot < 0 ? (step > 0 ? 0 : int(last.items.size()) - 1) : last.hot + step;
      set_hot(t.menus.size() - 1, first_selectable(last, from, step));
      return true;
    }
    case VK_RETURN:
    case VK_SPACE:
      if (t.menus.empty()) activate_bar_item(t.bar_hot);
      else activate_hot(true);
      return true;
  }
  const char16_t key = char16_t(vk);
  if ((key >= u'A' && key <= u'Z') || (key >= u'0' && key <= u'9')) {
    if (t.menus.empty()) {
      activate_bar_item(item_with_mnemonic(bar_items(t.owner), key));
    } else {
      const int index = item_with_mnemonic(t.menus.back().items, key);
      if (index >= 0) {
        set_hot(t.menus.size() - 1, index);
        activate_hot(true);
      }
    }
  }
  return true;
}

// The top-level under a screen point whose menu bar band holds it.
std::shared_ptr<window_object> band_window_at(HWND target, POINT screen) {
  auto w = find_window(target);
  if (!w || !w->is_top_level() || w->menu_band <= 0) return nullptr;
  if (screen.x < w->rect.left || screen.x >= w->rect.right || screen.y < w->rect.top ||
      screen.y >= w->rect.top + w->menu_band)
    return nullptr;
  return w;
}

}  // namespace

void set_menu_text_painter(menu_text_painter* painter) { installed_painter = painter; }

int menu_band_height(HMENU menu) { return menu ? GetSystemMetrics(SM_CYMENU) : 0; }

void paint_menu_bar(window_object& window) {
  window.menu_band_dirty = false;
  const int band = std::min(window.menu_band, window.surface_height);
  if (band <= 0 || window.surface.empty()) return;
  window.settle_surface();
  window.before_surface_change();
  const HWND owner = window.hwnd();
  const canvas c{window.surface.data(), window.surface_width, window.surface_height, RECT{0, 0, window.surface_width, band}};
  c.fill(c.clip, pixel_of(get_sys_color(color_menu_bar)));
  c.fill(RECT{0, band - 1, c.width, band}, pixel_of(get_sys_color(color_light)));
  const std::vector<menu_item_info> items = bar_items(owner);
  const metrics m = metrics_now();
  const std::vector<RECT> boxes = lay_out_bar(owner, items, m);
  const tracking& t = track();
  for (size_t i = 0; i < items.size(); ++i) {
    if (is_separator(items[i])) continue;
    const bool hot = t.owner == owner && int(i) == t.bar_hot;
    COLORREF ink = get_sys_color(color_menu_text);
    if (is_disabled(items[i])) ink = get_sys_color(color_gray_text);
    else if (hot) ink = get_sys_color(color_highlight_text);
    RECT box = boxes[i];
    box.bottom = band - 1;
    if (hot) c.fill(box, pixel_of(get_sys_color(color_highlight)));
    const shown_text text = shown_text_of(items[i].text);
    c.text(owner, text.label, text.underline, box.left + m.bar_padding, box, ink);
  }
}

bool menu_takes_input(const input_record& in) {
  tracking& t = track();
  if (t.owner && (!IsWindow(t.owner) || !IsWindowVisible(t.owner) || !GetMenu(t.owner))) end_tracking();
  if (t.owner) {
    if (in.kind == input_record::key) return key_while_tracking(in);
    if (in.kind == input_record::wheel) return true;
    return mouse_while_tracking(in);
  }
  if (in.kind != input_record::mouse || in.captured) return false;
  auto w = band_window_at(in.target, in.screen);
  if (!w || !IsWindowEnabled(w->hwnd())) return false;
  // The band is the window system's: the page sees none of its input.
  if (in.message == WM_LBUTTONDOWN) {
    SetActiveWindow(w->hwnd());
    start_tracking(w->hwnd());
    const int index = bar_item_at(in.screen);
    if (index < 0) end_tracking();
    else open_bar_item(index, false);
  }
  return true;
}

bool start_menu_from_key(HWND hwnd, char16_t mnemonic) {
  auto w = find_window(hwnd);
  auto top = top_level_of(w);
  if (!top || top->menu_band <= 0 || !IsWindowEnabled(top->hwnd())) return false;
  const HWND owner = top->hwnd();
  const std::vector<menu_item_info> items = bar_items(owner);
  int index = 0;
  if (mnemonic) {
    index = item_with_mnemonic(items, upper(mnemonic));
    if (index < 0) return false;
  } else {
    while (size_t(index) < items.size() && is_separator(items[size_t(index)])) ++index;
    if (size_t(index) >= items.size()) return false;
  }
  start_tracking(owner);
  track().bar_hot = index;
  redraw_bar(owner);
  if (mnemonic) activate_bar_item(index);
  return true;
}

bool menu_item_point(HWND owner, size_t depth, int index, POINT& out) {
  auto w = find_window(owner);
  if (!w || w->menu_band <= 0 || index < 0) return false;
  RECT box{}, frame = w->rect;
  if (depth == 0) {
    const std::vector<RECT> boxes = lay_out_bar(owner, bar_items(owner), metrics_now());
    if (size_t(index) >= boxes.size()) return false;
    box = boxes[size_t(index)];
  } else {
    const tracking& t = track();
    if (t.owner != owner || depth > t.menus.size()) return false;
    const open_menu& open = t.menus[depth - 1];
    if (size_t(index) >= open.layout.boxes.size() || !GetWindowRect(open.window, &frame)) return false;
    box = open.layout.boxes[size_t(index)];
  }
  out = POINT{frame.left + (box.left + box.right) / 2, frame.top + (box.top + box.bottom) / 2};
  return true;
}

void end_menu_tracking(HWND owner) {
  if (track().owner == owner) end_tracking();
}

}  // namespace platform
