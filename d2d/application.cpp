/*
 * Matches font descriptions to real faces, finds substitutes for characters a font lacks, and
 * makes the back-end's graphics, print and window objects. create_font takes a font from the pool
 * and realize_font fills it, using find_font to choose the collection and family. Fallback runs
 * from find_fallback_font into resolve_family_list, which calls itself with built-in lists and may
 * come back to create_font. These lookups hold the application lock while calling one another, so
 * that lock must allow the same thread to take it again.
 */
#include "d2d/application.h"

#include <algorithm>
#include <mutex>

#include "d2d/offscreen_graphics.h"
#include "d2d/path.h"
#include "d2d/print_view.h"
#include "platform/gdiplus/winspool.h"
#include "d2d/window.h"
#include "mswin/frame.h"
#include "gool/bitmap.h"
#include "gool/family_list.h"
#include "html/layout/text_flow.h"
#include "tool/startup.h"

namespace d2d {

namespace {

std::u16string to_std(tool::wchars s) { return std::u16string(s.begin(), s.end()); }
tool::ustring to_ustring(const std::u16string& s) { return tool::ustring(tool::wchars(s.data(), int32_t(s.size()))); }

dwrite::font_style style_of(bool italic) { return italic ? dwrite::font_style::italic : dwrite::font_style::normal; }

// A recursion bound for lists that name each other.
constexpr int max_passes = 8;

}  // namespace

// The ranges do not overlap, so the order of the tests does not affect the result. U+0416 gives 1,
// U+3042 gives 3 and U+4E2D gives 2.
int script_class_of(uint32_t c) {
  if ((c >= 0x0400 && c <= 0x052F) || (c >= 0x1C80 && c <= 0x1C8F) || (c >= 0x2DE0 && c <= 0x2DFF) ||
      (c >= 0xA640 && c <= 0xA69F))
    return 1;
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F)) return 3;
  // The CJK punctuation block U+3000 to U+303F counts as Han, so its default fonts depend on the
  // language, unlike those of Kana.
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0x20000 && c <= 0x3FFFF) || (c >= 0x3000 && c <= 0x303F))
    return 2;
  if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
      (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return 4;
  if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0xFB1D && c <= 0xFB4F)) return 5;
  if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return 6;
  if ((c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2B00 && c <= 0x2BFF)) return 7;
  return 0;
}

namespace {

// This back-end's windows and print views lay text out in its own fonts.
tool::handle<gool::font> view_font(html::view* v, const html::style* s) {
  application* app = application::current_app();
  // Any other kind of view gets null, as does every view while the process application is not this
  // back-end's.
  if (!app || !(dynamic_cast<window*>(v) || dynamic_cast<print_view*>(v))) return nullptr;
  return app->create_font(v->font_request(s));
}

}  // namespace

tool::handle<application> application::create() {
  // Tested before anything is registered, so a failed creation leaves neither the PDF printer nor
  // the font source behind.
  if (!dwrite::font_collection::system()) return nullptr;
  install_pdf_printer();
  html::tflow::add_view_font_source(view_font);
  return tool::handle<application>(new application());
}

tool::handle<gool::graphics> application::create_dc_graphics(HDC dc) { return create_page_graphics(dc); }

tool::handle<gool::print_target> application::create_print_target() {
  return tool::handle<gool::print_target>(new d2d_print_target());
}

tool::handle<tool::resource> application::create_print_view() {
  return tool::handle<tool::resource>(new print_view());
}


void application::install() {
  // Nothing is created at this point; the maker is only handed over. When create gives null, the
  // maker passes on a null handle.
  auto make = []() -> tool::handle<mswin::application> {
    tool::handle<application> made = create();
    return tool::handle<mswin::application>(made.ptr());
  };
  mswin::set_application_makers(make, make);
}

application* application::current_app() {
  return dynamic_cast<application*>(gool::process_application());
}

// ---- family lookup ----

const memory_family::face* application::memory_face(tool::wchars family, int32_t weight, bool italic) {
  tool::handle<gool::application::memory_font_family> record;
  const int32_t at = best_memory_face(family, weight, italic, record);
  if (at < 0) return nullptr;
  // The cast relies on install_font creating each record as a memory_family. The index found among
  // the styles is valid for `faces` because install_font appends to both together.
  const auto* fam = static_cast<const memory_family*>(record.ptr());
  // The family table keeps the record, and with it the face, alive.
  return size_t(at) < fam->faces.size() ? &fam->faces[size_t(at)] : nullptr;
}

// Looks in the system collection only; a family installed from memory does not count.
bool application::has_system_family(tool::wchars name) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  dwrite::font_collection* c = dwrite::font_collection::system();
  return c && c->find_family_name(to_std(name)) >= 0;
}

tool::ustring application::find_font(tool::wchars family_list, int32_t weight, bool italic,
                                     tool::handle<dwrite::font_collection>& collection) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  dwrite::font_collection* system = dwrite::font_collection::system();
  // Without a system collection the list comes back unchanged with a null collection, which
  // realize_font treats as failure.
  if (!system) {
    collection = nullptr;
    return tool::ustring(family_list);
  }
  for (tool::wchars name : gool::family_names(family_list)) {
    // A generic name ends the search of the caller's list: in "Foo,monospace,Arial" without Foo,
    // Arial is never tried. The replacement lists hold no generic names, so this recursion goes
    // one level deep.
    if (gool::same_name(name, u"monospace")) return find_font(tool::wchars::from_cstr(u"consolas,courier new"), weight, italic, collection);
    if (gool::same_name(name, u"sans-serif")) return find_font(tool::wchars::from_cstr(u"segoe ui,arial"), weight, italic, collection);
    if (gool::same_name(name, u"serif")) return find_font(tool::wchars::from_cstr(u"times new roman"), weight, italic, collection);
    if (gool::same_name(name, u"cursive"))
      return find_font(tool::wchars::from_cstr(u"vladimir script,freestyle script"), weight, italic, collection);
    if (gool::same_name(name, u"fantasy")) return find_font(tool::wchars::from_cstr(u"jokeman,comic sans ms"), weight, italic, collection);
    // Names beginning with "system" go straight to the default family below.
    if (gool::name_starts(name, u"system")) break;
    // Memory fonts come first, so an installed family hides a system family of the same name.
    if (const memory_family::face* f = memory_face(name, weight, italic)) {
      collection = f->collection;
      return tool::ustring(name);
    }
    if (system->find_family_name(to_std(name)) >= 0) {
      collection = system;
      return tool::ustring(name);
    }
  }
  // The default family is returned without checking that it exists; realize_font copes with a name
  // that is not found.
  collection = system;
  return tool::ustring(default_font_family);
}

tool::ustring application::resolve_font_family(tool::wchars family_list) {
  tool::handle<dwrite::font_collection> collection;
  // Resolves at regular weight, upright, and drops the collection, so the caller learns only the
  // name.
  return find_font(family_list, 400, false, collection);
}

bool application::realize_font(gool::font* gf) {
  auto* f = dynamic_cast<font*>(gf);
  if (!f) return false;
  // A font that already has its match returns before the lock is taken.
  if (f->dwrite_font()) return true;
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  tool::handle<dwrite::font_collection> collection;
  const tool::ustring name = find_font(f->family.chars(), f->weight, f->italic, collection);
  if (!collection) return false;
  // A memory collection is used by its first family, not by name, since the name given to
  // install_font need not be the one stored in the font data.
  int32_t index = collection.ptr() == dwrite::font_collection::system()
                      ? collection->find_family_name(to_std(name.chars()))
                      : 0;
  // A system collection without the default family falls back to its first family.
  if (index < 0) index = 0;
  dwrite::font_family* family = collection->family(uint32_t(index));
  dwrite::font* match = family ? family->first_matching_font(f->weight, style_of(f->italic)) : nullptr;
  // The font is left unset unless a face can be opened, so a later call tries the lookup again.
  if (!match || !match->face()) return false;
  f->set_dwrite_font(match);
  return true;
}

tool::handle<gool::font> application::create_font(const gool::font_description& d) {
  // The probe only serves as the pool's key. If the pool hands back a font realized earlier,
  // realize_font returns at once and no lookup is repeated.
  tool::handle<font> probe(new font(d));
  tool::handle<font> pooled = pool_.intern(probe.ptr());
  if (!pooled || !realize_font(pooled.ptr())) return nullptr;
  return pooled;
}

void application::release_fonts() { pool_.clear(); }

void application::refresh_fonts() {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  dwrite::font_collection::refresh_system();
}

// Also the base description for fallback fonts when the caller has no base font.
gool::font_description application::system_font() {
  return gool::font_description{tool::ustring(default_font_family), 12, 400, false};
}

// Reports system families only, each name before its faces. Either callback may be empty. The flag
// passed for a face is true for any style other than normal, oblique included.
bool application::enum_font_families(const std::function<void(tool::wchars)>& family,
                                     const std::function<void(tool::wchars, int32_t, bool)>& face) {
  dwrite::font_collection* c = dwrite::font_collection::system();
  if (!c) return false;
  for (uint32_t i = 0; i < c->family_count(); ++i) {
    dwrite::font_family* fam = c->family(i);
    const tool::ustring name = to_ustring(fam->name());
    if (family) family(name.chars());
    if (face)
      for (const auto& f : fam->fonts()) face(name.chars(), f->weight(), f->style() != dwrite::font_style::normal);
  }
  return true;
}

// ---- memory fonts ----

bool application::install_font(tool::wchars family, int32_t weight, bool italic, tool::bytes data) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  tool::handle<gool::application::memory_font_family>* slot =
      memory_fonts().get_ptr(tool::ustring(family), true);
  if (!slot) return false;
  if (!*slot) *slot = new memory_family();
  auto* fam = static_cast<memory_family*>(slot->ptr());
  // A second install of the same weight and italic flag succeeds but keeps the first data.
  for (const auto& f : fam->styles)
    if (f.weight == weight && f.italic == italic) return true;
  // The data is copied, so the caller may free its buffer; the face entry keeps the copy together
  // with the collection made from it.
  auto bytes = std::make_shared<std::vector<uint8_t>>(data.begin(), data.end());
  tool::handle<dwrite::font_collection> collection = dwrite::font_collection::from_memory(bytes);
  if (!collection || collection->family_count() == 0) return false;
  // Both lists must grow together: memory_face uses an index into one to read the other.
  fam->faces.push_back({collection, bytes});
  fam->styles.push({weight, italic});
  return true;
}

// ---- fallback ----

tool::handle<gool::font> application::font_for(dwrite::font* f, gool::font* base) {
  // Keeps the base font's size, weight and italic flag and replaces only the family. The result
  // has its match set directly and does not enter the pool.
  gool::font_description d = base ? base->description() : system_font();
  d.family = to_ustring(f->family_name());
  tool::handle<font> made(new font(d));
  made->set_dwrite_font(f);
  return made;
}

tool::handle<dwrite::font> application::family_with_glyph(uint32_t code_point) {
  // Walks the families in collection order and tests only the regular upright face, ignoring the
  // base font's weight. The first one with the character wins.
  dwrite::font_collection* c = dwrite::font_collection::system();
  for (uint32_t i = 0; c && i < c->family_count(); ++i) {
    dwrite::font* regular = c->family(i)->first_matching_font(400, dwrite::font_style::normal);
    if (regular && regular->has_character(code_point)) return regular;
  }
  return nullptr;
}

bool application::find_fallback_font(tool::handle<gool::font>& out, tool::wchars family_list, gool::font* base,
                                     tool::wchars language, int script_class, uint32_t code_point) {
  std::lock_guard<tool::mutex> lock(tool::startup().application_lock);
  // resolve_family_list uses the system collection without a null test, so this check must come
  // first.
  if (!dwrite::font_collection::system()) return false;
  int pass = 0;
  return resolve_family_list(out, family_list, base, language, script_class, code_point, pass);
}

bool application::resolve_family_list(tool::handle<gool::font>& out, tool::wchars list, gool::font* base,
                                      tool::wchars language, int script_class, uint32_t code_point, int& pass) {
  // The counter is shared by all nested calls of one lookup: the first call makes it 1, and the
  // ninth is refused.
  if (++pass > max_passes) return false;
  // A class given by the caller wins; only 0 is worked out from the code point.
  if (script_class == 0 && code_point) script_class = script_class_of(code_point);
  const int32_t weight = base ? base->weight : 400;
  const bool italic = base && base->italic;
  auto again = [&](const char16_t* l) {
    return resolve_family_list(out, tool::wchars::from_cstr(l), base, language, script_class, code_point, pass);
  };
  bool serif = false;
  for (tool::wchars name : gool::family_names(list)) {
    if (gool::same_name(name, u"monospace")) return again(u"consolas,courier new,!");
    // Leaving the loop leads to the script class's default list, so names after a generic one are
    // not tried.
    if (gool::same_name(name, u"sans-serif")) break;
    if (gool::same_name(name, u"serif")) {
      serif = true;
      break;
    }
    if (gool::same_name(name, u"cursive")) return again(u"vladimir script,freestyle script,sans-serif");
    if (gool::same_name(name, u"fantasy")) return again(u"jokeman,comic sans ms,sans-serif");
    // The temporary string lives until the nested call returns, which is as long as its pointer is
    // used.
    if (gool::name_starts(name, u"system")) return again((std::u16string(default_font_family) + u",!").c_str());
    // "!" closes a built-in list. It tries the default family, then scans the collection for the
    // character, then settles for the base font, or the default font when there is no base, even
    // if that lacks the character.
    if (gool::same_name(name, u"!")) {
      gool::font_description d = base ? base->description() : system_font();
      d.family = tool::ustring(default_font_family);
      tool::handle<gool::font> def = create_font(d);
      if (def && (!code_point || def->has_glyph(code_point))) {
        out = def;
        return true;
      }
      tool::handle<dwrite::font> scanned = code_point ? family_with_glyph(code_point) : nullptr;
      if (scanned) out = font_for(scanned.ptr(), base);
      else if (base) out = base;
      else out = def;
      return bool(out);
    }
    dwrite::font_family* family = nullptr;
    if (const memory_family::face* f = memory_face(name, weight, italic)) {
      family = f->collection->family(0);
    } else {
      dwrite::font_collection* system = dwrite::font_collection::system();
      const int32_t at = system->find_family_name(to_std(name));
      if (at >= 0) family = system->family(uint32_t(at));
    }
    if (!family) continue;
    dwrite::font* match = family->first_matching_font(weight, style_of(italic));
    if (!match || !match->face()) continue;
    // Only the first two passes insist on the character. "cursive" is pass 1, its replacement list
    // pass 2, and the sans list reached from there pass 3, where the first family with a usable
    // face is taken.
    if (code_point && pass < 3 && !match->has_character(code_point)) continue;
    out = font_for(match, base);
    return bool(out);
  }
  // The default list of the script class.
  const char16_t* sans = u"Segoe UI,Arial,!";
  const char16_t* serif_list = u"Times New Roman,!";
  // Cyrillic, symbols and unclassified characters keep the two lists above. Every list ends in
  // "!", so the nested call does not come back to this switch.
  switch (script_class) {
    case 2:
      // Han characters are shared between languages, so the language tag picks the list: "ja-JP"
      // the Japanese one, "zh-tw" the traditional one, and anything else, an empty tag included,
      // the simplified one.
      if (gool::name_starts(language, u"ja")) {
        sans = u"Meiryo UI,メイリオ UI,Yu Gothic UI,!", serif_list = u"MS Mincho,MS明朝,!";
      } else if (gool::name_ends(language, u"tw") || gool::name_ends(language, u"hant")) {
        sans = u"Microsoft JhengHei,微軟正黑體,MingLiU-ExtB,名流-ExtB,!";
        serif_list = u"MingLiU,名流,MingLiU-ExtB,名流-ExtB,!";
      } else {
        sans = u"Microsoft YaHei,微软雅黑,SimSun-ExtB,!", serif_list = u"NSimSun,SimSun-ExtB,!";
      }
      break;
    case 3: sans = u"Meiryo UI,メイリオ UI,Yu Gothic UI,!", serif_list = u"MS Mincho,MS明朝,!"; break;
    case 4: sans = u"Arabic Simplified,!", serif_list = u"Arabic Typesetting,!"; break;
    case 5: sans = u"Miriam,!", serif_list = u"Narkisim,!"; break;
    case 6: sans = u"Malgun Gothic,!", serif_list = u"Batang,!"; break;
    default: break;
  }
  // For U+4E2D with the list "serif" and language "zh-tw", the class is 2 and pass 2 starts at
  // MingLiU.
  return again(serif ? serif_list : sans);
}

// ---- factories ----

tool::handle<gool::path> application::create_path() { return new path(); }

tool::handle<gool::graphics> application::create_bitmap_graphics(gool::bitmap* target, gool::argb clear) {
  // The size limit applies only here; create_bits_graphics accepts larger bitmaps.
  if (!target || target->width() > int32_t(d2d1::maximum_bitmap_size) ||
      target->height() > int32_t(d2d1::maximum_bitmap_size))
    return nullptr;
  return create_bits_graphics(target, clear);
}

tool::handle<gool::graphics> application::create_bits_graphics(gool::bitmap* target, gool::argb clear) {
  if (!target) return nullptr;
  tool::handle<bitmap_bits_graphics> g(new bitmap_bits_graphics(target, clear));
  // A graphics that ended up without a drawing target is dropped, so callers see null instead of
  // an unusable object.
  if (!g->target()) return nullptr;
  return g;
}

// ---- windows ----

tool::handle<mswin::window> application::create_window(mswin::window_params& params) {
  return window::create(params);
}

// Composition windows do not exist here (the system answers version 339),
// so frames and dialogs are always of the plain window kind.
tool::handle<tool::resource> application::create_frame_window(mswin::window_params* params) {
  return mswin::make_frame<window>(params);
}

tool::handle<tool::resource> application::create_dialog_window(mswin::window_params* params) {
  return mswin::make_dialog<window>(params);
}

}  // namespace d2d
