#pragma once
// Native extension libraries: a library beside the program exports
// "VorlixLibraryInit", which receives the engine API table and stores the
// library's root value; scripts get that value.

#include "tool/string.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

class xcontext;

// Loads the library `name` (".dll" appended unless present) from the
// program's folder and answers its root value. Only a bare file name is
// looked up, and a realm of network content loads nothing: both answer the
// empty holder, as does a library that cannot be loaded. A library without
// the export, or whose export leaves the value undefined, is unloaded and
// answers null; any other stays loaded for the process.
hvalue load_native_library(xcontext& c, tool::chars name);

}  // namespace vjs
