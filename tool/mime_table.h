#pragma once

#include <cstddef>

namespace tool {

// One row of the file-type table: an extension and its MIME types separated by ','.
struct mime_row {
  const char* extension;
  const char* types;
};
extern const mime_row mime_rows[];
extern const size_t mime_row_count;

}  // namespace tool
