// Fuzz target of what the Windows Internet stand-in reads from a server and
// a proxy setting: the bytes after the first two are header lines as the
// transfer delivers them (each ended by "\n"), the first two the status of
// each block's end. Every query then answers as text, wide text and number
// into buffers too small and large enough; the bytes as UTF-16 are also a
// per-connection proxy setting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/wininet/response_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  const long status = long(data[0]) << 8 | data[1];
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  wininet::response_headers headers;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const auto kind = headers.add(text.substr(at, end - at));
    if (kind == wininet::response_headers::line::too_large) break;
    if (kind == wininet::response_headers::line::block_end) headers.end_block(status);
    at = end;
  }
  char buffer[64];
  for (DWORD level : {HTTP_QUERY_CONTENT_TYPE, HTTP_QUERY_CONTENT_LENGTH, HTTP_QUERY_STATUS_CODE,
                      HTTP_QUERY_RAW_HEADERS_CRLF, HTTP_QUERY_LOCATION, DWORD(7)}) {
    std::string answer;
    DWORD error = 0;
    if (!wininet::query_text(headers, level, status, answer, error)) continue;
    for (DWORD flags : {DWORD(0), HTTP_QUERY_FLAG_NUMBER})
      for (bool wide : {false, true})
        for (DWORD room : {DWORD(0), DWORD(3), DWORD(sizeof buffer)}) {
          DWORD length = room;
          if (wininet::write_query_answer(answer, level | flags, buffer, &length, wide, error) && length > room)
            std::abort();
        }
  }
  std::u16string setting((size - 2) / 2, u' ');
  for (size_t i = 0; i < setting.size(); ++i) setting[i] = char16_t(data[2 + 2 * i] | data[3 + 2 * i] << 8);
  (void)wininet::proxy_of(setting);
  return 0;
}
