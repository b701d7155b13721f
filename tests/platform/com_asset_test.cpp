/*
 * Checks how the smart pointer for COM interfaces takes and drops references. The tests put
 * objects that count their AddRef and Release calls into com::asset handles, then assign, copy,
 * move and clear the handles and compare the counts.
 */
#include "platform/com_asset.h"

#include <gtest/gtest.h>

namespace {

// Counts AddRef and Release calls.
struct counted_unknown : IUnknown {
  int add_refs = 0;
  int releases = 0;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ULONG(++add_refs - releases); }
  // Returns the references left but deletes nothing at zero, so the tests can use objects on the
  // stack and read their counts afterwards.
  ULONG Release() override { return ULONG(add_refs - ++releases); }
};

}  // namespace

TEST(com_asset, assignment_counts) {
  counted_unknown a, b;
  {
    com::asset<counted_unknown> h(&a);
    EXPECT_EQ(a.add_refs, 1);
    h = &a;  // the same interface: no AddRef, no Release
    EXPECT_EQ(a.add_refs, 1);
    EXPECT_EQ(a.releases, 0);
    h = &b;
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.add_refs, 1);
    com::asset<counted_unknown> copy(h);
    EXPECT_EQ(b.add_refs, 2);
    com::asset<counted_unknown>& self = copy;
    copy = std::move(self);  // moving into itself keeps the reference
    EXPECT_EQ(copy.ptr(), &b);
  }
  EXPECT_EQ(b.add_refs, b.releases);
}

TEST(com_asset, release_and_null) {
  counted_unknown a;
  com::asset<counted_unknown> h;
  h.release();  // empty: nothing happens
  h = &a;
  h = nullptr;
  EXPECT_EQ(a.releases, 1);
  EXPECT_FALSE(h);
}
