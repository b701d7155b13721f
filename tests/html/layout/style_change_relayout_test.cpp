#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/css/css_parser.h"
#include "html/css/css_script_env.h"
#include "html/css/element_style.h"
#include "html/css/style_prop_list.h"
#include "html/dom/ui_state.h"
#include "html/values/color_value.h"
#include "tests/html/layout/layout_fixture.h"
#include "tests/xdomjs/script_view.h"

namespace {

// A settled page whose element `a` takes style changes one after another;
// after each, `a` and the sibling below it must be laid out as on a page
// written with the final style.
struct restyled_page {
  static std::string markup(const std::string& style_of_a) {
    return "<html><head><style>html, body { margin: 0; padding: 0; font-size: 16px } "
           "div { margin: 0; padding: 0 }</style></head><body>"
           "<div id=a style=\"" + style_of_a + "\">ab</div><div id=b>ab</div></body></html>";
  }
  std::string style_of_a;
  layout_test::page changed;
  explicit restyled_page(const std::string& initial) : style_of_a(initial), changed(markup(initial), 400) {
    changed.view->update(false);  // nothing left over from loading
  }
  html::element& a() { return *changed.find("a"); }

  // Adds `text` to a's runtime declarations and applies them to its style
  // at once.
  void apply_runtime(const char* text) {
    ASSERT_TRUE(a().rare().runtime_style);
    auto* map = static_cast<html::style_prop_map*>(a().rare().runtime_style.ptr());
    const std::u16string wide(text, text + std::char_traits<char>::length(text));
    html::parse_style_attribute(map, changed.doc.ptr(), tool::wchars(wide.data(), int32_t(wide.size())));
    (void)html::apply_runtime_style(a(), changed.view.ptr(), changed.doc.ptr(), true);
    style_of_a += std::string("; ") + text;
  }
  void expect_laid_out_as_written() {
    changed.view->update(false);
    layout_test::page fresh(markup(style_of_a), 400);
    EXPECT_EQ(changed.dump(), fresh.dump()) << style_of_a;
  }
};

TEST(runtime_style, each_applied_change_is_laid_out) {
  struct steps_case {
    const char* name;
    std::vector<const char*> steps;
  };
  const steps_case cases[] = {
      {"padding twice", {"padding-top: 2px", "padding-top: 4px"}},
      {"back to the first value", {"padding-top: 4px", "padding-top: 1px"}},
      {"width, then margin", {"width: 100px", "margin-left: 10px"}},
      {"offsets", {"position: relative; top: 3px", "top: 5px"}},
      {"display", {"display: none", "display: block"}},
  };
  for (const steps_case& c : cases) {
    SCOPED_TRACE(c.name);
    restyled_page p("padding-top: 1px");
    for (const char* step : c.steps) {
      SCOPED_TRACE(step);
      p.apply_runtime(step);
      p.expect_laid_out_as_written();
    }
  }
}

TEST(runtime_style, a_colour_change_repaints_without_relayout) {
  restyled_page p("padding-top: 1px");
  p.apply_runtime("padding-top: 2px");
  p.expect_laid_out_as_written();
  ASSERT_TRUE(p.a().flags & html::EF_LAYOUT_VALID);
  p.apply_runtime("color: #ff0000");
  EXPECT_TRUE(p.a().flags & html::EF_LAYOUT_VALID);
  EXPECT_EQ(p.a().used_style->character.color, html::color_value(gool::argb(255, 0, 0, 255)));
  p.expect_laid_out_as_written();
}

// The entries that set a runtime declaration or the style attribute and
// leave the rest to the next update.
TEST(runtime_style, queued_changes_are_laid_out_each_time) {
  enum class entry { attribute, runtime_property, style_expression };
  const struct {
    const char* name;
    entry how;
  } entries[] = {
      {"style attribute", entry::attribute},
      {"runtime property", entry::runtime_property},
      {"style expression's element", entry::style_expression},
  };
  const double values[] = {2, 4, 1};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    restyled_page p("padding-top: 1px");
    for (double value : values) {
      const std::string px = std::to_string(int(value)) + "px";
      SCOPED_TRACE(px);
      p.style_of_a = "padding-top: " + px;
      const std::string text = e.how == entry::attribute ? p.style_of_a : px;
      const std::u16string wide(text.begin(), text.end());
      const tool::wchars chars(wide.data(), int32_t(wide.size()));
      switch (e.how) {
        case entry::attribute:
          p.a().set_attribute(html::ATTR_STYLE, chars, p.changed.view.ptr());
          break;
        case entry::runtime_property:
          ASSERT_TRUE(html::set_runtime_style_text(p.a(), tool::chars("padding-top"), chars));
          break;
        case entry::style_expression: {
          tool::handle<html::cssx::element_1> self(new html::cssx::element_1(p.changed.view.ptr(), &p.a()));
          const tool::value length = tool::value::from_length(value, tool::value::unit_px);
          ASSERT_TRUE(self->set_style(tool::wchars(u"padding-top", 11), length));
          break;
        }
      }
      p.expect_laid_out_as_written();
    }
  }
}

// `element.style.paddingTop = ...` from the page's own script, each value
// laid out as on a page written with it.
TEST(runtime_style, page_script_changes_are_laid_out_each_time) {
  // The update a host's next frame runs.
  const auto layout_of = [](xdomjs_test::script_view& v) {
    v.view->update(false);
    return html::dump_layout(v.view.ptr(), v.view->root.ptr());
  };
  xdomjs_test::script_view changed(restyled_page::markup("padding-top: 1px"));
  for (const char* value : {"2px", "4px", "1px"}) {
    SCOPED_TRACE(value);
    const std::string set = std::string("document.getElementById('a').style.paddingTop = '") + value + "'";
    EXPECT_EQ(changed.eval(set), value);
    xdomjs_test::script_view fresh(restyled_page::markup(std::string("padding-top: ") + value));
    EXPECT_EQ(layout_of(changed), layout_of(fresh));
  }
}

// A state change restyles the element whose state a rule tests, wherever it
// lies: alone in its parent, or inline between blocks (in an anonymous
// block that is not its parent), each way on and off again.
TEST(state_change, restyles_the_element_on_its_line) {
  const std::string bodies[] = {"<span id=s>x</span>", "<h2>t</h2><span id=s>x</span><p>y</p>",
                                "<div>t</div>text <b>bold</b> <span id=s>x</span><div>y</div>"};
  const html::color_value red(gool::argb(255, 0, 0, 255)), blue(gool::argb(0, 0, 255, 255));
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    layout_test::page p("<html><head><style>#s { color: #0000ff } #s:hover { color: #ff0000 }</style></head><body>" +
                            body + "</body></html>",
                        400);
    html::element* s = p.find("s");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->used_style_of(p.view.ptr())->character.color, blue);
    for (const bool hover : {true, false, true}) {
      if (hover) (void)s->set_state(p.view.ptr(), html::STATE_HOVER);
      else (void)s->clear_state(p.view.ptr(), html::STATE_HOVER);
      p.view->update(false);
      EXPECT_EQ(s->used_style_of(p.view.ptr())->character.color, hover ? red : blue) << "hover " << hover;
    }
  }
}

}  // namespace
