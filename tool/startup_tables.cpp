// The constant tables of the start-up sequence.
#include "tool/startup.h"

namespace tool {

// The startup_tables constructor copies entry i to state_names[i], so position ties the two arrays
// together: index 4 is "focus" in both, and inserting a name shifts every later one. The size 64
// is repeated in the header and in that copy loop; with fewer initialisers the tail would be null
// pointers.
const char* const state_name_texts[64] = {
    "link", "hover", "active", "visited", "focus", "owns-focus", "tab-focus", "popup",
    "current", "checked", "selected", "unchecked", "disabled", "expanded", "collapsed", "incomplete",
    "invalid", "animating", "focusable", "read-only", "readonly", "empty", "anchor", "synthetic",
    "owns-popup", "leaf", "node", "busy", "not", "root", "window-root", "has-child",
    "has-children", "has-child-of-type", "has-children-of-type", "has", "only-of-type", "first-of-type",
    "last-of-type", "only-child",
    "drag-over", "drop-target", "moving", "copying", "drag-source", "drop-marker", "content-editable",
    "content-non-editable",
    "has-bound-attributes", "first-child", "last-child", "nth-child", "nth-last-child", "odd", "even", "rtl",
    "ltr", "lang", "theme", "before", "after", "shade", "marker", "ready",
};

// Values are not unique across the table: 2 is both WINDOW_MINIMIZED and POPUP_WINDOW, 3 both
// WINDOW_MAXIMIZED and TOOL_WINDOW, 5 both WINDOW_FULL_SCREEN and FRAME_WINDOW. A value therefore
// cannot be turned back into one name.
const script_constant window_state_constants[10] = {
    {"WINDOW_STATE_NA", script_constant_int32, 0, 0},
    {"WINDOW_SHOWN", script_constant_int32, 1, 0},
    {"WINDOW_MINIMIZED", script_constant_int32, 2, 0},
    {"WINDOW_MAXIMIZED", script_constant_int32, 3, 0},
    {"WINDOW_HIDDEN", script_constant_int32, 4, 0},
    {"WINDOW_FULL_SCREEN", script_constant_int32, 5, 0},
    {"FRAME_WINDOW", script_constant_int32, 5, 0},
    {"DIALOG_WINDOW", script_constant_int32, 6, 0},
    {"POPUP_WINDOW", script_constant_int32, 2, 0},
    {"TOOL_WINDOW", script_constant_int32, 3, 0},
};

// Apart from SHOW_ALL, the SHOW_ values are single bits and can be joined with or: SHOW_TEXT with
// SHOW_COMMENT is 4 | 128 = 132. SHOW_ALL is -1, which has all 32 bits set. The FILTER_ values are
// plain codes, not bits: 3 is FILTER_SKIP, not accept and reject together.
const script_constant node_filter_constants[14] = {
    {"SHOW_ALL", script_constant_int32, -1, 0},
    {"SHOW_ATTRIBUTE", script_constant_int32, 2, 0},
    {"SHOW_TEXT", script_constant_int32, 4, 0},
    {"SHOW_ENTITY_REFERENCE", script_constant_int32, 8, 0},
    {"SHOW_ENTITY", script_constant_int32, 32, 0},
    {"SHOW_PROCESSING_INSTRUCTION", script_constant_int32, 64, 0},
    {"SHOW_COMMENT", script_constant_int32, 128, 0},
    {"SHOW_DOCUMENT", script_constant_int32, 256, 0},
    {"SHOW_DOCUMENT_TYPE", script_constant_int32, 512, 0},
    {"SHOW_DOCUMENT_FRAGMENT", script_constant_int32, 1024, 0},
    {"SHOW_NOTATION", script_constant_int32, 2048, 0},
    {"FILTER_ACCEPT", script_constant_int32, 1, 0},
    {"FILTER_REJECT", script_constant_int32, 2, 0},
    {"FILTER_SKIP", script_constant_int32, 3, 0},
};

namespace {

// A number of inches or millimetres in thousandths, rounded to the nearest.
constexpr page_length in(double v) { return {static_cast<int32_t>(v * 1000 + 0.5), page_unit_in}; }
// The cast truncates toward zero, so adding 0.5 rounds correctly only for lengths that are not
// negative: 297 gives 297000.5 and then 297000, but -1.5 would give -1499.
constexpr page_length mm(double v) { return {static_cast<int32_t>(v * 1000 + 0.5), page_unit_mm}; }

}  // namespace

// find_page_size() scans from the front and returns a pointer to the first entry with the exact
// name, so a repeated name would hide the later entry. Width comes before height, which is all
// that separates "tabloid" (11 by 17) from "ledger" (17 by 11). Sizes may repeat, as "letter" and
// "note" do.
const page_size page_sizes[39] = {
    {"letter", in(8.5), in(11)},
    {"legal", in(8.5), in(14)},
    {"c-sheet", in(17), in(22)},
    {"d-sheet", in(22), in(34)},
    {"e-sheet", in(34), in(44)},
    {"tabloid", in(11), in(17)},
    {"ledger", in(17), in(11)},
    {"statement", in(5.5), in(8.5)},
    {"executive", in(7.25), in(10.5)},
    {"a3", mm(297), mm(420)},
    {"a4", mm(210), mm(297)},
    {"a5", mm(148), mm(210)},
    {"b4", mm(250), mm(354)},
    {"b5", mm(182), mm(257)},
    {"folio", in(8.5), in(13)},
    {"quarto", mm(215), mm(275)},
    {"10x14", in(10), in(14)},
    {"10x17", in(10), in(17)},
    {"note", in(8.5), in(11)},
    {"envelope-9", in(3.875), in(8.875)},
    {"envelope-10", in(4.125), in(9.5)},
    {"envelope-11", in(4.5), in(10.375)},
    {"envelope-12", in(4.75), in(11)},
    {"envelope-14", in(5), in(11.5)},
    {"envelope-dl", mm(110), mm(220)},
    {"envelope-c5", mm(162), mm(229)},
    {"envelope-c3", mm(324), mm(458)},
    {"envelope-c4", mm(229), mm(324)},
    {"envelope-c6", mm(114), mm(162)},
    {"envelope-c65", mm(114), mm(229)},
    {"envelope-b4", mm(250), mm(353)},
    {"envelope-b5", mm(176), mm(250)},
    {"envelope-b6", mm(176), mm(125)},
    {"envelope-italy", mm(110), mm(230)},
    {"envelope-monarch", in(3.875), in(7.5)},
    {"envelope-personal", in(3.625), in(6.5)},
    {"fanfold-us", in(14.875), in(11)},
    {"fanfold-std-german", in(8.5), in(12)},
    {"fanfold-lgl-german", in(8.5), in(13)},
};

}  // namespace tool
