/*
 * Keeps one process-wide handler in an atomic; each pass loads it once, so the pointer tested is
 * the one called.
 */
#include <atomic>

#include "html/view/host_services.h"

namespace html {

namespace {

std::atomic<host_text_handler> text_handler{nullptr};

}  // namespace

void set_host_text_handler(host_text_handler handler) { text_handler.store(handler); }

bool pass_text_to_host(view* v, const char* text) {
  host_text_handler handler = text_handler.load();
  return v && handler && handler(v, text ? text : "");
}

}  // namespace html
