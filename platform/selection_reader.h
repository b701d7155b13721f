#pragma once
// Reading another program's clipboard selection, apart from the display
// connection: the list of targets the owner offers, the text and markup
// targets asked for in turn, transfers in pieces up to a limit, and the
// charset of what arrives. Whatever the owner writes is outside input: any
// X client can own the selection. The X11 bridge supplies the owner's
// answers; a test or fuzz target can supply its own.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/window_backend.h"

namespace platform {

// An atom as the display numbers it (Xlib's Atom); 0 is None.
using selection_atom = unsigned long;

// The atoms the reader asks for and recognises.
struct selection_atoms {
  selection_atom targets = 0, atom = 0, string = 0, utf8_string = 0, text_plain_utf8 = 0, text_html = 0, incr = 0;
};

// A property as the owner wrote it: its type, its format (8, 16 or 32 bits
// an item) and its items' bytes, 32-bit items as Xlib hands them over (one
// long each).
struct selection_property {
  selection_atom type = 0;
  int format = 0;
  std::string bytes;
};

// The owner of the selection, asked one conversion at a time.
class selection_owner {
 public:
  enum class answer { property, refused, no_answer };
  virtual ~selection_owner() = default;
  // Asks for `target`: the property the owner wrote, a refusal, or no
  // answer in time.
  virtual answer convert(selection_atom target, selection_property& out) = 0;
  // The next piece of a transfer in pieces; false when none came in time.
  // An empty piece ends the transfer.
  virtual bool next_piece(selection_property& out) = 0;
  // A line about a transfer that failed.
  virtual void report(const char* what);
};

// Reads the owner's text and markup into `out` (has_text and has_html say
// what came); a transfer in pieces past `limit` bytes is refused. An owner
// that does not answer is asked nothing more.
void read_selection(selection_owner& owner, const selection_atoms& atoms, size_t limit, foreign_clipboard& out);

// Text that claims to be UTF-8 and may not be, as UTF-8: a byte-order mark
// is dropped, UTF-16 with one is converted, bad sequences are replaced.
std::string utf8_of_selection(std::string_view bytes);
// Latin-1 (the STRING target) as UTF-8.
std::string utf8_of_latin1(std::string_view bytes);

}  // namespace platform
