#pragma once
// The process-wide User-Agent text that scripts read and the HTTP clients
// send.

#include "tool/string.h"

namespace html {

// The kept text, or the default built on first use:
// "Vorlix.JS/<version> (Windows;<system>;<language>)".
tool::string user_agent();
// Replaces the kept text; the empty text makes the next use build the
// default again. A client that took the text earlier keeps what it took.
void set_user_agent(tool::chars text);

}  // namespace html
