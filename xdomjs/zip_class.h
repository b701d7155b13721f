#pragma once
// The "Zip" and "ZipItem" script classes: ZIP archives opened from a file or
// from bytes, their entries, and mounting an archive under a URL prefix so
// that documents load its entries.

#include "tool/cabinet.h"

namespace vjs {

class xcontext;

// The archive behind one Zip object.
using xzip = tool::cabinet;

// Registers "Zip" (with "Zip.Item", the ZipItem constructor) on the global
// object; a failure leaves the classes out.
void register_zip_classes(xcontext& c);

}  // namespace vjs
