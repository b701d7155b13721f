/*
 * Translates between the numbers of the running platform and the fixed ones scripts see, for libuv
 * error codes, address families, getaddrinfo flags and open flags. Error codes go both ways
 * through one table, searched row by row; families go both ways through a pair of switches, while
 * the two kinds of flags only go from script to system. What has no counterpart is treated by
 * kind: error codes pass through, families become -1, flag bits are dropped. The tables are
 * constant, so the functions share no changing state and need no order of calls.
 */
#include "xdomjs/uv/uv_codes.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <uv.h>

#include <iterator>

namespace vjs::sys {

// The table has static storage, so the returned pointer stays valid after the call. No row marks
// the end, so a caller has to stop at `count`. The script numbers are not sorted (-4036 stands
// between -4074 and -4073), so a search has to scan the rows.
const error_code_row* error_code_rows(int& count) {
  // Script numbers are libuv's fallbacks for systems without errno names.
  static const error_code_row rows[] = {
      {"E2BIG", -4093, UV_E2BIG},
      {"EACCES", -4092, UV_EACCES},
      {"EADDRINUSE", -4091, UV_EADDRINUSE},
      {"EADDRNOTAVAIL", -4090, UV_EADDRNOTAVAIL},
      {"EAFNOSUPPORT", -4089, UV_EAFNOSUPPORT},
      {"EAGAIN", -4088, UV_EAGAIN},
      {"EAI_ADDRFAMILY", -3000, UV_EAI_ADDRFAMILY},
      {"EAI_AGAIN", -3001, UV_EAI_AGAIN},
      {"EAI_BADFLAGS", -3002, UV_EAI_BADFLAGS},
      {"EAI_BADHINTS", -3013, UV_EAI_BADHINTS},
      {"EAI_CANCELED", -3003, UV_EAI_CANCELED},
      {"EAI_FAIL", -3004, UV_EAI_FAIL},
      {"EAI_FAMILY", -3005, UV_EAI_FAMILY},
      {"EAI_MEMORY", -3006, UV_EAI_MEMORY},
      {"EAI_NODATA", -3007, UV_EAI_NODATA},
      {"EAI_NONAME", -3008, UV_EAI_NONAME},
      {"EAI_OVERFLOW", -3009, UV_EAI_OVERFLOW},
      {"EAI_PROTOCOL", -3014, UV_EAI_PROTOCOL},
      {"EAI_SERVICE", -3010, UV_EAI_SERVICE},
      {"EAI_SOCKTYPE", -3011, UV_EAI_SOCKTYPE},
      {"EALREADY", -4084, UV_EALREADY},
      {"EBADF", -4083, UV_EBADF},
      {"EBUSY", -4082, UV_EBUSY},
      {"ECANCELED", -4081, UV_ECANCELED},
      {"ECHARSET", -4080, UV_ECHARSET},
      {"ECONNABORTED", -4079, UV_ECONNABORTED},
      {"ECONNREFUSED", -4078, UV_ECONNREFUSED},
      {"ECONNRESET", -4077, UV_ECONNRESET},
      {"EDESTADDRREQ", -4076, UV_EDESTADDRREQ},
      {"EEXIST", -4075, UV_EEXIST},
      {"EFAULT", -4074, UV_EFAULT},
      {"EFBIG", -4036, UV_EFBIG},
      {"EHOSTUNREACH", -4073, UV_EHOSTUNREACH},
      {"EINTR", -4072, UV_EINTR},
      {"EINVAL", -4071, UV_EINVAL},
      {"EIO", -4070, UV_EIO},
      {"EISCONN", -4069, UV_EISCONN},
      {"EISDIR", -4068, UV_EISDIR},
      {"ELOOP", -4067, UV_ELOOP},
      {"EMFILE", -4066, UV_EMFILE},
      {"EMSGSIZE", -4065, UV_EMSGSIZE},
      {"ENAMETOOLONG", -4064, UV_ENAMETOOLONG},
      {"ENETDOWN", -4063, UV_ENETDOWN},
      {"ENETUNREACH", -4062, UV_ENETUNREACH},
      {"ENFILE", -4061, UV_ENFILE},
      {"ENOBUFS", -4060, UV_ENOBUFS},
      {"ENODEV", -4059, UV_ENODEV},
      {"ENOENT", -4058, UV_ENOENT},
      {"ENOMEM", -4057, UV_ENOMEM},
      {"ENONET", -4056, UV_ENONET},
      {"ENOPROTOOPT", -4035, UV_ENOPROTOOPT},
      {"ENOSPC", -4055, UV_ENOSPC},
      {"ENOSYS", -4054, UV_ENOSYS},
      {"ENOTCONN", -4053, UV_ENOTCONN},
      {"ENOTDIR", -4052, UV_ENOTDIR},
      {"ENOTEMPTY", -4051, UV_ENOTEMPTY},
      {"ENOTSOCK", -4050, UV_ENOTSOCK},
      {"ENOTSUP", -4049, UV_ENOTSUP},
      {"EOVERFLOW", -4026, UV_EOVERFLOW},
      {"EPERM", -4048, UV_EPERM},
      {"EPIPE", -4047, UV_EPIPE},
      {"EPROTO", -4046, UV_EPROTO},
      {"EPROTONOSUPPORT", -4045, UV_EPROTONOSUPPORT},
      {"EPROTOTYPE", -4044, UV_EPROTOTYPE},
      {"ERANGE", -4034, UV_ERANGE},
      {"EROFS", -4043, UV_EROFS},
      {"ESHUTDOWN", -4042, UV_ESHUTDOWN},
      {"ESPIPE", -4041, UV_ESPIPE},
      {"ESRCH", -4040, UV_ESRCH},
      {"ETIMEDOUT", -4039, UV_ETIMEDOUT},
      {"ETXTBSY", -4038, UV_ETXTBSY},
      {"EXDEV", -4037, UV_EXDEV},
      {"UNKNOWN", -4094, UV_UNKNOWN},
      {"EOF", -4095, UV_EOF},
      {"ENXIO", -4033, UV_ENXIO},
      {"EMLINK", -4032, UV_EMLINK},
      {"EHOSTDOWN", -4031, UV_EHOSTDOWN},
      {"EREMOTEIO", -4030, UV_EREMOTEIO},
      {"ENOTTY", -4029, UV_ENOTTY},
      {"EFTYPE", -4028, UV_EFTYPE},
      {"EILSEQ", -4027, UV_EILSEQ},
      {"ESOCKTNOSUPPORT", -4025, UV_ESOCKTNOSUPPORT},
  };
  count = int(std::size(rows));
  return rows;
}

// On Linux UV_ENOENT is -2, which finds the "ENOENT" row and comes out as -4058.
int32_t script_error_code(int native_code) {
  // Zero and positive values are results such as byte counts, not errors, and must not be looked
  // up.
  if (native_code >= 0) return native_code;
  int count = 0;
  const error_code_row* rows = error_code_rows(count);
  for (int i = 0; i < count; ++i)
    if (rows[i].native_code == native_code) return rows[i].script_code;
  return native_code;
}

// Scans the same rows by their other column: -4058 gives this platform's UV_ENOENT, and a number
// in no row, such as -5000, comes back as it is.
int native_error_code(int32_t script_code) {
  if (script_code >= 0) return script_code;
  int count = 0;
  const error_code_row* rows = error_code_rows(count);
  for (int i = 0; i < count; ++i)
    if (rows[i].script_code == script_code) return rows[i].native_code;
  return script_code;
}

// AF_INET6 differs between systems (10 on Linux, 30 on macOS), hence the fixed 23 on the script
// side. Any family but these three gives -1, which callers must not take for a usable family.
int native_family(int32_t family) {
  switch (family) {
    case script_af_inet: return AF_INET;
    case script_af_inet6: return AF_INET6;
    case 0: return AF_UNSPEC;
    default: return -1;
  }
}

int32_t script_family(int family) {
  switch (family) {
    case AF_INET: return script_af_inet;
    case AF_INET6: return script_af_inet6;
    case AF_UNSPEC: return 0;
    default: return -1;
  }
}

int native_addrinfo_flags(int32_t flags) {
  // glibc numbers four of these differently (its AI_V4MAPPED is 8).
  struct row { int32_t script; int native; };
  static const row rows[] = {
      {1, AI_PASSIVE}, {2, AI_CANONNAME}, {4, AI_NUMERICHOST}, {0x800, AI_V4MAPPED},
      {0x100, AI_ALL}, {0x400, AI_ADDRCONFIG}, {8, AI_NUMERICSERV},
  };
  int out = 0;
  // Each bit is moved on its own, since a flag passed through raw could mean something else:
  // script 0x400 is AI_ADDRCONFIG here but AI_NUMERICSERV in glibc. On glibc 0xC00 becomes 0x28.
  for (const row& r : rows)
    if (flags & r.script) out |= r.native;
  return out;
}

namespace {
// The first three are values of a two-bit field, not separate bits. Read-only is 0, so it can only
// be found by comparing the field.
constexpr int32_t crt_rdonly = 0, crt_wronly = 1, crt_rdwr = 2, crt_append = 0x8, crt_creat = 0x100,
                  crt_trunc = 0x200, crt_excl = 0x400;
}

// Letters may come in any order and unknown ones are skipped. "a+" gives 0x10A, "wx" gives 0x701,
// and null or empty text gives 0, which is read-only.
int32_t open_flags_from_text(const char* text) {
  bool read = false, write = false;
  int32_t extra = 0;
  for (const char* p = text; p && *p; ++p) {
    switch (*p) {
      case 'r': read = true; break;
      case 'w': write = true; extra |= crt_creat | crt_trunc; break;
      case 'a': write = true; extra |= crt_append | crt_creat; break;
      case '+': read = write = true; break;
      case 'x': extra |= crt_excl; break;
      default: break;
    }
  }
  // Worked out after the loop because "+" may follow the letter it widens: "r+" sets both marks
  // and gives 2.
  const int32_t access = read && write ? crt_rdwr : write ? crt_wronly : crt_rdonly;
  return access | extra;
}

int native_open_flags(int32_t crt) {
  // The access field is compared as a whole; the unused value 3 falls through to O_RDONLY.
  int out = (crt & 3) == crt_rdwr ? O_RDWR : (crt & 3) == crt_wronly ? O_WRONLY : O_RDONLY;
  if (crt & crt_append) out |= O_APPEND;
  if (crt & crt_creat) out |= O_CREAT;
  if (crt & crt_trunc) out |= O_TRUNC;
  if (crt & crt_excl) out |= O_EXCL;
  // O_CLOEXEC is added to every result, so that the descriptor does not stay open in a program
  // started through exec.
  return out | O_CLOEXEC;
}

}  // namespace vjs::sys
