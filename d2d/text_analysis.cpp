#include "d2d/text_analysis.h"

#include <algorithm>

#include "d2d/application.h"
#include "d2d/font.h"
#include "gool/graphics.h"
#include "html/dom/element.h"
#include "html/dom/node.h"
#include "html/dom/style.h"
#include "html/layout/text_fixed_analysis.h"
#include "platform/d2d/dwrite.h"

namespace d2d {

namespace {

using html::tflow::text_flow;
using html::tflow::text_run;

constexpr uint32_t zero_width_joiner = 0x200D;
bool is_skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

using html::tflow::code_point_at;

void push_piece(tool::array<text_run>& out, const text_run& r, uint32_t start, uint32_t end, gool::font* font,
                const char16_t* text) {
  html::tflow::push_run_piece(out, r, start, end, font, text);
}

// Cuts a text run where its font lacks characters that a fallback font has.
void split_by_fallback(application* app, const text_run& r, gool::font* own, const tool::ustring& families,
                       const tool::ustring& language, const char16_t* text, tool::array<text_run>& out) {
  const uint32_t end = r.end();
  uint32_t piece_start = r.start;
  uint32_t i = r.start;
  while (i < end) {
    uint32_t len = 1;
    const uint32_t cp = code_point_at(text, i, end, len);
    if (cp < 33 || own->has_glyph(cp) || cp == zero_width_joiner || is_skin_tone(cp)) {
      i += len;
      continue;
    }
    tool::handle<gool::font> fallback;
    if (!app->find_fallback_font(fallback, families.chars(), own, language.chars(), 0, cp) || !fallback ||
        fallback.ptr() == own || !fallback->has_glyph(cp)) {
      i += len;
      continue;
    }
    // The span: after an emoji only a joiner or a skin tone goes on; else
    // joiners and modifiers always do, and characters the run's font lacks
    // and the fallback has.
    uint32_t j = i + len;
    bool after_emoji = script_class_of(cp) == 7;
    while (j < end) {
      uint32_t next_len = 1;
      const uint32_t next = code_point_at(text, j, end, next_len);
      bool go_on;
      if (after_emoji) go_on = next == zero_width_joiner || is_skin_tone(next);
      else go_on = next == zero_width_joiner || is_skin_tone(next) || (!own->has_glyph(next) && fallback->has_glyph(next));
      if (!go_on) break;
      after_emoji = script_class_of(next) == 7;
      j += next_len;
    }
    if (i > piece_start) push_piece(out, r, piece_start, i, own, text);
    push_piece(out, r, i, j, fallback.ptr(), text);
    piece_start = i = j;
  }
  if (end > piece_start) push_piece(out, r, piece_start, end, own, text);
}

struct glyph_arrays {
  tool::array<uint16_t> ids;
  tool::array<float> advances;
  tool::array<html::tflow::glyph_offset> offsets;
  void push(uint16_t id, float advance, html::tflow::glyph_offset offset) {
    ids.push(id);
    advances.push(advance);
    offsets.push(offset);
  }
};

// Shapes one run, appending its glyphs and filling its cluster map.
void shape_run(html::view* v, text_run& r, const text_flow& f, const tool::ustring& language, bool zero_advances,
               glyph_arrays& g, uint16_t* cluster) {
  const char16_t* text = f.text.begin();
  const uint32_t start = r.start, length = r.length;
  r.glyph_start = g.ids.length();
  auto* font = dynamic_cast<d2d::font*>(r.run_font.ptr());
  dwrite::font_face* face = font ? font->font_face() : nullptr;
  std::vector<dwrite::shaped_glyph> shaped;
  if (face) {
    const std::string lang = dwrite::to_utf8(std::u16string(language.chars().begin(), language.chars().end()));
    const html::style* st = r.get_style(v);
    const std::vector<std::string> features =
        st ? opentype_features(st->character.font_variant_ligatures, st->character.font_variant_caps)
           : std::vector<std::string>();
    shaped = dwrite::shape(face, font->size, text + start, length, "", r.level() & 1, lang.c_str(), features);
  }
  if (shaped.empty()) {
    // No face to shape with: one glyph per code unit at the font's size.
    gool::font* any = r.run_font.ptr();
    const float em = any && any->size > 0 ? any->size : 0;
    for (uint32_t i = 0; i < length; ++i) {
      cluster[start + i] = uint16_t(i);
      g.push(any ? any->glyph_index(text[start + i]) : 0, zero_advances ? 0 : em, {});
    }
    r.glyph_count = int32_t(length);
    return;
  }
  // A run whose font shows nothing of it is marked for the painter.
  const bool missing = shaped[0].index == 0 && text[start] >= 33;
  // Line ends show nothing: the space glyph stands in for the font's
  // missing-glyph box.
  const uint16_t blank = font->glyph_index(' ');
  for (const auto& s : shaped) {
    const char16_t c = s.cluster < length ? text[start + s.cluster] : 0;
    const bool line_end = c == u'\n' || c == u'\r';
    const uint16_t id = missing ? uint16_t(0xFFFD) : line_end ? blank : s.index;
    g.push(id, zero_advances || line_end ? 0 : s.advance, {s.offset.advance_offset, s.offset.ascender_offset});
  }
  // Characters map to the first glyph of their cluster; glyphs are in
  // logical order, so clusters never go back.
  size_t k = 0;
  uint16_t current = 0;
  for (uint32_t i = 0; i < length; ++i) {
    while (k < shaped.size() && shaped[k].cluster <= i) {
      if (k == 0 || shaped[k].cluster != shaped[k - 1].cluster) current = uint16_t(k);
      ++k;
    }
    cluster[start + i] = current;
  }
  r.glyph_count = int32_t(shaped.size());
}

}  // namespace

std::vector<std::string> opentype_features(int32_t ligatures, int32_t caps) {
  std::vector<std::string> out;
  const int32_t l = html::effective(ligatures);
  if (l != 0) {
    auto on_unless = [&](const char* tag, int32_t bit) { out.push_back(std::string(tag) + (l & bit ? "=0" : "=1")); };
    on_unless("liga", 1);
    on_unless("clig", 1);
    on_unless("dlig", 2);
    on_unless("hlig", 4);
    on_unless("calt", 8);
  }
  switch (html::effective(caps)) {
    case 1: out.insert(out.end(), {"smcp=1"}); break;
    case 2: out.insert(out.end(), {"smcp=1", "c2sc=1"}); break;
    case 3: out.insert(out.end(), {"pcap=1"}); break;
    case 4: out.insert(out.end(), {"pcap=1", "c2pc=1"}); break;
    case 5: out.insert(out.end(), {"unic=1"}); break;
    case 6: out.insert(out.end(), {"titl=1"}); break;
    default: break;
  }
  return out;
}

bool analyse_text_flow(html::view* v, html::element* block, text_flow& f,
                       tool::slice<tool::handle<html::node>> nodes) {
  html::tflow::analyse_fixed(v, block, f, nodes);
  application* app = application::current_app();
  if (!app) return false;
  const tool::ustring language = block ? block->get_lang(v) : tool::ustring();
  const char16_t* text = f.text.begin();
  const tool::wchars all = f.text.as_slice();
  // Runs with this back-end's fonts, cut at fallback spans.
  tool::array<text_run> runs;
  // Runs of one style share their fixed font: its back-end font is looked
  // up once for them.
  gool::font* last_styled = nullptr;
  tool::handle<gool::font> last_own;
  for (text_run& r : f.runs) {
    if (r.is_inline_box(all)) {
      // Its line strut comes from the view's font, fetched when asked for.
      r.run_font = nullptr;
      runs.push(r);
      continue;
    }
    gool::font* styled = r.font(v);
    if (styled != last_styled || !styled) {
      last_styled = styled;
      last_own = styled ? app->create_font(styled->description()) : nullptr;
    }
    tool::handle<gool::font> own = last_own;
    if (!own) {
      push_piece(runs, r, r.start, r.end(), styled, text);
      continue;
    }
    split_by_fallback(app, r, own.ptr(), styled->family, language, text, runs);
  }
  f.runs.assign(runs.as_slice());
  // Glyphs, run by run.
  const int32_t n = f.text.length();
  if (!f.cluster_map.size(n)) return false;
  glyph_arrays glyphs;
  const bool placeholder = f.is_placeholder_only();
  for (text_run& r : f.runs) {
    if (r.is_inline_box(all)) {
      r.glyph_start = glyphs.ids.length();
      glyphs.push(0, 0, {});
      f.cluster_map[int32_t(r.start)] = 0;
      r.glyph_count = 1;
      continue;
    }
    shape_run(v, r, f, language, placeholder, glyphs, f.cluster_map.begin());
  }
  f.glyph_indices.assign(glyphs.ids.as_slice());
  f.base_advances.assign(glyphs.advances.as_slice());
  f.glyph_offsets.assign(glyphs.offsets.as_slice());
  f.working_advances.assign(f.base_advances.as_slice());
  return true;
}

}  // namespace d2d
