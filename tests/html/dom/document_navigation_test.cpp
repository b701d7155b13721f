/*
 * Tests the decisions behind following a link, without following one. plan_navigation takes an
 * address and a target name and returns a plan: what kind of action applies and which element it
 * concerns. The documents here have no view, so a plan that would need one comes back as
 * kind::none. The last test covers the separate mapping from key codes to scroll commands.
 */
#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/known_names.h"

namespace {

using kind = html::document::navigation::kind;
using test::wide;

// Null for id or name leaves that attribute out. The attributes are written directly, after the
// element is already in the tree. The returned handle keeps the element alive while tests compare
// raw target pointers.
tool::handle<html::element> child(html::element* parent, int32_t tag, const char16_t* id, const char16_t* name) {
  tool::handle<html::element> el = html::element::create(tag);
  parent->append_child(el.ptr(), nullptr);
  if (id) el->attributes.set(html::ATTR_ID, wide(id));
  if (name) el->attributes.set(html::ATTR_NAME, wide(name));
  return el;
}

TEST(navigation, fragments_compare_ids_and_names_as_text) {
  tool::handle<html::document> doc = html::document::create(wide(u"https://example.org/a.htm"));
  tool::handle<html::element> quoted = child(doc.ptr(), html::TAG_DIV, u"a'b", nullptr);
  tool::handle<html::element> y = child(doc.ptr(), html::TAG_DIV, u"y", nullptr);
  tool::handle<html::element> named = child(doc.ptr(), html::TAG_A, nullptr, u"n");
  struct fragment_case {
    const char16_t* url;
    kind what;
    html::element* target;
  };
  // The address is first resolved against the document: "a.htm#y" names this very document and so
  // is a fragment, while "b.htm#y" is not. A fragment that matches nothing keeps its kind and has
  // a null target.
  const fragment_case cases[] = {
      {u"#a'b", kind::fragment, quoted.ptr()},
      {u"#x'],[id='y", kind::fragment, nullptr},  // no selector splicing: nothing has that id
      {u"#n", kind::fragment, named.ptr()},
      {u"#", kind::fragment, nullptr},  // the empty fragment, as browsers take it
      {u"a.htm#y", kind::fragment, y.ptr()},
      {u"https://example.org/a.htm#n", kind::fragment, named.ptr()},
      {u"b.htm#y", kind::none, nullptr},  // another document: a load, which needs a view
      {u"", kind::none, nullptr},
  };
  for (const auto& c : cases) {
    html::document::navigation plan = doc->plan_navigation(nullptr, wide(c.url), wide(u""));
    // The address is added to the failure message, as the line number alone does not tell which
    // row failed.
    EXPECT_EQ(plan.what, c.what) << test::narrow(tool::ustring(wide(c.url)));
    EXPECT_EQ(plan.target, c.target);
  }
}

TEST(navigation, targets_frames_and_the_desktop) {
  tool::handle<html::document> outer = html::document::create(wide(u"https://example.org/top.htm"));
  tool::handle<html::element> named_frame = child(outer.ptr(), html::known::tag_iframe, nullptr, u"side");
  // This frame has only an id and no name. It holds the inner document and serves as the fallback
  // target below.
  tool::handle<html::element> holder = child(outer.ptr(), html::known::tag_frame, u"main", nullptr);
  tool::handle<html::document> inner = html::document::create(wide(u"https://example.org/in.htm"));
  holder->append_child(inner.ptr(), nullptr);

  html::document::navigation plan = inner->plan_navigation(nullptr, wide(u"x.htm"), wide(u"side"));
  EXPECT_EQ(plan.what, kind::frame);  // found in the outer document
  EXPECT_EQ(plan.target, named_frame.ptr());
  // "_blank" is not treated as a missing frame name: it gives none here, without falling back to
  // the holding frame.
  EXPECT_EQ(inner->plan_navigation(nullptr, wide(u"x.htm"), wide(u"_blank")).what, kind::none);
  plan = inner->plan_navigation(nullptr, wide(u"x.htm"), wide(u"nowhere"));
  EXPECT_EQ(plan.what, kind::parent_frame);  // no such frame: the frame that holds the document
  EXPECT_EQ(plan.target, holder.ptr());

  struct system_case {
    const char16_t* page;
    const char16_t* url;
    kind what;
  };
  // The scheme of the page decides together with that of the address. A network page may hand
  // https and mailto addresses to the system but not file or smb ones, while file, data and
  // application pages may open files.
  const system_case cases[] = {
      {u"https://example.org/a.htm", u"https://example.org/b", kind::system},
      {u"https://example.org/a.htm", u"mailto:x@example.org", kind::system},
      {u"https://example.org/a.htm", u"file:///usr/bin/xterm", kind::system_refused},
      {u"https://example.org/a.htm", u"smb://host/share/run.exe", kind::system_refused},
      {u"file:///home/u/a.htm", u"file:///home/u/b.pdf", kind::system},
      {u"this://app/main.htm", u"file:///tmp/report.pdf", kind::system},
      {u"vorlix://app/main.htm", u"file:///tmp/report.pdf", kind::system},
      // Local unless a network page opened it (the view marks those).
      {u"data:text/html,<p>x</p>", u"file:///tmp/report.pdf", kind::system},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(test::narrow(tool::ustring(wide(c.url))));
    // Each row needs its own document because the page address is one of the inputs.
    tool::handle<html::document> page = html::document::create(wide(c.page));
    EXPECT_EQ(page->plan_navigation(nullptr, wide(c.url), wide(u"@system")).what, c.what);
    // Both spellings of the target, with and without the '@', must lead to the same decision.
    EXPECT_EQ(page->plan_navigation(nullptr, wide(c.url), wide(u"system")).what, c.what);
  }
}

TEST(navigation, keys_give_scroll_commands) {
  // Each row holds a key code, the expected command and 1 for vertical. The command alone is
  // ambiguous: keys 262 and 264 both give 2, the first horizontally and the second vertically.
  const int32_t expect[][3] = {{262, 2, 0}, {263, 3, 0}, {264, 2, 1}, {265, 3, 1},
                               {266, 5, 1}, {267, 4, 1}, {268, 0, 1}, {269, 1, 1}};
  for (const auto& e : expect) {
    // No row expects -1, so a command left unset fails the comparison. Both outputs are fresh for
    // each key, so nothing carries over from the row before.
    int32_t command = -1;
    bool vertical = false;
    ASSERT_TRUE(html::document::scroll_command_for_key(e[0], command, vertical)) << e[0];
    EXPECT_EQ(command, e[1]);
    EXPECT_EQ(vertical, e[2] != 0);
  }
  int32_t command = -1;
  bool vertical = false;
  // 270 is the first code past the table and must be refused by the return value.
  EXPECT_FALSE(html::document::scroll_command_for_key(270, command, vertical));
}

}  // namespace
