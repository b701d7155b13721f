// The built-in tag, attribute and CSS property names in registration order:
// their positions are the ids the rest of the engine compares against.
#include "html/dom/names_tables.h"

namespace html::names_tables {

// {name, display class, content model, content category}
const builtin_tag tags[] = {
    {"_unknown", 3, 0, 1},  // 0
    {"tt", 3, 0, 1},  // 1
    {"i", 3, 0, 1},  // 2
    {"b", 3, 0, 1},  // 3
    {"u", 3, 0, 1},  // 4
    {"strike", 3, 0, 1},  // 5
    {"s", 3, 0, 1},  // 6
    {"q", 3, 0, 1},  // 7
    {"del", 3, 0, 2},  // 8
    {"ins", 3, 0, 2},  // 9
    {"big", 3, 0, 1},  // 10
    {"small", 3, 0, 1},  // 11
    {"sub", 3, 0, 1},  // 12
    {"sup", 3, 0, 1},  // 13
    {"em", 3, 0, 1},  // 14
    {"strong", 3, 0, 1},  // 15
    {"dfn", 3, 0, 1},  // 16
    {"code", 3, 0, 1},  // 17
    {"samp", 3, 0, 1},  // 18
    {"kbd", 3, 0, 1},  // 19
    {"var", 3, 0, 1},  // 20
    {"cite", 3, 0, 1},  // 21
    {"br", 3, 1, 5},  // 22
    {"input", 1, 1, 5},  // 23
    {"output", 1, 0, 1},  // 24
    {"button", 1, 0, 0},  // 25
    {"select", 1, 0, 0},  // 26
    {"textarea", 1, 2, 3},  // 27
    {"htmlarea", 2, 0, 0},  // 28
    {"richtext", 2, 0, 0},  // 29
    {"plaintext", 2, 2, 3},  // 30
    {"terminal", 2, 2, 3},  // 31
    {"p", 2, 0, 1},  // 32
    {"text", 2, 0, 1},  // 33
    {"::before", 3, 0, 1},  // 34
    {"::after", 3, 0, 1},  // 35
    {"::marker", 3, 0, 1},  // 36
    {"::shade", 2, 0, 0},  // 37
    {"ul", 2, 0, 0},  // 38
    {"ol", 2, 0, 0},  // 39
    {"dl", 2, 0, 0},  // 40
    {"dir", 2, 0, 0},  // 41
    {"menu", 2, 0, 0},  // 42
    {"pre", 2, 0, 1},  // 43
    {"div", 2, 0, 0},  // 44
    {"center", 2, 0, 0},  // 45
    {"blockquote", 2, 0, 0},  // 46
    {"dd", 2, 0, 0},  // 47
    {"dt", 2, 0, 0},  // 48
    {"li", 2, 0, 0},  // 49
    {"form", 2, 0, 0},  // 50
    {"hr", 2, 1, 0},  // 51
    {"splitter", 2, 0, 0},  // 52
    {"h1", 2, 0, 1},  // 53
    {"h2", 2, 0, 1},  // 54
    {"h3", 2, 0, 1},  // 55
    {"h4", 2, 0, 1},  // 56
    {"h5", 2, 0, 1},  // 57
    {"h6", 2, 0, 1},  // 58
    {"address", 2, 0, 0},  // 59
    {"a", 3, 0, 2},  // 60
    {"img", 1, 1, 5},  // 61
    {"font", 3, 0, 1},  // 62
    {"basefont", 8, 1, 3},  // 63
    {"map", 8, 0, 0},  // 64
    {"area", 8, 0, 0},  // 65
    {"html", 2, 0, 0},  // 66
    {"body", 2, 0, 0},  // 67
    {"head", 8, 0, 0},  // 68
    {"table", 4, 0, 0},  // 69
    {"td", 7, 0, 0},  // 70
    {"th", 7, 0, 0},  // 71
    {"tbody", 5, 0, 0},  // 72
    {"thead", 5, 0, 0},  // 73
    {"tfoot", 5, 0, 0},  // 74
    {"caption", 2, 0, 0},  // 75
    {"col", 8, 1, 5},  // 76
    {"colgroup", 8, 0, 0},  // 77
    {"tr", 6, 0, 0},  // 78
    {"title", 8, 0, 3},  // 79
    {"isindex", 8, 0, 3},  // 80
    {"base", 8, 0, 3},  // 81
    {"style", 8, 2, 3},  // 82
    {"meta", 8, 1, 3},  // 83
    {"link", 8, 1, 3},  // 84
    {"script", 8, 2, 3},  // 85
    {"component", 8, 2, 3},  // 86
    {"reactor", 8, 2, 3},  // 87
    {"option", 2, 0, 0},  // 88
    {"optgroup", 2, 0, 0},  // 89
    {"options", 2, 0, 0},  // 90
    {"widget", 2, 0, 0},  // 91
    {"param", 8, 0, 3},  // 92
    {"object", 1, 0, 0},  // 93
    {"fieldset", 2, 0, 0},  // 94
    {"legend", 2, 0, 0},  // 95
    {"span", 3, 0, 1},  // 96
    {"label", 3, 0, 0},  // 97
    {"nobr", 3, 0, 0},  // 98
    {"iframe", 2, 0, 0},  // 99
    {"frame", 2, 0, 0},  // 100
    {"frameset", 2, 0, 0},  // 101
    {"popup", 2, 0, 0},  // 102
    {"include", 2, 0, 3},  // 103
    {"picture", 2, 0, 0},  // 104
    {"icon", 1, 0, 0},  // 105
    {"section", 2, 0, 0},  // 106
    {"article", 2, 0, 0},  // 107
    {"aside", 2, 0, 0},  // 108
    {"hgroup", 2, 0, 0},  // 109
    {"header", 2, 0, 0},  // 110
    {"footer", 2, 0, 0},  // 111
    {"main", 2, 0, 0},  // 112
    {"pageframe", 2, 0, 0},  // 113
    {"pagebox", 2, 0, 0},  // 114
    {"nav", 2, 0, 0},  // 115
    {"toolbar", 2, 0, 0},  // 116
    {"mark", 3, 0, 1},  // 117
    {"progress", 1, 0, 0},  // 118
    {"meter", 1, 0, 0},  // 119
    {"time", 3, 0, 0},  // 120
    {"figure", 2, 0, 0},  // 121
    {"figcaption", 2, 0, 0},  // 122
    {"details", 2, 0, 0},  // 123
    {"summary", 2, 0, 0},  // 124
    {"svg", 1, 0, 0},  // 125
    {"g", 1, 0, 0},  // 126
    {"path", 1, 0, 0},  // 127
    {"rect", 1, 0, 0},  // 128
    {"circle", 1, 0, 0},  // 129
    {"ellipse", 1, 0, 0},  // 130
    {"line", 1, 0, 0},  // 131
    {"polyline", 1, 0, 0},  // 132
    {"polygon", 1, 0, 0},  // 133
    {"switch", 1, 0, 0},  // 134
    {"use", 1, 0, 0},  // 135
    {"defs", 8, 0, 0},  // 136
    {"mask", 8, 0, 0},  // 137
    {"radialgradient", 1, 0, 0},  // 138
    {"lineargradient", 1, 0, 0},  // 139
    {"stop", 1, 0, 0},  // 140
    {"video", 2, 0, 0},  // 141
    {"source", 8, 1, 3},  // 142
    {"canvas", 2, 2, 3},  // 143
    {"_service", 8, 0, 0},  // 144
    {"_fragment", 8, 0, 0},  // 145
    {"_total", 3, 0, 0},  // 146
};
// The division gives the number of rows, here 147, so valid tag ids run from 0 to 146. It has to
// stand in this file because the header declares the array without a bound, which leaves sizeof
// unusable elsewhere; other code must loop up to this count. A row's id is purely its position,
// and the number in the comment behind it is not checked by the compiler. A row inserted in the
// middle therefore moves the id of each later row: one put before "p" would turn "p" from 32 into
// 33. A row added at the end moves nothing.
const int tag_count = int(sizeof(tags) / sizeof(tags[0]));

// An attribute's id is its position here. The rows hold six names each, so the id is six times the
// row, counted from 0, plus the column: "value" is in row 5, column 1, which makes it 31. Keep the
// six-a-row layout when editing, since no index comments help here. Apart from slot 0 the names
// are in lower case, including SVG ones such as "viewbox" and "gradientunits". Ids are separate
// from those of the property table: "color" is attribute 34 but property 6, so an id means nothing
// without knowing its table.
const char* const attributes[] = {
    "UNKNOWN", "class", "style", "name", "id", "key",
    "href", "src", "sandbox", "width", "height", "target",
    "type", "lang", "forlang", "styleset", "background", "bgcolor",
    "vspace", "hspace", "border", "bordercolor", "cellpadding", "cellspacing",
    "fixedrows", "fixedcols", "fixedlayout", "align", "valign", "alt",
    "size", "value", "novalue", "placeholder", "color", "nowrap",
    "rowspan", "colspan", "flow", "minwidth", "minheight", "maxwidth",
    "maxheight", "face", "tabindex", "checked", "selected", "disabled",
    "readonly", "current", "anchor", "multiple", "label", "popup",
    "cols", "rows", "title", "titleid", "role", "prototype",
    "max", "maxvalue", "min", "minvalue", "step", "maxlength",
    "dir", "command", "start", "tooltip", "expanded", "collapsed",
    "visible", "hidden", "for", "at", "contenteditable", "rel",
    "aria-label", "aria-labelledby", "aria-describedby", "aria-description", "media", "rx",
    "ry", "r", "x", "y", "viewbox", "d",
    "x1", "y1", "x2", "y2", "cx", "cy",
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "stroke-opacity", "marker",
    "marker-start", "marker-mid", "marker-end", "stop-color", "stop-opacity", "opacity",
    "text-anchor", "alignment-baseline", "dominant-baseline", "gradientunits", "offset", "gradienttransform",
    "transform", "points", "spellcheck", "as", "theme", "window-state",
};
// There are 21 rows of six, so this is 126 and the valid ids are 0 to 125. The array holds
// pointers, so the division counts names whatever their length. A comma lost between two names
// still compiles, because adjacent string literals join: "x" "y" would become the single name
// "xy", the count would fall to 125 and each later id would drop by one. Checking that this value
// changed by exactly the number of names added or removed catches that slip.
const int attribute_count = int(sizeof(attributes) / sizeof(attributes[0]));

// {name, update kind}: 5 re-measure, 4 re-layout, 2 repaint.
const builtin_property properties[] = {
    {"direction", 5},  // 0
    {"display", 5},  // 1
    {"visibility", 5},  // 2
    {"layer", 2},  // 3
    {"clear", 5},  // 4
    {"float", 5},  // 5
    {"color", 2},  // 6
    {"font", 5},  // 7
    {"font-family", 5},  // 8
    {"font-size", 5},  // 9
    {"font-style", 5},  // 10
    {"font-variant", 5},  // 11
    {"font-variant-ligatures", 5},  // 12
    {"font-variant-caps", 5},  // 13
    {"font-weight", 5},  // 14
    {"font-rendering-mode", 5},  // 15
    {"letter-spacing", 4},  // 16
    {"line-height", 4},  // 17
    {"baseline-shift", 4},  // 18
    {"text-align", 5},  // 19
    {"text-decoration", 2},  // 20
    {"text-decoration-style", 2},  // 21
    {"text-decoration-line", 2},  // 22
    {"text-decoration-color", 2},  // 23
    {"text-decoration-thickness", 2},  // 24
    {"text-indent", 5},  // 25
    {"text-overflow", 5},  // 26
    {"text-shadow", 2},  // 27
    {"text-transform", 5},  // 28
    {"white-space", 5},  // 29
    {"text-wrap", 5},  // 30
    {"word-wrap", 5},  // 31
    {"word-break", 5},  // 32
    {"tab-size", 5},  // 33
    {"text-selection-color", 2},  // 34
    {"text-selection-background-color", 2},  // 35
    {"text-selection-caret-color", 2},  // 36
    {"text-selection", 2},  // 37
    {"content-isolate", 2},  // 38
    {"min-height", 5},  // 39
    {"min-width", 5},  // 40
    {"max-height", 5},  // 41
    {"max-width", 5},  // 42
    {"height", 5},  // 43
    {"width", 5},  // 44
    {"size", 5},  // 45
    {"box-sizing", 5},  // 46
    {"clip-box", 2},  // 47
    {"vertical-align", 5},  // 48
    {"content-vertical-align", 5},  // 49
    {"horizontal-align", 5},  // 50
    {"content-horizontal-align", 5},  // 51
    {"background", 2},  // 52
    {"background-attachment", 2},  // 53
    {"background-color", 2},  // 54
    {"background-image", 2},  // 55
    {"background-position", 2},  // 56
    {"background-position-top", 2},  // 57
    {"background-position-left", 2},  // 58
    {"background-position-right", 2},  // 59
    {"background-position-bottom", 2},  // 60
    {"background-repeat", 2},  // 61
    {"background-offset", 2},  // 62
    {"background-offset-top", 2},  // 63
    {"background-offset-left", 2},  // 64
    {"background-offset-right", 2},  // 65
    {"background-offset-bottom", 2},  // 66
    {"background-size", 2},  // 67
    {"background-width", 2},  // 68
    {"background-height", 2},  // 69
    {"background-clip", 2},  // 70
    {"background-image-frame", 2},  // 71
    {"background-blend-mode", 2},  // 72
    {"border", 4},  // 73
    {"border-bottom", 4},  // 74
    {"border-bottom-color", 2},  // 75
    {"border-bottom-style", 2},  // 76
    {"border-bottom-width", 5},  // 77
    {"border-collapse", 5},  // 78
    {"border-color", 2},  // 79
    {"border-left", 4},  // 80
    {"border-left-color", 2},  // 81
    {"border-left-style", 2},  // 82
    {"border-left-width", 4},  // 83
    {"border-right", 4},  // 84
    {"border-right-color", 2},  // 85
    {"border-right-style", 2},  // 86
    {"border-right-width", 4},  // 87
    {"border-style", 2},  // 88
    {"border-top", 4},  // 89
    {"border-top-color", 2},  // 90
    {"border-top-style", 2},  // 91
    {"border-top-width", 4},  // 92
    {"border-width", 4},  // 93
    {"margin", 4},  // 94
    {"margin-bottom", 4},  // 95
    {"margin-left", 4},  // 96
    {"margin-right", 4},  // 97
    {"margin-top", 4},  // 98
    {"padding", 4},  // 99
    {"padding-bottom", 4},  // 100
    {"padding-left", 4},  // 101
    {"padding-right", 4},  // 102
    {"padding-top", 4},  // 103
    {"list-style", 2},  // 104
    {"list-style-image", 2},  // 105
    {"list-style-position", 2},  // 106
    {"list-style-type", 2},  // 107
    {"list-marker-color", 2},  // 108
    {"list-marker-size", 2},  // 109
    {"list-marker-style", 2},  // 110
    {"overflow", 4},  // 111
    {"overflow-x", 4},  // 112
    {"overflow-y", 4},  // 113
    {"overscroll-behavior", 2},  // 114
    {"overscroll-behavior-x", 2},  // 115
    {"overscroll-behavior-y", 2},  // 116
    {"cursor", 2},  // 117
    {"outline-color", 2},  // 118
    {"outline-width", 2},  // 119
    {"outline-style", 2},  // 120
    {"outline-offset", 2},  // 121
    {"outline", 2},  // 122
    {"image-rendering", 2},  // 123
    {"z-index", 2},  // 124
    {"position", 4},  // 125
    {"left", 4},  // 126
    {"right", 4},  // 127
    {"top", 4},  // 128
    {"bottom", 4},  // 129
    {"content", 5},  // 130
    {"border-spacing", 4},  // 131
    {"border-spacing-x", 4},  // 132
    {"border-spacing-y", 4},  // 133
    {"opacity", 2},  // 134
    {"outline-shift", 2},  // 135
    {"outline-shift-x", 2},  // 136
    {"outline-shift-y", 2},  // 137
    {"border-shape", 2},  // 138
    {"border-radius", 2},  // 139
    {"border-top-right-radius", 2},  // 140
    {"border-bottom-right-radius", 2},  // 141
    {"border-bottom-left-radius", 2},  // 142
    {"border-top-left-radius", 2},  // 143
    {"border-top-right-radius-x", 2},  // 144
    {"border-top-right-radius-y", 2},  // 145
    {"border-bottom-right-radius-x", 2},  // 146
    {"border-bottom-right-radius-y", 2},  // 147
    {"border-bottom-left-radius-x", 2},  // 148
    {"border-bottom-left-radius-y", 2},  // 149
    {"border-top-left-radius-x", 2},  // 150
    {"border-top-left-radius-y", 2},  // 151
    {"filter", 2},  // 152
    {"backdrop-filter", 2},  // 153
    {"transform-origin", 2},  // 154
    {"transform-origin-x", 2},  // 155
    {"transform-origin-y", 2},  // 156
    {"transform", 2},  // 157
    {"page-break-before", 5},  // 158
    {"page-break-after", 5},  // 159
    {"page-break-inside", 5},  // 160
    {"box-shadow", 2},  // 161
    {"fill", 2},  // 162
    {"fill-opacity", 2},  // 163
    {"fill-rule", 2},  // 164
    {"stroke", 2},  // 165
    {"stroke-width", 2},  // 166
    {"stroke-linecap", 2},  // 167
    {"stroke-linejoin", 2},  // 168
    {"stroke-miterlimit", 2},  // 169
    {"stroke-dasharray", 2},  // 170
    {"stroke-dashoffset", 2},  // 171
    {"stroke-opacity", 2},  // 172
    {"stop-color", 2},  // 173
    {"stop-opacity", 2},  // 174
    {"marker", 2},  // 175
    {"marker-start", 2},  // 176
    {"marker-mid", 2},  // 177
    {"marker-end", 2},  // 178
    {"flow", 5},  // 179
    {"flow-rows", 5},  // 180
    {"flow-columns", 5},  // 181
    {"scroll-manner", 2},  // 182
    {"scroll-manner-x", 2},  // 183
    {"scroll-manner-y", 2},  // 184
    {"behavior", 5},  // 185
    {"foreground", 2},  // 186
    {"foreground-attachment", 2},  // 187
    {"foreground-color", 2},  // 188
    {"foreground-image", 2},  // 189
    {"foreground-position", 2},  // 190
    {"foreground-position-top", 2},  // 191
    {"foreground-position-left", 2},  // 192
    {"foreground-position-right", 2},  // 193
    {"foreground-position-bottom", 2},  // 194
    {"foreground-repeat", 2},  // 195
    {"foreground-size", 2},  // 196
    {"foreground-width", 2},  // 197
    {"foreground-height", 2},  // 198
    {"foreground-clip", 2},  // 199
    {"foreground-image-frame", 2},  // 200
    {"foreground-image-cursor", 2},  // 201
    {"foreground-blend-mode", 2},  // 202
    {"role", 2},  // 203
    {"transition", 2},  // 204
    {"transition-delay", 2},  // 205
    {"transition-duration", 2},  // 206
    {"transition-property", 2},  // 207
    {"transition-timing-function", 2},  // 208
    {"animation", 2},  // 209
    {"animation-name", 2},  // 210
    {"animation-duration", 2},  // 211
    {"animation-delay", 2},  // 212
    {"animation-iteration-count", 2},  // 213
    {"animation-direction", 2},  // 214
    {"animation-timing-function", 2},  // 215
    {"animation-fill-mode", 2},  // 216
    {"animation-play-state", 2},  // 217
    {"prototype", 5},  // 218
    {"aspect", 5},  // 219
    {"background-image-transformation", 2},  // 220
    {"foreground-image-transformation", 2},  // 221
    {"vertical-scrollbar", 2},  // 222
    {"horizontal-scrollbar", 2},  // 223
    {"context-menu", 2},  // 224
    {"style-set", 5},  // 225
    {"style-set-base", 2},  // 226
    {"appearance", 5},  // 227
    {"pointer-events", 2},  // 228
    {"hit-margin", 2},  // 229
    {"accept-drop", 2},  // 230
    {"draggable", 2},  // 231
    {"drop", 2},  // 232
    {"background-gradient", 2},  // 233
    {"foreground-gradient", 2},  // 234
    {"mapping", 2},  // 235
    {"popup-position", 2},  // 236
    {"popup-anchor-reference-point", 2},  // 237
    {"popup-reference-point", 2},  // 238
    {"popup-attachment", 2},  // 239
    {"zoom", 5},  // 240
    {"word-spacing", 4},  // 241
    {"clip", 2},  // 242
    {"counter-reset", 5},  // 243
    {"counter-increment", 5},  // 244
    {"quotes", 5},  // 245
    {"background-origin", 2},  // 246
    {"border-image", 2},  // 247
    {"border-image-source", 2},  // 248
    {"border-image-slice", 2},  // 249
    {"border-image-width", 2},  // 250
    {"border-image-outset", 2},  // 251
    {"border-image-repeat", 2},  // 252
};
// This is 253, with property ids 0 to 252. Like the other two counts it is a constant expression,
// so it is set before any dynamic initialisation and other static objects may rely on it while
// they are being built. When adding a property, choose the update kind per row and not per family:
// "border" is 4 because it can change widths, while "border-color" is 2 because it changes only
// paint. The shorthand and its parts are separate rows with separate ids, and nothing in the table
// links them.
const int property_count = int(sizeof(properties) / sizeof(properties[0]));

}  // namespace html::names_tables
