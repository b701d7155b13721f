/*
 * Prepares what a frame needs around its native window: the class name, the registration of that
 * class, and the report of a creation that failed. Name building and registration share one
 * function, so a suffix leads to the same name in both places. The class has to be registered
 * before a window is created with it.
 */
#include "mswin/frame.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace mswin {

namespace {

constexpr char16_t frame_class_prefix[] = u"R-VANTA-FRAME";
// Icon resources of the program: named ones first, then number 107.
constexpr char16_t frame_icon_name[] = u"VORLIX-FRAME-ICON";
constexpr char16_t frame_small_icon_name[] = u"VORLIX-FRAME-ICON-SMALL";
constexpr int frame_icon_fallback = 107;

// Works for a missing named resource by asking the same module for the numbered icon; null is left
// only when both are absent.
HICON frame_icon(HINSTANCE module, const char16_t* name) {
  HICON icon = LoadIconW(module, name);
  return icon ? icon : LoadIconW(module, MAKEINTRESOURCEW(frame_icon_fallback));
}

}  // namespace

tool::ustring frame_class_name(const char16_t* suffix) {
  std::u16string name(frame_class_prefix);
  if (suffix) name += suffix;
  return tool::ustring(name.c_str());
}

void register_frame_class(const char16_t* suffix, WNDPROC procedure) {
  static std::mutex lock;
  static std::set<std::u16string> registered;
  // A null suffix and an empty one share a key, as they also give the same class name.
  const std::u16string key = suffix ? suffix : u"";
  std::lock_guard<std::mutex> guard(lock);
  // The key goes in before the registration, so a refused one is not tried again. The lock is held
  // to the end, so a second thread with the same suffix returns only after the attempt is over.
  if (!registered.insert(key).second) return;
  const tool::ustring name = frame_class_name(suffix);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = procedure;
  wc.cbWndExtra = 4;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = frame_icon(wc.hInstance, frame_icon_name);
  wc.hIconSm = frame_icon(wc.hInstance, frame_small_icon_name);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = CreateSolidBrush(0xFFFFFF);
  wc.lpszClassName = name.c_str();
  // A refused registration shows up as the class error of the creation.
  (void)RegisterClassExW(&wc);
}

tool::ustring create_error_text(DWORD code) {
  char16_t system_text[512] = {};
  // No arguments are passed, so inserts in the system's text must be ignored. An unknown code
  // gives length 0, and the result then ends after the colon and space.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), system_text, 512, nullptr);
  std::u16string text = u"CreateWindowEx failed with error ";
  const std::string number = std::to_string(code);
  text.append(number.begin(), number.end());
  text += u": ";
  text.append(system_text, system_text + length);
  return tool::ustring(text.c_str());
}

void show_create_error(DWORD code) {
  const tool::ustring text = create_error_text(code);
  (void)MessageBoxW(nullptr, text.c_str(), u"Error", MB_OK);
}

}  // namespace mswin
