#pragma once
// The global "navigator" object: the members scripts written for web pages
// probe, and the process-wide User-Agent text, which scripts may replace.

namespace vjs {

class xcontext;

void register_navigator_object(xcontext& c);

}  // namespace vjs
