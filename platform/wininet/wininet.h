#pragma once
// The Windows Internet calls the HTTP client uses, over libcurl: blocking
// calls meant for a worker thread. HttpSendRequestA returns once the
// response headers are in; InternetReadFile pulls the body. Requests speak
// HTTP/1.0, follow no redirects and decode nothing; proxies come from the
// environment (the "preconfigured" access type). Errors are left in
// GetLastError with the WinINet codes below.

#include "platform/win32_types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;

inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;

inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_SECURITY_FLAGS = 31;
inline constexpr DWORD INTERNET_OPTION_HTTP_DECODING = 65;
inline constexpr DWORD INTERNET_OPTION_PER_CONNECTION_OPTION = 75;

inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_FORMS_SUBMIT = 0x00000040;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

inline constexpr DWORD SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x00000100;

inline constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr DWORD HTTP_QUERY_LOCATION = 33;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

inline constexpr DWORD INTERNET_PER_CONN_FLAGS = 1;
inline constexpr DWORD INTERNET_PER_CONN_PROXY_SERVER = 2;
inline constexpr DWORD INTERNET_PER_CONN_PROXY_BYPASS = 3;
inline constexpr DWORD PROXY_TYPE_DIRECT = 1;
inline constexpr DWORD PROXY_TYPE_PROXY = 2;
inline constexpr DWORD PROXY_TYPE_AUTO_DETECT = 8;

inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 1;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 2;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 4;

inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER_CODE = 122;
inline constexpr DWORD ERROR_CANCELLED_CODE = 1223;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

struct INTERNET_PER_CONN_OPTIONW {
  DWORD dwOption;
  union {
    DWORD dwValue;
    LPWSTR pszValue;
  } Value;
};

struct INTERNET_PER_CONN_OPTION_LISTW {
  DWORD dwSize;
  LPWSTR pszConnection;
  DWORD dwOptionCount;
  DWORD dwOptionError;
  INTERNET_PER_CONN_OPTIONW* pOptions;
};

HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass, DWORD flags);
BOOL InternetSetOptionW(HINTERNET h, DWORD option, LPVOID buffer, DWORD length);
BOOL InternetQueryOptionW(HINTERNET h, DWORD option, LPVOID buffer, DWORD* length);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR* accept_types, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length);
DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data);
BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, DWORD* length, DWORD* index);
BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, LPVOID buffer, DWORD* length, DWORD* index);
BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD to_read, DWORD* read);
BOOL InternetCloseHandle(HINTERNET h);

// ---- the stand-in's own settings (no Windows counterpart) ----

// A PEM file whose authorities are trusted besides the system store; null
// or empty for none.
void wininet_set_extra_ca_file(const char* path);
// Answers InternetErrorDlg in place of the system's dialog: return
// ERROR_CANCELLED_CODE to refuse, anything else to retry. Without a hook the
// dialog is refused.
using wininet_error_dialog_hook = DWORD (*)(DWORD error);
void wininet_set_error_dialog_hook(wininet_error_dialog_hook hook);
// Seconds without any byte from the peer after which a request fails with
// ERROR_INTERNET_TIMEOUT (default 60).
void wininet_set_silence_limit(int32_t seconds);
// Cancels a request handle's transfer from any thread: a call blocked on it
// returns FALSE with ERROR_INTERNET_OPERATION_CANCELLED within a tenth of a
// second, and so does every later call but InternetCloseHandle, which its
// owner still makes. The caller makes sure the handle is still open.
void wininet_cancel(HINTERNET request);
