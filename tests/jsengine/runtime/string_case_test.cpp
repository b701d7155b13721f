/*
 * Runs small scripts that change case or normalize text and compares their results, as text, with
 * a table. The table covers mappings that change the length, sigma at word ends, lone surrogates,
 * the four normalization forms and two error cases.
 */
#include <iterator>
#include <string>

#include "tests/jsengine/engine_fixture.h"

namespace {

struct case_row {
  const char* name;
  const char* source;
  // escape() writes units below 256 as %XX and larger ones as %uXXXX, so "%C5%C5" is U+00C5 twice,
  // and %2C is the comma from join().
  const char* expected;
};

// Results are printed with escape() so that the code points show.
const case_row rows[] = {
    {"sharp s upper-cases to two letters", "'stra\\u00DFe'.toUpperCase()", "STRASSE"},
    {"three code points", "escape('\\u0390'.toUpperCase())", "%u0399%u0308%u0301"},
    {"dotted capital I lower-cases to two", "escape('\\u0130'.toLowerCase())", "i%u0307"},
    {"Latin-1 letters leave 8 bits", "escape('\\u00FF\\u00B5'.toUpperCase())", "%u0178%u039C"},
    {"astral letters", "'\\u{10400}'.toLowerCase() === '\\u{10428}'", "true"},
    {"final sigma at word ends", "escape('\\u039F\\u0394\\u039F\\u03A3 \\u039F\\u03A3.'.toLowerCase())",
     "%u03BF%u03B4%u03BF%u03C2%20%u03BF%u03C2."},
    {"sigma between letters, alone, after ignorables",
     "escape(['A\\u03A3B', '\\u03A3', 'A\\u0301\\u03A3', 'A\\u03A3\\u0301b'].map(s => s.toLowerCase()).join())",
     "a%u03C3b%2C%u03C3%2Ca%u0301%u03C2%2Ca%u03C3%u0301b"},
    {"sigma upper-cases back", "escape('\\u03C2'.toUpperCase())", "%u03A3"},
    {"lone surrogates stay", "escape('\\uD800a\\uDC00'.toUpperCase())", "%uD800A%uDC00"},
    {"normalize forms",
     "escape(['NFC', 'NFD', 'NFKC', 'NFKD'].map(f => '\\u1E9B\\u0323'.normalize(f)).join())",
     "%u1E9B%u0323%2C%u017F%u0323%u0307%2C%u1E69%2Cs%u0323%u0307"},
    {"normalize defaults to NFC", "escape('A\\u030A'.normalize() + 'A\\u030A'.normalize(undefined))",
     "%C5%C5"},
    {"Hangul composes", "['\\uD55C'.normalize('NFD').length, '\\u1112\\u1161\\u11AB'.normalize() === '\\uD55C'].join()",
     "3,true"},
    {"bad normalization form", "try { 'a'.normalize('nfc') } catch (e) { String(e) }",
     "RangeError: bad normalization form"},
    {"normalize needs a this", "try { String.prototype.normalize.call(null) } catch (e) { e.name }", "TypeError"},
};

}  // namespace

TEST_F(engine_test, string_case_and_normalize) {
  // EXPECT_EQ lets the loop go on after a mismatch, and the trace names the row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run_script(row.source, "case.js"), row.expected) << row.source;
  }
}
