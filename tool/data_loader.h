#pragma once

#include <cstdint>
#include <functional>

#include "tool/slice.h"
#include "tool/string.h"

namespace api {

// Supplied by the host: stores the address and count of the bytes of the
// resource at `url` (zero-terminated UTF-16), or leaves both untouched when
// it has nothing. The bytes must stay valid until the loader call returns.
using host_data_function = void (*)(const char16_t* url, const unsigned char** data, uint32_t* length);

// A URL (UTF-8) -> the resource's bytes, empty when the host has none.
using data_loader_function = std::function<tool::slice<unsigned char>(tool::string)>;

// The process-wide data loader through which the host serves resources by
// URL. Empty until the host installs one; test it before calling. Installing
// while another thread calls it is not supported.
extern data_loader_function data_loader;

// A loader around `host`. A null host still gives a loader (not empty) that
// always answers the empty slice.
data_loader_function make_data_loader(host_data_function host);

// Puts a loader around `host` into `data_loader`, then destroys the previous
// loader; returns the address of `data_loader`.
data_loader_function* set_data_loader(host_data_function host);

}  // namespace api
