/*
 * Turns pipe names into Unix-domain socket paths and socket paths back into script names. The
 * forward way checks the name first, then finds or makes the user's folder, and joins the two
 * last; the way back cuts that folder off and puts the script prefix in its place. Both ways work
 * the folder out anew on each call, so a change of XDG_RUNTIME_DIR in between changes what they
 * match.
 */
#include "xdomjs/uv/pipe_names.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <cstdlib>

namespace vjs::sys {

namespace {

constexpr const char* pipe_prefix = "\\\\.\\pipe\\";
constexpr size_t max_name_bytes = 502;

// A folder that exists, is no link, belongs to this user and lets nobody else in.
bool is_private_folder(const std::string& path) {
  struct stat s;
  if (lstat(path.c_str(), &s) != 0) return false;
  // Mode 0700 passes, while 0750 leaves 050 under the mask and is refused.
  return S_ISDIR(s.st_mode) && s.st_uid == getuid() && (s.st_mode & 077) == 0;
}

std::string ensure_private_folder(const std::string& path) {
  // EEXIST is no failure: the folder may stem from an earlier call, and the check below decides
  // whether it will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return is_private_folder(path) ? path : std::string();
}

}  // namespace

std::string pipe_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && is_private_folder(runtime))
    return ensure_private_folder(std::string(runtime) + "/vorlix-pipes");
  return ensure_private_folder("/tmp/vorlix-pipes-" + std::to_string(getuid()));
}

int pipe_socket_path(const std::string& given, std::string& out) {
  const std::string name = given.substr(0, max_name_bytes);
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
      name.find('\0') != std::string::npos)
    return UV_EINVAL;
  const std::string folder = pipe_folder();
  if (folder.empty()) return UV_EACCES;
  out = folder + "/" + name;
  // libuv of this version cuts a long socket path silently: refuse it here.
  if (out.size() + 1 > sizeof(sockaddr_un::sun_path)) return UV_ENAMETOOLONG;
  return 0;
}

std::string pipe_name_of_path(const std::string& path) {
  const std::string folder = pipe_folder();
  if (!folder.empty() && path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
      path[folder.size()] == '/')
    return pipe_prefix + path.substr(folder.size() + 1);
  return path;
}

}  // namespace vjs::sys
