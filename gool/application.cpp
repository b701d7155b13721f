/*
 * Keeps the process-wide application pointer and text layout factory, and supplies the parts of
 * the application class that do not depend on a back-end. Those parts mostly forward to virtual
 * methods or to the bitmap class. The table of fonts installed from memory is shared by the whole
 * process and searched here for the nearest face.
 */
#include "gool/application.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "tool/startup.h"
#include "tool/system_info.h"
#include "gool/text_layout.h"

namespace gool {

namespace {

// A plain pointer that holds no reference, so it does not keep the application alive.
std::atomic<application*> the_application{nullptr};
std::atomic<text_layout_factory> layout_factory{nullptr};

const bool font_table_row_registered = tool::register_startup_row(
    tool::startup_row::font_table, [] { (void)application::memory_fonts(); }, nullptr);

}  // namespace

int32_t gfx_backend = default_gfx_backend(tool::current_os_version_code);

application* process_application() { return the_application.load(); }

void set_process_application(application* app) { the_application.store(app); }

void set_text_layout_factory(text_layout_factory factory) { layout_factory.store(factory); }

tool::handle<text_layout> make_text_layout(tool::wchars text) {
  // Loaded once, so the factory tested is the one called even if another thread replaces it in
  // between.
  text_layout_factory factory = layout_factory.load();
  return factory ? factory(text) : nullptr;
}

void application::init(const char16_t* const* arguments, int32_t count) {
  (void)arguments_.size(0);
  for (int32_t i = 0; i < count && arguments; ++i)
    arguments_.push(tool::ustring(tool::wchars::from_cstr(arguments[i])));
}

tool::handle<graphics> application::create_graphics_for(image* target, argb clear) {
  // The cast is valid only after is_bitmap() has confirmed the type; a null target and another
  // kind of image both become null.
  bitmap* b = target && target->is_bitmap() ? static_cast<bitmap*>(target) : nullptr;
  return create_bitmap_graphics(b, clear);
}

application::font_table& application::memory_fonts() {
  // Made once and never destroyed: fonts may be asked for during exit.
  static font_table* const table = new font_table(32);
  return *table;
}

int32_t application::best_memory_face(tool::wchars family, int32_t weight, bool italic,
                                      tool::handle<memory_font_family>& family_out) {
  tool::handle<memory_font_family> record;
  if (!memory_fonts().get(tool::ustring(family), record) || !record) return -1;
  int32_t best = -1;
  int64_t best_score = INT64_MAX;
  for (int32_t i = 0; i < record->styles.length(); ++i) {
    const memory_font_family::face_style& f = record->styles[i];
    // Asked for 400 upright, a 700 upright face scores 300 and a 400 italic one 10000, so the
    // upright face wins despite its weight. The 64-bit arithmetic keeps extreme weights from
    // overflowing.
    const int64_t score = int64_t(f.italic != italic) * 10000 + std::abs(int64_t(f.weight) - weight);
    if (score < best_score) best_score = score, best = i;
  }
  if (best >= 0) family_out = record;
  return best;
}

tool::handle<bitmap> application::create_bitmap(int32_t width, int32_t height) {
  // Without clearing, the constructor allocates no pixels either; they come with the first
  // ensure_* call.
  return new bitmap(width, height, true, false);
}

tool::handle<text_layout> application::create_text_layout(const char16_t* text, int32_t length) {
  return make_text_layout(tool::wchars(text, length));
}

tool::bytes application::builtin_resource(tool::wchars name) { return engine_resource(name); }

void application::drop_bitmap_caches() { bitmap::drop_all_caches(); }

// This work cannot move to the base destructor: release_fonts() is pure virtual here, and the
// back-end's part of the object would already be gone.
void application::finalize() {
  release_fonts();
  drop_bitmap_caches();
}

}  // namespace gool
