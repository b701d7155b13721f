/*
 * Checks how window attributes become numbers: first the keyword readers on their own, then
 * window_params::read on a document that carries the attributes. The second test reads three fresh
 * objects in turn, from no attributes, from a set of six, and with one more that overrides an
 * earlier one, so the order of the set calls matters.
 */
#include "html/view/window_params.h"

#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/view/test_view.h"

namespace {

tool::chars c(const char* s) { return tool::chars::from_cstr(s); }

TEST(window_params, keyword_tables) {
  const int32_t unset = html::window_params::unset;
  struct word_case {
    const char* name;
    int32_t (*read)(tool::chars);
    const char* text;
    int32_t value;
  };
  // Unlisted words fall back differently in each reader: 0 for the frame kind, 1 for the custom
  // frame, unset for the blur flags. The word "glassy" is unlisted in the first table but gives 2
  // in the second. The value 0x80000001 does not fit a positive int32_t, hence the cast.
  const word_case cases[] = {
      {"frame extended", html::window_frame_kind, "extended", 4},
      {"frame unlisted", html::window_frame_kind, "glassy", 0},
      {"custom glassy", html::custom_frame_kind, "glassy", 2},
      {"custom none", html::custom_frame_kind, "none", 0},
      {"custom unlisted", html::custom_frame_kind, "sparkly", 1},
      {"blur three words", html::blur_behind_flags, "dark ultra source-desktop", 530},
      {"blur none resets", html::blur_behind_flags, "dark none", 0},
      {"blur inherit", html::blur_behind_flags, "inherit light", int32_t(0x80000001u)},
      {"blur junk", html::blur_behind_flags, "  \t junk <> ", unset},
      {"blur empty", html::blur_behind_flags, "", unset},
      {"corners round-small", html::window_corner_flags, "round-small", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.read(c(k.text)), k.value);
  }
}

TEST(window_params, root_attributes) {
  auto v = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"a.htm"));
  v->set_document(doc.ptr());
  html::window_params none;
  none.read(doc.ptr());
  EXPECT_EQ(none.alignment, 5);  // absent alignment centres
  EXPECT_EQ(none.frame_kind, html::window_params::unset);

  auto set = [&](const char* name, const char16_t* value) {
    doc->attributes.set(html::attribute_id(name), tool::wchars(value));
  };
  set("custom-frame", u"glassy");
  set("window-resizable", u"off");
  set("window-alignment", u"-5");
  set("window-blurbehind", u"dark ultra source-desktop");
  set("window-width", u"640px");
  set("window-height", u"junk");
  html::window_params p;
  p.read(doc.ptr());
  EXPECT_EQ(p.frame_kind, 2);
  EXPECT_EQ(p.resizable, 0);
  EXPECT_EQ(p.alignment, -5);
  EXPECT_EQ(p.blur_behind, 530);
  EXPECT_NE(p.width.unit, html::LU_NONE);
  EXPECT_EQ(p.height.unit, html::LU_NONE);  // junk keeps the length unset
  // "window-frame" wins over the older attribute.
  set("window-frame", u"extended");
  // The "custom-frame" value from above is still set, so a result of 4 instead of 2 proves which
  // attribute has priority.
  html::window_params q;
  q.read(doc.ptr());
  EXPECT_EQ(q.frame_kind, 4);
  v->shutdown();
}

}  // namespace
