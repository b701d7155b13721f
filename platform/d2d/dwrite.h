#pragma once
// The font stand-in over FreeType, fontconfig and HarfBuzz: font faces
// (design metrics, glyph indices and metrics, outlines, shaping), fonts
// and families of a collection, the system collection as fontconfig lists
// it (families in a stable order, names as the files give them in
// English), collections made from font bytes in memory, and fallback by
// character coverage. Faces are used on one thread at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d2d/d2d1.h"
#include "tool/resource.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct _cairo_font_face cairo_font_face_t;
typedef struct hb_font_t hb_font_t;

namespace dwrite {

// Design-space vertical metrics of a face (font units).
struct font_metrics {
  uint16_t design_units_per_em = 0;
  uint16_t ascent = 0;
  uint16_t descent = 0;
  int16_t line_gap = 0;
  uint16_t cap_height = 0;
  uint16_t x_height = 0;
  int16_t underline_position = 0;
  uint16_t underline_thickness = 0;
  int16_t strikethrough_position = 0;
  uint16_t strikethrough_thickness = 0;
};

// Design-space metrics of one glyph (font units).
struct glyph_metrics {
  int32_t left_side_bearing = 0;
  uint32_t advance_width = 0;
  int32_t right_side_bearing = 0;
  int32_t top_side_bearing = 0;
  uint32_t advance_height = 0;
  int32_t bottom_side_bearing = 0;
  int32_t vertical_origin_y = 0;
};

// The bytes of a font file, shared by every face made from them.
using font_bytes = std::shared_ptr<const std::vector<uint8_t>>;

enum class font_style : int32_t { normal = 0, oblique = 1, italic = 2 };

// One face of a font file.
class font_face : public tool::resource {
 public:
  // Null when FreeType refuses the file or the face index.
  static tool::handle<font_face> from_file(const std::string& path, int32_t index);
  static tool::handle<font_face> from_memory(font_bytes bytes, int32_t index);

  const font_metrics& metrics() const { return metrics_; }
  uint32_t glyph_count() const;
  uint16_t glyph_index(uint32_t code_point) const;
  bool has_character(uint32_t code_point) const { return glyph_index(code_point) != 0; }
  // False when the glyph cannot be loaded.
  bool design_glyph_metrics(uint16_t glyph, glyph_metrics& out) const;
  // The advance of a glyph at an em size, in pixels.
  double design_advance(uint16_t glyph, float em_size) const;
  // Outlines of the run's glyphs at the em size, placed as the run places
  // them, with y growing downwards, into the sink (open figures closed).
  d2d1::result glyph_run_outline(const d2d1::glyph_run& run, d2d1::geometry_sink* sink) const;
  // True when the face carries colour glyphs (bitmap strikes or layers).
  bool has_color() const;
  std::u16string family_name() const { return family_; }
  int32_t weight() const { return weight_; }
  font_style style() const { return style_; }

  FT_Face ft_face() const { return face_; }
  // Created on first use; owned by the face.
  cairo_font_face_t* cairo_face();
  // The shaping font at the design size (positions in font units); owned.
  hb_font_t* hb_font();

 protected:
  ~font_face() override;

 private:
  font_face() = default;
  bool init(FT_Face face);
  FT_Face face_ = nullptr;
  font_bytes bytes_;  // kept alive while FreeType reads them
  font_metrics metrics_;
  std::u16string family_;
  int32_t weight_ = 400;
  font_style style_ = font_style::normal;
  cairo_font_face_t* cairo_face_ = nullptr;
  hb_font_t* hb_font_ = nullptr;
};

// A face as a member of a family: where it comes from and its description;
// the face is opened on first use.
class font : public tool::resource {
 public:
  font(std::string path, int32_t index, int32_t weight, font_style style, std::u16string family);
  font(tool::handle<font_face> face);
  int32_t weight() const { return weight_; }
  font_style style() const { return style_; }
  const std::u16string& family_name() const { return family_; }
  // Null when the file cannot be opened.
  font_face* face();
  bool has_character(uint32_t code_point);
  const font_metrics& metrics();

 protected:
  ~font() override = default;

 private:
  std::string path_;
  int32_t index_ = 0;
  int32_t weight_ = 400;
  font_style style_ = font_style::normal;
  std::u16string family_;
  tool::handle<font_face> face_;
  bool tried_ = false;
};

class font_family : public tool::resource {
 public:
  explicit font_family(std::u16string name) : name_(std::move(name)) {}
  const std::u16string& name() const { return name_; }
  const std::vector<tool::handle<font>>& fonts() const { return fonts_; }
  void add(font* f) { fonts_.push_back(f); }
  // The face closest to the request: weight by the CSS matching order,
  // italic before oblique before normal for italic requests.
  font* first_matching_font(int32_t weight, font_style style) const;

 protected:
  ~font_family() override = default;

 private:
  std::u16string name_;
  std::vector<tool::handle<font>> fonts_;
};

class font_collection : public tool::resource {
 public:
  // The fonts fontconfig knows (FONTCONFIG_FILE decides which), families
  // sorted by name; made once per process, rebuilt by refresh_system().
  static font_collection* system();
  static void refresh_system();
  // Every face of one font file in memory; null when FreeType refuses it.
  static tool::handle<font_collection> from_memory(font_bytes bytes);

  uint32_t family_count() const { return uint32_t(families_.size()); }
  font_family* family(uint32_t index) const;
  // Case-insensitive; -1 when absent. The Windows faces the engine's
  // default lists name are answered with stand-ins; in the system
  // collection any other missing name takes the first present family that
  // fontconfig's configuration binds to it (metric aliases such as Arial
  // to Liberation Sans where the configuration has them).
  int32_t find_family_name(const std::u16string& name) const;

  font_collection() = default;

 protected:
  ~font_collection() override = default;

 private:
  std::vector<tool::handle<font_family>> families_;
  bool uses_configured_aliases_ = false;
  // Missing names already asked of fontconfig, lower-cased: their family
  // index or -1.
  mutable std::mutex aliases_mutex_;
  mutable std::map<std::u16string, int32_t> alias_of_;
};

// The font fontconfig prefers for `code_point` near the family and style
// asked for; null when no font has it.
tool::handle<font> fallback_font(uint32_t code_point, const std::u16string& family, int32_t weight, font_style style);

// ---- shaping ----

struct shaped_glyph {
  uint16_t index = 0;
  uint32_t cluster = 0;  // UTF-16 offset of the first code unit it shows
  float advance = 0;
  d2d1::glyph_offset offset;
};

// Shapes UTF-16 text in one face at an em size: script as an ISO 15924 tag
// ("Latn", "Arab"; empty: guessed), right to left or not, OpenType
// features as "tag=value" words. Lone surrogates shape as U+FFFD.
std::vector<shaped_glyph> shape(font_face* face, float em_size, const char16_t* text, uint32_t length,
                                const char* script, bool right_to_left, const char* language = nullptr,
                                const std::vector<std::string>& features = {});
// The same into `out`, whose storage is reused (cleared first; empty when
// nothing could be shaped).
void shape_into(font_face* face, float em_size, const char16_t* text, uint32_t length, const char* script,
                bool right_to_left, const char* language, const std::vector<std::string>& features,
                std::vector<shaped_glyph>& out);

// UTF-8 of a family name and back (names are English, UTF-16 in memory).
std::string to_utf8(const std::u16string& s);
std::u16string from_utf8(const std::string& s);

}  // namespace dwrite
