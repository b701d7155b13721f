#pragma once
// Pipe names. Scripts name pipes as "\\.\pipe\" names; here a pipe is a
// Unix-domain socket in a folder only this user can enter, so no other local
// user can serve or reach a name.

#include <string>

namespace vjs::sys {

// The private folder of this user's pipes, made on first use: a "vorlix-pipes"
// folder (0700) in $XDG_RUNTIME_DIR, else "/tmp/vorlix-pipes-UID". Empty when
// no folder that only this user owns can be had.
std::string pipe_folder();

// The socket path of a pipe name (at most 502 bytes of it are kept): 0, or a
// negative libuv code: UV_EINVAL for an empty name or one with '/' or "..",
// UV_EACCES without a private folder, UV_ENAMETOOLONG when the path does not
// fit a socket address.
int pipe_socket_path(const std::string& name, std::string& out);

// The script name of a socket path in the folder ("\\.\pipe\demo"); other
// paths unchanged.
std::string pipe_name_of_path(const std::string& path);

}  // namespace vjs::sys
