/*
 * Gathers a response's header lines as they arrive and answers queries from them. add stores lines
 * until the blank one, after which the caller passes the status to end_block; until a final block
 * has ended, query_text refuses every query. An answer then takes two steps: query_text picks the
 * text, and write_query_answer puts it into the caller's buffer as narrow text, wide text or a
 * number. proxy_of stands apart and uses none of this state.
 */
#include "platform/wininet/response_headers.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/utf.h"

namespace wininet {

namespace {

bool iequals(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// The result is a view into the argument's storage and must not outlive it.
std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

}  // namespace

response_headers::line response_headers::add(std::string_view text) {
  // The count runs on across interim blocks, since a new status line clears the lines but not the
  // bytes; only clear() resets it. The limit therefore covers all blocks together.
  bytes += text.size();
  if (bytes > max_header_bytes) return line::too_large;
  if (text.starts_with("HTTP/")) {
    // A new response (after an interim 1xx one) starts its own block.
    lines.clear();
    complete = false;
    lines.emplace_back(trim(text));
    return line::kept;
  }
  if (text == "\r\n" || text == "\n") return line::block_end;
  lines.emplace_back(trim(text));
  return line::kept;
}

void response_headers::end_block(long status) {
  // A status of 0, meaning none is known, also counts as final.
  if (status >= 200 || status == 0) complete = true;
}

bool response_headers::find(const char* name, std::string& out) const {
  bool found = false;
  // Starts past the status line and does not stop at a match, so the last duplicate wins. Without
  // a match `out` keeps its old value.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view text = lines[i];
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) continue;
    if (iequals(trim(text.substr(0, colon)), name)) {
      out = trim(text.substr(colon + 1));
      found = true;
    }
  }
  return found;
}

void response_headers::clear() {
  lines.clear();
  bytes = 0;
  complete = false;
}

bool query_text(const response_headers& headers, DWORD level, long status, std::string& out, DWORD& error) {
  // Set ahead of every outcome, so it means something only when the result is false.
  error = ERROR_HTTP_HEADER_NOT_FOUND;
  if (!headers.complete) return false;
  switch (level) {
    case HTTP_QUERY_STATUS_CODE: out = std::to_string(status); return true;
    case HTTP_QUERY_CONTENT_TYPE: return headers.find("Content-Type", out);
    case HTTP_QUERY_CONTENT_LENGTH: return headers.find("Content-Length", out);
    case HTTP_QUERY_LOCATION: return headers.find("Location", out);
    case HTTP_QUERY_RAW_HEADERS_CRLF:
      out.clear();
      // Lines were stored trimmed, so each gets a uniform CRLF here, and an empty line closes the
      // block.
      for (const std::string& text : headers.lines) out += text + "\r\n";
      out += "\r\n";
      return true;
    default: return false;
  }
}

bool write_query_answer(const std::string& text, DWORD level, void* buffer, DWORD* length, bool wide, DWORD& error) {
  // Checked before `wide`, because a number has the same form for both variants.
  if (level & HTTP_QUERY_FLAG_NUMBER) {
    // Decimal digits only: a sign would wrap a negative number around.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
    const unsigned long long n = std::strtoull(text.c_str(), nullptr, 10);
    // strtoull saturates on overflow, so digit strings too long even for 64 bits are refused here
    // too.
    if (n > 0xFFFFFFFFull) {
      error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return false;
    }
    if (*length < sizeof(DWORD) || !buffer) {
      *length = sizeof(DWORD);
      error = ERROR_INSUFFICIENT_BUFFER_CODE;
      return false;
    }
    const DWORD value = DWORD(n);
    std::memcpy(buffer, &value, sizeof value);
    *length = sizeof value;
    return true;
  }
  if (wide) {
    const std::u16string w = platform::from_utf8(text);
    // Counted in bytes with the terminator, while success reports the length without it: "200"
    // needs 8 and reports 6.
    const DWORD need = DWORD((w.size() + 1) * sizeof(char16_t));
    if (*length < need || !buffer) {
      *length = need;
      error = ERROR_INSUFFICIENT_BUFFER_CODE;
      return false;
    }
    std::memcpy(buffer, w.c_str(), need);
    *length = DWORD(w.size() * sizeof(char16_t));
    return true;
  }
  const DWORD need = DWORD(text.size() + 1);
  if (*length < need || !buffer) {
    *length = need;
    error = ERROR_INSUFFICIENT_BUFFER_CODE;
    return false;
  }
  std::memcpy(buffer, text.c_str(), need);
  *length = DWORD(text.size());
  return true;
}

std::string proxy_of(std::u16string_view setting) {
  const std::string s = platform::to_utf8(setting);
  // "http=a:1;https=b:2" is cut after the first "=" to "a:1;https=b:2", then at ";" to "a:1".
  // Without a ";" the whole rest is kept.
  const size_t eq = s.find('=');
  std::string first = s.substr(eq == std::string::npos ? 0 : eq + 1);
  return first.substr(0, first.find(';'));
}

}  // namespace wininet
