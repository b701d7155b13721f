#pragma once

#include "gool/geom.h"
#include "tool/slice.h"

namespace gool {

class path;

// Scans one number in the SVG path-data grammar (sign, digits, fraction,
// exponent) at `cursor`, advancing it past the number. An "e" not followed
// by exponent digits is left in place: it may be the next command. Returns
// false, with `cursor` unchanged, when no finite number is there.
[[nodiscard]] bool scan_path_number(const char*& cursor, const char* end, float& out);

// True for the separators between path-data items (white space and commas).
inline bool is_path_separator(char c) { return c == ' ' || c == ',' || (c >= '\t' && c <= '\r'); }

// Reads path data into a path, resolving coordinates against a box. Besides
// SVG's commands it knows "E" (the path depends on the box size), box
// multiples ("0.5*", "1*X", "2*y"), parenthesised sums ("(1* - 4)") and
// negative absolute coordinates counted from the far edge; absolute
// coordinates are then offset by the box origin.
class path_data_parser {
 public:
  // A sum nested deeper than this ends the parse as malformed data.
  static constexpr int max_sum_depth = 32;

  path_data_parser(path* target, sizef box, pointf origin) : path_(target), box_(box), origin_(origin) {}

  // Parses `data` into the path. True when the path depends on the box size;
  // false otherwise and when the data is malformed (a bad number or an
  // unknown letter ends the parse; the path keeps what was added so far).
  // Data that does not begin with a command letter adds nothing.
  bool parse(tool::chars data);

  // True when the last parse ended at malformed data.
  bool failed() const { return failed_; }

 private:
  enum class axis { x, y };
  bool scan_term(axis a, float& out, int depth);
  bool scan_coordinate(axis a, bool relative, float& out);
  bool scan_point(bool relative, pointf& out);
  bool scan_plain(float& out);
  void skip_separators() {
    while (cursor_ < end_ && is_path_separator(*cursor_)) ++cursor_;
  }

  path* path_;
  sizef box_;
  pointf origin_;
  pointf current_;  // P
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  bool size_dependent_ = false;
  bool failed_ = false;
};

}  // namespace gool
