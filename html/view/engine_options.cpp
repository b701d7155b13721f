/*
 * Keeps one options record, built on the first call and shared by reference afterwards.
 */
#include "html/view/engine_options.h"

namespace html {

engine_options_record& engine_options() {
  static engine_options_record options;
  return options;
}

}  // namespace html
