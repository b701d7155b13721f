/*
 * Checks where the icon behaviors take the file name and size from, when they look a picture up
 * again, and how a thumbnail made on another thread reaches its element. Asking for the image is
 * what starts the work in both tests. An icon comes back from that same call, while a thumbnail
 * request first returns null and the picture is there after a later page update.
 */
#include "html/behavior/media/file_icon.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::fileicon_ctl;
using html::behavior::filethumbnail_ctl;
using html::behavior::STATE_EXT_NO_PICTURE;
using html::behavior::STATE_MAKING_THUMBNAIL;
using widget_test::behavior_of;
using widget_test::widget_page;

// The accessors do not check for null, so a selector must name an element that carries the
// behavior. icon() also serves the file-thumbnail element, through the type fileicon_ctl.
struct icon_page : widget_page {
  explicit icon_page(const std::string& body) : widget_page("<html><body>" + body + "</body></html>") {}
  fileicon_ctl* icon(const char* selector) { return behavior_of<fileicon_ctl>(find(selector)); }
  gool::image* image(const char* selector) { return icon(selector)->image(find(selector)); }
};

}  // namespace

TEST(file_icon, names_sizes_and_lookups) {
  icon_page page(
      "<div id=a style='behavior:file-icon' filename='.txt' icon-size=small></div>"
      "<div id=space style='behavior:file-icon' filename=' '></div>"
      "<div id=own style='behavior:shell-icon'>/usr/bin</div>"
      "<div id=parent filename='.txt'><icon id=child style='behavior:shell-icon'></icon></div>"
      "<div id=odd style='behavior:shell-icon' filename='.txt' icon-size=huge></div>");
  ASSERT_TRUE(page.icon("#a"));
  gool::image* small = page.image("#a");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->pixel_size().width, 16);
  (void)page.image("#a");
  EXPECT_EQ(page.icon("#a")->lookups, 1);  // no change: one lookup
  (void)page.find("#a")->set_attribute(html::attribute_id("icon-size"), tool::wchars(u"large", 5), page.view.ptr());
  // The changed attribute alone is enough: the next request sees the new size and looks up a
  // second time.
  gool::image* large = page.image("#a");
  EXPECT_EQ(page.icon("#a")->lookups, 2);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->pixel_size().width, 32);
  // One space: no picture, no lookup, no state bit.
  EXPECT_EQ(page.image("#space"), nullptr);
  EXPECT_EQ(page.icon("#space")->lookups, 0);
  EXPECT_FALSE(page.find("#space")->state.has_high(STATE_EXT_NO_PICTURE));
  // The text content, the parent's name, and an unknown size (code 0).
  EXPECT_TRUE(page.image("#own"));
  EXPECT_EQ(page.icon("#own")->file_name, tool::ustring(u"/usr/bin"));
  EXPECT_TRUE(page.image("#child"));
  EXPECT_EQ(page.icon("#child")->file_name, tool::ustring(u".txt"));
  EXPECT_TRUE(page.image("#odd"));
  EXPECT_EQ(page.icon("#odd")->size_code, 0);
  // set_value renames; get_value reads the attribute.
  tool::value v;
  ASSERT_TRUE(page.icon("#a")->set_value(page.view.ptr(), page.find("#a"), tool::value::from_string(tool::ustring(u"x.png"))));
  ASSERT_TRUE(page.icon("#a")->get_value(page.view.ptr(), page.find("#a"), v));
  EXPECT_EQ(v.get_string(), tool::ustring(u"x.png"));
}

TEST(file_icon, thumbnails_arrive_on_the_ui_thread) {
  int32_t asked = -1;
  std::thread worker;
  html::behavior::set_thumbnail_maker(
      [&](const tool::ustring&, int32_t pixels, std::function<void(tool::handle<gool::bitmap>)> done) {
        asked = pixels;
        // `done` is copied into the thread because it must outlive this call. The thread object
        // lives in the test, which has to join it before the next request: assigning to a running
        // std::thread ends the program.
        worker = std::thread([done] { done(tool::handle<gool::bitmap>(new gool::bitmap(4, 4, false))); });
      });
  {
    icon_page page("<div id=t style='behavior:file-thumbnail' filename='/tmp/x.png'></div>");
    html::element* el = page.find("#t");
    EXPECT_EQ(page.image("#t"), nullptr);  // not yet made
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(el->state.has_low(STATE_MAKING_THUMBNAIL));
    // After the join the result has certainly been handed over, so one update is enough to deliver
    // it. Without the join the update could come too early.
    worker.join();
    page.update();
    EXPECT_FALSE(el->state.has_low(STATE_MAKING_THUMBNAIL));
    EXPECT_FALSE(el->state.has_high(STATE_EXT_NO_PICTURE));
    EXPECT_TRUE(page.icon("#t")->picture);
    // A result after the element went: taken, nothing touched.
    (void)el->set_attribute(html::attribute_id("filename"), tool::wchars(u"/tmp/y.png", 10), page.view.ptr());
    (void)page.image("#t");
    // The behavior goes after the request but before the update, the point where the first result
    // took effect.
    el->detach_behavior_named(page.view.ptr(), tool::chars("file-thumbnail"));
    worker.join();
    page.update();
  }
  // The maker refers to `asked` and `worker` by reference, so it is removed before they go out of
  // scope.
  html::behavior::set_thumbnail_maker(nullptr);
}
