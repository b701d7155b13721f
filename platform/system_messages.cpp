// The system's message texts and the message box.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel32.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/utf.h"

namespace {

// One system error code with its wording, stored without the line break that FormatMessageW
// appends.
struct message_text {
  DWORD code;
  const char16_t* text;
};

// The codes the stand-ins set, with the system's wording.
constexpr message_text message_texts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_MORE_DATA, u"More data is available."},
    {ERROR_NO_MORE_ITEMS, u"No more data is available."},
    {ERROR_CANCELLED, u"The operation was canceled by the user."},
    {ERROR_INVALID_WINDOW_HANDLE, u"Invalid window handle."},
    {ERROR_INVALID_HOOK_HANDLE, u"Invalid hook handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, u"Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {ERROR_INVALID_THREAD_ID, u"Invalid thread identifier."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
};

}  // namespace

// Looks message_id up in message_texts and copies the text into the caller's buffer. Returns the
// length without the terminator, or 0 with the last error set. The module, language and insert
// arguments are ignored.
DWORD FormatMessageW(DWORD flags, const void*, DWORD message_id, DWORD, LPWSTR buffer, DWORD size, void*) {
  const DWORD source = flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
  // The system must be the sole source: adding FROM_STRING or FROM_HMODULE is refused too. With
  // ALLOCATE_BUFFER the buffer argument would be the address of a pointer, which the copy below
  // would overwrite.
  if (source != FORMAT_MESSAGE_FROM_SYSTEM || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const message_text& m : message_texts) {
    if (m.code != message_id) continue;
    // The system's texts end with a line break.
    const std::u16string text = std::u16string(m.text) + u"\r\n";
    // The size counts UTF-16 units including the terminator. "Access is denied." has 17 units, 19
    // with the line break, so it needs a size of 20; with 19 the call fails and writes nothing.
    if (text.size() + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
    buffer[text.size()] = 0;
    return DWORD(text.size());
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

// Shows no window and does not wait: the call is recorded for tests and the text goes to stderr.
// The answer is IDOK whatever buttons `type` asks for, so a yes/no question gets IDOK as well.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  platform::record_call("MessageBoxW", reinterpret_cast<uintptr_t>(owner), type, 0);
  const std::string line = platform::to_utf8(caption ? caption : u"Error") + ": " + platform::to_utf8(text ? text : u"");
  std::fprintf(stderr, "%s\n", line.c_str());
  return IDOK;
}
