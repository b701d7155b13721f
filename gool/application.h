#pragma once
// The graphics-side root object of the process: the factory of fonts,
// paths, bitmaps, drawing surfaces and text layouts, the owner of the
// memory font table, and the entry to the message loop. The back-ends
// derive from it; exactly one instance exists per process.

#include <cstdint>
#include <functional>

#include "gool/argb.h"
#include "gool/font.h"
#include "gool/graphics_types.h"
#include "tool/array.h"
#include "tool/hash_table.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace mswin {
struct window_params;
}

namespace gool {

class bitmap;
class image;
class path;

// The clear colour that asks a bitmap-graphics factory to start from the
// bitmap's pixels instead of clearing them (a transparent grey no caller
// would clear to).
inline constexpr argb keep_pixels = argb::from_word(0x00AFAFAFu);

// The family that "system" names, empty lists and lists naming nothing a
// back-end has come to.
inline constexpr char16_t default_font_family[] = u"DejaVu Sans";

class application : public tool::resource, public tool::weakable {
 public:
  // The faces of one family installed from memory; filled and read by the
  // back-ends.
  class memory_font_family : public tool::resource {
   public:
    // The weight and italic flag of each installed face, in install order;
    // a back-end keeps its own face records at the same positions.
    struct face_style {
      int32_t weight = 400;
      bool italic = false;
    };
    tool::array<face_style> styles;

   protected:
    ~memory_font_family() override = default;
  };

  application() = default;
  application(const application&) = delete;
  application& operator=(const application&) = delete;

  virtual bool is_ready() = 0;
  virtual tool::handle<font> create_font(const font_description& d) = 0;
  virtual void release_fonts() = 0;
  // Decodes text of a named charset; false when the application cannot.
  virtual bool decode_charset(tool::chars /*charset*/, tool::bytes /*data*/, tool::ustring& /*out*/) {
    return false;
  }
  // The first family of a CSS family list that the back-end has.
  virtual tool::ustring resolve_font_family(tool::wchars family_list) = 0;
  // True when the face is installed now or was before.
  virtual bool install_font(tool::wchars family, int32_t weight, bool italic, tool::bytes data) = 0;
  // Reloads the back-end's font collections; runs under the global lock.
  virtual void refresh_fonts() = 0;
  // The description of the system ("message") font.
  virtual font_description system_font() = 0;
  // Calls `family` per installed family and `face` per face; false when
  // the back-end cannot list them (neither is called then).
  virtual bool enum_font_families(const std::function<void(tool::wchars)>& /*family*/,
                                  const std::function<void(tool::wchars, int32_t, bool)>& /*face*/) {
    return false;
  }
  virtual tool::handle<path> create_path() = 0;
  // The application that serves this one's requests: itself.
  virtual application* current() { return this; }
  virtual tool::handle<tool::resource> printer_dialog() { return nullptr; }
  virtual tool::array<tool::ustring> list_printers() { return {}; }
  // Stores the process's argument strings.
  virtual void init(const char16_t* const* arguments, int32_t count);
  virtual int32_t run_loop() = 0;
  virtual void quit(int32_t exit_code) = 0;
  virtual tool::handle<graphics> create_recording_graphics() { return nullptr; }
  virtual tool::handle<graphics> create_bitmap_graphics(bitmap* target, argb clear) = 0;
  // A graphics over `target` when it is a bitmap; otherwise the back-end's
  // answer for no bitmap (null from every back-end).
  virtual tool::handle<graphics> create_graphics_for(image* target, argb clear = argb(0, 0, 0, 0));
  // A new bitmap with alpha, pixels not cleared; null when it cannot be made.
  virtual tool::handle<bitmap> create_bitmap(int32_t width, int32_t height);
  virtual tool::handle<graphics> create_bits_graphics(bitmap* target, argb clear) = 0;
  // A text layout holding the text (null until the engine installs one).
  virtual tool::handle<text_layout> create_text_layout(const char16_t* text, int32_t length);
  // The platform's imaging factory, null where there is none.
  virtual void* wic_factory() = 0;
  virtual int32_t backend_kind() const { return 0; }
  // Whether the back-end composes filter graphs (element filters, backdrop filters).
  virtual bool supports_effects() const { return false; }
  virtual bool supports_layers() const { return false; }
  virtual tool::handle<tool::resource> create_frame_window(mswin::window_params* params) = 0;
  virtual tool::handle<tool::resource> create_dialog_window(mswin::window_params* params) = 0;
  // An item of the engine archive ("vorlix:" URLs); an empty view when absent.
  virtual tool::bytes builtin_resource(tool::wchars name);
  // Drops the caches of every live bitmap.
  virtual void drop_bitmap_caches();
  virtual tool::handle<tool::resource> create_print_view() { return nullptr; }
  virtual bool realize_font(font* f) = 0;
  // A font for `code_point`, which `base` lacks, from the family list, the
  // language, the script class (0: worked out from the code point) and the
  // back-end's own fallback lists; false (out untouched) when none is found.
  virtual bool find_fallback_font(tool::handle<font>& /*out*/, tool::wchars /*family_list*/, font* /*base*/,
                                  tool::wchars /*language*/, int /*script_class*/, uint32_t /*code_point*/) {
    return false;
  }

  const tool::array<tool::ustring>& arguments() const { return arguments_; }
  argb default_color() const { return default_color_; }
  // Family records by family name, made by the back-ends on install: the
  // process's one font table (start-up row 20), shared by the one
  // application of the process.
  using font_table = tool::hash_table<tool::ustring, tool::handle<memory_font_family>>;
  static font_table& memory_fonts();
  // The position in its family record (stored into `family_out`) of the
  // installed face of `family` nearest to the weight and italic flag: the
  // least |italic difference| x 10000 + |weight difference|, the first on
  // ties. -1 (and `family_out` untouched) when no face of it is installed.
  static int32_t best_memory_face(tool::wchars family, int32_t weight, bool italic,
                                  tool::handle<memory_font_family>& family_out);

 protected:
  ~application() override = default;
  // Releases the fonts, then the caches of every bitmap.
  void finalize() override;

 private:
  tool::array<tool::ustring> arguments_;
  argb default_color_ = argb::from_word(0xFF000000u);
};

// The graphics back-end code: 1 gdi, 2 d2d-warp, 3 d2d, 4 skia, 5
// skia-opengl. Starts from the system version (default_gfx_backend); the
// engine options and the command-line switches change it.
extern int32_t gfx_backend;
// 3 from version code 305, 2 at 304, else 1.
constexpr int32_t default_gfx_backend(int32_t os_version_code) {
  return os_version_code >= 305 ? 3 : os_version_code == 304 ? 2 : 1;
}

// The process's one application, or null before the platform made it.
application* process_application();
void set_process_application(application* app);

}  // namespace gool
