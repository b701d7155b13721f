#pragma once
// The layout library's entry: installs the engine the document model calls
// through `html::layout_engine`. Installation is idempotent and also runs
// when the library is first linked into a program.

namespace html {

void install_layout_engine();

}  // namespace html
