/*
 * Checks that listener_list::notify passes its owner and both values to the listeners in the order
 * they were added and clears the pending flag afterwards, and that the locale name agrees with its
 * language and country parts.
 */
#include "tool/listener_list.h"

#include <gtest/gtest.h>

#include <string>

#include "tool/system_info.h"

namespace {

TEST(listener_list, notifies_in_order_then_clears_pending) {
  int owner = 0;
  std::atomic<bool> pending{true};
  tool::listener_list list(&owner, &pending);
  std::string seen;
  list.add([&](void* o, const tool::value& a, const tool::value& b) {
    EXPECT_EQ(o, &owner);
    EXPECT_TRUE(pending.load());  // cleared only after every listener ran
    seen += "1:" + std::to_string(a.get_int()) + std::to_string(b.get_int());
    // Adding during a notification is allowed, but the new listener waits for the next one: it is
    // counted in size() and leaves no ",late" in seen.
    list.add([&](void*, const tool::value&, const tool::value&) { seen += ",late"; });
  });
  list.add([&](void*, const tool::value&, const tool::value&) { seen += ",2"; });
  EXPECT_TRUE(list.notify(tool::value::from_int(4), tool::value::from_int(5)));
  EXPECT_EQ(seen, "1:45,2");
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(list.size(), 3);
}

TEST(listener_list, locale_name_joins_language_and_country) {
  tool::ustring language, country;
  tool::string name = tool::current_locale_name();
  if (!tool::get_locale_names(language, country)) GTEST_SKIP();
  EXPECT_EQ(name.is_empty(), language.is_empty());
  if (country.length()) {
    EXPECT_NE(std::string(name.c_str()).find('-'), std::string::npos);
  }
}

}  // namespace
