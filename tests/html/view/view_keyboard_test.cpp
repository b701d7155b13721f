/*
 * Checks the keyboard path at two levels. The key name tests call the lookup and text functions
 * directly; the view tests feed on_key with presses on one shared page and read the result from
 * click counters, the focus and the event trace. Focus and trace carry over from one press to the
 * next inside a test, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include "html/view/key_names.h"
#include "input_page.h"

namespace {

// The std::string copy is made before the temporary UTF-8 text goes away at the end of the
// statement.
std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

TEST(key_names, table_and_lookup) {
  EXPECT_EQ(html::key_name_count(), 117);
  EXPECT_STREQ(html::key_name_of(65), "KeyA");
  EXPECT_STREQ(html::key_name_of(335), "NumpadEnter");
  EXPECT_EQ(html::key_name_of(348), nullptr);
  // The lookup ignores case, and 0 is the answer for both an unknown and an empty name.
  EXPECT_EQ(html::key_code_by_name(u"keya", 4), 65);
  EXPECT_EQ(html::key_code_by_name(u"ARROWUP", 7), 265);
  EXPECT_EQ(html::key_code_by_name(u"Nope", 4), 0);
  EXPECT_EQ(html::key_code_by_name(u"", 0), 0);
}

TEST(key_names, access_key_texts_and_display) {
  struct row {
    uint32_t state;
    int32_t code;
    const char* text;
  };
  // State bit 1 is Ctrl, 2 is Shift and 4 is Alt. State 3 with code 83 gives "^_KeyS", while state
  // 5 gives plain "^KeyS" because Alt is not written next to Ctrl. Alt alone leaves the bare name,
  // no modifier puts "!" in front, and a code without a name gives an empty text.
  const row rows[] = {
      {1, 83, "^KeyS"},    {0, 65, "!KeyA"},   {4, 70, "KeyF"},       {3, 83, "^_KeyS"},
      {2, 256, ""},        {10, 256, "!_Escape"}, {5, 83, "^KeyS"},   {0, 348, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(narrow(html::accesskey_text(r.state, r.code)), r.text);
  }
  const std::pair<const char16_t*, const char*> shown[] = {
      {u"^KeyS", "Ctrl+S"}, {u"_Escape", "Shift+Escape"}, {u"KeyF", "Alt+F"}, {u"!Digit1", "1"}, {u"^_KeyS", "Ctrl+_KeyS"}};
  for (const auto& [text, display] : shown)
    EXPECT_EQ(narrow(html::accesskey_display(tool::wchars(text, int32_t(std::char_traits<char16_t>::length(text))))),
              display);
}

const char* const key_page =
    "<body>"
    "<div id=field tabindex=0>f</div>"
    "<div id=ok role=default-button>ok</div><div id=cancel role=cancel-button>cancel</div>"
    "<div id=save accesskey='^KeyS'>save</div><div id=off accesskey='!KeyD' disabled>d</div>"
    "<div id=both accesskey='!KeyA KeyA' tabindex=0>a</div>"
    "<div id=esc accesskey='!Escape'>e</div>"
    "</body>";

// Counts the clicks (method 0) each element's behavior receives.
class clicking : public html::ctl {
 public:
  int32_t clicks = 0;
  clicking() : html::ctl(HANDLE_METHOD_CALL) {}
  bool dispatch_method(html::view*, html::element*, html::method_params& p) override {
    if (p.id == 0) ++clicks;
    // Answering true only for method 0 leaves other method calls unhandled.
    return p.id == 0;
  }
};

clicking* clicker(test::input_page& p, const char* id) {
  auto* c = new clicking();
  (void)p.el(id)->append_behavior(p.v.ptr(), c);
  return c;
}

TEST(view_keyboard, enter_escape_and_access_keys) {
  test::input_page p(key_page);
  clicking* ok = clicker(p, "ok");
  clicking* cancel = clicker(p, "cancel");
  clicking* esc = clicker(p, "esc");
  clicking* save = clicker(p, "save");
  EXPECT_TRUE(p.v->on_key(0, 257, 0, 13));
  EXPECT_EQ(ok->clicks, 1);
  EXPECT_TRUE(p.v->on_key(0, 335, 0, 13));
  EXPECT_EQ(ok->clicks, 2);
  EXPECT_TRUE(p.v->on_key(0, 256, 0, 27));  // the cancel button only
  EXPECT_EQ(cancel->clicks, 1);
  // This element has "!Escape" as its access key, yet the cancel button took the press before it.
  EXPECT_EQ(esc->clicks, 0);
  EXPECT_TRUE(p.v->on_key(0, 83, 1, 0));  // Ctrl+S
  // A plain S reads as "!KeyS" and Alt+S as "KeyS"; the element lists only "^KeyS", so neither
  // matches and the count stays at 1.
  EXPECT_FALSE(p.v->on_key(0, 83, 0, 0));  // S
  EXPECT_FALSE(p.v->on_key(0, 83, 4, 0));  // Alt+S
  EXPECT_EQ(save->clicks, 1);
  EXPECT_FALSE(p.v->on_key(0, 68, 0, 0));  // a disabled element's key
  // Both texts of a list answer; an element without a click takes the focus.
  EXPECT_TRUE(p.v->on_key(0, 65, 0, 0));
  EXPECT_EQ(p.id_of(p.v->get_focus()), "both");
  (void)p.v->set_focus(p.el("field"), 0, false);
  // The focus was put back on the field first, so finding it on "both" again shows that this press
  // moved it.
  EXPECT_TRUE(p.v->on_key(0, 65, 4, 0));
  EXPECT_EQ(p.id_of(p.v->get_focus()), "both");
}

TEST(view_keyboard, tab_control_characters_and_alt_presses) {
  test::input_page p(key_page);
  EXPECT_TRUE(p.v->on_key(0, 258, 0, 9));
  EXPECT_EQ(p.id_of(p.v->get_focus()), "field");
  EXPECT_TRUE(p.v->on_key(0, 258, 2, 9));  // Shift+Tab wraps backwards
  EXPECT_EQ(p.id_of(p.v->get_focus()), "both");
  EXPECT_FALSE(p.v->on_key(0, 258, 1, 9));  // Ctrl+Tab
  EXPECT_FALSE(p.v->on_key(0, 258, 4, 9));  // Alt+Tab
  EXPECT_EQ(p.id_of(p.v->get_focus()), "both");
  // Emptied here so that the check below covers the character call alone.
  p.take_trace();
  EXPECT_FALSE(p.v->on_key(2, 13, 0, 13));  // never sent
  EXPECT_TRUE(p.v->event_trace.empty());
  // A handled Alt press makes its character handled too.
  test::attach(p.v.ptr(), p.el("both"), html::ctl::HANDLE_KEY, [](html::event& e) { return e.cmd() == 0; });
  // The handler accepts only command 0, so the character call that follows owes its true answer to
  // this press.
  EXPECT_TRUE(p.v->on_key(0, 70, 4, 0));
  EXPECT_TRUE(p.v->on_key(2, u'f', 4, 0));
  // Unknown codes and a disabled window.
  EXPECT_FALSE(p.v->on_key(1, 99999, 0, 0));
  p.v->enable_window(false);
  EXPECT_FALSE(p.v->on_key(0, 257, 0, 13));
}

}  // namespace
