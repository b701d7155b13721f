/*
 * Stores the process-wide option values: plain numbers in an array of atomics indexed by option,
 * two separate atomics for the feature mask and the theme flag, and one mutex-guarded string for
 * the initial script. number_rows decides which options are plain numbers, and the getter, setter
 * and reset all go by it. Each value is atomic on its own, so a reader running during a reset can
 * see some options reset and others not.
 */
#include "tool/engine_options.h"

#include <cstring>

#include "tool/mutex.h"

namespace vorlix {

std::atomic<uint32_t> script_feature_mask{0};
std::atomic<bool> uses_platform_themes{true};

namespace {

struct option_row {
  int32_t option;
  int64_t initial;
};

// The process options that are plain numbers, with their initial values.
constexpr option_row number_rows[] = {
    {OPTION_CONNECT_TIMEOUT, 10000}, {OPTION_CERTIFICATE_ERRORS, 1}, {OPTION_GFX_BACKEND, 0},
    {OPTION_DEBUG_MODE, 0},          {OPTION_MAX_RESPONSE_MIB, 128}, {OPTION_PX_AS_DIP, 1},
    {OPTION_UI_AUTOMATION, 0},       {OPTION_OWN_HTTP_CLIENT, 0},    {OPTION_DIRECT_MANIPULATION, 1},
};

// Indexed by option, constant-initialised to the rows' initial values.
std::atomic<int64_t> numbers[last_engine_option + 1] = {0, 0, 10000, 1, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0,     0, 0, 128, 1, 0, 0, 1};

// A function-local static is built on first use, so the lock also works when called from another
// file's static initialiser.
tool::mutex& script_lock() {
  static tool::mutex lock;
  return lock;
}
tool::string& script_text() {
  static tool::string text;
  return text;
}

const option_row* number_row(int32_t option) {
  for (const option_row& r : number_rows)
    if (r.option == option) return &r;
  return nullptr;
}

}  // namespace

bool is_process_option(int32_t option) {
  return number_row(option) || option == OPTION_SCRIPT_FEATURES || option == OPTION_NO_PLATFORM_THEMES ||
         option == OPTION_INIT_SCRIPT;
}

int64_t engine_option_value(int32_t option) {
  // A matching row also proves that the option is a valid index, so a negative or too large option
  // never reaches the array.
  if (number_row(option)) return numbers[option].load(std::memory_order_relaxed);
  if (option == OPTION_SCRIPT_FEATURES) return script_feature_mask.load(std::memory_order_relaxed);
  if (option == OPTION_NO_PLATFORM_THEMES) return uses_platform_themes.load(std::memory_order_relaxed) ? 0 : 1;
  return 0;
}

bool set_engine_option_value(int32_t option, intptr_t value) {
  if (number_row(option)) {
    numbers[option].store(int64_t(value), std::memory_order_relaxed);
    return true;
  }
  switch (option) {
    case OPTION_SCRIPT_FEATURES: script_feature_mask.store(uint32_t(value)); return true;
    // The flag is the inverse of the option: value 1 stores false, and engine_option_value turns
    // that back into 1.
    case OPTION_NO_PLATFORM_THEMES: uses_platform_themes.store(value == 0); return true;
    case OPTION_INIT_SCRIPT: {
      const char* text = reinterpret_cast<const char*>(value);
      tool::cs_guard guard(script_lock());
      script_text() = text ? tool::string(text) : tool::string();
      return true;
    }
    default: return false;
  }
}

void reset_engine_options() {
  for (const option_row& r : number_rows) numbers[r.option].store(r.initial);
  script_feature_mask.store(0);
  uses_platform_themes.store(true);
  tool::cs_guard guard(script_lock());
  script_text() = tool::string();
}

tool::string init_script() {
  // The copy is made under the lock, so a concurrent set cannot change the text while it is being
  // read.
  tool::cs_guard guard(script_lock());
  return script_text();
}

}  // namespace vorlix
