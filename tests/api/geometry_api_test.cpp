// Element geometry, popups, URLs, events and timers through the table.
#include <cstring>
#include <string>
#include <vector>

#include "html/dom/request.h"
#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

using engine_api_geometry = window_test;

// The numbers follow from the style: the content box is 50 by 30, padding of 5 on both sides makes
// the border box 50 + 5 + 5 = 60 wide, and the margin of 2 puts its left edge at 2 because the
// body has no margin.
TEST_F(engine_api_geometry, boxes_widths_and_urls) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root(
      "<html><body style='margin:0'><div id=b style='width:50px; height:30px; padding:5px; margin:2px'>x</div></body></html>");
  vorlix_element b = select_first(root, "#b");
  ASSERT_NE(b, nullptr);
  vorlix_rect r{};
  // Content box in the element's own frame: no offset, exclusive edges.
  ASSERT_EQ(api->element_location(b, &r, 0x42), VORLIX_OK);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 30);
  ASSERT_EQ(api->element_location(b, &r, 0x24), VORLIX_OK);  // border box in view coordinates
  EXPECT_EQ(r.right - r.left, 60);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(api->element_location(b, nullptr, 0x24), VORLIX_INVALID_PARAMETER);
  // The real widths depend on the font, so only their order is checked.
  int32_t min_width = -1, max_width = -1;
  ASSERT_EQ(api->element_min_max_width(b, &min_width, &max_width), VORLIX_OK);
  EXPECT_GE(max_width, min_width);
  EXPECT_EQ(api->element_refresh_area(b, vorlix_rect{0, 0, 0, 0}), VORLIX_OK);
  EXPECT_EQ(api->element_update(b, 0x10), VORLIX_OK);
  EXPECT_EQ(api->element_update_now(b, 1), VORLIX_OK);
  vorlix_window handle = nullptr;
  // The handle is compared with the last window in the fixture's made list, which is the one
  // holding this page.
  ASSERT_EQ(api->element_window_handle(b, &handle, 0), VORLIX_OK);
  EXPECT_EQ(handle, made.back());
  // URLs against the document's, truncated to the buffer.
  vorlix_wchar buffer[64] = u"img/a.png";
  // The buffer is both input and output: it brings the relative URL in and takes the combined one
  // back, so its size must allow for the longer result and the terminator.
  ASSERT_EQ(api->element_combine_url(b, buffer, 64), VORLIX_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"test:img/a.png");
  vorlix_wchar tiny[1] = {u'x'};
  // With room for one character only the terminator fits, so the call succeeds and leaves an empty
  // string.
  ASSERT_EQ(api->element_combine_url(b, tiny, 1), VORLIX_OK);
  EXPECT_EQ(tiny[0], 0);
  EXPECT_EQ(api->element_combine_url(b, nullptr, 4), VORLIX_INVALID_PARAMETER);
  // Not in a popup.
  EXPECT_EQ(api->element_hide_popup(b), VORLIX_OK_NOT_HANDLED);
  vorlix_element loose = nullptr;
  ASSERT_EQ(api->element_create("div", nullptr, &loose), VORLIX_OK);
  // The element exists but is in no document, so it has no box to report. That is a different
  // result from a null handle.
  EXPECT_EQ(api->element_location(loose, &r, 0x42), VORLIX_PASSIVE_HANDLE);
  EXPECT_EQ(api->element_unuse(loose), VORLIX_OK);
}

// An element shown in a popup lives in the popup's native window; with the
// root flag the document's window answers.
TEST_F(engine_api_geometry, window_handle_of_an_element_in_a_popup) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root(
      "<html><body><div id=a>anchor</div><menu id=m class=popup><li id=item>one</li></menu></body></html>", &w);
  vorlix_element anchor = select_first(root, "#a");
  vorlix_element menu = select_first(root, "#m");
  vorlix_element item = select_first(root, "#item");
  ASSERT_TRUE(anchor && menu && item);
  // The menu is shown before any handle is asked for, and the message pump runs in between so that
  // pending window work is done.
  ASSERT_EQ(api->element_show_popup(menu, anchor, 2), VORLIX_OK);
  driver.pump();
  vorlix_window in_popup = nullptr, in_root = nullptr;
  // The same element is asked twice and only the last argument differs: 0 answers with the popup's
  // window, 1 with the document's.
  ASSERT_EQ(api->element_window_handle(item, &in_popup, 0), VORLIX_OK);
  ASSERT_EQ(api->element_window_handle(item, &in_root, 1), VORLIX_OK);
  EXPECT_EQ(in_root, w);
  ASSERT_NE(in_popup, nullptr);
  EXPECT_NE(in_popup, w);
  // Being different from w isn't enough; the handle must also name a live native window.
  EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(in_popup)));
  EXPECT_EQ(api->element_window_handle(item, nullptr, 0), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_window_handle(nullptr, &in_root, 0), VORLIX_INVALID_HANDLE);
}

// Filled by log_proc. The groups list grows on every call, so its length shows whether the handler
// was called at all, while the other two lists keep the details of timers and behavior events.
struct event_log {
  std::vector<uint32_t> groups;
  std::vector<uintptr_t> timers;
  std::vector<uint32_t> commands;
};

// Unlike widget_proc, this procedure never fills in a subscription mask; it answers 0 to that
// request like to other groups it doesn't handle. The test expects events and timers to arrive all
// the same.
int32_t log_proc(void* tag, vorlix_element, uint32_t group, void* record) {
  auto* log = static_cast<event_log*>(tag);
  log->groups.push_back(group);
  if (group == VORLIX_HANDLE_TIMER) log->timers.push_back(static_cast<vorlix_timer_params*>(record)->timer_id);
  if (group == VORLIX_HANDLE_BEHAVIOR_EVENT) {
    auto* p = static_cast<vorlix_behavior_event_params*>(record);
    // Only the low 12 bits are kept, so flags carried above them don't disturb the comparison with
    // 0x200.
    log->commands.push_back(p->cmd & 0xFFF);
    return (p->cmd & 0xFFF) == 0x200;  // handles its own command
  }
  return 0;
}

TEST_F(engine_api_geometry, events_and_timers_reach_element_handlers) {
  const vorlix_engine_api* api = engine();
  vorlix_element root = page_root("<html><body><p id=p>x</p></body></html>");
  vorlix_element p = select_first(root, "#p");
  event_log log;
  ASSERT_EQ(api->element_attach_handler(p, &log_proc, &log), VORLIX_OK);
  int32_t handled = -1;
  ASSERT_EQ(api->element_send_event(p, 0x200, nullptr, 7, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 1);
  ASSERT_FALSE(log.commands.empty());
  EXPECT_EQ(log.commands.back(), 0x200u);
  // The same handler is reached through a filled record instead of separate arguments. Command
  // 0x201 is logged but declined, so handled drops from 1 to 0.
  vorlix_event_record record{};
  record.cmd = 0x201;
  record.target = p;
  ASSERT_EQ(api->element_fire_event(&record, 0, &handled), VORLIX_OK);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(log.commands.back(), 0x201u);
  EXPECT_EQ(api->element_fire_event(nullptr, 0, &handled), VORLIX_INVALID_PARAMETER);
  // A host timer on the element.
  ASSERT_EQ(api->element_set_timer(p, 20, 77), VORLIX_OK);
  // The clock moves 50 past a delay of 20, so the timer is due at least once. Only the first id is
  // checked, because it may have fired more than once.
  driver.advance(50);
  driver.pump();
  ASSERT_FALSE(log.timers.empty());
  EXPECT_EQ(log.timers.front(), 77u);
  ASSERT_EQ(api->element_set_timer(p, 0, 77), VORLIX_OK);
  EXPECT_EQ(api->element_detach_handler(p, &log_proc, &log), VORLIX_OK);
  // The count is taken after detaching, so a call made during the detach itself is already
  // included and any growth must come from the event sent next.
  const size_t seen = log.groups.size();
  ASSERT_EQ(api->element_send_event(p, 0x200, nullptr, 7, &handled), VORLIX_OK);
  EXPECT_EQ(log.groups.size(), seen);  // detached: hears nothing more
}

// One load adds one entry to urls and one to requests, so the same index in both describes the
// same request. The post_body string keeps only the latest POST.
struct seen_urls {
  std::vector<std::u16string> urls;
  // Per request: its method, then each parameter as "name=value".
  std::vector<std::vector<std::u16string>> requests;
  std::string post_body;
};

// Appends rather than assigns, so that a name, an equals sign and a value can be gathered into one
// string by separate calls. The length is passed in, so no terminator is relied on.
void append_wide(const vorlix_wchar* text, uint32_t length, void* param) {
  static_cast<std::u16string*>(param)->append(reinterpret_cast<const char16_t*>(text), length);
}

// The window's notification callback. It turns a load request into plain strings that the test can
// compare later, then answers that the load be discarded, so the made-up addresses are never
// needed.
uint32_t record_loads(vorlix_notification* n, void* param) {
  if (n->code != VORLIX_LOAD_DATA) return 0;
  auto* seen = static_cast<seen_urls*>(param);
  // The notification is the head of the larger load record. The cast holds only after the code
  // check above.
  auto* rec = reinterpret_cast<vorlix_load_data*>(n);
  seen->urls.emplace_back(reinterpret_cast<const char16_t*>(rec->uri));
  const vorlix_request_api* rq = engine()->request_api();
  const char* method = nullptr;
  EXPECT_EQ(rq->request_method(rec->request, &method), 0);
  // The method name is narrow text, widened here character by character, which is enough for ASCII
  // names such as GET.
  std::vector<std::u16string> described{std::u16string(method, method + std::strlen(method))};
  uint32_t count = 0;
  EXPECT_EQ(rq->request_parameter_count(rec->request, &count), 0);
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string item;
    EXPECT_EQ(rq->request_nth_parameter_name(rec->request, i, &append_wide, &item), 0);
    item += u'=';
    EXPECT_EQ(rq->request_nth_parameter_value(rec->request, i, &append_wide, &item), 0);
    described.push_back(item);
  }
  std::u16string none;
  // The valid indexes run from 0 to count - 1, so asking for count itself must be refused with 2.
  EXPECT_EQ(rq->request_nth_parameter_name(rec->request, count, &append_wide, &none), 2);
  seen->requests.push_back(described);
  // What a POST would send: its parameters as a url-encoded body.
  auto* engine_rq = reinterpret_cast<html::request*>(rec->request);
  if (engine_rq->method == "POST") {
    engine_rq->prepare_for_sending();
    // The bytes are copied out before the request's data is emptied again on the next line.
    seen->post_body.assign(reinterpret_cast<const char*>(engine_rq->data.begin()), size_t(engine_rq->data.length()));
    engine_rq->data = tool::array<uint8_t>();
  }
  return VORLIX_LOAD_DISCARD;
}

TEST_F(engine_api_geometry, element_requests_reach_the_host) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root("<html><body><p id=p>x</p></body></html>", &w);
  vorlix_element p = select_first(root, "#p");
  seen_urls seen;
  api->set_callback(w, &record_loads, &seen);
  ASSERT_EQ(api->element_request_data(p, u"this://app/data.json", 0, nullptr), VORLIX_OK);
  // The null value stands for an empty one and is reported as "b=", not dropped.
  const vorlix_request_param params[] = {{u"a", u"1 2"}, {u"b", nullptr}};
  // The fourth argument picks the method: 0 gives GET, 1 further down gives POST, and 4 is
  // refused.
  ASSERT_EQ(api->element_web_request(p, u"this://app/q", 0, 0, params, 2), VORLIX_OK);
  EXPECT_EQ(api->element_web_request(p, u"this://app/q", 0, 4, nullptr, 0), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->element_request_data(p, nullptr, 0, nullptr), VORLIX_INVALID_PARAMETER);
  ASSERT_EQ(api->element_web_request(p, u"this://app/form", 0, 1, params, 2), VORLIX_OK);
  // Two refused calls were made among the good ones, so a count of three shows they never reached
  // the host. No pump runs before this check, so the callback has run inside the calls.
  ASSERT_EQ(seen.urls.size(), 3u);
  EXPECT_EQ(seen.urls[0], u"this://app/data.json");
  EXPECT_EQ(seen.urls[1], u"this://app/q");
  EXPECT_EQ(seen.requests[0], std::vector<std::u16string>{u"GET"});
  EXPECT_EQ(seen.requests[1], (std::vector<std::u16string>{u"GET", u"a=1 2", u"b="}));
  EXPECT_EQ(seen.requests[2], (std::vector<std::u16string>{u"POST", u"a=1 2", u"b="}));
  // The space is written as %20 rather than a plus sign, and the empty parameter keeps its equals
  // sign.
  EXPECT_EQ(seen.post_body, "a=1%202&b=");
  // A window paints at once only while shown.
  EXPECT_EQ(api->paint_now(w, nullptr, 0), 0);
  ShowWindow(reinterpret_cast<HWND>(w), SW_SHOWNORMAL);
  EXPECT_EQ(api->paint_now(w, nullptr, 0), 1);
  EXPECT_EQ(api->paint_now(w, p, 1), 1);
  EXPECT_EQ(api->paint_now(nullptr, nullptr, 0), 0);
  // The callback points at seen, a local, so it is removed before the test returns.
  api->set_callback(w, nullptr, nullptr);
}

}  // namespace
}  // namespace api_test
