#pragma once
// Standard media queries beside the engine's own media expressions. A media
// list is split at its top-level commas; each item that reads as a standard
// query ("screen and (min-width: 400px)", "(400px <= width < 700px)") is
// rewritten into a call the media environment answers, and every other item
// stays an engine expression, so both kinds may stand in one list.

#include <functional>
#include <string_view>

#include "tool/string.h"

namespace html {

// What a standard query reads about its medium. Lengths are CSS pixels.
struct media_facts {
  double width = 0;
  double height = 0;
  double dots_per_px = 1;  // resolution in dppx
  bool dark = false;       // prefers-color-scheme
  bool reduced_motion = false;
  bool hover = true;           // the primary pointer can hover
  bool coarse_pointer = false; // the primary pointer is a finger, not a mouse
  // A media type or an unknown boolean feature: answered by the engine's
  // media variables (so "screen", "print" and "desktop" keep their meaning).
  std::function<bool(std::u16string_view)> variable;
};

// The name the rewritten call uses; the environment answers it.
inline constexpr char16_t media_query_function[] = u"_media_query";

// Whether `query` (one item of a list, no top-level comma) is a standard
// media query; when it is and `facts` is given, `result` is its value.
bool evaluate_media_query(std::u16string_view query, const media_facts* facts, bool& result);

// The list with its standard items rewritten for the expression compiler.
tool::ustring media_list_for_compiler(std::u16string_view list);

}  // namespace html
