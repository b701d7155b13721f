/*
 * Turns path text into drawing calls, consuming the text from the front. parse_path_data takes the
 * command letter and hands the rest to the reader's step, which reads one set of arguments and
 * emits the matching segment. The reader keeps the letter between steps, so further numbers
 * without a letter repeat it, and keeps the points that relative, smooth and closing commands
 * count from.
 */
#include "html/layout/svg_path_data.h"

#include <cmath>

#include "gool/path.h"
#include "tool/scan_float.h"

namespace html::svg {

namespace {

bool is_space(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void skip_space(tool::wchars& text) {
  const char16_t *p = text.begin(), *end = text.end();
  while (p < end && is_space(*p)) ++p;
  text = tool::wchars(p, end);
}

void skip_separators(tool::wchars& text) {
  const char16_t *p = text.begin(), *end = text.end();
  while (p < end && (is_space(*p) || *p == ',')) ++p;
  text = tool::wchars(p, end);
}

bool is_command(char16_t c) {
  // The literal's closing zero is part of the array; testing k keeps a zero character in the text
  // from passing as a command.
  for (char16_t k : u"MmLlHhVvCcSsQqTtAaZz")
    if (k && k == c) return true;
  return false;
}

// The reader's state between commands.
struct reader {
  gool::path& path;
  // Commands without a control point set control to current, so a smooth curve after a line gets
  // the current point itself as its first control point.
  gool::pointf current, control, start;
  char16_t command = 0;

  gool::pointf absolute(const float p[2], bool relative) const {
    return relative ? gool::pointf(current.x + p[0], current.y + p[1]) : gool::pointf(p[0], p[1]);
  }
  // About (10, 10), the point (7, 5) becomes (13, 15).
  static gool::pointf reflect(gool::pointf about, gool::pointf p) {
    return gool::pointf(2 * about.x - p.x, 2 * about.y - p.y);
  }

  // Reads one command's arguments and emits it; false on a missing or
  // unreadable argument.
  bool step(tool::wchars& text) {
    const bool relative = command >= 'a' && command <= 'z';
    float a[2], b[2], c[2];
    // Setting this bit lowers an ASCII letter, so M and m share a case; relative already holds the
    // difference.
    switch (command | 0x20) {
      case 'm': {
        if (!read_pair(text, a)) return false;
        current = control = start = absolute(a, relative);
        path.move_to(current.x, current.y, false);
        // Further pairs are lines: from the origin, "m1 1 2 2" moves to (1, 1), then draws to (3,
        // 3).
        command = relative ? 'l' : 'L';
        return true;
      }
      case 'l': {
        if (!read_pair(text, a)) return false;
        current = control = absolute(a, relative);
        path.line_to(current.x, current.y, false);
        return true;
      }
      case 'h': {
        float x = 0;
        if (!read_number(text, x)) return false;
        current.x = relative ? current.x + x : x;
        control = current;
        path.line_to(current.x, current.y, false);
        return true;
      }
      case 'v': {
        float y = 0;
        if (!read_number(text, y)) return false;
        current.y = relative ? current.y + y : y;
        control = current;
        path.line_to(current.x, current.y, false);
        return true;
      }
      case 'c': {
        if (!read_pair(text, a) || !read_pair(text, b) || !read_pair(text, c)) return false;
        // All three points count from where the command began, so current may move only after they
        // are computed.
        const gool::pointf c1 = absolute(a, relative), c2 = absolute(b, relative), end = absolute(c, relative);
        path.cubic_to(end, c1, c2, false);
        current = end;
        control = c2;
        return true;
      }
      case 's': {
        if (!read_pair(text, b) || !read_pair(text, c)) return false;
        const gool::pointf c1 = reflect(current, control), c2 = absolute(b, relative), end = absolute(c, relative);
        path.cubic_to(end, c1, c2, false);
        current = end;
        control = c2;
        return true;
      }
      case 'q': {
        if (!read_pair(text, a) || !read_pair(text, c)) return false;
        const gool::pointf c1 = absolute(a, relative), end = absolute(c, relative);
        path.quad_to(end, c1, false);
        current = end;
        control = c1;
        return true;
      }
      case 't': {
        if (!read_pair(text, c)) return false;
        const gool::pointf c1 = reflect(current, control), end = absolute(c, relative);
        path.quad_to(end, c1, false);
        current = end;
        control = c1;
        return true;
      }
      // The radii are lengths and are not offset, even in the relative form. The rotation is read
      // in degrees and passed on in radians: 90 becomes about 1.5708.
      case 'a': {
        float rotation = 0;
        int large = 0, sweep = 0;
        if (!read_pair(text, a) || !read_number(text, rotation) || !read_flag(text, large) ||
            !read_flag(text, sweep) || !read_pair(text, c))
          return false;
        const gool::pointf end = absolute(c, relative);
        // An arc to the current point draws nothing.
        if (end.x != current.x || end.y != current.y)
          path.arc_to(end, gool::sizef(a[0], a[1]), rotation * 3.1415927f / 180.0f, large != 0, sweep != 0, false);
        current = control = end;
        return true;
      }
      case 'z': {
        path.close_figure();
        current = control = start;
        // Closing reads no text, so the command must change: left as z, a number after it would
        // come back here without end. Instead "z 5 5" starts a new figure 5 right of and 5 below
        // the old start.
        command = relative ? 'm' : 'M';
        return true;
      }
    }
    return false;
  }
};

}  // namespace

bool read_number(tool::wchars& text, float& out) {
  skip_separators(text);
  // Scans a copy: on failure out is untouched and text has lost only its leading separators.
  tool::wchars rest = text;
  const float v = tool::scan_float(rest, NAN);
  if (rest.start == text.start || !std::isfinite(v)) return false;
  out = v;
  text = rest;
  return true;
}

bool read_flag(tool::wchars& text, int& out) {
  skip_separators(text);
  if (text.size() == 0 || text[0] < '0' || text[0] > '9') return false;
  out = text[0] - '0';
  (void)text.pop_front();
  return true;
}

bool read_pair(tool::wchars& text, float out[2]) { return read_number(text, out[0]) && read_number(text, out[1]); }

bool parse_path_data(tool::wchars text, gool::path& path) {
  reader r{path, {}, {}, {}};
  // Skips white space only, so a leading comma fails. A comma between argument sets is skipped by
  // the next step, but one at the very end fails there for want of a number.
  skip_space(text);
  while (text.size() > 0) {
    if (is_command(text[0])) {
      r.command = text[0];
      (void)text.pop_front();
    } else if (!r.command) {
      return false;  // data starts with something other than a command
    }
    if (!r.step(text)) return false;
    skip_space(text);
  }
  return true;
}

}  // namespace html::svg
