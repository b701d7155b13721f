// matchMedia: answers from the view's size and medium, standard queries and
// engine expressions alike, and "change" told once per crossing.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_page.h"

namespace {

using xdomjs_test::script_page;

// The expected answers all follow from the 800 by 600 size set below. A comma list matches when
// one of its parts does: max-width 100px fails at 800, but width > 700px holds. Unreadable or
// empty text gives a list that does not match, whereas leaving the argument out throws. The media
// text is returned with its outer spaces trimmed.
TEST(media_query_list, matches_follow_the_view) {
  script_page page;
  page.view->update_media_vars();  // "screen", as a window has it
  page.view->on_size(800, 600);
  const std::pair<const char*, const char*> cases[] = {
      {"matchMedia('(max-width: 430px)').matches", "false"},
      {"matchMedia('screen and (min-width: 700px)').matches", "true"},
      {"matchMedia('(400px <= width < 900px)').matches", "true"},
      {"matchMedia('(orientation: landscape) and (hover: hover)').matches", "true"},
      {"matchMedia('(prefers-reduced-motion: reduce), (max-width: 100px)').matches", "false"},
      {"matchMedia('width > 700px').matches", "true"},                // the engine's own expression
      {"matchMedia('(max-width: 100px), width > 700px').matches", "true"},  // both in one list
      {"matchMedia('print').matches", "false"},
      {"matchMedia('(((').matches", "false"},
      {"matchMedia('').matches", "false"},
      {"matchMedia(' (max-width: 430px) ').media", "(max-width: 430px)"},
      {"String(matchMedia('all'))", "[object MediaQueryList]"},
      {"window.matchMedia === matchMedia", "true"},
      {"try { matchMedia() } catch (e) { e instanceof TypeError }", "true"},
  };
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
}

TEST(media_query_list, change_is_told_once_per_crossing) {
  script_page page;
  // The size is set before the list is created, so the list starts out as not matching, 800 being
  // more than 600.
  page.view->on_size(800, 600);
  // The list and the record function are put on globalThis because later evaluations need the same
  // objects to remove the listener. The onchange handler is set before the object listener is
  // added, so the log can show which of the two runs first.
  EXPECT_EQ(page.eval(R"(
      globalThis.log = [];
      const list = matchMedia('(max-width: 600px)');
      globalThis.record = (e) => log.push(e.type + ':' + e.matches + ':' + e.media + ':' + (e.target === list));
      list.addEventListener('change', record);
      list.addEventListener('change', record);  // the same listener once
      list.onchange = () => log.push('onchange');
      list.addListener({ handleEvent: () => log.push('object') });
      globalThis.list = list;
      'ok')"),
            "ok");
  page.view->on_size(500, 600);  // across the boundary
  page.view->on_size(550, 600);  // still narrow: no change
  page.view->on_size(900, 600);  // back
  // Four size calls give only two rounds of events, for 800 to 500 and for 550 to 900. In each
  // round the added listeners run in the order they were added, and onchange comes last although
  // it was set earlier.
  EXPECT_EQ(page.eval("log.join(' | ')"),
            "change:true:(max-width: 600px):true | object | onchange | "
            "change:false:(max-width: 600px):true | object | onchange");
  // One removal is enough for record although it was added twice, since the second add had no
  // effect. Only the object listener remains for the next crossing.
  page.eval("log.length = 0; list.removeEventListener('change', record); list.onchange = null;");
  page.view->on_size(400, 600);
  EXPECT_EQ(page.eval("log.join(' | ')"), "object");
}

// The throwing listener is registered first, so the counter can reach 1 only if delivery goes on
// after the error. The step from 800 to 600 crosses the 700 limit once.
TEST(media_query_list, a_throwing_listener_does_not_stop_the_others) {
  script_page page;
  page.view->on_size(800, 600);
  page.eval(R"(
      globalThis.seen = 0;
      const list = matchMedia('(min-width: 700px)');
      list.addEventListener('change', () => { throw new Error('boom'); });
      list.addEventListener('change', () => { seen++; });
      globalThis.list = list;)");
  page.view->on_size(600, 600);
  EXPECT_EQ(page.eval("seen"), "1");
  // The error must not vanish just because delivery continued: its message has to appear in one of
  // the lines the page's sink collected.
  bool reported = false;
  for (const auto& line : page.sink->lines)
    if (line.find("boom") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
}

}  // namespace
