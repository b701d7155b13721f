/*
 * Checks the shared start-up tables, the constant tables and page sizes, and the two registries
 * that take start-up functions and script function lists. The start-up functions append to one
 * global vector, which shows which of them ran and in what order. Registering a row has to come
 * before run_startup, because the registry refuses rows afterwards.
 */
#include "tool/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(startup, state_names_in_order) {
  tool::startup_tables& t = tool::startup();
  EXPECT_EQ(t.state_names[0], "link");
  EXPECT_EQ(t.state_names[19], "read-only");
  EXPECT_EQ(t.state_names[20], "readonly");
  EXPECT_EQ(t.state_names[63], "ready");
  // A repeated name would collapse in the set and leave it with fewer than 64 entries.
  std::set<std::string> unique;
  for (const auto& s : t.state_names) {
    EXPECT_FALSE(s.is_empty());
    unique.insert(s.c_str());
  }
  EXPECT_EQ(unique.size(), 64u);
}

TEST(startup, strings_and_keys) {
  tool::startup_tables& t = tool::startup();
  EXPECT_EQ(t.quote_characters, "\"'");
  EXPECT_EQ(t.none_w, u"none");
  EXPECT_EQ(t.inherit_a, "inherit");
  EXPECT_EQ(t.menu_many, u"(many)");
  EXPECT_TRUE(t.empty_wide[0].is_empty());
  EXPECT_TRUE(t.thread_keys_ok[0] && t.thread_keys_ok[1] && t.third_thread_key_ok);
  EXPECT_NE(t.thread_keys[0], t.third_thread_key);
  EXPECT_EQ(t.os_generation, 3);
  EXPECT_EQ(t.font_family_names.intern(tool::string("Arial")), "Arial");
}

TEST(startup, script_constants) {
  for (const auto& c : tool::window_state_constants) EXPECT_EQ(c.definition, 1028u);
  EXPECT_EQ(tool::window_state_constants[5].value, tool::window_state_constants[6].value);  // full screen, frame
  EXPECT_STREQ(tool::window_state_constants[6].name, "FRAME_WINDOW");
  EXPECT_EQ(tool::window_state_constants[2].value, 2);
  EXPECT_EQ(tool::window_state_constants[8].value, 2);  // minimised and popup
  EXPECT_STREQ(tool::node_filter_constants[0].name, "SHOW_ALL");
  EXPECT_EQ(tool::node_filter_constants[0].value, -1);
  // The field is signed, so a mask with all 32 bits set reads as -1; the cast shows the same bits
  // as unsigned.
  EXPECT_EQ(uint32_t(tool::node_filter_constants[0].value), 0xFFFFFFFFu);
  EXPECT_EQ(tool::node_filter_constants[13].value, 3);
}

TEST(startup, page_sizes) {
  const tool::page_size* a4 = tool::find_page_size("a4");
  // ASSERT ends the test on null, before the lines below use the pointer.
  ASSERT_NE(a4, nullptr);
  // Lengths are whole thousandths of the entry's unit: 210000 in millimetres is 210 mm, and 3875
  // in inches, further down, is 3.875 in.
  EXPECT_EQ(a4->width.thousandths, 210000);
  EXPECT_EQ(a4->width.unit, tool::page_unit_mm);
  EXPECT_EQ(a4->height.thousandths, 297000);
  const tool::page_size* ledger = tool::find_page_size("ledger");
  const tool::page_size* tabloid = tool::find_page_size("tabloid");
  ASSERT_TRUE(ledger && tabloid);
  // The two names stand for one sheet turned by a quarter, so the width of one must equal the
  // height of the other.
  EXPECT_EQ(ledger->width.thousandths, tabloid->height.thousandths);
  EXPECT_EQ(ledger->height.thousandths, tabloid->width.thousandths);
  const tool::page_size* env = tool::find_page_size("envelope-9");
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->width.thousandths, 3875);
  EXPECT_EQ(env->width.unit, tool::page_unit_in);
  // The lookup respects case: "a4" is found, "A4" is not.
  EXPECT_EQ(tool::find_page_size("A4"), nullptr);
  EXPECT_EQ(std::size(tool::page_sizes), 39u);
}

// Global because the registered functions are plain functions without arguments; each pushes its
// own number here.
std::vector<int> order;
void row_a() { order.push_back(20); }
void row_b() { order.push_back(3); }
void row_c() { order.push_back(27); }

// Needs static storage, as the slice that sys_list returns points at this array.
tool::script_function_entry sys_entries[] = {{"home", 0, nullptr}};
tool::slice<tool::script_function_entry> sys_list() { return {sys_entries, 1}; }

TEST(startup, registered_rows_run_once_in_row_order) {
  // The rows are registered in the order 20, 3, 27, so the result 3, 20, 27 can only come from
  // sorting by row and not from the order of registration.
  ASSERT_TRUE(tool::register_startup_row(tool::startup_row::font_table, row_a, nullptr));
  ASSERT_TRUE(tool::register_startup_row(tool::startup_row::default_cursor, row_b, nullptr));
  ASSERT_TRUE(tool::register_startup_row(tool::startup_row::placeholder_element, row_c, nullptr));
  EXPECT_FALSE(tool::register_startup_row(static_cast<tool::startup_row>(30), row_c, nullptr));
  tool::run_startup();
  // A second run must do nothing; running the rows again would leave six entries in the vector.
  tool::run_startup();
  EXPECT_EQ(order, (std::vector<int>{3, 20, 27}));
  EXPECT_FALSE(tool::register_startup_row(tool::startup_row::font_table, row_a, nullptr));  // too late
}

TEST(startup, script_function_lists) {
  // A list that nobody registered reads as empty.
  EXPECT_TRUE(tool::script_function_list(tool::script_function_list_id::env).empty());
  ASSERT_TRUE(tool::register_script_function_list(tool::script_function_list_id::sys, sys_list));
  auto list = tool::script_function_list(tool::script_function_list_id::sys);
  ASSERT_EQ(list.size(), 1);
  EXPECT_STREQ(list[0].name, "home");
}

}  // namespace
