#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "jsengine/bignum/bignum.h"

// A big-number context over malloc that counts live blocks and can be told
// to fail allocations, with helpers to build and read numbers.
namespace vjs::testing {

struct counting_allocator {
  int64_t live = 0;
  int64_t fail_after = -1;  // allocations left before failing; -1 never

  static void* hook(void* opaque, void* block, size_t size) {
    auto* self = static_cast<counting_allocator*>(opaque);
    if (size == 0) {
      if (block) {
        --self->live;
        std::free(block);
      }
      return nullptr;
    }
    if (self->fail_after == 0) return nullptr;
    if (self->fail_after > 0) --self->fail_after;
    void* p = std::realloc(block, size);
    if (p && !block) ++self->live;
    return p;
  }
};

class bignum_fixture : public ::testing::Test {
 protected:
  void SetUp() override { init_bignum_context(&ctx, &allocator, counting_allocator::hook); }
  void TearDown() override {
    end_bignum_context(&ctx);
    EXPECT_EQ(allocator.live, 0) << "leaked limb blocks";
  }

  struct number {
    bignum n;
    explicit number(bignum_context* c) { bignum::init(c, &n); }
    ~number() { bignum::destroy(&n); }
    number(const number&) = delete;
    bignum* operator->() { return &n; }
    operator bignum*() { return &n; }
  };

  // Exact value from a double.
  void set(bignum* r, double d) { ASSERT_EQ(bignum::set_float64(r, d), 0); }
  double get(const bignum* a) {
    double d;
    (void)bignum::get_float64(&d, a);
    return d;
  }

  bignum_context ctx;
  counting_allocator allocator;
};

}  // namespace vjs::testing
