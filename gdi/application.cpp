#include "gdi/application.h"

#include <mutex>
#include <vector>

#include "gdi/graphics.h"
#include "gdi/path.h"
#include "gdi/print_view.h"
#include "gdi/window.h"
#include "gool/bitmap.h"
#include "gool/family_list.h"
#include "html/layout/text_flow.h"
#include "mswin/frame.h"
#include "platform/d2d/dwrite.h"
#include "platform/gdiplus/winspool.h"
#include "tool/startup.h"

namespace gdi {

namespace {

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

tool::ustring lowered(tool::wchars s) {
  std::u16string out(s.begin(), s.end());
  for (char16_t& c : out) c = lower(c);
  return tool::ustring(tool::wchars(out.data(), int32_t(out.size())));
}

// Lower-cased names of the families installed from memory.
struct memory_names {
  std::mutex lock;
  std::vector<tool::ustring> names;
};

memory_names& memory_font_names() {
  static memory_names m;
  return m;
}

constexpr int max_passes = 8;

}  // namespace

bool is_installed_family(tool::wchars name) {
  const tool::ustring low = lowered(name);
  {
    std::lock_guard guard(memory_font_names().lock);
    for (const tool::ustring& n : memory_font_names().names)
      if (n == low) return true;
  }
  dwrite::font_collection* c = dwrite::font_collection::system();
  return c && c->find_family_name(std::u16string(name.begin(), name.end())) >= 0;
}

tool::ustring resolve_family_list(tool::wchars list) {
  for (tool::wchars name : gool::family_names(list)) {
    if (gool::same_name(name, u"monospace")) return resolve_family_list(tool::wchars::from_cstr(u"consolas,courier new"));
    if (gool::same_name(name, u"sans-serif")) return resolve_family_list(tool::wchars::from_cstr(u"segoe ui,tahoma,arial"));
    if (gool::same_name(name, u"serif")) return tool::ustring(u"times new roman");
    if (gool::same_name(name, u"cursive"))
      return resolve_family_list(tool::wchars::from_cstr(u"vladimir script,freestyle script"));
    if (gool::same_name(name, u"fantasy")) return resolve_family_list(tool::wchars::from_cstr(u"jokeman,comic sans ms"));
    if (gool::name_starts(name, u"system")) return tool::ustring(default_font_family);
    if (is_installed_family(name)) return tool::ustring(name);
  }
  return tool::ustring(default_font_family);
}

const char16_t* script_default_families(int script_class, bool serif, tool::wchars language) {
  if (script_class == 2 && gool::name_starts(language, u"ja")) script_class = 3;
  switch (script_class) {
    case 2:
      if (gool::name_ends(language, u"tw") || gool::name_ends(language, u"hant"))
        return serif ? u"MingLiU-ExtB,MingLiU,名流,名流-ExtB,!" : u"MingLiU-ExtB,Microsoft JhengHei,微軟正黑體,名流-ExtB,!";
      return serif ? u"NSimSun,SimSun-ExtB,SimSun,!" : u"SimSun-ExtB,SimSun,Microsoft YaHei,微软雅黑,!";
    case 3: return serif ? u"MS Mincho,MS明朝,!" : u"Meiryo UI,メイリオ UI,!";
    case 4: return serif ? u"Arabic Typesetting,!" : u"Arabic Simplified,!";
    case 5: return serif ? u"Narkisim,!" : u"Miriam,!";
    case 6: return serif ? u"Batang,!" : u"Malgun Gothic,!";
    default: return serif ? u"Times New Roman,!" : u"Segoe UI,Arial,!";
  }
}

bool font_link(gool::font*, uint32_t, tool::handle<gool::font>&) { return false; }

// ---- the application ----

namespace {

// This back-end's windows and print views lay text out in its own fonts.
tool::handle<gool::font> view_font(html::view* v, const html::style* s) {
  application* app = application::current_app();
  if (!app || !(dynamic_cast<window*>(v) || dynamic_cast<print_view*>(v))) return nullptr;
  return app->create_font(v->font_request(s));
}

}  // namespace

tool::handle<application> application::create() {
  tool::handle<application> app(new application());
  GdiplusStartupInput input;
  if (GdiplusStartup(&app->token_, &input, nullptr) != Ok) return nullptr;
  app->started_ = true;
  install_pdf_printer();
  html::tflow::add_view_font_source(view_font);
  return app;
}

application* application::current_app() { return dynamic_cast<application*>(gool::process_application()); }


void application::install(bool for_all) {
  auto make = []() -> tool::handle<mswin::application> {
    tool::handle<application> made = create();
    return tool::handle<mswin::application>(made.ptr());
  };
  if (for_all) mswin::set_application_makers(make, make);
  else mswin::set_gdi_application_maker(make);
}

void application::finalize() {
  mswin::application::finalize();
  if (started_) GdiplusShutdown(token_);
  started_ = false;
}

tool::handle<gool::font> application::create_font(const gool::font_description& d) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  tool::handle<font> probe(new font(d));
  tool::handle<font> pooled = pool_.intern(probe.ptr());
  if (pooled) (void)pooled->realize();  // pooled even when it fails
  return pooled;
}

void application::release_fonts() {
  for (int32_t i = 0; i < pool_.size(); ++i)
    if (font* f = pool_.at(i)) f->release_fonts();
  pool_.clear();
}

tool::ustring application::resolve_font_family(tool::wchars family_list) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  return resolve_family_list(family_list);
}

bool application::install_font(tool::wchars family, int32_t, bool, tool::bytes data) {
  const tool::ustring name = lowered(family);
  {
    std::lock_guard guard(memory_font_names().lock);
    for (const tool::ustring& n : memory_font_names().names)
      if (n == name) return true;
  }
  DWORD count = 0;
  if (!AddFontMemResourceEx(data.begin(), DWORD(data.size()), nullptr, &count) || count == 0) return false;
  std::lock_guard guard(memory_font_names().lock);
  memory_font_names().names.push_back(name);
  return true;
}

gool::font_description application::system_font() {
  return gool::font_description{tool::ustring(default_font_family), 12, 400, false};
}

bool application::realize_font(gool::font* gf) {
  auto* f = dynamic_cast<font*>(gf);
  if (!f) return false;
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  return f->realize();
}

tool::handle<gool::font> application::font_like(gool::font* base, tool::wchars family) {
  gool::font_description d = base ? base->description() : system_font();
  d.family = tool::ustring(family);
  return create_font(d);
}

bool application::find_fallback_font(tool::handle<gool::font>& out, tool::wchars family_list, gool::font* base,
                                     tool::wchars language, int script_class, uint32_t code_point) {
  int pass = 0;
  if (resolve_fallback(out, family_list, base, language, script_class, code_point, pass)) return true;
  // Font linking is absent; the system's coverage answers instead.
  tool::handle<dwrite::font> f = dwrite::fallback_font(code_point, u"", base ? base->weight : 400,
                                                       dwrite::font_style::normal);
  if (!f) return false;
  tool::handle<gool::font> made = font_like(base, tool::wchars(f->family_name().data(), int32_t(f->family_name().size())));
  if (!made || !made->has_glyph(code_point)) return false;
  out = made;
  return true;
}

bool application::resolve_fallback(tool::handle<gool::font>& out, tool::wchars list, gool::font* base,
                                   tool::wchars language, int script_class, uint32_t code_point, int& pass) {
  if (++pass > max_passes) return false;
  for (tool::wchars name : gool::family_names(list)) {
    if (gool::same_name(name, u"monospace"))
      return resolve_fallback(out, tool::wchars::from_cstr(u"consolas,courier new,sans-serif"), base, language,
                              script_class, code_point, pass);
    if (gool::same_name(name, u"sans-serif") || gool::same_name(name, u"serif"))
      return resolve_fallback(out, tool::wchars::from_cstr(script_default_families(script_class, gool::same_name(name, u"serif"), language)),
                              base, language, script_class, code_point, pass);
    if (gool::same_name(name, u"cursive"))
      return resolve_fallback(out, tool::wchars::from_cstr(u"vladimir script,freestyle script,sans-serif"), base,
                              language, script_class, code_point, pass);
    if (gool::same_name(name, u"fantasy"))
      return resolve_fallback(out, tool::wchars::from_cstr(u"jokeman,comic sans ms,sans-serif"), base, language,
                              script_class, code_point, pass);
    if (gool::name_starts(name, u"system")) {
      const std::u16string with_end = std::u16string(default_font_family) + u",!";
      return resolve_fallback(out, tool::wchars(with_end.data(), int32_t(with_end.size())), base, language,
                              script_class, code_point, pass);
    }
    if (gool::same_name(name, u"!")) {
      tool::handle<gool::font> def = font_like(base, tool::wchars::from_cstr(default_font_family));
      if (def && code_point && !def->has_glyph(code_point) && font_link(def.ptr(), code_point, out)) return true;
      if (def && code_point && !def->has_glyph(code_point)) return false;
      out = def;
      return bool(out);
    }
    if (is_installed_family(name)) {
      tool::handle<gool::font> f = font_like(base, name);
      if (f && (!code_point || f->has_glyph(code_point))) {
        out = f;
        return true;
      }
    }
  }
  return resolve_fallback(out, tool::wchars::from_cstr(script_default_families(script_class, false, language)), base,
                          language, script_class, code_point, pass);
}

tool::handle<gool::path> application::create_path() { return tool::handle<gool::path>(new gdi::path()); }

tool::handle<gool::graphics> application::create_bitmap_graphics(gool::bitmap* target, gool::argb clear) {
  if (!target) return nullptr;
  return tool::handle<gool::graphics>(new graphics(target, clear, 0));
}

tool::handle<gool::graphics> application::create_bits_graphics(gool::bitmap* target, gool::argb clear) {
  if (!target) return nullptr;
  return tool::handle<gool::graphics>(new bitmap_bits_graphics(target, clear, 0));
}

tool::handle<gool::graphics> application::create_dc_graphics(HDC dc) {
  tool::handle<graphics> g(new graphics(dc));
  return g->is_valid() ? tool::handle<gool::graphics>(g.ptr()) : nullptr;
}

tool::handle<tool::resource> application::create_print_view() {
  tool::handle<print_view> v(new print_view());
  return v;
}

tool::handle<mswin::window> application::create_window(mswin::window_params& params) {
  return window::create(params);
}

tool::handle<tool::resource> application::create_frame_window(mswin::window_params* params) {
  return mswin::make_frame<window>(params);
}

tool::handle<tool::resource> application::create_dialog_window(mswin::window_params* params) {
  return mswin::make_dialog<window>(params);
}

}  // namespace gdi
