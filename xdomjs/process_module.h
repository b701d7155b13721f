#pragma once
// The process module "@process" (also "process" and "node:process"): the
// process title, the engine's name, environment variables, arguments,
// process id and working folder.

namespace vjs {

class xcontext;

void register_process_module(xcontext& c);

}  // namespace vjs
