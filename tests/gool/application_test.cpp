/*
 * Runs the application base class through test subclasses: default answers, memory font lookup,
 * graphics for bitmaps, finalizing order and engine hooks. The font table and the resource reader
 * are set without an application object, so the tests that fill them also clear them again.
 */
#include "gool/application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gool/paint_hooks.h"
#include "gool/stock_image.h"
#include "gool/text_layout.h"
#include "tests/gool/recording_application.h"

namespace {

using namespace gool;

// Logs the finalizing steps into a vector owned by the test. log must be set before the last
// handle goes, since the overrides use it unchecked.
class finalizing_application : public gool_test::recording_application {
 public:
  std::vector<std::string>* log = nullptr;
  void release_fonts() override { log->push_back("release-fonts"); }
  void drop_bitmap_caches() override {
    log->push_back("drop-caches");
    application::drop_bitmap_caches();
  }
};

TEST(application, base_slots) {
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  EXPECT_EQ(app->default_color().word(), 0xFF000000u);
  // Constructing the application is enough to make it the current one.
  EXPECT_EQ(app->current(), app.ptr());
  EXPECT_EQ(app->backend_kind(), 0);
  EXPECT_FALSE(app->supports_effects());
  EXPECT_FALSE(app->create_recording_graphics());
  EXPECT_FALSE(app->create_print_view());
  EXPECT_TRUE(app->list_printers().is_empty());
  // FAIL inside the callbacks proves that the false result comes without a single family being
  // reported.
  EXPECT_FALSE(app->enum_font_families([](tool::wchars) { FAIL(); }, [](tool::wchars, int32_t, bool) { FAIL(); }));
  tool::handle<font> fallback;
  EXPECT_FALSE(app->find_fallback_font(fallback, u"serif", nullptr, u"en", 0, 0x3042));
  EXPECT_FALSE(fallback);
  EXPECT_EQ(app->memory_fonts().bucket_count(), 32);

  const char16_t* args[] = {u"vorlix", u"--x"};
  app->init(args, 2);
  // The program name counts as an argument, so the option sits at index 1.
  ASSERT_EQ(app->arguments().length(), 2);
  EXPECT_TRUE(app->arguments()[1] == tool::ustring(u"--x"));
}

class styles_only_family : public application::memory_font_family {};

// The nearest installed face: an italic difference outweighs any weight
// difference; the first face wins a tie.
TEST(application, best_memory_face_prefers_the_italic_flag_then_the_weight) {
  tool::handle<styles_only_family> fam(new styles_only_family());
  fam->styles.push({400, false});
  fam->styles.push({700, true});
  fam->styles.push({300, false});
  fam->styles.push({500, false});
  *application::memory_fonts().get_ptr(tool::ustring(u"Nearest Test"), true) = fam.ptr();
  struct nearest_case {
    int32_t weight;
    bool italic;
    int32_t expected;
  };
  // Weight 900 is 400 away from 500 and 500 away from 400, so index 3 wins. Weight 350 is 50 from
  // both 400 and 300, and the earlier index 0 is kept. Italic 100 takes the 700 face although it
  // is 600 away.
  const nearest_case cases[] = {{400, false, 0}, {100, true, 1}, {900, false, 3}, {350, false, 0}, {320, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.weight) + (c.italic ? " italic" : ""));
    tool::handle<application::memory_font_family> found;
    EXPECT_EQ(application::best_memory_face(u"Nearest Test", c.weight, c.italic, found), c.expected);
    EXPECT_EQ(found.ptr(), fam.ptr());
  }
  tool::handle<application::memory_font_family> none;
  // An unknown family gives -1 and leaves the out handle empty, so the index must be checked
  // before it is used.
  EXPECT_EQ(application::best_memory_face(u"Not Installed", 400, false, none), -1);
  EXPECT_FALSE(none);
  // The table outlives this test; a family left in it would be visible to later lookups.
  application::memory_fonts().remove(tool::ustring(u"Nearest Test"));
}

TEST(application, bitmaps_and_graphics) {
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  tool::handle<bitmap> b = app->create_bitmap(3, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pixel_size(), size(3, 2));
  EXPECT_TRUE(b->has_alpha());
  EXPECT_TRUE(b->is_listed());
  EXPECT_TRUE(app->create_graphics_for(b.ptr()));
  // Anything but a bitmap reaches the back-end as null.
  EXPECT_FALSE(app->create_graphics_for(stock_image::by_name("disk").ptr()));
  EXPECT_FALSE(app->create_graphics_for(nullptr));
  // The two null entries show that the base does not return early: the back-end is still called
  // and decides what null gives.
  EXPECT_EQ(app->calls, (std::vector<std::string>{"bitmap-graphics", "bitmap-graphics null", "bitmap-graphics null"}));
}

TEST(application, finalizing_releases_fonts_then_bitmap_caches) {
  std::vector<std::string> log;
  {
    // The inner scope drops the last handle while log is still alive, which triggers the
    // finalizing steps.
    tool::handle<finalizing_application> app(new finalizing_application());
    app->log = &log;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"release-fonts", "drop-caches"}));
}

TEST(application, engine_resources_and_text_layouts_come_through_hooks) {
  tool::handle<gool_test::recording_application> app(new gool_test::recording_application());
  EXPECT_TRUE(app->builtin_resource(u"anything").empty());
  set_engine_resource_reader([](tool::wchars name) {
    // The data is static because the returned bytes are read after the reader has returned.
    static const uint8_t data[] = {1, 2, 3};
    return name == tool::wchars(u"x.txt") ? tool::bytes(data, 3) : tool::bytes();
  });
  EXPECT_EQ(app->builtin_resource(u"x.txt").size(), 3);
  EXPECT_TRUE(app->builtin_resource(u"y.txt").empty());
  set_engine_resource_reader(nullptr);

  EXPECT_FALSE(app->create_text_layout(u"abc", 3));
}

}  // namespace
