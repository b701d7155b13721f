#pragma once
// What the Windows Internet stand-in reads from a response's header block
// and hands to its callers: the block's lines as the transfer delivers them
// (an interim 1xx block is replaced by the next), the answers of
// HttpQueryInfo as text or number, and the proxy of a per-connection
// setting. Every byte here comes from a server or a user's setting.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wininet/wininet.h"

namespace wininet {

// Longest header block a response may send.
inline constexpr size_t max_header_bytes = size_t(1) << 20;

class response_headers {
 public:
  enum class line { kept, block_end, too_large };

  // Takes one line as the transfer delivers it, line break included. At
  // `block_end` the caller says whether the block was the final one
  // (end_block); `too_large` ends the transfer.
  line add(std::string_view text);
  // Ends a block with the response's status: an interim one (1xx) leaves
  // the headers incomplete until the next block ends.
  void end_block(long status);
  // The value of the last line named `name` (without case), trimmed;
  // false when there is none.
  bool find(const char* name, std::string& out) const;
  void clear();

  std::vector<std::string> lines;  // status line first, each trimmed
  size_t bytes = 0;
  bool complete = false;
};

// The text a query answers, with the response's status; false with
// `error` set when it has none.
bool query_text(const response_headers& headers, DWORD level, long status, std::string& out, DWORD& error);

// Writes a query's answer as HttpQueryInfoA (or, `wide`, W) does: the
// text, or with HTTP_QUERY_FLAG_NUMBER a DWORD read from it. False with
// `error` set (the size needed in `*length` when the buffer is short).
bool write_query_answer(const std::string& text, DWORD level, void* buffer, DWORD* length, bool wide, DWORD& error);

// "http=http://host:port;https=..." gives the server of its first entry
// ("http://host:port"); a value without "=" is that server.
std::string proxy_of(std::u16string_view setting);

}  // namespace wininet
