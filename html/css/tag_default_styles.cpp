/*
 * Builds the declarations that each registered tag starts with. A first pass over all tag ids
 * stores a new list holding the display that follows from the tag's display class; a second pass
 * looks lists up by tag name and adds fonts, margins, colours, flows and behaviors. The second
 * pass depends on the first, because it only extends lists that are already stored. The whole
 * build runs under a lock, and the list of tag 0 serves as the mark that it has been done. The
 * style for anonymous tables is made separately and belongs to no tag.
 */
#include "html/css/tag_default_styles.h"

#include <initializer_list>
#include <mutex>

#include "html/css/style_prop_list.h"
#include "html/dom/names.h"
#include "html/values/color_value.h"
#include "html/values/keyword_sets.h"
#include "html/values/length_spec.h"

namespace html {

namespace {

using tool::value;

value em(double n) { return value::from_length(n, LU_EM); }
value dip(double n) { return value::from_length(n, LU_DIP); }
value percent(double n) { return value::from_length(n, LU_PERCENT); }
value flex(double n) { return value::from_length(n, LU_FLEX); }
// A length whose unit says "keyword" and whose payload is the keyword's code, for sizes such as
// auto or max-content that have no number.
value keyword_length(int32_t code) { return value::from_length_payload(LU_KEYWORD, code); }
// A code has meaning only within its set: 1 is the solid style among the border styles but
// something else among the display words. Always pair a code with the set it was taken from.
value word(const keyword_set& set, int32_t code) { return value::from_enum(&set, code); }
value text(const char16_t* s) { return value::from_chars(tool::wchars::from_cstr(s)); }
value inherit() { return value::make_null(value::null_inherit); }
value literal_color(uint32_t colorref) { return color_value::literal(colorref).to_value(); }
// The lookup result is ignored, so a misspelt name raises no error here. Check new names against
// the colour table.
value system_color(const char* name) {
  color_value c;
  (void)color_value::find_named(name, int32_t(std::char_traits<char>::length(name)), c);
  return c.to_value();
}

// One tag's list under construction; declarations go in the order given.
class defaults {
 public:
  // Borrows the list without owning it; the list must outlive this object.
  explicit defaults(style_prop_list* list) : list_(list) {}
  // An unknown property name is skipped without a word, so a typing error here shows up only as a
  // missing default. Id 0 is a valid property. Returning *this lets the calls chain.
  defaults& set(const char* property, const value& v) {
    int32_t id = css_property_find(tool::chars::from_cstr(property));
    if (id >= 0) list_->set_value(id, v, false);
    return *this;
  }
  // Gives several values to a single declaration, as for a shorthand such as `padding`. The array
  // behind `values` lives only as long as the calling expression.
  defaults& set_list(const char* property, std::initializer_list<value> values) {
    int32_t id = css_property_find(tool::chars::from_cstr(property));
    if (id >= 0) list_->set_values(id, values.begin(), int32_t(values.size()), false);
    return *this;
  }

 private:
  style_prop_list* list_;
};

// Null for a tag that is not registered and also for id 0, so tag 0 never gets more than its
// display default. The cast relies on build() having stored a style_prop_list under each id.
style_prop_list* list_of(const char* tag) {
  int32_t id = tag_id(tool::string(tag), false);
  if (id <= 0) return nullptr;
  return static_cast<style_prop_list*>(tag_default_style(id));
}

// Applies `fill` to the list of every named tag that is registered.
template <typename F>
void for_tags(std::initializer_list<const char*> tags, F fill) {
  // A tag may appear in several calls, and each one adds to the same list: "style" gets its
  // white-space from one call and its behavior from another. Names that are not registered are
  // passed over.
  for (const char* t : tags)
    if (style_prop_list* l = list_of(t)) {
      defaults d(l);
      fill(d);
    }
}

// The display class is a numbering of its own, not the keyword code: class 0 takes code 4 and
// class 8 takes code 0. A new class needs its own case here, or its tags get no display at all.
void set_display(defaults& d, int32_t display_class) {
  const keyword_set& k = display_keywords();
  switch (display_class) {
    case 0: d.set("display", word(k, 4)); break;
    // The only class that also declares a width, which makes the box as wide as its content wants.
    case 1: d.set("display", word(k, 2)).set("width", keyword_length(LK_MAX_CONTENT)); break;
    case 2: d.set("display", word(k, 3)); break;
    case 3: d.set("display", word(k, 1)); break;
    case 4: d.set("display", word(k, 6)); break;
    // This class and the next need a flow besides the display word, as their children are laid out
    // as table rows and cells.
    case 5: d.set("display", word(k, 8)).set("flow", text(u"table-body")); break;
    case 6: d.set("display", word(k, 9)).set("flow", text(u"table-row")); break;
    case 7: d.set("display", word(k, 10)); break;
    case 8: d.set("display", word(k, 0)); break;
    default: break;  // no display declared
  }
}

// One centred, unrepeated foreground image. `size` goes to both width and height, so callers
// choose between stretching over the box (100%) and fitting inside it (contain).
void foreground_centered(defaults& d, const value& size) {
  d.set("foreground-repeat", value::from_int(0))
      .set("foreground-clip", word(clip_keywords(), 3))
      .set("foreground-position-top", percent(50))
      .set("foreground-position-left", percent(50))
      .set("foreground-width", size)
      .set("foreground-height", size);
}

// Must run after every tag has its list. "br", "popup" and "li" declare display again here, after
// the one set from their display class, so the order of the two passes matters for them.
void add_tag_specific() {
  const value bold = value::from_int(700);
  const value italic = word(font_style_keywords(), 1);
  const value flow_code_15 = word(flow_keywords(), 15);
  for_tags({"b", "strong"}, [&](defaults& d) { d.set("font-weight", bold); });
  for_tags({"i", "em", "dfn", "cite"}, [&](defaults& d) { d.set("font-style", italic); });
  for_tags({"br"}, [&](defaults& d) { d.set("display", word(display_keywords(), 1)); });
  for_tags({"nobr"}, [&](defaults& d) { d.set("white-space", word(white_space_keywords(), 1)); });
  for_tags({"sub"}, [&](defaults& d) {
    d.set("vertical-align", word(vertical_align_keywords(), 4)).set("font-size", em(0.83));
  });
  for_tags({"sup"}, [&](defaults& d) {
    d.set("vertical-align", word(vertical_align_keywords(), 5)).set("font-size", em(0.83));
  });
  for_tags({"tt", "code", "samp", "kbd"}, [&](defaults& d) { d.set("font-family", text(u"monospace")); });
  for_tags({"s", "strike", "del"},
           [&](defaults& d) { d.set("text-decoration-line", word(text_decoration_keywords(), 4)); });
  for_tags({"u", "ins"}, [&](defaults& d) { d.set("text-decoration-line", word(text_decoration_keywords(), 1)); });
  for_tags({"mark"}, [&](defaults& d) { d.set("background-color", literal_color(0x0093FCFC)); });
  for_tags({"big"}, [&](defaults& d) { d.set("font-size", em(1.17)); });
  for_tags({"small"}, [&](defaults& d) { d.set("font-size", em(0.83)); });
  for_tags({"pre"}, [&](defaults& d) {
    d.set("font-family", text(u"monospace"))
        .set("margin-top", em(1))
        .set("margin-bottom", em(1))
        .set("white-space", word(white_space_keywords(), 2));
  });
  for_tags({"style", "script"}, [&](defaults& d) { d.set("white-space", word(white_space_keywords(), 2)); });
  for_tags({"p"}, [&](defaults& d) { d.set("margin-top", em(1)).set("margin-bottom", em(1)); });
  // Auto sizes leave the box to the image, which then fills it through the 100% foreground.
  for_tags({"img", "picture"}, [&](defaults& d) {
    d.set("width", keyword_length(LK_AUTO)).set("height", keyword_length(LK_AUTO)).set("flow", flow_code_15);
    foreground_centered(d, percent(100));
  });
  // A square that follows the font size: 1.2em is 24 units at a font size of 20. The picture is
  // fitted inside it, not stretched as for "img".
  for_tags({"icon"}, [&](defaults& d) {
    d.set("width", em(1.2)).set("height", em(1.2)).set("flow", flow_code_15);
    foreground_centered(d, keyword_length(LK_CONTAIN));
    // The colour is given as a function value without arguments, not as a fixed colour, so it can
    // follow the element's text colour.
    d.set("fill", value::from_function(new tool::function_value(tool::ustring(u"currentcolor"))))
        .set("vertical-align", word(vertical_align_keywords(), 2));
  });
  for_tags({"popup"}, [&](defaults& d) {
    d.set("background-color", literal_color(0x00FFFFFF)).set("display", word(display_keywords(), 0));
  });
  for_tags({"text"}, [&](defaults& d) { d.set("flow", text(u"text")); });
  for_tags({"center"}, [&](defaults& d) { d.set("text-align", word(text_align_keywords(), 2)); });
  // Margins are in em of the heading's own font size, not its parent's. With a parent font of
  // 16px, h1 is 32px and its margins are 0.67 * 32 = 21.44px; h4 stays at 16px with margins of
  // 21.28px. Changing a size therefore also changes the space around it.
  struct heading {
    const char* tag;
    double margin;
    double size;
  };
  for (const heading& h : {heading{"h1", 0.67, 2}, heading{"h2", 0.83, 1.5}, heading{"h3", 1, 1.17},
                           heading{"h4", 1.33, 1}, heading{"h5", 1.67, 0.83}, heading{"h6", 2.33, 0.67}})
    for_tags({h.tag}, [&](defaults& d) {
      d.set("margin-top", em(h.margin)).set("margin-bottom", em(h.margin)).set("font-size", em(h.size));
      d.set("font-weight", bold);
    });
  const value solid = word(border_style_keywords(), 1);
  // The content is 0 high; what shows is the two 1dip borders, shadow colour above and light
  // colour below, which together look like a groove 2dip high.
  for_tags({"hr"}, [&](defaults& d) {
    d.set("margin-top", dip(6))
        .set("margin-bottom", dip(6))
        .set("height", dip(0))
        .set("border-top-width", dip(1))
        .set("border-bottom-width", dip(1))
        .set("border-top-style", solid)
        .set("border-bottom-style", solid)
        .set("border-top-color", system_color("threedshadow"))
        .set("border-bottom-color", system_color("threedlight"));
  });
  const value overflow_none = word(overflow_keywords(), -1);
  for_tags({"body"}, [&](defaults& d) {
    d.set("margin", dip(8)).set("overflow", overflow_none).set("width", flex(1)).set("height", flex(1));
  });
  // Width and right margin are both flexible, but max-width stops the legend at its content's
  // width, so it does not spread across the whole fieldset.
  for_tags({"legend"}, [&](defaults& d) {
    d.set("margin-left", dip(6))
        .set("margin-right", flex(1))
        .set("padding-left", dip(4))
        .set("padding-right", dip(4))
        .set("max-width", keyword_length(LK_MAX_CONTENT))
        .set("width", flex(1))
        .set("color", system_color("inactivecaption"));
  });
  // The padding runs top, right, bottom, left. Its negative top of -0.7em draws the content up
  // towards the border, where a legend sits, and the 0.7em top margin makes the matching room
  // above. Keep the two numbers equal.
  for_tags({"fieldset"}, [&](defaults& d) {
    d.set("border-color", system_color("threeddarkshadow"))
        .set("border-width", dip(1))
        .set("border-style", solid)
        .set_list("padding", {em(-0.7), dip(4), dip(4), dip(4)})
        .set("margin-top", em(0.7))
        .set("margin-bottom", dip(1));
  });
  // Text, window and selection colours come from the system palette, so a page without a style
  // sheet follows the desktop's colours.
  for_tags({"html"}, [&](defaults& d) {
    d.set("color", system_color("windowtext"))
        .set("size", flex(1))
        .set("background-color", system_color("window"))
        .set("text-selection-color", system_color("highlighttext"))
        .set("text-selection-background-color", system_color("highlight"))
        .set("clear", word(clear_keywords(), 3));
  });
  for_tags({"frame", "iframe"}, [&](defaults& d) { d.set("flow", text(u"vertical")); });
  for_tags({"frameset"}, [&](defaults& d) { d.set("overflow", word(overflow_keywords(), 1)); });
  for_tags({"toolbar"}, [&](defaults& d) {
    d.set("flow", text(u"horizontal")).set("background-color", system_color("threedface"));
  });
  // Style and colour are declared although the width is 0, so a sheet that sets only border-width
  // gets a visible border. The cells below do the same.
  for_tags({"table"}, [&](defaults& d) {
    d.set("border-color", system_color("threedlight"))
        .set("border-style", solid)
        .set("border-width", dip(0))
        .set("width", keyword_length(LK_AUTO))
        .set("border-spacing", dip(2))
        .set("padding", dip(2))
        .set("overflow", overflow_none);
  });
  // border-collapse is set to inherit on row groups, rows and cells alike. Each level takes it
  // from its parent, so leaving one out could cut cells off from the table's own setting.
  for_tags({"tbody", "thead", "tfoot"}, [&](defaults& d) {
    d.set("width", flex(1)).set("overflow", overflow_none).set("border-collapse", inherit());
  });
  for_tags({"tr"}, [&](defaults& d) { d.set("border-collapse", inherit()); });
  for_tags({"td", "th"}, [&](defaults& d) {
    d.set("border-color", system_color("threedlight"))
        .set("border-style", solid)
        .set("border-width", dip(0))
        .set("vertical-align", word(vertical_align_keywords(), 2))
        .set("overflow", overflow_none)
        .set("border-collapse", inherit());
  });
  for_tags({"caption"}, [&](defaults& d) { d.set("width", keyword_length(LK_AUTO)); });
  // Two values mean 1em above and below and 2em at the left and right.
  for_tags({"blockquote"}, [&](defaults& d) { d.set_list("margin", {em(1), em(2)}); });
  for_tags({"ul"}, [&](defaults& d) {
    d.set("margin-top", em(1)).set("margin-bottom", em(1)).set("padding-left", em(2));
    d.set("list-style-type", word(list_style_type_keywords(), 1));
  });
  // Same box as "ul"; only the marker code differs.
  for_tags({"ol"}, [&](defaults& d) {
    d.set("margin-top", em(1)).set("margin-bottom", em(1)).set("padding-left", em(2));
    d.set("list-style-type", word(list_style_type_keywords(), 4));
  });
  for_tags({"li"}, [&](defaults& d) { d.set("display", word(display_keywords(), 5)); });
  for_tags({"dl"}, [&](defaults& d) { d.set("margin-top", em(1)).set("margin-bottom", em(1)); });
  for_tags({"dd"}, [&](defaults& d) { d.set("padding-left", em(2)); });
  for_tags({"dir", "menu"}, [&](defaults& d) {
    d.set("margin-top", em(1)).set("margin-bottom", em(1)).set("padding-left", em(2));
  });
  // Behavior names need not match tag names: "component" shares the behavior of "reactor", and
  // "summary" acts as a button. In the list, only the first entry spells out its type, which is
  // what lets the type of the whole list be deduced.
  struct behavior_default {
    const char* tag;
    const char16_t* name;
  };
  for (const behavior_default& b :
       {behavior_default{"style", u"style-bag"}, {"reactor", u"reactor"}, {"component", u"reactor"},
        {"details", u"details"}, {"summary", u"button"}, {"output", u"output"}, {"htmlarea", u"htmlarea"},
        {"label", u"label"}, {"video", u"video"}, {"canvas", u"graphics"}, {"pageframe", u"page-content-box"},
        {"pagebox", u"page-box"}})
    for_tags({b.tag}, [&](defaults& d) { d.set("behavior", text(b.name)); });
  for_tags({"reactor"}, [&](defaults& d) { d.set("white-space", word(white_space_keywords(), 2)); });
  for_tags({"input", "select", "textarea"},
           [&](defaults& d) { d.set("width", keyword_length(LK_MIN_CONTENT)); });
  // The height is fixed at 1.2em, so an output without text still takes up a line.
  for_tags({"output"}, [&](defaults& d) { d.set("width", keyword_length(LK_MAX_CONTENT)).set("height", em(1.2)); });
  // Pseudo-elements are looked up like tags, under names that include the colons.
  for_tags({"::before", "::after"}, [&](defaults& d) { d.set("text-decoration-style", inherit()); });
  for_tags({"::marker"}, [&](defaults& d) { d.set("flow", text(u"text")); });
  for_tags({"video"}, [&](defaults& d) { foreground_centered(d, keyword_length(LK_CONTAIN)); });
  // The stroke width is in LU_PX, unlike the other small widths here, which are in LU_DIP.
  for_tags({"canvas"}, [&](defaults& d) {
    d.set("stroke-width", value::from_length(1, LU_PX))
        .set("stroke", literal_color(0))
        .set("fill", literal_color(0))
        .set("layer", word(layer_keywords(), 2));
  });
  for_tags({"svg"}, [&](defaults& d) {
    d.set("size", keyword_length(LK_AUTO))
        .set("flow", text(u"svg"))
        .set("overflow", word(overflow_keywords(), 1))
        .set("font-rendering-mode", word(font_rendering_mode_keywords(), 2));
  });
  // Each paint property is inherited explicitly, so a fill or stroke set on an enclosing element
  // reaches the shapes inside it.
  for_tags({"path", "rect", "circle", "ellipse", "line", "polyline", "polygon"}, [&](defaults& d) {
    d.set("flow", text(u"svg-element"));
    for (const char* p : {"fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap",
                          "stroke-linejoin", "stroke-dasharray", "stroke-dashoffset", "stroke-opacity"})
      d.set(p, inherit());
  });
  for_tags({"radialgradient", "lineargradient", "stop"}, [&](defaults& d) { d.set("flow", text(u"svg-element")); });
}

void build() {
  int32_t count = tag_count();
  for (int32_t id = 0; id < count; ++id) {
    // This handle lets go at the end of each round; from then on the list is reached through the
    // tag registry, which is where list_of() finds it.
    tool::handle<style_prop_list> list(new style_prop_list());
    defaults d(list.ptr());
    set_display(d, tag_display_class(id));
    set_tag_default_style(id, list.ptr());
  }
  add_tag_specific();
}

}  // namespace

// Returns a borrowed pointer to one shared list, so changing it would change every anonymous
// table. The language guarantees that the static is set up once, even when threads race to the
// first call.
style_prop_bag* anonymous_table_style() {
  // Made once and kept to the end: a static's destructor would run after
  // the value tables it refers to are gone.
  static auto* const list = [] {
    auto* l = new tool::handle<style_prop_list>(new style_prop_list());
    // The same display code as display class 4 in set_display(), without the borders, padding and
    // spacing that a "table" tag gets.
    defaults(l->ptr()).set("display", word(display_keywords(), 6));
    return l;
  }();
  return list->ptr();
}

void ensure_tag_default_styles() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // The test must stay under the lock: tag 0 gets its list first, so a thread testing without it
  // could take a half-finished build for a complete one.
  if (tag_default_style(0)) return;
  build();
}

}  // namespace html
