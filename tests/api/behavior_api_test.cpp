// Host-driven behaviors: the attach-behavior notice, window and element
// handlers, and drawing through the graphics sub-table.
#include <string>
#include <utility>
#include <vector>

#include "api/element_call.h"
#include "gool/cursor.h"
#include "html/dom/event.h"
#include "html/view/gesture.h"
#include "mswin/window.h"
#include "platform/ole32.h"
#include "tests/api/api_fixture.h"

namespace api_test {
namespace {

// What gauge_proc records; it reaches the procedure as the tag. The log lives on the test's stack,
// so the handler has to be detached, or its window destroyed, before the test body returns.
struct host_log {
  std::vector<uint32_t> groups;
  std::vector<uint32_t> init_commands;
  // Written to the subscription record in either case; 0 also makes gauge_proc answer the request
  // with 0.
  uint32_t answer_mask = 0;
  int draws = 0;
  int drawn_ok = 0;
  vorlix_rect area{};
};

// Logs the group before acting on it, so a test can check the order of the calls, including those
// for groups that are then answered 0.
int32_t gauge_proc(void* tag, vorlix_element, uint32_t group, void* record) {
  auto* log = static_cast<host_log*>(tag);
  log->groups.push_back(group);
  switch (group) {
    case VORLIX_SUBSCRIPTIONS_REQUEST:
      static_cast<vorlix_subscriptions_params*>(record)->mask = log->answer_mask;
      return log->answer_mask != 0;
    case VORLIX_HANDLE_INITIALIZATION:
      // Command 1 arrives when the handler is attached and 0 when it goes, so a full life reads 1,
      // 0.
      log->init_commands.push_back(static_cast<vorlix_initialization_params*>(record)->cmd);
      return 1;
    case VORLIX_HANDLE_DRAW: {
      auto* p = static_cast<vorlix_draw_params*>(record);
      // Draw commands other than 1 are answered 0 and not counted.
      if (p->cmd != 1) return 0;
      ++log->draws;
      log->area = p->area;
      const vorlix_graphics_api* gx = engine()->graphics_api();
      const uint32_t red = gx->make_rgba(255, 0, 0, 255);
      // Both calls must return 0 for the draw to count, so drawn_ok equals draws only if no draw
      // failed.
      if (gx->graphics_fill_color(p->graphics, red) == 0 &&
          gx->graphics_rectangle(p->graphics, float(p->area.left), float(p->area.top), float(p->area.right),
                                 float(p->area.bottom)) == 0)
        ++log->drawn_ok;
      return 1;
    }
    default: return 0;
  }
}

// Window callback for the attach-behavior notice. It fills in the procedure and tag when the
// behavior name is gauge, and its own callback parameter becomes the tag, which is how the test's
// log gets to gauge_proc. The return value is 0 on every path; the answer travels in the record.
uint32_t attach_gauge(vorlix_notification* n, void* param) {
  if (n->code != VORLIX_ATTACH_BEHAVIOR) return 0;
  // The code tells which larger record this notification heads, so it has to be checked before the
  // cast.
  auto* rec = reinterpret_cast<vorlix_attach_behavior*>(n);
  if (std::string(rec->behavior_name) != "gauge") return 0;
  rec->element_proc = &gauge_proc;
  rec->element_tag = param;
  return 0;
}

using engine_api_behaviors = window_test;

TEST_F(engine_api_behaviors, host_behavior_draws_through_the_graphics_table) {
  const vorlix_engine_api* api = engine();
  host_log log;
  vorlix_window w = make(0x02 | 0x10);
  ASSERT_NE(w, nullptr);
  // The callback must be set before the page is loaded: the notice for the div comes during the
  // load, and the log is checked right after it.
  api->set_callback(w, &attach_gauge, &log);
  const char page[] =
      "<html><body><div id=g style='behavior:gauge; width:40px; height:20px'></div></body></html>";
  // sizeof counts the terminating zero of the literal, so one is taken off.
  ASSERT_EQ(api->load_html(w, reinterpret_cast<const uint8_t*>(page), uint32_t(sizeof page - 1), u"test:page.htm"), 1);
  ASSERT_FALSE(log.init_commands.empty());
  EXPECT_EQ(log.init_commands.front(), 1u);
  // The subscription request is the very first call, ahead of the initialization.
  EXPECT_EQ(log.groups.front(), VORLIX_SUBSCRIPTIONS_REQUEST);
  ASSERT_EQ(api->window_command(w, 1, 1, 0), 1);  // shown: the window paints
  driver.pump();
  // Renders directly after the pump, so the draw checks do not rest on a paint message alone.
  api::view_of(w)->render_document(nullptr, true);
  EXPECT_GT(log.draws, 0);
  EXPECT_EQ(log.drawn_ok, log.draws);
  // Only the differences are compared with the styled 40 by 20 box; where the box sits on the page
  // does not matter here.
  EXPECT_EQ(log.area.right - log.area.left, 40);
  EXPECT_EQ(log.area.bottom - log.area.top, 20);
  // The host outlives its behaviors: the window goes first.
  DestroyWindow(reinterpret_cast<HWND>(w));
  driver.pump();
  // Destroying the window ended the behavior, so the last initialization command is 0.
  EXPECT_EQ(log.init_commands.back(), 0u);
}

TEST_F(engine_api_behaviors, window_handlers_attach_answer_and_detach) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  (void)page_root("<html><body>x</body></html>", &w);
  host_log log;
  // A null procedure and an empty mask are parameter errors, while a null window has a code of its
  // own.
  EXPECT_EQ(api->window_attach_handler(w, nullptr, &log, 1), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->window_attach_handler(w, &gauge_proc, &log, 0), VORLIX_INVALID_PARAMETER);
  EXPECT_EQ(api->window_attach_handler(nullptr, &gauge_proc, &log, 1), VORLIX_INVALID_WINDOW);
  // A subscription answer of 0 keeps the given mask.
  ASSERT_EQ(api->window_attach_handler(w, &gauge_proc, &log, 0x01), VORLIX_OK);
  // Just two calls so far, the subscription request and the initialization, so the three refused
  // attaches above never reached the procedure.
  ASSERT_EQ(log.groups.size(), 2u);
  EXPECT_EQ(log.groups[0], VORLIX_SUBSCRIPTIONS_REQUEST);
  EXPECT_EQ(log.init_commands, std::vector<uint32_t>{1});
  EXPECT_EQ(api::view_of(w)->view_behaviors->subscription, 0x01u);
  // Detaching something never attached answers 0 and changes nothing.
  host_log other;
  // The procedure matches but the tag does not: a handler is identified by both together.
  EXPECT_EQ(api->window_detach_handler(w, &gauge_proc, &other), VORLIX_OK);
  EXPECT_TRUE(other.groups.empty());
  EXPECT_EQ(api->window_detach_handler(w, &gauge_proc, &log), VORLIX_OK);
  // The matching detach sent command 0 to the handler before letting it go.
  EXPECT_EQ(log.init_commands, (std::vector<uint32_t>{1, 0}));
  // That was the only handler, so the view is left with no behaviors.
  EXPECT_FALSE(api::view_of(w)->view_behaviors);
}

// Chooses stock cursor 13 (the hand) over its element; other groups pass.
int32_t hand_cursor_proc(void* tag, vorlix_element, uint32_t group, void* record) {
  if (group != VORLIX_HANDLE_MOUSE) return 0;
  auto* p = static_cast<vorlix_mouse_params*>(record);
  *static_cast<int32_t*>(tag) = p->cursor_type;
  // Written before the command is looked at, so the cursor is also set for mouse events that are
  // then answered as not handled.
  p->cursor_type = 13;
  // The mask drops the high bits, so a move counts as 2 in either phase: 0x8002 & 0xFFF is 2.
  return (p->cmd & 0xFFF) == 2;  // handled only for moves
}

TEST_F(engine_api_behaviors, mouse_handler_chooses_the_cursor) {
  const vorlix_engine_api* api = engine();
  vorlix_window w = nullptr;
  vorlix_element root = page_root("<html><body style='margin:0'><div id=h style='width:40px; height:20px'></div></body></html>", &w);
  vorlix_element h = select_first(root, "#h");
  ASSERT_NE(h, nullptr);
  // Starts at 0, so the -1 expected later can only have come through the handler.
  int32_t cursor_in = 0;
  // Mouse events reach the handler whatever its mask says.
  ASSERT_EQ(api->element_attach_handler(h, &hand_cursor_proc, &cursor_in), VORLIX_OK);
  // The moves go straight to the view, past the driver. With no body margin the box covers 0 to 40
  // by 0 to 20, so (5, 5) is inside it and (100, 100) is not.
  tool::handle<html::view> v = api::view_of(w);
  // The current cursor is read from the window object, which the cast reaches from the view.
  auto* win = dynamic_cast<mswin::window*>(v.ptr());
  ASSERT_NE(win, nullptr);
  (void)v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(5, 5), 0);
  EXPECT_EQ(cursor_in, -1);
  ASSERT_NE(win->get_cursor(), nullptr);
  EXPECT_EQ(win->get_cursor()->number, 13);
  // Outside the element the handler has no say.
  (void)v->on_mouse(html::MOUSE_MOVE, 0, 0, gool::point(100, 100), 0);
  // No cursor at all, or one other than 13, is accepted here.
  EXPECT_TRUE(!win->get_cursor() || win->get_cursor()->number != 13);
  EXPECT_EQ(api->element_detach_handler(h, &hand_cursor_proc, &cursor_in), VORLIX_OK);
}

// One element's host handler: it wants mouse and exchange events; on a
// drag request it drags its own element (when `drags` is set) and it
// accepts every exchange in the bubbling phase.
struct drag_host {
  // Must be set before the first drag request, since drag_proc writes it into the record as the
  // element to drag.
  vorlix_element self = nullptr;
  bool drags = false;
  std::vector<std::pair<vorlix_element, uint32_t>> mouse_in;  // dragging and mode the record brought
  // Commands without their high bits, in order of arrival. The source and mode below are
  // overwritten by each exchange, so after the drop they describe the last one.
  std::vector<uint32_t> exchange_cmds;
  vorlix_element source = nullptr;
  uint32_t mode = 0;
};

// One procedure serves both ends of the drag. As the source it writes its element into the mouse
// record; as the target it records the exchange. The tag tells which of the two hosts is being
// called.
int32_t drag_proc(void* tag, vorlix_element, uint32_t group, void* record) {
  auto* host = static_cast<drag_host*>(tag);
  switch (group) {
    case VORLIX_SUBSCRIPTIONS_REQUEST:
      static_cast<vorlix_subscriptions_params*>(record)->mask = VORLIX_HANDLE_MOUSE | VORLIX_HANDLE_EXCHANGE;
      return 1;
    case VORLIX_HANDLE_MOUSE: {
      auto* p = static_cast<vorlix_mouse_params*>(record);
      // The whole command is compared, not just its low bits, so a request that carries a phase
      // bit such as 0x8000 does not match and is not logged.
      if (p->cmd != 254) return 0;  // the drag request, bubbling
      host->mouse_in.emplace_back(p->dragging, p->dragging_mode);
      // A host that does not drag logs the request but leaves the record as it came.
      if (!host->drags) return 0;
      p->dragging = host->self;
      p->dragging_mode = 1;  // copy
      return 1;
    }
    case VORLIX_HANDLE_EXCHANGE: {
      auto* p = static_cast<vorlix_exchange_params*>(record);
      if (p->cmd & 0x8000) return 0;
      host->exchange_cmds.push_back(p->cmd & 0xFFF);
      host->source = p->source;
      host->mode = p->mode;
      return 1;
    }
    default: return 0;
  }
}

// The dragging element and mode a handler writes into a drag request start
// that element's drag: the drop in the same window reaches the element
// under the pointer with the dragged element as its source.
TEST_F(engine_api_behaviors, mouse_handler_starts_a_drag_of_the_element_it_names) {
  (void)OleInitialize(nullptr);  // drop targets register only under OLE
  const vorlix_engine_api* api = engine();
  const vorlix_rect frame{100, 100, 500, 400};
  vorlix_window w = make(0x02, &frame);
  const char page[] =
      "<html><body style='margin:0'><div id=a style='height:100px'>a</div>"
      "<div id=b style='height:100px'>b</div></body></html>";
  ASSERT_EQ(api->load_html(w, reinterpret_cast<const uint8_t*>(page), uint32_t(sizeof page - 1), u"test:page.htm"), 1);
  ASSERT_EQ(api->window_command(w, 1, 1, 0), 1);
  vorlix_element root = nullptr;
  ASSERT_EQ(api->window_root_element(w, &root), VORLIX_OK);
  drag_host a, b;
  a.self = select_first(root, "#a");
  b.self = select_first(root, "#b");
  a.drags = true;
  ASSERT_EQ(api->element_attach_handler(a.self, &drag_proc, &a), VORLIX_OK);
  ASSERT_EQ(api->element_attach_handler(b.self, &drag_proc, &b), VORLIX_OK);
  const HWND hwnd = reinterpret_cast<HWND>(w);
  // Client points: a covers y 0 to 100 and b covers 100 to 200, so the first two lie in a and the
  // last in b.
  POINT from{50, 50}, within{50, 60}, to{50, 150};
  // The driver is given screen points, and the frame puts the window away from the screen origin.
  ClientToScreen(hwnd, &from);
  ClientToScreen(hwnd, &within);
  ClientToScreen(hwnd, &to);
  driver.mouse_down(platform::testing::button::left, from);
  driver.pump();
  // The drag request goes to the element under the pointer: still a.
  driver.mouse_move(within);
  driver.mouse_move(to);
  driver.mouse_up(platform::testing::button::left, to);
  driver.pump();
  // The request came in with no dragging element; the drag ran from a to b.
  ASSERT_EQ(a.mouse_in.size(), 1u);
  EXPECT_EQ(a.mouse_in[0].first, nullptr);
  EXPECT_EQ(a.mouse_in[0].second, 0u);
  ASSERT_FALSE(b.exchange_cmds.empty());
  EXPECT_EQ(b.exchange_cmds.back(), 3u);  // drop
  EXPECT_EQ(b.source, a.self);
  // Bit 0 is the copy mode that drag_proc wrote into the request; the other bits are not compared.
  EXPECT_EQ(b.mode & 1u, 1u);
  // The handlers point at the local hosts a and b, so the window goes before they do, and while
  // OLE is still initialized.
  DestroyWindow(hwnd);
  driver.pump();
  OleUninitialize();
}

// Gesture records: the element-local position, the delta along the larger
// axis (the scale for a pinch) and the flags.
TEST_F(engine_api_behaviors, gesture_records_carry_position_delta_and_flags) {
  // The fields are copied out of the record, so they can be checked after the delivery has
  // returned.
  struct seen_gesture {
    uint32_t cmd;
    int32_t x, y;
    float delta;
    uint32_t flags;
  };
  std::vector<seen_gesture> seen;
  // Captures nothing, so it converts to the plain function pointer the table takes; the list
  // arrives through the tag.
  auto proc = [](void* tag, vorlix_element, uint32_t group, void* record) -> int32_t {
    if (group == VORLIX_SUBSCRIPTIONS_REQUEST) {
      static_cast<vorlix_subscriptions_params*>(record)->mask = VORLIX_HANDLE_GESTURE;
      return 1;
    }
    if (group != VORLIX_HANDLE_GESTURE) return 0;
    auto* p = static_cast<vorlix_gesture_params*>(record);
    // Skips the other phase, so each gesture is recorded once and the list ends up with two
    // entries.
    if (p->cmd & 0x8000) return 0;
    static_cast<std::vector<seen_gesture>*>(tag)->push_back({p->cmd & 0xFFF, p->x, p->y, p->delta, p->flags});
    // The nonzero answer marks the gesture as handled, which deliver_gesture is expected to report
    // as true.
    return 1;
  };
  vorlix_window w = nullptr;
  vorlix_element root = page_root(
      "<html><body style='margin:0'><div style='height:10px'></div><div id=g style='height:50px'></div></body></html>", &w);
  vorlix_element g = select_first(root, "#g");
  ASSERT_EQ(engine()->element_attach_handler(g, proc, &seen), VORLIX_OK);
  tool::handle<html::view> v = api::view_of(w);
  auto* el = api::element_of(g);
  html::gesture_record pan;
  pan.code = html::GESTURE_PAN;
  pan.flags = 2;
  pan.delta_x = 5;
  // Larger in size than the 5 on the x axis, so -12 is reported, with its sign kept.
  pan.delta_y = -12;
  // The point is given in view coordinates: y 30 less the 10-pixel block above the element makes
  // 20.
  html::event_gesture pan_event(el, 2, pan, gool::point(7, 30));
  EXPECT_TRUE(html::deliver_gesture(*v, el, pan_event));
  html::gesture_record pinch;
  pinch.code = html::GESTURE_PINCH;
  pinch.scale = 1.5f;
  // Set as well, to show that a pinch reports its scale of 1.5 and not this delta.
  pinch.delta_x = 40;
  html::event_gesture pinch_event(el, 2, pinch, gool::point(7, 30));
  EXPECT_TRUE(html::deliver_gesture(*v, el, pinch_event));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].cmd, 3u);
  EXPECT_EQ(seen[0].x, 7);
  EXPECT_EQ(seen[0].y, 20);  // below the 10-pixel block
  EXPECT_FLOAT_EQ(seen[0].delta, -12.f);
  EXPECT_EQ(seen[0].flags, 2u);
  EXPECT_EQ(seen[1].cmd, 5u);
  EXPECT_FLOAT_EQ(seen[1].delta, 1.5f);
}

TEST_F(engine_api_behaviors, graphics_table_images_and_bad_input) {
  const vorlix_graphics_api* gx = engine()->graphics_api();
  ASSERT_NE(gx, nullptr);
  // Red takes the lowest byte and alpha the highest, so 1, 2, 3, 4 packs to 0x04030201.
  EXPECT_EQ(gx->make_rgba(1, 2, 3, 4), 0x04030201u);
  vorlix_image img = nullptr;
  // A null output and a zero width both answer 1, while sizes that are too large answer -1.
  EXPECT_EQ(gx->image_create(nullptr, 4, 4, 1), 1);
  EXPECT_EQ(gx->image_create(&img, 0, 4, 1), 1);
  // Sizes whose byte count would overflow, or beyond the image limits, fail.
  EXPECT_EQ(gx->image_create(&img, 0x40000000u, 0x40000000u, 1), -1);
  // 0x80000000 times 2 also wraps to 0 in 32 bits. The size has to be refused before any pixel is
  // read.
  EXPECT_EQ(gx->image_create_from_pixels(&img, 0x80000000u, 2, 1, reinterpret_cast<const uint8_t*>("")), -1);
  // None of the failed calls wrote to the output.
  EXPECT_EQ(img, nullptr);
  ASSERT_EQ(gx->image_create(&img, 3, 2, 1), 0);
  uint32_t width = 0, height = 0;
  int32_t alpha = 0;
  ASSERT_EQ(gx->image_get_info(img, &width, &height, &alpha), 0);
  EXPECT_EQ(width, 3u);
  EXPECT_EQ(height, 2u);
  EXPECT_EQ(alpha, 1);
  EXPECT_EQ(gx->image_clear(img, 0xFF0000FFu), 0);
  EXPECT_EQ(gx->image_release(img), 0);
  // Two rows of two 32-bit pixels, 16 bytes in all, to match the width and height passed below.
  const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0};
  ASSERT_EQ(gx->image_create_from_pixels(&img, 2, 2, 2, reinterpret_cast<const uint8_t*>(pixels)), 0);
  EXPECT_EQ(gx->image_release(img), 0);
  EXPECT_EQ(gx->image_release(nullptr), 1);
  // Null arguments give 3 here, where the other graphics calls below answer 1.
  EXPECT_EQ(gx->graphics_create(nullptr, nullptr), 3);
  EXPECT_EQ(gx->graphics_line(nullptr, 0, 0, 1, 1), 1);
  EXPECT_EQ(gx->graphics_push_clip_box(nullptr, 0, 0, 1, 1, 1), 1);
  EXPECT_EQ(gx->graphics_fill_mode(nullptr, 1), 1);
  // Bytes that cannot be decoded as an image fail with -1, not with the parameter code 1.
  EXPECT_EQ(gx->image_load(reinterpret_cast<const uint8_t*>("nope"), 4, &img), -1);
  vorlix_path path = nullptr;
  ASSERT_EQ(gx->path_create(&path), 0);
  EXPECT_EQ(gx->path_move_to(path, 0, 0, 0), 0);
  EXPECT_EQ(gx->path_line_to(path, 5, 5, 1), 0);
  EXPECT_EQ(gx->path_close(path), 0);
  EXPECT_EQ(gx->path_release(path), 0);
}

}  // namespace
}  // namespace api_test
