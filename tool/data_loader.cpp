/*
 * Wraps the host's plain callback in a std::function that converts the URL to UTF-16, and keeps
 * the installed one in a global.
 */
#include "tool/data_loader.h"

#include "tool/utf8.h"

namespace api {

data_loader_function data_loader;

data_loader_function make_data_loader(host_data_function host) {
  return [host](tool::string url) -> tool::slice<unsigned char> {
    // These defaults stand when the host is null or stores nothing, and the null data then selects
    // the empty slice.
    const unsigned char* data = nullptr;
    uint32_t length = 0;
    if (host) {
      tool::ustring wide = tool::from_utf8(url.chars());
      host(wide.c_str(), &data, &length);
    }
    if (!data) return {};
    return tool::slice<unsigned char>(data, int32_t(length));
  };
}

data_loader_function* set_data_loader(host_data_function host) {
  // The previous loader is destroyed only after the new one is in place.
  data_loader_function first = make_data_loader(host);
  data_loader_function second = std::move(first);
  first = std::move(data_loader);
  data_loader = std::move(second);
  return &data_loader;
}

}  // namespace api
