#pragma once
// The text of a style-sheet file: its bytes decoded in the encoding a byte
// order mark, the response's charset or the sheet's own @charset names, in
// that order; UTF-8 when none does.

#include "tool/slice.h"
#include "tool/string.h"

namespace html {

// `header_charset` is the charset the response declared (empty: none). A
// label no converter here knows counts as absent.
tool::ustring decode_sheet_bytes(tool::bytes data, tool::chars header_charset);

}  // namespace html
