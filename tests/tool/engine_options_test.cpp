/*
 * Checks the process-wide option store, where numbered options are read and written as 64-bit
 * values and some are mirrored in variables that can be read directly. Unknown numbers and those
 * that do not belong to the process are refused.
 */
#include "tool/engine_options.h"

#include <gtest/gtest.h>

namespace {

class engine_options_test : public ::testing::Test {
 protected:
  // The options outlive a test, so they are reset to keep one test's values out of the next.
  void TearDown() override { vorlix::reset_engine_options(); }
};

TEST_F(engine_options_test, process_options_start_at_their_defaults) {
  struct row {
    int32_t option;
    int64_t initial;
  };
  // Option 13 is not listed because it holds a script and not a number.
  const row rows[] = {{2, 10000}, {3, 1}, {8, 0}, {9, 0}, {10, 0}, {11, 0},
                      {15, 128},  {16, 1}, {17, 0}, {18, 0}, {19, 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.option);
    EXPECT_TRUE(vorlix::is_process_option(r.option));
    EXPECT_EQ(vorlix::engine_option_value(r.option), r.initial);
  }
  EXPECT_TRUE(vorlix::uses_platform_themes.load());
  EXPECT_TRUE(vorlix::init_script().is_empty());
}

TEST_F(engine_options_test, window_only_and_unknown_options_store_nothing) {
  for (int32_t option : {0, 1, 4, 5, 6, 7, 12, 14, 20, -1}) {
    SCOPED_TRACE(option);
    EXPECT_FALSE(vorlix::is_process_option(option));
    EXPECT_FALSE(vorlix::set_engine_option_value(option, 5));
    EXPECT_EQ(vorlix::engine_option_value(option), 0);
  }
}

TEST_F(engine_options_test, values_are_stored_as_the_options_define_them) {
  ASSERT_TRUE(vorlix::set_engine_option_value(8, 15));
  EXPECT_EQ(vorlix::script_feature_mask.load(), 15u);
  // Option 11 stores the inverse: 0 turns the platform themes on.
  ASSERT_TRUE(vorlix::set_engine_option_value(11, 7));
  // The value 7 counts as true and is stored as a flag, so it reads back as 1 and not 7.
  EXPECT_FALSE(vorlix::uses_platform_themes.load());
  EXPECT_EQ(vorlix::engine_option_value(11), 1);
  ASSERT_TRUE(vorlix::set_engine_option_value(11, 0));
  EXPECT_TRUE(vorlix::uses_platform_themes.load());
  ASSERT_TRUE(vorlix::set_engine_option_value(15, 4));
  EXPECT_EQ(vorlix::engine_option_value(15), 4);
}

TEST_F(engine_options_test, init_script_is_copied_and_cleared_by_null) {
  char text[] = "globalThis.ready = 1;";
  // The text pointer travels inside the integer value.
  ASSERT_TRUE(vorlix::set_engine_option_value(13, intptr_t(text)));
  text[0] = 'X';  // the store kept its own copy
  EXPECT_EQ(vorlix::init_script(), tool::string("globalThis.ready = 1;"));
  // Reading the script option answers 0 and never the pointer.
  EXPECT_EQ(vorlix::engine_option_value(13), 0);
  ASSERT_TRUE(vorlix::set_engine_option_value(13, 0));
  EXPECT_TRUE(vorlix::init_script().is_empty());
}

}  // namespace
