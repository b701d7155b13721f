/*
 * Drives a view's update queue, relayout roots and element timers through a test view that logs
 * layout requests. Changes are queued as items with a mode; a run climbs from them to pending
 * roots and sizes those, though some tests fill the pending list directly. The fixture builds doc
 * > box > row > cell, flushes what the building queued and clears the log, so that a test sees its
 * own work alone. Timer tests set the clock by hand or fire ids themselves, so nothing waits for
 * real time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "tool/async_dispatch.h"
#include "tests/html/view/view_helpers.h"

using namespace test_support;
using tool::handle;

namespace {

// Logs what the queue asks of layout; `clipping` names the ids that clip.
class layout_view : public html::test_view {
 public:
  static handle<layout_view> create() { return handle<layout_view>(new layout_view()); }
  std::vector<std::string> log;
  std::set<std::string> clipping;
  std::set<std::string> rows, bodies, inline_ids;
  html::element* sized_block = nullptr;
  std::vector<std::string> ticks;
  void invalidate_intrinsics(html::element* el) override { log.push_back("intrinsics:" + name(el)); }
  bool clips_content(html::element* el) override { return clipping.count(id_of(el)) != 0; }
  void ensure_size(html::element* el) override { log.push_back("size:" + name(el)); }
  void invalidate() override { log.push_back("invalidate"); }
  bool is_table_row(html::element* el) override { return rows.count(id_of(el)) != 0; }
  bool is_table_body(html::element* el) override { return bodies.count(id_of(el)) != 0; }
  bool is_inline_level(html::element* el) override { return inline_ids.count(id_of(el)) != 0; }
  // A null sized_block falls back to the base answer, so a test that sets nothing gets the
  // ordinary lookup.
  html::element* nearest_sized_block(html::element* el) override {
    return sized_block ? sized_block : html::test_view::nearest_sized_block(el);
  }
  // No system timer is started: the request is just noted, and ticks come from the tests' own
  // calls.
  void set_system_timer(uint32_t id, int32_t period, int32_t) override {
    ticks.push_back(std::to_string(id) + "@" + std::to_string(period));
  }
  static std::string name(html::element* el) { return el->is_document() ? "doc" : id_of(el); }
  std::vector<std::string> pending_names() const {
    std::vector<std::string> out;
    for (const auto& p : updates.pending) out.push_back(name(p.ptr()));
    return out;
  }
};

// doc > box > (row > cell), popup
struct queue_tree : ::testing::Test {
  handle<layout_view> v = layout_view::create();
  handle<html::document> doc = html::document::create(tool::wchars(u"test:doc"));
  handle<html::element> box, row, cell;
  queue_tree() {
    v->set_document(doc.ptr());
    box = make_element(u"box", doc.ptr(), v.ptr());
    row = make_element(u"row", box.ptr(), v.ptr());
    cell = make_element(u"cell", row.ptr(), v.ptr());
    // Building the tree files requests of its own. They are processed first and the log is cleared
    // last, because processing may write to it.
    v->process_updates();
    v->restyle_root = nullptr;  // the build's restyles: resolved by layout
    v->log.clear();
  }
  ~queue_tree() override { v->set_document(nullptr); }
};

TEST_F(queue_tree, requests_coalesce_to_the_largest_mode_in_first_position) {
  // Cell goes to 4 and the later 2 does not lower it; row goes from 2 up to 3. Neither changes its
  // place, so the order stays that of the first requests.
  v->add_to_update(cell.ptr(), 4);
  v->add_to_update(row.ptr(), 2);
  v->add_to_update(cell.ptr(), 2);
  v->add_to_update(row.ptr(), 3);
  ASSERT_EQ(v->updates.items.size(), 2);
  EXPECT_EQ(v->updates.items.values()[0].el.ptr(), cell.ptr());
  EXPECT_EQ(v->updates.items.values()[0].mode, 4);
  EXPECT_EQ(v->updates.items.values()[1].mode, 3);
}

// Mode 1 goes to a single restyle root instead of the item list. The root moves from cell up to
// box, which contains it; row lies inside box already and changes nothing. Processing then clears
// the root.
TEST_F(queue_tree, restyle_requests_file_no_item_and_widen_the_restyle_root) {
  EXPECT_TRUE(v->add_to_update(cell.ptr(), 1));
  EXPECT_EQ(v->updates.items.size(), 0);
  EXPECT_EQ(v->restyle_root.ptr(), cell.ptr());
  v->add_to_update(box.ptr(), 1);
  EXPECT_EQ(v->restyle_root.ptr(), box.ptr());
  v->add_to_update(row.ptr(), 1);
  EXPECT_EQ(v->restyle_root.ptr(), box.ptr());
  v->process_updates();
  EXPECT_EQ(v->restyle_root.ptr(), nullptr);
}

TEST_F(queue_tree, requests_for_detached_or_foreign_elements_are_dropped) {
  handle<html::element> lone = html::element::create(html::TAG_DIV);
  // This element is in no document; the cell below is in one, but in that of another view. Both
  // requests are refused.
  EXPECT_FALSE(v->add_to_update(lone.ptr(), 5));
  handle<layout_view> other = layout_view::create();
  EXPECT_FALSE(other->add_to_update(cell.ptr(), 5));
  EXPECT_EQ(v->updates.items.size() + other->updates.items.size(), 0);
}

// An unloaded element's request goes with it: the queue neither keeps the
// element alive nor lays it out; a later request of the same element is
// queued anew.
TEST_F(queue_tree, an_unloaded_element_leaves_the_queue) {
  auto queued = [&](html::element* el) {
    for (const auto& q : v->updates.items.values())
      if (q.el.ptr() == el) return true;
    return false;
  };
  v->add_to_update(cell.ptr(), 4);
  html::element* raw = cell.ptr();
  // A weak handle, so that the watch does not itself keep the element alive.
  tool::weak_handle<html::element> watch(raw);
  cell->unload(v.ptr());
  EXPECT_FALSE(queued(raw));
  ASSERT_TRUE(row->remove_child(raw, true, nullptr));
  // The tree and the test have now both let go, so a strong reference left in the queue would be
  // what keeps the element alive.
  cell = nullptr;
  EXPECT_FALSE(watch.ptr()) << "the queue still holds the unloaded element";
  v->updates.run(v.ptr());

  v->add_to_update(row.ptr(), 4);
  // Forgetting must remove the old mode too: if the entry with mode 4 had stayed, the request of
  // mode 2 below would merge into it and still read 4.
  v->updates.forget(row.ptr());
  EXPECT_FALSE(queued(row.ptr()));
  v->add_to_update(row.ptr(), 2);
  ASSERT_EQ(v->updates.items.size(), 1);
  EXPECT_EQ(v->updates.items.values()[0].el.ptr(), row.ptr());
  EXPECT_EQ(v->updates.items.values()[0].mode, 2);
}

TEST_F(queue_tree, a_reflow_without_clipping_reaches_the_root) {
  v->add_to_update(cell.ptr(), 4);
  v->updates.run(v.ptr());
  // A box that moved or resized leaves the measures of the blocks on the
  // way alone; the root measures again.
  EXPECT_EQ(v->log, (std::vector<std::string>{"invalidate", "intrinsics:doc", "size:doc"}));
}

TEST_F(queue_tree, a_clipping_ancestor_becomes_the_relayout_root_and_bounds_later_reflows) {
  v->clipping = {"box"};
  // The climb from cell passes row and ends at box, which clips its content, so box is the root to
  // lay out and doc is not reached.
  v->updates.reflow_up(v.ptr(), cell.ptr());
  EXPECT_EQ(v->pending_names(), (std::vector<std::string>{"box"}));
  v->log.clear();
  v->updates.reflow_up(v.ptr(), cell.ptr());  // box is pending: stop there, add nothing
  EXPECT_TRUE(v->log.empty());
  EXPECT_EQ(v->pending_names(), (std::vector<std::string>{"box"}));
}

TEST_F(queue_tree, a_pending_element_is_sized_by_its_kind) {
  // doc > box > row > cell; every case makes cell a relayout root.
  struct sizing_case {
    const char* name;
    std::set<std::string> rows, bodies;
    int32_t position;  // -1: no style
    bool both_offsets, shown;
    std::vector<std::string> log;
  };
  // In the row case sizing moves from cell to the parent of its row, box; if box is a table body
  // as well, it moves one further, to doc. An absolute cell with both top and bottom set is sized
  // itself, one with top alone through row, and a hidden one not at all.
  const sizing_case cases[] = {
      {"plain element", {}, {}, -1, false, true, {"size:cell"}},
      {"a cell through its row", {"row"}, {}, -1, false, true, {"size:box"}},
      {"a cell through row and body", {"row"}, {"box"}, -1, false, true, {"size:doc"}},
      {"stretched absolute", {}, {}, html::position_absolute, true, true, {"size:cell"}},
      {"stretched absolute, hidden", {}, {}, html::position_absolute, true, false, {}},
      {"absolute: its containing block", {}, {}, html::position_absolute, false, true, {"size:row"}},
      {"relative: as in flow", {"row"}, {}, html::position_relative, true, true, {"size:box"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v->rows = c.rows;
    v->bodies = c.bodies;
    // A style set here stays on the cell for the following cases, so the cases without one must
    // come first in the table.
    if (c.position >= 0) {
      handle<html::style> st = html::style::make_private();
      st->box.position = c.position;
      st->box.display = c.shown ? html::display_inline_block : html::display_none;
      st->box.top.set_number(html::LU_PX, 1);
      if (c.both_offsets) st->box.bottom.set_number(html::LU_PX, 1);
      cell->set_used_style(st.ptr());
    }
    // Pushing straight into the pending list skips the climb, so the log shows the sizing step
    // alone.
    v->updates.pending.push(cell);
    v->log.clear();
    v->updates.run(v.ptr());
    EXPECT_EQ(v->log, c.log);
  }
}

TEST_F(queue_tree, an_inline_element_continues_at_its_sized_block) {
  v->updates.reflow_content(v.ptr(), cell.ptr());
  EXPECT_EQ(v->log, (std::vector<std::string>{"intrinsics:row", "intrinsics:row", "intrinsics:box", "intrinsics:doc",
                                              "invalidate", "intrinsics:doc"}));
  // The first call left doc pending. Were it kept, the second walk would end early, as the next
  // test shows.
  v->updates.pending.release();
  v->log.clear();
  v->inline_ids = {"cell"};
  // With cell inline, the walk goes by the sized block named here, and row is logged once rather
  // than twice.
  v->sized_block = box.ptr();
  v->updates.reflow_content(v.ptr(), cell.ptr());
  EXPECT_EQ(v->log, (std::vector<std::string>{"intrinsics:row", "intrinsics:box", "intrinsics:doc", "invalidate",
                                              "intrinsics:doc"}));
}

TEST_F(queue_tree, a_content_change_under_a_pending_root_drops_the_measures_on_the_way) {
  // The root is already pending (a first reflow in the same run): the
  // blocks between it and the change must measure again, or the root's
  // relayout keeps them, and what changed inside them, as they were.
  v->updates.reflow_content(v.ptr(), doc.ptr());
  v->log.clear();
  v->updates.reflow_content(v.ptr(), cell.ptr());
  // With nothing pending the same call goes on to log doc, invalidate and doc again; here it ends
  // below the pending root, which is not added twice.
  EXPECT_EQ(v->log, (std::vector<std::string>{"intrinsics:row", "intrinsics:row", "intrinsics:box"}));
  EXPECT_EQ(v->pending_names(), (std::vector<std::string>{"doc"}));
}

TEST_F(queue_tree, markers_only_drop_their_intrinsic_sizes) {
  handle<html::element> marker = html::element::create(html::TAG_MARKER);
  row->append_child(marker.ptr(), v.ptr());
  v->log.clear();
  v->updates.reflow_up(v.ptr(), marker.ptr());
  // One entry and no relayout root: the climb that other elements start does not happen for a
  // marker.
  EXPECT_EQ(v->log.size(), 1u);
  EXPECT_TRUE(v->updates.pending.is_empty());
}

TEST_F(queue_tree, update_scopes_nest_once_per_element) {
  EXPECT_TRUE(v->begin_update(box.ptr()));
  EXPECT_FALSE(v->begin_update(box.ptr()));
  EXPECT_EQ(v->deferred_updates.length(), 1);
  // True tells the caller to do the update at once, false that the open scope has recorded it.
  // Cell lies inside box, so its 4 ends up in the scope's flags.
  EXPECT_TRUE(v->defer_update(doc.ptr(), 1));  // outside the scope: update now
  EXPECT_FALSE(v->defer_update(cell.ptr(), 4));
  EXPECT_EQ(v->deferred_updates[0].flags, 4u);
  // The repeated begin answered false and pushed nothing, so a single end closes the scope.
  v->end_update();
  v->end_update();  // an empty stack stays empty
  EXPECT_TRUE(v->deferred_updates.is_empty());
}

TEST_F(queue_tree, scroll_requests_replace_and_skip_dead_elements) {
  v->updates.set_scroll_request(cell.ptr(), 1, 2, 3, 4);
  // The same element keeps one request, and the newer values overwrite the older in place; row's
  // request follows it in the list.
  v->updates.set_scroll_request(cell.ptr(), 5, 6, 7, 0);
  v->queue_update(row.ptr(), 1, 2);
  ASSERT_EQ(v->updates.scroll_requests.length(), 2);
  EXPECT_EQ(v->updates.scroll_requests[0].x, 5);
  EXPECT_EQ(v->updates.scroll_requests[1].kind, 1);
  // Removing row takes cell along, and clearing both handles drops the test's references. The run
  // then meets requests whose elements are gone and must still empty the list.
  row->parent_element()->remove_child(row.ptr(), true, v.ptr());
  row = nullptr;
  cell = nullptr;
  v->updates.run(v.ptr());
  EXPECT_TRUE(v->updates.scroll_requests.is_empty());
}

TEST_F(queue_tree, a_nested_batch_leaves_the_queue_to_the_outermost) {
  {
    html::update_queue::batch outer(v.ptr(), nullptr, false, false);
    {
      html::update_queue::batch inner(v.ptr(), nullptr, false, false);
      v->add_to_update(cell.ptr(), 5);
    }
    // The inner batch has ended, but the item waits and the view is still current; both change
    // when the outer batch ends.
    EXPECT_EQ(v->updates.items.size(), 1);
    EXPECT_EQ(html::current_view_scope::current(), v.ptr());
  }
  EXPECT_EQ(v->updates.items.size(), 0);
  EXPECT_EQ(html::current_view_scope::current(), nullptr);
  {
    // With the third argument true the batch does not run the queue at its end, so the item is
    // still there afterwards.
    html::update_queue::batch deferred(v.ptr(), nullptr, true, false);
    v->add_to_update(cell.ptr(), 5);
  }
  EXPECT_EQ(v->updates.items.size(), 1);
}

TEST_F(queue_tree, a_thousand_changed_elements_in_one_batch_give_one_item_each) {
  std::vector<handle<html::element>> many;
  for (int i = 0; i < 1000; ++i) many.push_back(make_element(u"m", box.ptr(), v.ptr()));
  // Flushes the requests made while adding the elements, so the count below comes from the batch
  // alone.
  v->process_updates();
  {
    html::update_queue::batch b(v.ptr(), nullptr, true, false);
    // The rounds ask for modes 2, 3 and 4: 3000 requests merge into 1000 items, each left at the
    // largest mode.
    for (int round = 0; round < 3; ++round)
      for (auto& el : many) v->add_to_update(el.ptr(), 2 + round);
    EXPECT_EQ(v->updates.items.size(), 1000);
  }
  for (const auto& q : v->updates.items.values()) EXPECT_EQ(q.mode, 4);
}

// Counts timer ticks and keeps running while `keep` is set.
class timer_ctl : public html::ctl {
 public:
  timer_ctl() : html::ctl(HANDLE_TIMER) {}
  bool keep = false;
  int ticks = 0;
  bool on_timer(html::view*, html::element*, uint64_t, int32_t) override {
    ++ticks;
    return keep;
  }
};

TEST_F(queue_tree, element_timers_tick_while_their_handler_answers_true) {
  handle<timer_ctl> once(new timer_ctl);
  handle<timer_ctl> repeating(new timer_ctl);
  repeating->keep = true;
  box->behaviors = once;
  row->behaviors = repeating;
  uint32_t a = v->start_timer(box.ptr(), 10, 7, html::TIMER_ENGINE);
  uint32_t b = v->start_timer(row.ptr(), 10, 7, html::TIMER_ENGINE);
  EXPECT_GE(a, 1001u);
  // The result says whether the timer goes on. A handler that answers false has its timer removed,
  // so the same id is unknown on the next call.
  EXPECT_FALSE(v->on_timer(a));
  EXPECT_TRUE(v->on_timer(b));
  EXPECT_FALSE(v->on_timer(a));  // gone after its handler declined
  EXPECT_TRUE(v->on_timer(b));
  EXPECT_EQ(once->ticks, 1);
  EXPECT_EQ(repeating->ticks, 2);
  EXPECT_FALSE(v->on_timer(999));
}

TEST_F(queue_tree, a_deferred_layout_runs_on_its_timer) {
  box->flags |= html::EF_DEFERRED_LAYOUT;
  // The flag was set by hand above; firing this timer clears it, and the timer does not repeat.
  uint32_t id = v->start_element_timer(box.ptr(), html::element::deferred_layout_delay_ms,
                                       html::element::deferred_layout_timer);
  EXPECT_FALSE(v->on_timer(id));  // runs once
  EXPECT_FALSE(box->flags & html::EF_DEFERRED_LAYOUT);
}

TEST_F(queue_tree, restarting_a_timer_replaces_it_and_ids_wrap_past_the_reserved_range) {
  uint32_t first = v->start_timer(cell.ptr(), 20, 1, html::TIMER_ENGINE);
  // Element, key and kind together identify a timer. Starting it again yields a new id and leaves
  // one entry, and the old id no longer fires.
  uint32_t second = v->start_timer(cell.ptr(), 20, 1, html::TIMER_ENGINE);
  EXPECT_NE(first, second);
  EXPECT_EQ(v->timers.length(), 1);
  EXPECT_FALSE(v->on_timer(first));
  // The next id is the counter plus one: 0xFFFFFFFE gives 0xFFFFFFFF, and the one after that
  // starts over at 1001 instead of 0, which keeps ids out of the range up to 1000.
  html::set_timer_id_counter(0xFFFFFFFEu);
  EXPECT_EQ(v->start_timer(cell.ptr(), 5, 2, html::TIMER_ENGINE), 0xFFFFFFFFu);
  EXPECT_EQ(v->start_timer(cell.ptr(), 5, 3, html::TIMER_ENGINE), 1001u);
  v->stop_all_timers();
  EXPECT_TRUE(v->timers.is_empty());
}

TEST_F(queue_tree, due_timers_run_by_the_test_clock) {
  handle<timer_ctl> t(new timer_ctl);
  t->keep = true;
  cell->behaviors = t;
  v->clock_ms = 100;
  // Started at 100 with a period of 50, it is due at 150: not run at 100, run at exactly 150, then
  // due again at 200.
  v->start_timer(cell.ptr(), 50, 1, html::TIMER_ENGINE);
  v->run_due_timers();
  EXPECT_EQ(t->ticks, 0);
  v->clock_ms = 150;
  v->run_due_timers();
  EXPECT_EQ(t->ticks, 1);
  EXPECT_EQ(v->timers[0].due, 200u);
}

// Logs the keys of its element's timers; the timer of key 2 stops key 3's
// and restarts key 4's.
class ordering_timer_ctl : public html::ctl {
 public:
  ordering_timer_ctl() : html::ctl(HANDLE_TIMER) {}
  std::vector<uint64_t> log;
  // Changes the timer list while the view is running it, which the run has to withstand. Answering
  // false means that each timer fires once unless restarted.
  bool on_timer(html::view* v, html::element* el, uint64_t key, int32_t) override {
    log.push_back(key);
    if (key == 2) {
      v->stop_timer(el, 3, html::TIMER_ENGINE);
      (void)v->start_timer(el, 10, 4, html::TIMER_ENGINE);
    }
    return false;
  }
};

TEST_F(queue_tree, due_timers_run_most_overdue_first_and_stopped_ones_do_not_run) {
  handle<ordering_timer_ctl> t(new ordering_timer_ctl);
  cell->behaviors = t;
  v->clock_ms = 100;
  v->start_timer(cell.ptr(), 30, 1, html::TIMER_ENGINE);  // due 130
  v->start_timer(cell.ptr(), 20, 2, html::TIMER_ENGINE);  // due 120
  v->start_timer(cell.ptr(), 20, 3, html::TIMER_ENGINE);  // due 120, stopped by 2
  v->start_timer(cell.ptr(), 10, 4, html::TIMER_ENGINE);  // due 110, runs, then restarted by 2
  v->start_timer(cell.ptr(), 20, 5, html::TIMER_ENGINE);  // due 120
  v->start_timer(cell.ptr(), 90, 6, html::TIMER_ENGINE);  // not due
  v->clock_ms = 130;
  v->run_due_timers();
  // At 130 the due times give 4 (110), then 2 and 5 (both 120, in order of starting), then 1
  // (130). Key 3 was due as well, but 2 stopped it before its turn.
  EXPECT_EQ(t->log, (std::vector<uint64_t>{4, 2, 5, 1}));
  ASSERT_EQ(v->timers.length(), 2) << "the one not due and the restarted one";
  EXPECT_EQ(v->timers[0].key, 6u);
  EXPECT_EQ(v->timers[1].key, 4u);
  // Restarted at 130 with a period of 10, so due at 140: it waits for a later pass instead of
  // running twice in this one.
  EXPECT_EQ(v->timers[1].due, 140u);
  v->stop_all_timers();
}

TEST_F(queue_tree, painting_runs_due_timers_of_the_thread_every_16th_call) {
  handle<timer_ctl> t(new timer_ctl);
  t->keep = true;
  cell->behaviors = t;
  v->start_timer(cell.ptr(), 10, 1, html::TIMER_ENGINE);
  v->set_hwnd(0x5151);
  v->clock_ms = 1000;
  int calls = 0;
  // How far the call counter stands at this point is not known, so the loop calls until the first
  // tick, at most 16 times. From there the count is exact: 15 calls do nothing and the 16th ticks.
  while (t->ticks == 0 && calls < 16) {
    html::view::run_due_timers_of_thread();
    ++calls;
  }
  ASSERT_EQ(t->ticks, 1);
  // Moves the clock far past the next due time, so that the call count alone holds the tick back.
  v->clock_ms = 2000;
  for (int i = 0; i < 15; ++i) html::view::run_due_timers_of_thread();
  EXPECT_EQ(t->ticks, 1);
  html::view::run_due_timers_of_thread();
  EXPECT_EQ(t->ticks, 2);
  // A view whose thread is another one is left alone.
  v->dispatcher = nullptr;
  v->clock_ms = 3000;
  for (int i = 0; i < 16; ++i) html::view::run_due_timers_of_thread();
  EXPECT_EQ(t->ticks, 2);
  v->set_hwnd(0);
  v->stop_all_timers();
}

TEST_F(queue_tree, process_updates_answers_false_while_a_functor_asks_again) {
  int left = 2;
  // The functor answers true when it is done. Counting down from 2, the first pass gets false and
  // keeps it queued; the second reaches 0 and finishes it.
  v->post_functor(handle<tool::functor>(new tool::function_functor([&] { return --left <= 0; })), false);
  EXPECT_FALSE(v->process_updates());
  EXPECT_TRUE(v->process_updates());
}

}  // namespace
