#pragma once

#include <cstdint>

#include "jsengine/runtime/value.h"

// Token kinds and the current token of the script tokenizer.
namespace vjs {

// A one-character punctuator is its own character code; the other kinds are
// negative. The assignment operators (-123 .. -108) are contiguous and in the
// order of their operations; keyword codes are the keyword's atom - 84.
enum token_kind : int {
  token_number = -128,
  token_string = -127,
  token_template = -126,
  token_identifier = -125,
  token_regexp = -124,
  token_multiply_assign = -123,
  token_divide_assign = -122,
  token_remainder_assign = -121,
  token_add_assign = -120,
  token_subtract_assign = -119,
  token_shift_left_assign = -118,
  token_shift_right_assign = -117,
  token_shift_right_unsigned_assign = -116,
  token_and_assign = -115,
  token_xor_assign = -114,
  token_or_assign = -113,
  token_math_power_assign = -112,
  token_power_assign = -111,
  token_logical_and_assign = -110,
  token_logical_or_assign = -109,
  token_coalesce_assign = -108,
  token_decrement = -107,
  token_increment = -106,
  token_shift_left = -105,
  token_shift_right = -104,
  token_shift_right_unsigned = -103,
  token_less_equal = -101,
  token_greater_equal = -99,
  token_equal = -98,
  token_strict_equal = -97,
  token_not_equal = -96,
  token_strict_not_equal = -95,
  token_logical_and = -94,
  token_logical_or = -93,
  token_math_power = -92,
  token_power = -91,
  token_arrow = -90,
  token_ellipsis = -89,
  token_coalesce = -88,
  token_optional_chain = -87,
  token_error = -86,
  token_private_name = -85,
  token_eof = -84,
  // Keywords: atom - 84.
  token_null = -83,
  token_false = -82,
  token_true = -81,
  token_if = -80,
  token_else = -79,
  token_return = -78,
  token_var = -77,
  token_this = -76,
  token_delete = -75,
  token_void = -74,
  token_typeof = -73,
  token_new = -72,
  token_in = -71,
  token_instanceof = -70,
  token_do = -69,
  token_while = -68,
  token_for = -67,
  token_break = -66,
  token_continue = -65,
  token_switch = -64,
  token_case = -63,
  token_default = -62,
  token_throw = -61,
  token_try = -60,
  token_catch = -59,
  token_finally = -58,
  token_function = -57,
  token_debugger = -56,
  token_with = -55,
  token_file_macro = -54,
  token_dir_macro = -53,
  token_func_macro = -52,
  token_line_macro = -51,
  token_class = -50,
  token_const = -49,
  token_enum = -48,
  token_export = -47,
  token_extends = -46,
  token_import = -45,
  token_super = -44,
  token_implements = -43,
  token_interface = -42,
  token_let = -41,
  token_package = -40,
  token_private = -39,
  token_protected = -38,
  token_public = -37,
  token_static = -36,
  token_yield = -35,
  token_await = -34,
  token_of = -33,  // produced only by the look-ahead services
};

constexpr int keyword_atom_offset = 84;
constexpr int first_keyword_token = token_null;
constexpr int last_keyword_token = token_await;

// Identifier and keyword kinds.
constexpr bool token_is_name(int kind) {
  return kind == token_identifier || (kind >= first_keyword_token && kind <= last_keyword_token);
}

// The current token. Values and atoms of the payload are owned by the token
// and released by `token_release_values`.
struct token {
  int kind = token_eof;
  int line = 1;
  const uint8_t* start = nullptr;  // first byte of the token's source text
  union {
    struct {
      script_value value;
      int64_t exponent;  // decimal exponent of a BigFloat literal
    } number;
    struct {
      script_value value;
      int separator;  // the quote character
    } string;
    struct {
      script_value raw;
      int end_char;  // '`' for the last part, '$' when an expression follows
    } template_part;
    struct {
      atom name;
      bool has_escape;
      bool is_reserved;
    } ident;
    struct {
      script_value body;
      script_value flags;
    } regexp;
  };
  token() : number{value_undefined, 0} {}
};

}  // namespace vjs
