/*
 * Turns font files, font bytes in memory and fontconfig's font list into faces that can be
 * measured, outlined and shaped. A collection holds families and a family holds fonts; a font from
 * the system list opens its face on first use, and that face then lends its FreeType handle to
 * cairo and HarfBuzz. Metrics, outlines and shaping work in font units and are scaled by em size
 * over units per em. The faces share one FreeType library, whose mutex is not recursive, so
 * objects whose release takes it must not be released while it is held. Name lookup tries the
 * collection's own families first, then a fixed table, then fontconfig's strong aliases.
 */
#include "platform/d2d/dwrite.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace dwrite {

namespace {

// Guards the calls here that open, reference or close faces on the shared library, because
// FreeType needs those serialised. Loading glyphs of an open face does not take it.
std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

// Set up on the first call and kept for the life of the process. A failed start is remembered as
// null, so callers test the result before opening a face.
FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) return FT_Library(nullptr);
    return l;
  }();
  return lib;
}

// Only A to Z are folded, by adding 32 (0x41 becomes 0x61). Letters outside ASCII have to match
// exactly.
char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

std::u16string lower_name(const std::u16string& s) {
  std::u16string out(s);
  for (char16_t& c : out) c = ascii_lower(c);
  return out;
}

// Folds the same letters as lower_name, so two names that match here also get the same key in the
// alias cache of find_family_name.
bool same_name(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The Windows faces the engine's own default and generic lists name, and
// their stand-ins. Any other missing name is left to fontconfig's aliases
// (font_collection::find_family_name), so that a page's list such as
// "Helvetica, Arial, sans-serif" resolves as fontconfig resolves it.
struct family_alias {
  const char16_t* name;
  const char16_t* stand_in;
};
constexpr family_alias family_aliases[] = {
    {u"Times New Roman", u"Liberation Serif"}, {u"Courier New", u"Liberation Mono"},
    {u"Verdana", u"DejaVu Sans"},              {u"Tahoma", u"DejaVu Sans"},
    {u"Segoe UI", u"DejaVu Sans"},
    {u"Segoe UI Emoji", u"Noto Color Emoji"},
};

// The families fontconfig's configuration puts in the place of `name` with
// a strong binding (an <alias> or <edit> with binding "strong" or "same"),
// in its order. Weak substitutes are fallbacks, not the same face under
// another name, and are left out.
std::vector<std::u16string> bound_families(const std::u16string& name) {
  // The pattern starts with just `name`; the substitution then inserts the configured families
  // around it. A null result means that fontconfig could not make a pattern, and the name simply
  // has no aliases.
  std::vector<std::u16string> out;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return out;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(to_utf8(name).c_str()));
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcValue value;
    FcValueBinding binding = FcValueBindingWeak;
    for (int n = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, n, &value, &binding) == FcResultMatch; ++n) {
      if (value.type != FcTypeString || binding != FcValueBindingStrong) continue;
      std::u16string family = from_utf8(reinterpret_cast<const char*>(value.u.s));
      // The name asked for is itself in the pattern, strongly bound, so it is dropped here and
      // only other families are returned.
      if (!same_name(family, name)) out.push_back(std::move(family));
    }
  }
  FcPatternDestroy(pattern);
  return out;
}

constexpr const char16_t* generic_families[] = {u"sans-serif", u"serif", u"monospace", u"cursive", u"fantasy"};

// What the configuration binds to `name` itself. A configuration gives an
// unknown name its generic family (sans-serif, or the generic a name is
// known to belong to, as Consolas to monospace) with that generic's strong
// aliases: those are what the name falls back to, not its own face, so they
// are left out and a CSS list goes on past the name (as "test, foo, Ahem"
// reaches Ahem). The generic names themselves keep them.
std::vector<std::u16string> configured_aliases(const std::u16string& name) {
  static const std::vector<std::u16string> fallbacks = [] {
    // No configuration is expected to know this name, so what is bound to it is what any unknown
    // name receives. The strong aliases of each generic family are added to that list.
    std::vector<std::u16string> all = bound_families(u"vorlix-no-such-family");
    for (const char16_t* generic : generic_families)
      for (std::u16string& f : bound_families(generic)) all.push_back(std::move(f));
    return all;
  }();
  std::vector<std::u16string> out = bound_families(name);
  // A generic name returns before the filter below, which would otherwise remove all of its own
  // aliases, since they were gathered into `fallbacks`.
  for (const char16_t* generic : generic_families)
    if (same_name(name, generic)) return out;
  // The comparison is by family name alone: a family bound both to this name and to a generic is
  // removed as well.
  std::erase_if(out, [](const std::u16string& family) {
    for (const std::u16string& f : fallbacks)
      if (same_name(f, family)) return true;
    return false;
  });
  return out;
}

// Keeps what cairo's copy of a face needs alive after our face is gone.
struct cairo_face_keep {
  FT_Face face;
  font_bytes bytes;
};
// Cairo identifies user data by the address of the key, so the content does not matter but there
// must be just one such object.
const cairo_user_data_key_t cairo_keep_key{};

// Called by cairo when its font face goes away. The FreeType face is closed before `keep` is
// deleted, because a face made from memory reads from `bytes` until it is closed. The lock covers
// only the closing.
void release_cairo_keep(void* data) {
  auto* keep = static_cast<cairo_face_keep*>(data);
  {
    std::lock_guard<std::mutex> lock(library_mutex());
    FT_Done_Face(keep->face);
  }
  delete keep;
}

// Converts fontconfig's weight scale to the CSS one, for example FC_WEIGHT_BOLD (200) to 700. A
// weight that cannot be converted comes back as zero or less and is taken as regular, 400.
int32_t css_weight_of(int fc_weight) {
  const int w = FcWeightToOpenType(fc_weight);
  return std::clamp(w <= 0 ? 400 : w, 1, 1000);
}

}  // namespace

std::string to_utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair, and the ++i consumes its low half. For D83D DE00 this is 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so it is written as the replacement
      // character.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      // Two bytes hold 5 and 6 bits: U+00E9 becomes C3 A9.
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string from_utf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = uint8_t(s[i]);
    // The defaults cover a byte that cannot start a sequence and a sequence cut off by the end of
    // the string: one replacement character comes out and reading goes on at the next byte, so the
    // loop moves forward each time.
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) c = b;
    else if ((b >> 5) == 6 && i + 1 < s.size()) c = (b & 0x1F) << 6 | (s[i + 1] & 0x3F), n = 2;
    else if ((b >> 4) == 14 && i + 2 < s.size())
      c = (b & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), n = 3;
    else if ((b >> 3) == 30 && i + 3 < s.size())
      c = (b & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F), n = 4;
    i += n;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // The reverse of the pairing in to_utf8: 0x1F600 less 0x10000 is 0xF600, whose upper bits
      // give D83D and whose low ten bits give DE00.
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      // Four-byte sequences can encode values up to 0x1FFFFF, so those past the end of Unicode are
      // replaced here.
      out += char16_t(c > 0x10FFFF ? 0xFFFD : c);
    }
  }
  return out;
}

// ---- font face ----

tool::handle<font_face> font_face::from_file(const std::string& path, int32_t index) {
  FT_Face face = nullptr;
  {
    // The lock ends with this block. If init refuses the face below, the destructor runs and takes
    // the same mutex, which would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(library_mutex());
    if (!library() || index < 0 || FT_New_Face(library(), path.c_str(), index, &face) != 0) return nullptr;
  }
  tool::handle<font_face> f(new font_face());
  if (!f->init(face)) return nullptr;
  return f;
}

tool::handle<font_face> font_face::from_memory(font_bytes bytes, int32_t index) {
  if (!bytes || bytes->empty() || index < 0) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(library_mutex());
    if (!library() || FT_New_Memory_Face(library(), bytes->data(), FT_Long(bytes->size()), index, &face) != 0)
      return nullptr;
  }
  tool::handle<font_face> f(new font_face());
  // FreeType does not copy the buffer it was given, so the face must own the bytes for as long as
  // it is open. Moving the shared pointer leaves the data at the same address, and the destructor
  // closes the face before this member is released.
  f->bytes_ = std::move(bytes);
  if (!f->init(face)) return nullptr;
  return f;
}

bool font_face::init(FT_Face face) {
  // Stored before any check, so that the destructor closes the face when one of the checks below
  // refuses it.
  face_ = face;
  // Faces without outlines or a usable em (bitmap-only strikes aside) are
  // refused: nothing could be measured with them.
  const bool color_strikes = FT_HAS_COLOR(face) && face->num_fixed_sizes > 0;
  if (face->units_per_EM == 0 && !color_strikes) return false;
  if (!FT_IS_SCALABLE(face) && !color_strikes) return false;
  font_metrics& m = metrics_;
  // The em is a divisor wherever font units are scaled, so it must not be zero; a strike-only face
  // without one gets 2048.
  m.design_units_per_em = face->units_per_EM ? face->units_per_EM : 2048;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType's descender is negative below the baseline, so it is negated here. The gap is what
  // the line height leaves over: ascender 1900, descender -500 and height 2450 give 2450 - 1900 -
  // 500 = 50.
  int ascent = face->ascender, descent = -face->descender, gap = face->height - face->ascender + face->descender;
  // FreeType marks a missing OS/2 table with version 0xFFFF, so that value must be ruled out
  // before a field is trusted.
  if (os2 && os2->version != 0xFFFF) {
    // Bit 7 is USE_TYPO_METRICS, by which the font asks for its typographic values. Without it the
    // Windows ascent and descent are used if either is set, and the gap computed above stays.
    if (os2->fsSelection & (1 << 7)) {
      ascent = os2->sTypoAscender, descent = -os2->sTypoDescender, gap = os2->sTypoLineGap;
    } else if (os2->usWinAscent || os2->usWinDescent) {
      ascent = os2->usWinAscent, descent = os2->usWinDescent;
    }
  }
  // A strike-only face may give no ascent. 95 percent of the em is used instead, 1945 of 2048,
  // which also keeps the cap and x heights derived from it above zero.
  if (color_strikes && ascent == 0 && face->num_fixed_sizes > 0) ascent = m.design_units_per_em * 95 / 100;
  m.ascent = uint16_t(std::clamp(ascent, 0, 65535));
  m.descent = uint16_t(std::clamp(descent, 0, 65535));
  m.line_gap = int16_t(std::clamp(gap, -32768, 32767));
  m.underline_position = face->underline_position;
  m.underline_thickness = uint16_t(std::max<int>(0, face->underline_thickness));
  // The height of a letter's top above the baseline in font units, or 0 when the face lacks the
  // letter or it cannot be loaded; zero leads to the estimates further down.
  auto glyph_height = [&](uint32_t c) -> int {
    const FT_UInt g = FT_Get_Char_Index(face, c);
    if (!g || FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE) != 0) return 0;
    return int(face->glyph->metrics.horiBearingY);
  };
  // The cap and x height fields exist only from version 2 of the OS/2 table on. Older fonts have H
  // and x measured instead.
  if (os2 && os2->version >= 2 && os2->version != 0xFFFF && os2->sCapHeight > 0) {
    m.cap_height = uint16_t(os2->sCapHeight);
    m.x_height = uint16_t(std::max<int>(0, os2->sxHeight));
  } else {
    m.cap_height = uint16_t(std::clamp(glyph_height('H'), 0, 65535));
    m.x_height = uint16_t(std::clamp(glyph_height('x'), 0, 65535));
  }
  // Last resort, taken from the ascent, which must be final by now: an ascent of 1900 gives a cap
  // height of 1330 and an x height of 950.
  if (m.cap_height == 0) m.cap_height = uint16_t(m.ascent * 7 / 10);
  if (m.x_height == 0) m.x_height = uint16_t(m.ascent / 2);
  // The line goes through the middle of the lower-case letters, so this has to come after x_height
  // is settled.
  m.strikethrough_position = int16_t(m.x_height / 2);
  m.strikethrough_thickness = m.underline_thickness;
  if (face->family_name) family_ = from_utf8(face->family_name);
  // The OS/2 weight class is preferred, limited to 1 to 1000. Without one, the bold flag decides
  // between 700 and 400.
  weight_ = os2 && os2->version != 0xFFFF && os2->usWeightClass ? std::clamp<int>(os2->usWeightClass, 1, 1000)
            : (face->style_flags & FT_STYLE_FLAG_BOLD)               ? 700
                                                                     : 400;
  // Only italic or normal can result; a face opened here is not reported as oblique.
  style_ = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? font_style::italic : font_style::normal;
  return true;
}

font_face::~font_face() {
  if (hb_font_) hb_font_destroy(hb_font_);
  // Must come before the lock: dropping the last cairo reference runs release_cairo_keep, which
  // takes the same mutex. Cairo may still hold the font face after this, and then the reference
  // taken in cairo_face() keeps the FreeType face open.
  if (cairo_face_) cairo_font_face_destroy(cairo_face_);
  std::lock_guard<std::mutex> lock(library_mutex());
  if (face_) FT_Done_Face(face_);
}

uint32_t font_face::glyph_count() const { return uint32_t(std::max<FT_Long>(0, face_->num_glyphs)); }

uint16_t font_face::glyph_index(uint32_t code_point) const {
  if (code_point > 0x10FFFF) return 0;
  const FT_UInt g = FT_Get_Char_Index(face_, code_point);
  // Glyph indices are 16 bits wide throughout this interface, so a larger one is reported as 0,
  // the missing glyph, rather than cut down to a wrong glyph.
  return g > 0xFFFF ? 0 : uint16_t(g);
}

bool font_face::design_glyph_metrics(uint16_t glyph, glyph_metrics& out) const {
  if (glyph >= glyph_count()) return false;
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return false;
  // This refers to the face's single glyph slot, which the next load overwrites, so the values are
  // copied out before any other glyph is loaded.
  const FT_Glyph_Metrics& g = face_->glyph->metrics;
  out.advance_width = uint32_t(std::max<FT_Pos>(0, face_->glyph->advance.x));
  out.left_side_bearing = int32_t(g.horiBearingX);
  // What is left of the advance after the bearing and the box: advance 1000, left bearing 80 and
  // width 850 leave 70. It is negative when the glyph reaches past its advance.
  out.right_side_bearing = int32_t(face_->glyph->advance.x - g.horiBearingX - g.width);
  // Vertical values are made up from the face's ascent and descent, not read from vertical tables.
  // With ascent 1900, descent 500 and a glyph 1400 high standing on the baseline, the top bearing
  // is 500 and the bottom one 2400 - 500 - 1400 = 500.
  out.advance_height = metrics_.ascent + metrics_.descent;
  out.vertical_origin_y = metrics_.ascent;
  out.top_side_bearing = int32_t(metrics_.ascent - g.horiBearingY);
  out.bottom_side_bearing = int32_t(int(out.advance_height) - out.top_side_bearing - g.height);
  return true;
}

double font_face::design_advance(uint16_t glyph, float em_size) const {
  glyph_metrics m;
  if (!design_glyph_metrics(glyph, m)) return 0;
  // An advance of 1024 in a 2048 unit em is 8 pixels at size 16. A glyph that cannot be loaded
  // counts as zero wide.
  return double(m.advance_width) * em_size / metrics_.design_units_per_em;
}

namespace {

// State handed through FreeType's outline callbacks for one glyph: the sink, the scale from font
// units, the glyph's origin, and whether a figure has been begun and not yet ended.
struct outline_walk {
  d2d1::geometry_sink* sink;
  double scale;
  double x, y;
  bool open = false;
  // Font units grow upwards and the sink's y grows downwards, hence the minus. With scale 16/2048
  // and origin (10, 0), the point (1024, 1400) lands at (18, -10.9375).
  d2d1::point_f at(const FT_Vector* v) const {
    return {float(x + v->x * scale), float(y - v->y * scale)};
  }
};

// FreeType starts each contour with a move and sends nothing at its end, so a move closes the
// contour before it. The last one is closed by glyph_run_outline. Returning 0 tells FreeType to
// continue.
int outline_move(const FT_Vector* to, void* user) {
  auto* w = static_cast<outline_walk*>(user);
  if (w->open) w->sink->end_figure(d2d1::figure_end::closed);
  w->sink->begin_figure(w->at(to), d2d1::figure_begin::filled);
  w->open = true;
  return 0;
}
int outline_line(const FT_Vector* to, void* user) {
  auto* w = static_cast<outline_walk*>(user);
  w->sink->add_line(w->at(to));
  return 0;
}
int outline_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* w = static_cast<outline_walk*>(user);
  w->sink->add_quadratic_bezier(w->at(control), w->at(to));
  return 0;
}
int outline_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<outline_walk*>(user);
  w->sink->add_bezier(w->at(c1), w->at(c2), w->at(to));
  return 0;
}

}  // namespace

d2d1::result font_face::glyph_run_outline(const d2d1::glyph_run& run, d2d1::geometry_sink* sink) const {
  // An empty run may come without indices and succeeds with nothing drawn. The positive form of
  // the size test rejects zero and negative sizes.
  if (!sink || !std::isfinite(run.em_size) || !(run.em_size > 0) || (run.count && !run.indices))
    return d2d1::invalid_arg;
  sink->set_fill_mode(d2d1::fill_mode::winding);
  const double scale = double(run.em_size) / metrics_.design_units_per_em;
  const bool rtl = run.bidi_level & 1;
  double pen = 0;
  // The two zeros are FreeType's shift and delta, so the callbacks receive coordinates in plain
  // font units.
  FT_Outline_Funcs funcs{outline_move, outline_line, outline_conic, outline_cubic, 0, 0};
  for (uint32_t i = 0; i < run.count; ++i) {
    const uint16_t g = run.indices[i];
    // The run's own advances win over the design ones, so spacing applied by the layout is kept.
    const double advance = run.advances ? double(run.advances[i]) : design_advance(g, run.em_size);
    const d2d1::glyph_offset off = run.offsets ? run.offsets[i] : d2d1::glyph_offset{};
    // A right-to-left run extends leftwards from its origin, so the pen steps back before the
    // glyph is drawn: advances of 10 and 8 put the glyphs at -10 and -18. Left to right, the step
    // comes after the drawing.
    if (rtl) pen -= advance;
    // Glyphs that fail to load or are bitmaps add no figure, but the pen still moves, so the
    // glyphs after them stay in place.
    if (FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
        face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Offsets run along the reading direction and up from the baseline, so the first is negated
      // for right-to-left runs and the second to suit downward y.
      outline_walk w{sink, scale, pen + (rtl ? -off.advance_offset : off.advance_offset), -off.ascender_offset};
      FT_Outline_Decompose(&face_->glyph->outline, &funcs, &w);
      if (w.open) sink->end_figure(d2d1::figure_end::closed);
    }
    if (!rtl) pen += advance;
  }
  return d2d1::ok;
}

bool font_face::has_color() const { return FT_HAS_COLOR(face_); }

cairo_font_face_t* font_face::cairo_face() {
  if (cairo_face_) return cairo_face_;
  {
    std::lock_guard<std::mutex> lock(library_mutex());
    // Takes a reference on cairo's behalf, given back in release_cairo_keep. Cairo can keep a font
    // face in use after our own reference is dropped, so it must not depend on this object's
    // lifetime.
    FT_Reference_Face(face_);
  }
  auto* keep = new cairo_face_keep{face_, bytes_};
  cairo_face_ = cairo_ft_font_face_create_for_ft_face(face_, FT_LOAD_NO_HINTING | FT_LOAD_COLOR);
  if (cairo_font_face_set_user_data(cairo_face_, &cairo_keep_key, keep, release_cairo_keep) != CAIRO_STATUS_SUCCESS) {
    release_cairo_keep(keep);
    cairo_font_face_destroy(cairo_face_);
    cairo_face_ = nullptr;
  }
  return cairo_face_;
}

hb_font_t* font_face::hb_font() {
  if (hb_font_) return hb_font_;
  hb_face_t* face = hb_ft_face_create_referenced(face_);
  hb_font_ = hb_font_create(face);
  // The font holds its own reference to the HarfBuzz face, so ours can go at once.
  hb_face_destroy(face);
  // With the scale set to the em, positions come back in font units and one font serves all sizes;
  // shape_into applies the em size afterwards.
  hb_font_set_scale(hb_font_, metrics_.design_units_per_em, metrics_.design_units_per_em);
  return hb_font_;
}

// ---- fonts and families ----

font::font(std::string path, int32_t index, int32_t weight, font_style style, std::u16string family)
    : path_(std::move(path)), index_(index), weight_(weight), style_(style), family_(std::move(family)) {}

// Marked as tried because there is no path to open: face() then just returns the handle, even a
// null one.
font::font(tool::handle<font_face> face) : face_(std::move(face)), tried_(true) {
  if (face_) weight_ = face_->weight(), style_ = face_->style(), family_ = face_->family_name();
}

font_face* font::face() {
  if (!tried_) {
    // Set before opening, so a file that cannot be opened is tried once and gives null from then
    // on.
    tried_ = true;
    face_ = font_face::from_file(path_, index_);
  }
  return face_.ptr();
}

bool font::has_character(uint32_t code_point) {
  font_face* f = face();
  return f && f->has_character(code_point);
}

const font_metrics& font::metrics() {
  // Stands in when the face cannot be opened. All its fields are zero, the em included, so callers
  // must check before dividing by it.
  static const font_metrics none;
  font_face* f = face();
  return f ? f->metrics() : none;
}

font* font_family::first_matching_font(int32_t weight, font_style style) const {
  font* best = nullptr;
  int64_t best_score = INT64_MAX;
  for (const auto& f : fonts_) {
    // Style distance first, then the CSS weight order: for 400 and 500
    // the nearest of the two, then lighter, then heavier; below 400
    // lighter first; above 500 heavier first.
    int64_t style_distance = 0;
    if (style != f->style()) {
      // For a normal request both slanted styles are equally far. For a slanted one the other
      // slant costs 1 and normal costs 2.
      if (style == font_style::normal) style_distance = 2;
      else style_distance = f->style() == font_style::normal ? 2 : 1;
    }
    const int32_t w = f->weight();
    int64_t weight_distance = 0;
    if (w != weight) {
      const bool heavier = w > weight;
      int64_t d = std::abs(w - weight);
      // The steps of 1000 rank the groups. A request for 450 gives 500 a distance of 50, 400 gets
      // 1050 and 700 gets 2250.
      if (weight >= 400 && weight <= 500) {
        if (w >= weight && w <= 500) weight_distance = d;
        else if (!heavier) weight_distance = 1000 + d;
        else weight_distance = 2000 + d;
      } else if (weight < 400) {
        weight_distance = heavier ? 1000 + d : d;
      } else {
        weight_distance = heavier ? d : 1000 + d;
      }
    }
    // Weight distances stay below 10000 for weights of 1 to 1000, so a nearer style wins whatever
    // its weight. On equal scores the font added first is kept, and an empty family gives null.
    const int64_t score = style_distance * 10000 + weight_distance;
    if (score < best_score) best_score = score, best = f.ptr();
  }
  return best;
}

// ---- collections ----

namespace {

tool::handle<font_collection>& system_collection() {
  static tool::handle<font_collection> c;
  return c;
}

}  // namespace

font_collection* font_collection::system() {
  tool::handle<font_collection>& c = system_collection();
  if (c) return c.ptr();
  c = new font_collection();
  // Lets find_family_name ask fontconfig about missing names. Collections made from memory leave
  // this off, so that they answer only from their own fonts and the fixed table.
  c->uses_configured_aliases_ = true;
  std::map<std::u16string, tool::handle<font_family>> by_name;  // sorted: a stable order
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_OUTLINE, FC_COLOR, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcBool outline = FcFalse, color = FcFalse;
    FcPatternGetBool(p, FC_OUTLINE, 0, &outline);
    FcPatternGetBool(p, FC_COLOR, 0, &color);
    // Plain bitmap fonts are passed over, in line with font_face::init, which would refuse to open
    // them.
    if (!outline && !color) continue;
    // The English name when the file lists several.
    FcChar8* family = nullptr;
    FcChar8* lang = nullptr;
    for (int n = 0; FcPatternGetString(p, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
      if (FcPatternGetString(p, FC_FAMILYLANG, n, &lang) == FcResultMatch &&
          std::string(reinterpret_cast<char*>(lang)) == "en")
        break;
    }
    if (!family && FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    if (!family) continue;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    const std::u16string name = from_utf8(reinterpret_cast<char*>(family));
    // Indexing creates an empty handle for a new name, which the next line fills, so later files
    // of the same family join the existing one.
    tool::handle<font_family>& fam = by_name[name];
    if (!fam) fam = new font_family(name);
    const font_style style = slant == FC_SLANT_ITALIC ? font_style::italic
                             : slant == FC_SLANT_OBLIQUE ? font_style::oblique
                                                         : font_style::normal;
    // Only the description is stored; the file itself is opened when font::face() is first called,
    // which keeps listing many fonts cheap.
    fam->add(new font(reinterpret_cast<char*>(file), index, css_weight_of(weight), style, name));
  }
  if (set) FcFontSetDestroy(set);
  for (auto& [name, fam] : by_name) c->families_.push_back(fam);
  return c.ptr();
}

// Only drops the old collection, and its alias cache with it; the next call of system() builds the
// new one. A caller that needs the old collection past this point must hold its own handle.
void font_collection::refresh_system() {
  FcInitReinitialize();
  system_collection() = nullptr;
}

tool::handle<font_collection> font_collection::from_memory(font_bytes bytes) {
  tool::handle<font_face> first = font_face::from_memory(bytes, 0);
  if (!first) return nullptr;
  tool::handle<font_collection> c(new font_collection());
  // A font collection file can hold several faces. The count comes from the file, so it is limited
  // to 64, and at least one is read.
  const FT_Long faces = std::clamp<FT_Long>(first->ft_face()->num_faces, 1, 64);
  for (FT_Long i = 0; i < faces; ++i) {
    tool::handle<font_face> face = i == 0 ? first : font_face::from_memory(bytes, int32_t(i));
    // One face that cannot be opened does not spoil the rest; the others are still added.
    if (!face) continue;
    const std::u16string name = face->family_name();
    // Faces with the same family name, such as regular and bold, are gathered in one family; a new
    // family is made only when the name is not found.
    int32_t at = c->find_family_name(name);
    if (at < 0) {
      c->families_.push_back(new font_family(name));
      at = int32_t(c->families_.size() - 1);
    }
    c->families_[size_t(at)]->add(new font(face));
  }
  return c;
}

font_family* font_collection::family(uint32_t index) const {
  return index < families_.size() ? families_[index].ptr() : nullptr;
}

int32_t font_collection::find_family_name(const std::u16string& name) const {
  auto find = [&](const std::u16string& n) -> int32_t {
    for (size_t i = 0; i < families_.size(); ++i)
      if (same_name(families_[i]->name(), n)) return int32_t(i);
    return -1;
  };
  // The collection's own families come first, so an installed font is used under its real name and
  // never replaced by an alias.
  int32_t at = find(name);
  if (at >= 0) return at;
  for (const family_alias& a : family_aliases)
    if (same_name(name, a.name)) return find(a.stand_in);
  if (!uses_configured_aliases_) return -1;
  std::lock_guard<std::mutex> lock(aliases_mutex_);
  const std::u16string key = lower_name(name);
  // Misses are stored as -1 and returned from here as well, so a name that pages keep asking for
  // goes through fontconfig's substitution only once. The stored indices hold because families are
  // added only while the collection is being built.
  if (auto known = alias_of_.find(key); known != alias_of_.end()) return known->second;
  at = -1;
  // Takes the first alias that is present. If none is, the last search leaves -1 in `at`.
  for (const std::u16string& alias : configured_aliases(name))
    if ((at = find(alias)) >= 0) break;
  alias_of_.emplace(key, at);
  return at;
}

tool::handle<font> fallback_font(uint32_t code_point, const std::u16string& family, int32_t weight,
                                 font_style style) {
  if (code_point > 0x10FFFF) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  // Without a family, the choice rests on the weight, slant, character and fontconfig's defaults.
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(to_utf8(family).c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, style == font_style::normal ? FC_SLANT_ROMAN : FC_SLANT_ITALIC);
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, code_point);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  // The pattern keeps its own hold on the set, so ours is released here.
  FcCharSetDestroy(wanted);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse asks for the untrimmed list, in order of closeness to the request. Closeness does not
  // promise coverage, which is why the loop tests each font for the character.
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  tool::handle<font> found;
  for (int i = 0; sorted && i < sorted->nfont && !found; ++i) {
    FcPattern* p = sorted->fonts[i];
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, code_point)) continue;
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetString(p, FC_FAMILY, 0, &fam);
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &w);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    found = new font(reinterpret_cast<char*>(file), index, css_weight_of(w),
                     slant == FC_SLANT_ROMAN ? font_style::normal : font_style::italic,
                     fam ? from_utf8(reinterpret_cast<char*>(fam)) : std::u16string());
    // Opened at once, unlike the fonts of the system list, so that an unreadable file is passed
    // over and the next font in order gets its chance.
    if (!found->face()) found = nullptr;
  }
  if (sorted) FcFontSetDestroy(sorted);
  return found;
}

// ---- shaping ----

void shape_into(font_face* face, float em_size, const char16_t* text, uint32_t length, const char* script,
                bool right_to_left, const char* language, const std::vector<std::string>& features,
                std::vector<shaped_glyph>& out) {
  out.clear();
  if (!face || !text || !length || !std::isfinite(em_size) || !(em_size > 0)) return;
  // Short runs share one buffer per thread, emptied for each call (making
  // one costs about as much as shaping a word); long runs get their own, so
  // that no large buffer stays behind. Lone surrogates become U+FFFD in
  // HarfBuzz's UTF-16 reader.
  auto made_buffer = [] {
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_set_replacement_codepoint(b, 0xFFFD);
    return b;
  };
  struct buffer_holder {
    hb_buffer_t* b;
    ~buffer_holder() { hb_buffer_destroy(b); }
  };
  // The holder destroys its buffer when the thread ends.
  static thread_local buffer_holder held{made_buffer()};
  constexpr uint32_t shared_buffer_limit = 4096;
  const bool own = length > shared_buffer_limit;
  hb_buffer_t* buffer = own ? made_buffer() : held.b;
  // Emptying keeps the buffer's settings (unlike a reset, which also drops
  // and takes again its Unicode functions on every call).
  hb_buffer_clear_contents(buffer);
  // The whole text is added from offset 0, so the cluster values that come back are UTF-16 offsets
  // into `text`.
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), int(length), 0, int(length));
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (script && *script) {
    // A four-letter tag is packed directly (parsing it costs as much as
    // shaping a short word).
    const hb_script_t s = std::strlen(script) == 4
                              ? hb_script_from_iso15924_tag(HB_TAG(script[0], script[1], script[2], script[3]))
                              : hb_script_from_string(script, -1);
    hb_buffer_set_script(buffer, s);
  }
  if (language && *language) hb_buffer_set_language(buffer, hb_language_from_string(language, -1));
  // Fills in only what is still unset, such as the script when none was given. Clearing the buffer
  // removed the previous run's script and language, so nothing carries over from call to call.
  hb_buffer_guess_segment_properties(buffer);
  std::vector<hb_feature_t> feats;
  if (!features.empty()) {
    feats.reserve(features.size());
    for (const std::string& f : features) {
      hb_feature_t parsed;
      // A feature that does not parse is left out and the text is shaped without it.
      if (hb_feature_from_string(f.c_str(), int(f.size()), &parsed)) feats.push_back(parsed);
    }
  }
  hb_shape(face->hb_font(), buffer, feats.data(), unsigned(feats.size()));
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // Turns font units into pixels: 1024 units in a 2048 unit em at size 16 are 8 pixels.
  const double scale = double(em_size) / face->metrics().design_units_per_em;
  out.resize(count);
  // HarfBuzz gives right-to-left runs in visual order; runs are kept in
  // logical order, as the drawing of odd bidi levels expects.
  for (unsigned i = 0; i < count; ++i) {
    // For three right-to-left glyphs, out[0] takes info[2] and out[2] takes info[0].
    const unsigned k = right_to_left ? count - 1 - i : i;
    shaped_glyph& g = out[i];
    g.index = info[k].codepoint > 0xFFFF ? 0 : uint16_t(info[k].codepoint);
    g.cluster = info[k].cluster;
    g.advance = float(pos[k].x_advance * scale);
    // HarfBuzz measures x offsets to the right, the run measures them along the reading direction.
    // glyph_run_outline negates them again for odd bidi levels, so the two signs must be changed
    // together.
    g.offset.advance_offset = float((right_to_left ? -pos[k].x_offset : pos[k].x_offset) * scale);
    g.offset.ascender_offset = float(pos[k].y_offset * scale);
  }
  // The shared buffer must not be destroyed here: the thread's holder owns it and the next call
  // uses it again.
  if (own) hb_buffer_destroy(buffer);
}

std::vector<shaped_glyph> shape(font_face* face, float em_size, const char16_t* text, uint32_t length,
                                const char* script, bool right_to_left, const char* language,
                                const std::vector<std::string>& features) {
  // Allocates a new vector for each call; code that shapes many runs can call shape_into with one
  // vector and reuse its storage.
  std::vector<shaped_glyph> out;
  shape_into(face, em_size, text, length, script, right_to_left, language, features, out);
  return out;
}

}  // namespace dwrite
