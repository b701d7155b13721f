#include "tool/resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "tool/auto_state.h"
#include "tool/mutex.h"
#include "tool/om_asset.h"
#include "tool/string.h"

namespace {

// Counts deletions through a counter the test owns.
class tracked : public tool::resource, public tool::weakable {
 public:
  explicit tracked(int* deleted, tool::handle<tracked> child = {}) : child(std::move(child)), deleted_(deleted) {}
  tool::handle<tracked> child;

 protected:
  ~tracked() override { ++*deleted_; }

 private:
  int* deleted_;
};

// Keeps its weak cell in front of itself, in its own allocation.
class fronted : public tool::resource {
 public:
  explicit fronted(int* deleted) : deleted_(deleted) {}
  static void* operator new(size_t size) {
    void* p = tool::weak::front_cell::allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void operator delete(void* p, size_t) { tool::weak::front_cell::free(p); }

 protected:
  ~fronted() override {
    ++*deleted_;
    tool::weak::front_cell::of(this)->mark_gone();
  }

 private:
  int* deleted_;
};

class shape : public tool::resource_x<shape> {};
class circle : public tool::resource_x<circle> {};

}  // namespace

TEST(handle, set_same_pointer_changes_no_count) {
  int deleted = 0;
  tool::handle<tracked> h(new tracked(&deleted));
  h.set(h.ptr());
  tool::handle<tracked>& self = h;
  h = self;
  EXPECT_EQ(h->ref_count(), 1);
  tool::handle<tracked> moved(std::move(h));
  moved.move_assign(moved);
  EXPECT_EQ(moved->ref_count(), 1);
  EXPECT_FALSE(h);
  h.release();  // empty: nothing happens
  EXPECT_EQ(deleted, 0);
}

TEST(handle, set_releases_last_reference_of_old_object) {
  int deleted_a = 0, deleted_b = 0;
  tracked* b = new tracked(&deleted_b);
  tool::handle<tracked> keep_b(b);
  tool::handle<tracked> h(new tracked(&deleted_a));
  h = b;
  EXPECT_EQ(deleted_a, 1);
  EXPECT_EQ(b->ref_count(), 2);
}

// The handle takes the new reference first, so an object that only the old
// object keeps alive survives the switch.
TEST(handle, set_to_object_only_the_old_one_keeps_alive) {
  int deleted_parent = 0, deleted_child = 0;
  tool::handle<tracked> h(new tracked(&deleted_parent, tool::handle<tracked>(new tracked(&deleted_child))));
  h = h->child.ptr();
  EXPECT_EQ(deleted_parent, 1);
  EXPECT_EQ(deleted_child, 0);
  EXPECT_EQ(h->ref_count(), 1);
  h.release();
  EXPECT_EQ(deleted_child, 1);
}

TEST(weak_handle, proxy_outlives_its_object) {
  int deleted = 0;
  tool::handle<tracked> h(new tracked(&deleted));
  tool::handle<tool::weak::proxy> px = tool::get_proxy(h.ptr());
  EXPECT_EQ(px->ref_count(), 2);  // the object's and ours
  px.release();

  tool::weak_handle<tracked> w(h);
  tool::weak_handle<tracked> w2;
  w2 = h.ptr();
  EXPECT_EQ(w.ptr(), h.ptr());
  EXPECT_EQ(tool::handle<tracked>::from_weak(w).ptr(), h.ptr());
  h.release();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(w.ptr(), nullptr);
  EXPECT_EQ(tool::handle<tracked>::from_weak(w).ptr(), nullptr);
  w2.release();
  w.release();  // the proxy is freed here; the sanitizer build checks it
  tool::weak_handle<tracked> none(static_cast<tracked*>(nullptr));
  EXPECT_EQ(none.ptr(), nullptr);
}

// Batched weak copies: the reserve goes back when the source changes and
// at the end; copies that outlive their object read null and the last of
// them frees the cell (the sanitizer build sees a leak or a second free).
TEST(weak_handle, batched_copies_keep_the_cell_count) {
  int deleted = 0;
  tool::handle<tracked> a(new tracked(&deleted));
  tool::handle<tracked> b(new tracked(&deleted));
  tool::weak_handle<tracked> wa(a), wb(b);
  tool::weak_handle<tracked> kept;
  {
    tool::batched_copies<tool::weak_handle<tracked>> copies;
    kept = copies.copy_of(wa);
    for (int i = 0; i < tool::batched_copies<tool::weak_handle<tracked>>::batch + 1; ++i)
      EXPECT_EQ(copies.copy_of(wa).ptr(), a.ptr());
    EXPECT_EQ(copies.copy_of(wb).ptr(), b.ptr());
    EXPECT_EQ(wa.data_block()->ref_count(), 3);  // the object's, wa's, kept's
  }
  EXPECT_EQ(wb.data_block()->ref_count(), 2);
  a.release();
  EXPECT_EQ(kept.ptr(), nullptr);
  wa.release();
  kept.release();  // the last reference: the proxy goes
  tool::batched_copies<tool::weak_handle<tracked>> none;
  EXPECT_EQ(none.copy_of(tool::weak_handle<tracked>()).ptr(), nullptr);
  b.release();
  EXPECT_EQ(deleted, 2);
}

// The cell in front of the object keeps the block after the object is gone
// and frees it with the last weak handle (the sanitizer build sees a leak or
// a second free); copies, moves and reassignment keep the count right.
TEST(weak_handle, front_cell_outlives_its_object) {
  int deleted_a = 0, deleted_b = 0;
  tool::handle<fronted> a(new fronted(&deleted_a));
  tool::handle<fronted> b(new fronted(&deleted_b));
  tool::weak_handle<fronted> w(a);
  tool::weak_handle<fronted> copy(w);
  tool::weak_handle<fronted> moved(std::move(copy));
  EXPECT_EQ(copy.ptr(), nullptr);
  EXPECT_EQ(moved.ptr(), a.ptr());
  EXPECT_EQ(tool::weak::front_cell::of(a.ptr())->ref_count(), 3);  // the object's, w's and moved's
  tool::weak_handle<fronted> other(b);
  other = w;  // b's cell drops back to the object's own reference
  EXPECT_EQ(tool::weak::front_cell::of(b.ptr())->ref_count(), 1);
  tool::weak_handle<fronted>& same = other;
  other = same;
  b.release();  // no weak handle left: the block goes at once
  EXPECT_EQ(deleted_b, 1);

  a.release();
  EXPECT_EQ(deleted_a, 1);
  EXPECT_EQ(w.ptr(), nullptr);
  EXPECT_FALSE(other);
  EXPECT_EQ(tool::handle<fronted>::from_weak(moved).ptr(), nullptr);
  w.release();
  other = static_cast<fronted*>(nullptr);
  moved = tool::weak_handle<fronted>();  // the last reference: the block is freed here
}

TEST(resource, type_queries) {
  tool::handle<tool::resource> base(new tool::resource_x<shape>());
  tool::handle<shape> s(new shape());
  void* out = nullptr;
  EXPECT_FALSE(s->get_interface("[native resource]", &out));
  EXPECT_TRUE(s->get_interface("[native x-object]", &out));
  EXPECT_EQ(out, s.ptr());
  EXPECT_EQ(s->ref_count(), 1);
  EXPECT_TRUE(s->is_of_type(shape::type_tag()));
  EXPECT_FALSE(s->is_of_type(circle::type_tag()));
  EXPECT_FALSE(s->is_of_type(nullptr));
  EXPECT_TRUE(s->is_class_named("[native x-object]"));
}

TEST(resource, base_answers_its_own_name_and_null_tag) {
  struct plain : tool::resource {};
  tool::handle<plain> p(new plain());
  void* out = nullptr;
  EXPECT_TRUE(p->get_interface("[native resource]", &out));
  EXPECT_TRUE(p->get_interface("[native resource]", nullptr));
  EXPECT_EQ(out, p.ptr());
  EXPECT_EQ(p->ref_count(), 1);
  EXPECT_TRUE(p->is_of_type(nullptr));
  EXPECT_EQ(p->class_name().size(), 17);
}

TEST(ext_resource, final_release_at_zero) {
  struct node : tool::resource, tool::ext_resource {
    int* freed;
    explicit node(int* f) : freed(f) {}
    void ext_final_release() override { ++*freed; }
  };
  int freed = 0;
  tool::handle<node> n(new node(&freed));
  n->ext_add_ref();
  n->ext_add_ref();
  EXPECT_EQ(n->ext_release(), 1);
  EXPECT_EQ(freed, 0);
  EXPECT_EQ(n->ext_release(), 0);
  EXPECT_EQ(freed, 1);
}

namespace {
class sample_asset : public vorlix::om::asset<sample_asset> {
 public:
  explicit sample_asset(bool* deleted) : deleted_(deleted) {}

 protected:
  ~sample_asset() override { *deleted_ = true; }

 private:
  bool* deleted_;
};
}  // namespace

TEST(om_asset, interface_identifier_over_17_bytes) {
  bool deleted = false;
  auto* a = new sample_asset(&deleted);
  vom_asset_t* rec = a;
  EXPECT_EQ(rec->isa->add_ref(rec), 1);

  vom_asset_t* out = reinterpret_cast<vom_asset_t*>(0x1);
  char id[17];
  std::memcpy(id, vorlix::om::asset_interface_id, 17);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    char changed[17];
    std::memcpy(changed, id, 17);
    changed[i] ^= 0x20;
    EXPECT_EQ(rec->isa->get_interface(rec, changed, &out), 0);
    EXPECT_EQ(out, reinterpret_cast<vom_asset_t*>(0x1));
  }
  EXPECT_EQ(rec->isa->get_interface(rec, "short", &out), 0);
  EXPECT_EQ(rec->isa->get_interface(rec, id, &out), 1);
  EXPECT_EQ(out, rec);
  EXPECT_EQ(a->asset_ref_count(), 2);
  EXPECT_EQ(rec->isa->describe(rec), nullptr);
  EXPECT_EQ(rec->isa->add_ref(nullptr), 0);
  rec->isa->release(rec);
  EXPECT_FALSE(deleted);
  rec->isa->release(rec);
  EXPECT_TRUE(deleted);
}

TEST(mutex, recursive_on_one_thread) {
  // The nested lock runs on a thread of its own, so a mutex that is not
  // recursive fails the test instead of hanging it (the blocked thread is
  // left behind, detached).
  auto m = std::make_shared<tool::mutex>();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([m, done] {
    {
      tool::cs_guard outer(*m);
      tool::cs_guard inner(*m);
    }
    done->set_value();
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a nested lock blocked";
  tool::cs_guard again(*m);  // both levels were released
}

TEST(auto_state, restores_on_scope_exit) {
  int depth = 1;
  bool busy = false;
  {
    tool::auto_state<int> keep(depth);
    depth = 5;
    tool::auto_state<bool> flag(busy, true);
    EXPECT_TRUE(busy);
  }
  EXPECT_EQ(depth, 1);
  EXPECT_FALSE(busy);
}
