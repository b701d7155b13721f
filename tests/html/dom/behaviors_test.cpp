/*
 * Exercises the chain of behaviors an element keeps through next links, and the smaller things it
 * holds: line number, held values, sequential id and style set. A fake view makes controls by
 * name, and the controls and the view write into one log, so tests can compare the exact order of
 * attach, detach and update calls. The fixture points the global log at its view before a test and
 * clears it afterwards; controls made outside the fixture log nothing. The later tests cover
 * inherited style sets, the styleset attribute and the registry of behavior factories.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "tests/html/dom/fake_view.h"

namespace {

using tool::handle;

// Null means no logging. It points into the fixture's view, so it must be cleared before that view
// is destroyed.
std::vector<std::string>* event_log = nullptr;

// A behavior that logs its attach and detach calls.
class named_ctl : public html::ctl {
 public:
  named_ctl(std::string n, bool accept) : name_(std::move(n)), accept_(accept) {}
  tool::string name() const override { return tool::string(name_.c_str()); }
  bool keep() const override { return keep_flag; }
  bool is_trailing() const override { return trailing; }
  // Logs before it answers, so a refused attach shows up in the log as well.
  bool attach(html::view*, html::element*) override {
    if (event_log) event_log->push_back("attach " + name_);
    return accept_;
  }
  void detach(html::view*, html::element*) override {
    if (event_log) event_log->push_back("detach " + name_);
  }
  // Claims method id 7 alone; other ids are reported as unhandled.
  bool dispatch_method(html::view*, html::element*, html::method_params& p) override { return p.id == 7; }

  bool keep_flag = false;
  bool trailing = false;

 private:
  std::string name_;
  bool accept_;
};

// Makes behaviors by name: "bad" refuses its element, "tail" is trailing,
// "nobody" cannot be made.
class behavior_view : public test::recording_view {
 public:
  // Attach, detach and update lines share this one list, which is what lets a test check their
  // order against each other.
  std::vector<std::string> log;
  std::vector<std::string> messages;
  // The name is a range, so it is copied by its size instead of relying on a terminator. A control
  // named bad is still created; it refuses later, in attach.
  tool::handle<html::ctl> behavior_for(html::element*, tool::chars name) override {
    std::string n(name.start, size_t(name.size()));
    if (n == "nobody") return nullptr;
    handle<named_ctl> b(new named_ctl(n, n != "bad"));
    b->trailing = n == "tail";
    return b;
  }
  void behaviors_updated(html::element*, tool::chars old_list, tool::chars new_list) override {
    log.push_back("updated " + std::string(old_list.start, size_t(old_list.size())) + " -> " +
                  std::string(new_list.start, size_t(new_list.size())));
  }
  void output_debug(int32_t subsystem, int32_t severity, const char16_t* text, int32_t length) override {
    std::string s;
    // Narrows each UTF-16 unit to a char, which keeps the text intact for ASCII messages only.
    for (int32_t i = 0; i < length; ++i) s += char(text[i]);
    messages.push_back(std::to_string(subsystem) + ":" + std::to_string(severity) + " " + s);
  }
};

struct behaviors : ::testing::Test {
  handle<behavior_view> v{new behavior_view()};
  handle<html::element> el = html::element::create(html::TAG_DIV);
  void SetUp() override { event_log = &v->log; }
  // Runs before the members are destroyed, so a control released together with the element no
  // longer writes to the log.
  void TearDown() override { event_log = nullptr; }

  // Joins the names from the head of the chain, so the behavior placed in front comes first. An
  // empty chain gives an empty string.
  std::string chain() const {
    std::string out;
    for (html::ctl* b = el->behaviors.ptr(); b; b = b->next.ptr()) {
      if (!out.empty()) out += ",";
      out += b->name().c_str();
    }
    return out;
  }
  static tool::chars c(const char* s) { return tool::chars::from_cstr(s); }
};

TEST_F(behaviors, attach_order_and_trailing) {
  // Step by step the chain is a, then b,a, then c,b,a. tail goes behind the head to give
  // c,tail,b,a, and nobody adds nothing because the view returns null.
  for (const char* n : {"a", "b", "c", "tail", "nobody"}) el->attach_behavior(v.ptr(), c(n));
  // Each new one goes first, except a trailing one, which follows the first.
  EXPECT_EQ(chain(), "c,tail,b,a");
  EXPECT_EQ(el->find_behavior(c("b"))->name(), tool::string("b"));
  EXPECT_EQ(el->find_behavior(c("nobody")), nullptr);
}

TEST_F(behaviors, refused_attach_leaves_no_trace_and_reports_only_when_visible) {
  el->attach_behavior(v.ptr(), c("bad"));
  EXPECT_EQ(chain(), "");
  // The refusing behavior still gets a detach call, so a control must cope with detach after an
  // attach that returned false.
  EXPECT_EQ(v->log, (std::vector<std::string>{"attach bad", "detach bad"}));
  EXPECT_TRUE(v->messages.empty());  // not displayed: no message

  handle<html::style> shown(new html::style());
  shown->box.display = 3;
  // The rejection message depends on the used style, so the same refusal is silent above and
  // reported once here. The 0:2 prefix is the subsystem and severity written by output_debug.
  el->used_style = shown.ptr();
  el->attach_behavior(v.ptr(), c("bad"));
  ASSERT_EQ(v->messages.size(), 1u);
  EXPECT_EQ(v->messages[0], "0:2 Creation of behavior bad was rejected by <div> element. Wrong DOM model.\n");
}

TEST_F(behaviors, reconciliation_keeps_common_names_and_objects) {
  el->update_behaviors(v.ptr(), c(""), c("a b"));
  EXPECT_EQ(chain(), "b,a");
  html::ctl* b_before = el->find_behavior(c("b"));
  v->log.clear();
  // Compares the two lists: a is only in the old one and is detached, b is in both and stays
  // untouched, c is new and goes to the head. The result is c,b.
  el->update_behaviors(v.ptr(), c("a b"), c("b c"));
  EXPECT_EQ(chain(), "c,b");
  // The object itself must survive, not just its name, since a recreated behavior would lose its
  // state.
  EXPECT_EQ(el->find_behavior(c("b")), b_before);
  EXPECT_EQ(v->log, (std::vector<std::string>{"detach a", "attach c", "updated a b -> b c"}));
  // The flag marks an update in progress and has to be cleared again by the end.
  EXPECT_FALSE(el->flags & html::EF_BEHAVIORS_UPDATING);
}

TEST_F(behaviors, none_keeps_internal_and_kept_behaviors) {
  // The leading blank in the name is all that sets this one apart from an ordinary behavior, as
  // its keep flag stays false.
  handle<named_ctl> internal(new named_ctl(" internal", true));
  handle<named_ctl> kept(new named_ctl("kept", true));
  kept->keep_flag = true;
  // append_behavior links at the end, unlike attach_behavior, so after a is attached the chain
  // reads a, internal, kept.
  EXPECT_TRUE(el->append_behavior(v.ptr(), internal.ptr()));
  EXPECT_TRUE(el->append_behavior(v.ptr(), kept.ptr()));
  EXPECT_FALSE(el->append_behavior(v.ptr(), kept.ptr()));  // already linked
  el->attach_behavior(v.ptr(), c("a"));
  tool::array<tool::string> names;
  el->behavior_names(names);
  EXPECT_EQ(names.length(), 2);  // the internal one is not listed
  // Both the keyword and an empty list remove a and spare the other two. In the second round a is
  // already gone although the old list still names it, and nothing else may change.
  for (const char* list : {"none", ""}) {
    el->update_behaviors(v.ptr(), c("a"), c(list));
    EXPECT_EQ(chain(), " internal,kept") << list;
  }
}

TEST_F(behaviors, a_present_video_behavior_makes_every_name_come_again) {
  el->update_behaviors(v.ptr(), c(""), c("video x"));
  // Held, so that the new behavior cannot take the old one's freed block.
  tool::handle<html::ctl> video_before(el->find_behavior(c("video")));
  v->log.clear();
  // video is in both lists, yet it is replaced along with the rest. The old chain is x,video and
  // is detached from its head; the new names are then attached in list order, leaving y in front.
  el->update_behaviors(v.ptr(), c("video x"), c("video y"));
  EXPECT_NE(el->find_behavior(c("video")), video_before.ptr());
  EXPECT_EQ(chain(), "y,video");
  EXPECT_EQ(v->log, (std::vector<std::string>{"detach x", "detach video", "attach video", "attach y",
                                              "updated video x -> video y"}));
}

TEST_F(behaviors, detach_all_empties_the_chain_first) {
  el->update_behaviors(v.ptr(), c(""), c("a b"));
  v->log.clear();
  el->detach_all_behaviors(v.ptr());
  EXPECT_EQ(chain(), "");
  // The chain reads b,a, and the detach calls follow that order from the head.
  EXPECT_EQ(v->log, (std::vector<std::string>{"detach b", "detach a"}));
}

TEST_F(behaviors, method_calls_stop_at_the_first_handler) {
  el->attach_behavior(v.ptr(), c("a"));
  html::method_params handled;
  handled.id = 7;
  EXPECT_TRUE(el->call_behavior_method(v.ptr(), handled));
  html::method_params click;  // id 0, unhandled: a focus move on a focusable element only
  EXPECT_FALSE(el->call_behavior_method(v.ptr(), click));
}

TEST(holders, line_numbers_values_and_ids) {
  handle<html::element> el = html::element::create(html::TAG_DIV);
  // This is the lowest int32_t, which no real line number can equal.
  EXPECT_EQ(el->line_no(), int32_t(0x80000000));  // made by script
  el->set_line_no(12);
  EXPECT_EQ(el->line_no(), 12);
  tool::value out;
  EXPECT_FALSE(el->take_held_value(out));
  // Two values held before mounting: the newest wins and both go.
  el->hold_value(tool::value::from_int(1));
  el->hold_value(tool::value::from_int(2));
  ASSERT_TRUE(el->take_held_value(out));
  EXPECT_EQ(out.payload_int64(), 2);
  EXPECT_FALSE(el->take_held_value(out));
  // Holding and taking values must leave the line number as it was.
  EXPECT_EQ(el->line_no(), 12);
  el->set_sequential_id(tool::chars::from_cstr("sheet-1"));
  EXPECT_EQ(el->sequential_id(), tool::ustring(u"sheet-1"));
}

TEST(holders, style_sets_are_inherited_and_cached) {
  handle<html::element> root = html::element::create(html::TAG_DIV);
  handle<html::element> child = html::element::create(html::TAG_DIV);
  handle<html::element> bare = html::element::create(html::TAG_DIV);
  root->append_child(child.ptr(), nullptr);
  // This query matters beyond its result: it stores the answer null on the child.
  EXPECT_EQ(child->style_set(), nullptr);
  // The answer "none" is cached: a set given to the root later stays unseen.
  root->set_style_set(tool::chars::from_cstr("menu"), tool::chars(), 0);
  EXPECT_EQ(child->style_set(), nullptr);
  handle<html::element> late = html::element::create(html::TAG_DIV);
  root->append_child(late.ptr(), nullptr);
  // late has not been asked before, so it walks up and finds the set that child misses.
  html::style_set_holder* first = late->style_set();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, tool::string("menu"));
  root->set_style_set(tool::chars::from_cstr("other"), tool::chars(), 0);
  EXPECT_EQ(late->style_set(), first);  // the cached holder until dropped
  EXPECT_TRUE(first->belongs_to(root.ptr()));
  EXPECT_FALSE(first->belongs_to(late.ptr()));
  // Dropping the style releases the cached holder, so the next query walks up again and finds the
  // root's newer set.
  late->drop_style();  // an inherited holder goes with the style
  EXPECT_EQ(late->style_set()->name, tool::string("other"));
  EXPECT_EQ(bare->style_set(), nullptr);
}

TEST(holders, style_set_owner_is_a_weak_link) {
  handle<html::style_set_holder> kept;
  {
    handle<html::element> owner = html::element::create(html::TAG_DIV);
    // The handle keeps the holder alive past the end of this block, while its owner is destroyed
    // there.
    kept = owner->set_style_set(tool::chars::from_cstr("s"), tool::chars(), 0);
    EXPECT_TRUE(kept->belongs_to(owner.ptr()));
  }
  EXPECT_EQ(kept->owner.ptr(), nullptr);
  // A new element may be given the freed owner's address. Comparing raw addresses could then match
  // it by chance; the cleared weak link cannot.
  handle<html::element> newcomer = html::element::create(html::TAG_DIV);
  EXPECT_FALSE(kept->belongs_to(newcomer.ptr()));
}

TEST(holders, a_deep_tree_finds_its_style_set_without_recursion) {
  handle<html::element> root = html::element::create(html::TAG_DIV);
  root->set_style_set(tool::chars::from_cstr("deep"), tool::chars(), 0);
  html::element* leaf = root.ptr();
  // Recursing once per level over 100000 levels could exhaust the stack, so the search has to
  // loop. Each handle ends with its turn, and leaf stays valid because the parent holds the child.
  for (int i = 0; i < 100000; ++i) {
    handle<html::element> next = html::element::create(html::TAG_DIV);
    leaf->append_child(next.ptr(), nullptr);
    leaf = next.ptr();
  }
  ASSERT_NE(leaf->style_set(), nullptr);
  EXPECT_EQ(leaf->style_set()->name, tool::string("deep"));
  // The parent is asked after the leaf and must return the very same holder, not an equal copy.
  EXPECT_EQ(leaf->parent_element()->style_set(), leaf->style_set());  // cached on the way
}

}  // namespace

namespace {

TEST(holders, styleset_attribute_names_url_set_and_importance) {
  struct styleset_case {
    const char16_t* text;
    const char* url;
    const char* name;
    bool important;
  };
  // A relative URL is resolved against the document, and one that starts with # names a set in the
  // document itself. The mark alone is enough for importance, as in #bar!, and it is not part of
  // the name.
  const styleset_case cases[] = {
      {u"sets.css#menu", "test://dir/sets.css", "menu", false},
      {u"sets.css#menu!important", "test://dir/sets.css", "menu", true},
      {u"#bar!", "test://dir/page.htm", "bar", true},
  };
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"test://dir/page.htm"));
  for (const styleset_case& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<html::element> el = html::element::create(html::TAG_DIV);
    doc->append_child(el.ptr(), nullptr);
    el->set_attribute(15, tool::wchars::from_cstr(c.text), nullptr);
    html::attribute_declarations out;
    // This call turns the attribute into a holder owned by the element, which is why belongs_to is
    // true below.
    el->apply_attribute_styles(out, doc.ptr());
    html::style_set_holder* h = el->style_set();
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->url.c_str(), c.url);
    EXPECT_STREQ(h->name.c_str(), c.name);
    EXPECT_EQ(h->important, c.important);
    EXPECT_TRUE(h->belongs_to(el.ptr()));
    // The same attribute again keeps the holder.
    el->apply_attribute_styles(out, doc.ptr());
    EXPECT_EQ(el->style_set(), h);
  }
}

// The registered factories come before the view's own answer.
TEST(behavior_factories, the_table_makes_behaviors_by_name_for_any_view) {
  struct inputs_only : html::ctl_factory {
    inputs_only() : html::ctl_factory(tool::chars::from_cstr("fake-edit")) {}
    handle<html::ctl> create(html::element* el) override {
      // A factory may decline an element by returning null. The plain recording view makes nothing
      // for the name either, so the element ends up without the behavior.
      if (el->tag_id() != html::TAG_INPUT) return nullptr;
      return handle<html::ctl>(new named_ctl("fake-edit", true));
    }
  };
  // The registry outlives this test, so it is cleared below to keep the fake factory from
  // answering in other tests.
  html::ctl_factory::register_factory(new inputs_only());
  handle<test::recording_view> v = test::recording_view::create();
  struct attach_case {
    const char* name;
    int32_t tag;
    const char* behavior;
    bool made;
  };
  const attach_case cases[] = {
      {"registered, accepted element", html::TAG_INPUT, "fake-edit", true},
      {"registered, the factory declines", html::TAG_DIV, "fake-edit", false},
      {"unknown name", html::TAG_INPUT, "no-such-widget", false},
  };
  for (const attach_case& c : cases) {
    SCOPED_TRACE(c.name);
    handle<html::element> el = html::element::create(c.tag);
    el->attach_behavior(v.ptr(), tool::chars::from_cstr(c.behavior));
    EXPECT_EQ(el->find_behavior(tool::chars::from_cstr(c.behavior)) != nullptr, c.made);
    el->detach_all_behaviors(v.ptr());
  }
  html::ctl_factory::clear_registry();
  EXPECT_EQ(html::ctl_factory::find(tool::chars::from_cstr("fake-edit")), nullptr);
  handle<html::element> el = html::element::create(html::TAG_INPUT);
  // The same name and tag that worked in the first case now yield nothing, which shows that the
  // behavior came from the registry.
  el->attach_behavior(v.ptr(), tool::chars::from_cstr("fake-edit"));
  EXPECT_FALSE(el->behaviors);
}

}  // namespace
