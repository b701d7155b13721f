/*
 * Checks how a key code with modifier bits maps to a named edit or navigation command, and how the
 * strings behind those names are shared. A lookup answers with an accessor function, not with
 * text, so the helpers call it and convert the result to UTF-8 for comparison with a literal. The
 * last test races threads for one name.
 */
#include "html/dom/edit_commands.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tool/utf8.h"

namespace {

std::string narrow(const tool::ustring& s) {
  tool::string n = tool::to_utf8(s.chars());
  return std::string(n.c_str(), size_t(n.length()));
}

// A lookup without a match gives a null accessor; "-" stands for it, so the tables can list misses
// beside hits.
std::string name_of(html::commands::accessor a) { return a ? narrow(a()) : std::string("-"); }

TEST(edit_commands, keys_become_edit_commands_first_row_wins) {
  // The modifiers decide the row: key 90 is undo with 1 but redo with 3, and key 65 selects all
  // with 1 yet has no command with 5.
  const struct {
    int32_t key, modifiers;
    const char* command;
  } cases[] = {
      {90, 3, "edit:redo"},   {89, 1, "edit:redo"},   {90, 1, "edit:undo"},   {65, 5, "-"},
      {65, 1, "edit:selectall"}, {261, 2, "edit:cut"}, {260, 2, "edit:paste"}, {260, 1, "edit:copy"},
      {261, 4, "edit:delete-word-next"}, {261, 0x24, "edit:delete-word-next"}, {261, 0x10, "edit:delete-line-end"},
      {259, 0x10, "edit:delete-line-start"}, {259, 0, "edit:delete-prev"}, {86, 3, "edit:paste-text"},
      {66, 1, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.modifiers));
    EXPECT_EQ(name_of(html::commands::edit_command_for_key(c.key, c.modifiers)), c.command);
  }
}

TEST(edit_commands, navigation_keys_test_ctrl_before_the_windows_key) {
  // 0x11 holds both 1 and 0x10. Key 262 then answers as for 1 alone, word-end, and not line-end as
  // for 0x10 alone.
  const struct {
    int32_t key, modifiers;
    const char* command;
  } cases[] = {
      {262, 0, "navigate:forward"},     {262, 1, "navigate:word-end"},  {262, 0x11, "navigate:word-end"},
      {262, 0x10, "navigate:line-end"}, {263, 2, "navigate:backward"},  {264, 1, "navigate:para-end"},
      {265, 0x10, "navigate:up"},       {268, 1, "navigate:start"},     {268, 0, "navigate:line-start"},
      {269, 1, "navigate:end"},         {269, 0x10, "navigate:line-end"}, {65, 0, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.modifiers));
    EXPECT_EQ(name_of(html::commands::navigation_command_for_key(c.key, c.modifiers)), c.command);
  }
  EXPECT_TRUE(html::commands::is_navigation_command(html::commands::navigate_para_start().chars()));
  EXPECT_FALSE(html::commands::is_navigation_command(html::commands::edit_copy().chars()));
}

// Each accessor hands out copies of one constant, made once even when
// threads race for it.
TEST(edit_commands, one_constant_per_name_across_threads) {
  // Sized before the threads start, so each thread writes a slot of its own and nothing
  // reallocates.
  std::vector<tool::ustring> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&got, i] { got[i] = html::commands::navigate_end(); });
  for (auto& t : threads) t.join();
  for (const auto& s : got) {
    EXPECT_EQ(narrow(s), "navigate:end");
    EXPECT_EQ(s.chars().start, got[0].chars().start);  // the same shared block
  }
}

}  // namespace
