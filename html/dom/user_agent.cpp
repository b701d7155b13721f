#include "html/dom/user_agent.h"

#include <cstdio>
#include <mutex>

#include "tool/system_info.h"
#include "tool/utf8.h"
#include "tool/version.h"

namespace html {

namespace {

std::mutex guard;
tool::string kept;

tool::string default_user_agent() {
  tool::ustring language, country;
  (void)tool::get_locale_names(language, country);
  const tool::string lang = tool::to_utf8(language.chars());
  char text[256];
  std::snprintf(text, sizeof text, "Vorlix.JS/%s (%s;%s;%s)", tool::engine_version(), "Windows", tool::os_name(),
                lang.c_str());
  return tool::string(text);
}

}  // namespace

tool::string user_agent() {
  std::lock_guard<std::mutex> hold(guard);
  if (kept.is_empty()) kept = default_user_agent();
  return kept;
}

void set_user_agent(tool::chars text) {
  std::lock_guard<std::mutex> hold(guard);
  kept = tool::string(text);
}

}  // namespace html
