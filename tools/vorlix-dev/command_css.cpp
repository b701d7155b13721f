// vorlix-dev css-tokens FILE: the token stream of a style sheet.
// vorlix-dev color TEXT: a colour in every text form.
#include <cstdio>
#include <string>

#include "gool/color_spaces.h"
#include "html/css/css_scanner.h"
#include "html/values/color_value.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Turns command-line input into two kinds of listing: the tokens a style sheet scans into, and the
// notations of one colour. The token lister drives a single css_scanner and picks the scanning
// call by its place in the sheet, so the order of calls decides how the text is split; tokens go
// to print_token, which labels them through this lookup. The colour command parses its text once
// and derives the numeric forms from the resulting argb. Both return 2 for a missing argument and
// 1 for input that cannot be read or parsed.
const char* kind_name(int k) {
  switch (k) {
    case html::T_ERROR: return "error";
    case html::T_END: return "end";
    case html::T_SPACE: return "space";
    case html::T_NAME: return "name";
    case html::T_HASH_NAME: return "hash-name";
    case html::T_PSEUDO: return "pseudo";
    case html::T_PSEUDO_ELEMENT: return "pseudo-element";
    case html::T_CLASS_NAME: return "class-name";
    case html::T_AT_NAME: return "at-name";
    case html::T_STRING: return "string";
    case html::T_INTEGER: return "integer";
    case html::T_DIMENSION: return "dimension";
    case html::T_REAL: return "real";
    case html::T_DURATION: return "duration";
    case html::T_ANGLE: return "angle";
    case html::T_RESOLUTION: return "resolution";
    case html::T_INCLUDES: return "~=";
    case html::T_MODULO_MATCH: return "%=";
    case html::T_DASH_MATCH: return "|=";
    case html::T_PREFIX_MATCH: return "^=";
    case html::T_SUFFIX_MATCH: return "$=";
    case html::T_SUBSTRING_MATCH: return "*=";
    case html::T_EQUALS: return "==";
    case html::T_URL: return "url";
    case html::T_PATH: return "path";
    case html::T_CALC: return "calc";
    case html::T_FUNCTION: return "function";
    case html::T_COLOR: return "color";
    case html::T_SELECTOR_ARG: return "selector";
    case html::T_LIBRARY_ARG: return "library";
    case html::T_IMPORTANT: return "!important";
    case html::T_VARIABLE: return "variable";
    case html::T_ATTRIBUTE: return "attribute";
    // Null tells print_token to show the kind itself as a quoted character, which is how
    // punctuation such as "{" or ";" gets printed.
    default: return nullptr;
  }
}

void print_token(html::css_scanner& s, int kind, const char* level) {
  const char* name = kind_name(kind);
  if (name)
    std::printf("%4d %-9s %-15s", s.line(), level, name);
  else
    std::printf("%4d %-9s '%c'            ", s.line(), level, char(kind));
  // Kinds below 256 get no text column: ";" is 59, so its line ends after the quoted character.
  if (kind >= 256 && kind != html::T_IMPORTANT) {
    std::string text = tool::to_utf8(s.token_text()).c_str();
    std::printf(" \"%s\"", text.c_str());
  }
  std::printf("\n");
}

// Reads a sheet the way its parser switches levels: selectors up to "{",
// then declarations: a property name, ":" and value tokens up to ";" or "}".
int css_tokens(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev css-tokens FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "css-tokens: cannot read %s\n", argv[0]);
    return 1;
  }
  tool::ustring text = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size())));
  html::css_scanner s(text.c_str(), text.length(), tool::string(argv[0]), 1);
  // Holds 0 among selectors and 1 inside a declaration block. For "a { color: red; }" the "{" sets
  // it to 1, the ":" starts the value loop, the ";" returns to property names and the "}" sets it
  // back to 0.
  int depth = 0;
  for (;;) {
    if (depth == 0) {
      int k = s.selector_token(true, false);
      print_token(s, k, "selector");
      if (k == html::T_END) return 0;
      if (k == '{') depth = 1;
      continue;
    }
    int k = s.declaration_token();
    print_token(s, k, "property");
    if (k == html::T_END) return 0;
    if (k == '}') {
      depth = 0;
      continue;
    }
    // A property name or a stray ";" stays at declaration level; the value scanner takes over
    // after a colon and no sooner.
    if (k != ':') continue;
    for (;;) {
      int v = s.value_token();
      if (v == '}' || v == html::T_END) {
        // The closing brace or the end is handed back unprinted so that declaration_token reads it
        // again and the outer loop leaves the block or returns. Without this, a last declaration
        // lacking ";" would swallow the "}" and the next selector would be scanned as a property.
        s.push_back();
        break;
      }
      print_token(s, v, "value");
      if (v == ';') break;
    }
  }
}

int color(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev color TEXT\n");
    return 2;
  }
  tool::ustring text = tool::from_utf8(tool::chars::from_cstr(argv[0]));
  html::color_value c;
  if (!html::color_value::parse_text(text.chars(), c)) {
    std::printf("%s: not a colour\n", argv[0]);
    return 1;
  }
  char css[64];
  c.print_css(css, sizeof css);
  gool::argb a = c.to_argb();
  gool::hsl l = gool::hsl::from_rgb(a.r, a.g, a.b);
  gool::hsv v = gool::hsv::from_rgb(a.r, a.g, a.b);
  std::printf("text        %s\n", argv[0]);
  std::printf("kind        %s\n", c.is_inherit() ? "inherit" : c.is_system() ? "system colour" : "literal");
  std::printf("words       0x%08X 0x%08X\n", c.flags, c.word);
  std::printf("css         %s\n", css);
  std::printf("argb        0x%08X\n", a.word());
  std::printf("hex         #%02x%02x%02x%02x\n", a.r, a.g, a.b, a.a);
  // Alpha is scaled from 0..255 to 0..1, so a byte of 128 prints as 0.502.
  std::printf("rgba        rgba(%d,%d,%d,%.3g)\n", a.r, a.g, a.b, a.a / 255.0);
  // Saturation and lightness are fractions here, so 0.5 is printed as 50%.
  std::printf("hsl         hsl(%.4g,%.4g%%,%.4g%%)\n", l.hue, l.saturation * 100, l.lightness * 100);
  std::printf("hsv         hsv(%.4g,%.4g%%,%.4g%%)\n", v.hue, v.saturation * 100, v.value * 100);
  return 0;
}

// Initialising this constant is what registers the commands; the second registration runs only if
// the first returned true.
const bool registered = vorlix_dev::register_command("css-tokens", "FILE: print the token stream of a style sheet",
                                                     &css_tokens) &&
                        vorlix_dev::register_command("color", "TEXT: print a colour in every text form", &color);

}  // namespace
