/*
 * Maps a regular file into memory for reading and releases it on close. The 8-bit open converts
 * its path for the wide one, which resolves URLs, checks the file's type and size, finds its final
 * path and then maps it. The members file, data and size are set after the last step that can
 * fail, so a failing path closes the local descriptor itself.
 */
#include "tool/mm_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "tool/url.h"
#include "tool/utf8.h"

namespace tool {

const uint8_t* mm_file::open(chars utf8_path) { return open(from_utf8(utf8_path).chars()); }

const uint8_t* mm_file::open(wchars path_or_url) {
  close();
  read_only = true;
  ustring path = url::file_url_to_path(path_or_url);
  string native = to_utf8(path.chars());
  if (native.is_empty()) return nullptr;

  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A failed size query fails the mapping; an empty file cannot be mapped;
  // a file of 4 GiB or more does not fit the 32-bit size.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > max_size) {
    ::close(fd);
    return nullptr;
  }

  // The link follows the descriptor, not the name, so symbolic links in the path are resolved;
  // readlink writes no terminator, hence the explicit length.
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char final_path[PATH_MAX + 1];
  ssize_t n = readlink(link, final_path, PATH_MAX);
  real_path = n > 0 ? from_utf8(chars(final_path, static_cast<int32_t>(n))) : path;

  void* view = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) {
    ::close(fd);
    real_path.clear();
    return nullptr;
  }
  file = fd;
  data = static_cast<const uint8_t*>(view);
  size = static_cast<uint32_t>(info.st_size);
  return data;
}

void mm_file::close() {
  if (data) {
    munmap(const_cast<uint8_t*>(data), size);
    data = nullptr;
    size = 0;
  }
  if (file >= 0) {
    ::close(file);
    file = -1;
  }
}

}  // namespace tool
