#pragma once
// ZIP archives written at test time with minizip's writer (stored or
// deflated entries; encrypted ones come from tests/tool/zip_tool_archive.h),
// and a way to hand bytes to a script page as a global ArrayBuffer.

#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/xdomjs/script_page.h"
#include "xdomjs/js_bytes.h"

namespace xdomjs_test {

struct zip_entry {
  std::string name;
  std::string data;
  int method = Z_DEFLATED;  // 0: stored
};

inline std::vector<uint8_t> make_zip(const std::vector<zip_entry>& entries) {
  static int serial = 0;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("xdomjs_zip_" + std::to_string(::getpid()) + "_" + std::to_string(++serial) + ".zip"))
                               .string();
  zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                  Z_DEFAULT_COMPRESSION),
              ZIP_OK);
    if (!e.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    }
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

// Binds a new ArrayBuffer with the bytes to the page's global `name`.
inline void set_global_bytes(script_page& page, const char* name, const std::vector<uint8_t>& bytes) {
  const vjs::script_value buffer = vjs::bytes_to_js(page.ctx(), tool::bytes(bytes.data(), int32_t(bytes.size())));
  ASSERT_FALSE(vjs::value_is_exception(buffer));
  ASSERT_GE(vjs::set_property_named(page.ctx(), page.ctx()->global_object, name, buffer), 0);
}

}  // namespace xdomjs_test
