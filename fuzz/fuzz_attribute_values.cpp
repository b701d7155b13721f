// Fuzz target of attribute text read as values: the typed converters of
// "as", number texts, opacity, and every presentational attribute reader
// (alignment, sizes, lengths, colours, spacing, borders, integers).
#include <cstddef>
#include <cstdint>

#include "html/dom/attribute_list.h"
#include "html/dom/names.h"
#include "html/dom/value_converter.h"
#include "html/values/value_conversions.h"
#include "tool/utf8.h"
#include "tool/value.h"

// Turns the input into one text and feeds it first to the free conversion functions, then, through
// an attribute list, to the typed readers. Results are thrown away, not compared, so a fault shows
// as a crash, a hang or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap also keeps the int32_t cast below exact.
  if (size > 4096) return 0;
  const tool::ustring text = tool::from_utf8(data, int32_t(size));
  for (html::value_converter kind : {html::value_converter::string, html::value_converter::integer,
                                     html::value_converter::floating, html::value_converter::numeric,
                                     html::value_converter::automatic}) {
    tool::value v = html::convert_text(kind, text);
    (void)v.to_string();
  }
  (void)html::converter_by_name(text.chars());
  (void)html::value_from_number_text(text.chars()).to_string();
  // The parsed value goes on unchecked, so the converters below meet whatever kind the text
  // yields.
  const tool::value parsed = tool::value::parse(text);
  (void)html::opacity_to_value(html::opacity_from_value(parsed));
  (void)html::float_from_value(parsed);
  (void)html::percent_to_fraction(parsed, 0);

  html::attribute_list attributes;
  // Each attribute gets the same text: "12" is read as an alignment and a colour as well as a
  // width.
  for (int32_t id : {html::ATTR_ALIGN, html::ATTR_WIDTH, html::ATTR_HEIGHT, html::ATTR_BORDER,
                     html::ATTR_CELLSPACING, html::ATTR_COLOR, html::ATTR_VALUE, html::ATTR_CLASS})
    (void)attributes.set(id, text.chars());
  (void)attributes.alignment();
  (void)attributes.pixel_width();
  (void)attributes.length_height().to_css_text();
  (void)attributes.color(html::ATTR_COLOR);
  (void)attributes.cell_spacing();
  (void)attributes.border();
  (void)attributes.integer(html::ATTR_VALUE, -1);
  // The mode is an argument of the read, so the one width text set above serves all four.
  for (html::bare_number mode : {html::bare_number::number, html::bare_number::pixels, html::bare_number::dips,
                                 html::bare_number::fraction})
    (void)attributes.get_length(html::ATTR_WIDTH, mode, html::length_spec()).to_css_text();
  return 0;
}
