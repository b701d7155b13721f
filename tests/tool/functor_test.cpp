/*
 * Checks reference-counted wrappers around callables: running one calls the function and marks it
 * done, and destroying it releases what the function captured.
 */
#include "tool/functor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tool;

TEST(void_function_functor, done_turns_1_after_the_run) {
  int calls = 0;
  handle<void_function_functor> f(new void_function_functor([&] { ++calls; }));
  EXPECT_EQ(f->done.load(), 0);
  EXPECT_TRUE((*f)());
  EXPECT_EQ(f->done.load(), 1);
  EXPECT_TRUE((*f)());  // running again calls fn again
  EXPECT_EQ(calls, 2);
}

TEST(void_function_functor, destroyed_unrun_without_calling_fn) {
  int calls = 0;
  // The weak pointer observes the captured copy without keeping it alive.
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  {
    // Held as the base type, so the release below also shows that destruction through the base
    // reaches the captured state.
    handle<functor> f(new void_function_functor([&calls, token] { ++calls; }));
    token.reset();
    EXPECT_FALSE(watch.expired());  // the captured copy lives in fn
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(calls, 0);
}

TEST(void_function_functor, empty_function_is_not_called) {
  handle<void_function_functor> f(new void_function_functor(nullptr));
  // An empty function reports failure and leaves done at 0.
  EXPECT_FALSE((*f)());
  EXPECT_EQ(f->done.load(), 0);
}

TEST(function_functor, answers_the_result) {
  handle<function_functor> yes(new function_functor([] { return true; }));
  handle<function_functor> no(new function_functor([] { return false; }));
  EXPECT_TRUE((*yes)());
  EXPECT_FALSE((*no)());
  EXPECT_TRUE(yes->is_done());
  // Being done means it ran, whatever it answered.
  EXPECT_TRUE(no->is_done());
}
