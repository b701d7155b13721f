// The script analysis of a text block: layout's collection and runs, then
// items, break conditions, fonts with fallback and glyphs through the
// script-analysis stand-in, with integer advances.

#include <algorithm>
#include <cstdio>
#include <string>

#include "gdi/application.h"
#include "gdi/font.h"
#include "gdi/window.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/layout/text_fixed_analysis.h"
#include "html/layout/text_flow.h"
#include "platform/gdiplus/usp10.h"

namespace gdi {

using html::tflow::text_flow;
using html::tflow::text_run;

// A failing script-analysis call, with its text.
class usp_failure {
 public:
  explicit usp_failure(int32_t hr) : hr_(hr) {}
  int32_t code() const { return hr_; }

 private:
  int32_t hr_;
};

std::string usp_error_text(int32_t hr) {
  if (hr == USP_E_INVALIDARG) return "invalid arg";
  if (hr == USP_E_OUTOFMEMORY) return "out of memory";
  if (hr == USP_E_SCRIPT_NOT_IN_FONT) return "script not in the font";
  char text[48];
  std::snprintf(text, sizeof text, "text_analysis failure %X", unsigned(hr));
  return text;
}

namespace {

void check(int32_t hr) {
  if (hr < 0) throw usp_failure(hr);
}

constexpr uint8_t before_mask = 0x03, after_mask = 0x0C;

void set_before(uint8_t& f, int c) { f = uint8_t((f & ~before_mask) | c); }
void set_after(uint8_t& f, int c) { f = uint8_t((f & ~after_mask) | (c << 2)); }

using html::tflow::code_point_at;

// Spans the run's font lacks get a fallback font: a span starts at a code
// point a fallback font has and runs over each following code point that
// font has. Code points below U+0021 are never looked up.
void split_by_fallback(application* app, const text_run& r, gool::font* own, const tool::ustring& families,
                       const tool::ustring& language, const char16_t* text, tool::array<text_run>& out) {
  const uint32_t end = r.end();
  uint32_t piece_start = r.start, i = r.start;
  while (i < end) {
    uint32_t len = 1;
    const uint32_t cp = code_point_at(text, i, end, len);
    tool::handle<gool::font> fallback;
    if (cp < 0x21 || own->has_glyph(cp) ||
        !app->find_fallback_font(fallback, families.chars(), own, language.chars(), 0, cp) || !fallback ||
        fallback.ptr() == own) {
      i += len;
      continue;
    }
    uint32_t j = i + len;
    while (j < end) {
      uint32_t next_len = 1;
      const uint32_t next = code_point_at(text, j, end, next_len);
      j += next_len;  // the code point ending the span is consumed
      if (!fallback->has_glyph(next)) {
        j -= next_len;
        // Examined again: it starts the next piece in the run's font or
        // its own fallback span.
        break;
      }
    }
    html::tflow::push_run_piece(out, r, piece_start, i, own, text);
    html::tflow::push_run_piece(out, r, i, j, fallback.ptr(), text);
    piece_start = i = j;
  }
  html::tflow::push_run_piece(out, r, piece_start, end, own, text);
}

}  // namespace

bool analyse_text_flow(html::view* v, html::element* block, text_flow& f,
                       tool::slice<tool::handle<html::node>> nodes) {
  html::tflow::analyse_fixed(v, block, f, nodes);
  application* app = application::current_app();
  if (!app) return false;
  const int32_t length = f.text.length();
  if (length == 0) return true;
  const char16_t* text = f.text.begin();
  const tool::wchars all = f.text.as_slice();
  const html::style* bs = block ? block->used_style_of(v) : nullptr;
  const bool rtl = bs && html::effective(bs->character.direction) == html::direction_rtl;
  try {
    // 1-4: flags, control and state, items.
    for (uint8_t& b : f.break_flags) b = 10;
    const int32_t old_flags = f.break_flags.length();
    (void)f.break_flags.size(length);
    for (int32_t i = old_flags; i < length; ++i) f.break_flags[i] = 10;
    SCRIPT_CONTROL control{};
    control.uDefaultLanguage = 1024;
    SCRIPT_STATE state{};
    state.word = rtl ? 1 : 0;
    check(ScriptApplyDigitSubstitution(nullptr, &control, &state));
    std::vector<SCRIPT_ITEM> items(size_t(length) + 1);
    int count = 0;
    check(ScriptItemize(text, length, length + 1, &control, &state, items.data(), &count));
    items.resize(size_t(count) + 1);
    // 5: runs split at items, each taking its item's analysis.
    tool::array<text_run> split;
    split.reserve(f.runs.length() + count);
    size_t k = 0;
    for (const text_run& r : f.runs) {
      uint32_t at = r.start;
      while (at < r.end()) {
        while (k + 1 < items.size() && uint32_t(items[k + 1].iCharPos) <= at) ++k;
        while (k > 0 && uint32_t(items[k].iCharPos) > at) --k;
        const uint32_t stop = std::min(r.end(), uint32_t(items[k + 1].iCharPos));
        text_run piece = r;
        piece.node_offset = r.node_offset + int32_t(at - r.start);
        piece.start = at;
        piece.length = stop - at;
        piece.script[0] = items[k].a.word;
        piece.script[1] = items[k].a.s.word;
        if (!piece.is_inline_box(all)) piece.level_word = uint16_t((r.level_word & ~0x1F) | (items[k].a.s.word & 0x1F));
        split.push(piece);
        at = stop;
      }
    }
    f.runs.assign(split.as_slice());
    // 6: break conditions, item by item (one attribute array for all).
    std::vector<SCRIPT_LOGATTR> attrs;
    for (size_t it = 0; it + 1 < items.size(); ++it) {
      const int32_t first = items[it].iCharPos, end = items[it + 1].iCharPos;
      attrs.resize(static_cast<size_t>(end - first));
      check(ScriptBreak(text + first, end - first, &items[it].a, attrs.data()));
      for (int32_t i = first; i < end; ++i) {
        const SCRIPT_LOGATTR& a = attrs[size_t(i - first)];
        uint8_t& flag = f.break_flags[i];
        const bool last = i == length - 1;
        if (text[i] == u'\n' && !last) {
          set_after(flag, 3);
          set_before(f.break_flags[i + 1], 3);
        }
        if (a.fWhiteSpace) {
          flag |= html::tflow::break_white_space;
          if (!last) {
            set_after(flag, 1);
            set_before(f.break_flags[i + 1], 1);
          }
        } else if (a.fSoftBreak || a.fWordStop) {
          set_before(flag, 1);
          if (i > first && ((f.break_flags[i - 1] & after_mask) >> 2) != 3) set_after(f.break_flags[i - 1], 1);
        }
        if (a.fSoftBreak) flag |= 0x20;
      }
    }
  } catch (const usp_failure&) {
    return false;
  }
  // 7: fonts, with fallback spans.
  const tool::ustring language = block ? block->get_lang(v) : tool::ustring();
  tool::array<text_run> runs;
  // Runs of one style share their fixed font: its GDI font is looked up
  // once for them.
  gool::font* last_styled = nullptr;
  tool::handle<gool::font> last_own;
  tool::array<text_run> pieces;  // one run's pieces, emptied for each run
  runs.reserve(f.runs.length());
  for (int32_t i = f.runs.length() - 1; i >= 0; --i) {
    const text_run& r = f.runs[i];
    pieces.size(0);
    gool::font* styled = r.is_inline_box(all) ? nullptr : const_cast<text_run&>(r).font(v);
    if (styled != last_styled || !styled) {
      last_styled = styled;
      last_own = styled ? app->create_font(styled->description()) : nullptr;
    }
    tool::handle<gool::font> own = last_own;
    // An atomic inline's run takes its line strut from the view's font,
    // fetched when asked for.
    if (!own) html::tflow::push_run_piece(pieces, r, r.start, r.end(), styled ? r.run_font.ptr() : nullptr, text);
    else split_by_fallback(app, r, own.ptr(), styled->family, language, text, pieces);
    for (int32_t p = pieces.length() - 1; p >= 0; --p) runs.push(pieces[p]);
  }
  std::reverse(runs.begin(), runs.end());
  f.runs.assign(runs.as_slice());
  // Shaping: one memory device context, the cache kept while the font is.
  if (!f.cluster_map.size(length)) return false;
  const int32_t capacity = length * 3 / 2 + 16;
  std::vector<uint16_t> ids(static_cast<size_t>(capacity));
  std::vector<float> advances;
  std::vector<html::tflow::glyph_offset> offsets;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ first_font = nullptr;
  bool selected_any = false;
  gool::font* selected = nullptr;
  SCRIPT_CACHE cache = nullptr;
  // Shaping buffers shared by every run (sized anew for a run only when it
  // needs more).
  std::vector<SCRIPT_VISATTR> visual;
  std::vector<int> adv;
  std::vector<GOFFSET> off;
  int32_t at = 0;
  for (text_run& r : f.runs) {
    r.glyph_start = at;
    r.glyph_count = 0;
    if (r.is_inline_box(all)) {
      if (size_t(at) >= ids.size()) ids.resize(size_t(at) + 1);
      ids[size_t(at)] = 0;
      advances.resize(size_t(at) + 1, 0);
      offsets.resize(size_t(at) + 1);
      f.cluster_map[int32_t(r.start)] = 0;
      r.glyph_count = 1;
      ++at;
      continue;
    }
    auto* gf = dynamic_cast<font*>(r.run_font.ptr());
    if (!gf || !gf->hfont()) continue;
    try {
      if (gf != selected) {
        HGDIOBJ previous = SelectObject(dc, gf->hfont());
        if (!selected_any) first_font = previous, selected_any = true;
        selected = gf;
        (void)ScriptFreeCache(&cache);
      }
      int32_t room = int32_t(ids.size()) - at;
      if (room < int32_t(r.length)) {
        room = int32_t(r.length) * 3 / 2 + 16;
        ids.resize(size_t(at + room));
      }
      SCRIPT_ANALYSIS a;
      a.word = uint16_t(r.script[0]);
      a.s.word = uint16_t(r.script[1]);
      if (visual.size() < size_t(room)) visual.resize(size_t(room));
      int n = 0;
      check(ScriptShape(dc, &cache, text + r.start, int(r.length), room, &a, ids.data() + at,
                        f.cluster_map.begin() + r.start, visual.data(), &n));
      adv.resize(static_cast<size_t>(n));
      off.resize(static_cast<size_t>(n));
      ABC abc{};
      check(ScriptPlace(dc, &cache, ids.data() + at, n, visual.data(), &a, adv.data(), off.data(), &abc));
      advances.resize(size_t(at + n));
      offsets.resize(size_t(at + n));
      for (int g = 0; g < n; ++g) {
        advances[size_t(at + g)] = float(adv[size_t(g)]);
        offsets[size_t(at + g)] = {float(off[size_t(g)].du) * gf->scale(), float(off[size_t(g)].dv) * gf->scale()};
      }
      if (a.s.word & 1) {
        std::reverse(ids.begin() + at, ids.begin() + at + n);
        std::reverse(advances.begin() + at, advances.begin() + at + n);
        std::reverse(offsets.begin() + at, offsets.begin() + at + n);
        // Cluster entries count glyphs from the run's logical start.
        for (uint32_t c = r.start; c < r.end(); ++c) f.cluster_map[int32_t(c)] = uint16_t(n - 1 - f.cluster_map[int32_t(c)]);
      }
      if (a.word & 0x8000) std::fill(advances.begin() + at, advances.begin() + at + n, 0.0f);
      // Line ends take no room.
      for (uint32_t c = r.start; c < r.end(); ++c)
        if ((text[c] == u'\n' || text[c] == u'\r') && f.cluster_map[int32_t(c)] < n)
          advances[size_t(at + f.cluster_map[int32_t(c)])] = 0;
      r.glyph_count = n;
      at += n;
    } catch (const usp_failure&) {
      r.glyph_count = 0;
    }
  }
  (void)ScriptFreeCache(&cache);
  if (selected_any) SelectObject(dc, first_font);
  DeleteDC(dc);
  ids.resize(size_t(at));
  advances.resize(size_t(at));
  offsets.resize(size_t(at));
  f.glyph_indices.assign(tool::slice<uint16_t>(ids.data(), int32_t(ids.size())));
  f.base_advances.assign(tool::slice<float>(advances.data(), int32_t(advances.size())));
  f.glyph_offsets.assign(tool::slice<html::tflow::glyph_offset>(offsets.data(), int32_t(offsets.size())));
  f.working_advances.assign(f.base_advances.as_slice());
  return true;
}

}  // namespace gdi
