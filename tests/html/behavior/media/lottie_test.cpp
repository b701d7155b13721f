/*
 * Tests the lottie behavior from its attributes and script calls down to single pixels, and then
 * the check that a document's JSON passes through. Pages are built from element(), which points at
 * animation files in a data folder, and tick() moves the view's clock to the behavior's next step,
 * so no test waits for real time. Pictures are compared with frames that rlottie renders on its
 * own. While an animation plays, `current_frame` is the frame to start next and `displayed` lags
 * behind it: a frame started in one step is shown in the following one.
 */
#include "html/behavior/media/lottie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "html/behavior/media/lottie_source.h"
#include "html/css/function_values.h"
#include "html/dom/request.h"
#include "html/view/behavior_calls.h"
#include "tests/html/behavior/widget_page.h"

namespace {

using html::behavior::lottie_ctl;
using widget_test::widget_page;

const std::string data_dir = VORLIX_LOTTIE_DATA_DIR;

std::string file_url(const char* name) { return "file://" + data_dir + "/" + name; }

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string read_file(const char* name) {
  std::ifstream in(data_dir + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The cast is unchecked and relies on the name "lottie" belonging to this class. A null element or
// a missing behavior gives null, which the tests assert on.
lottie_ctl* lottie_of(html::element* el) {
  return el ? static_cast<lottie_ctl*>(el->find_behavior(tool::chars("lottie"))) : nullptr;
}

// The frame as the renderer draws it on its own, for comparison.
std::vector<uint32_t> reference_frame(const char* name, uint32_t frame, int32_t width, int32_t height) {
  // Each file is parsed once and kept for later comparisons. The key with its own prefix and the
  // last argument, which turns rlottie's model cache off, keep the reference apart from the model
  // the behavior loaded.
  static std::map<std::string, std::unique_ptr<rlottie::Animation>> loaded;
  std::unique_ptr<rlottie::Animation>& a = loaded[name];
  if (!a) a = rlottie::Animation::loadFromData(read_file(name), std::string("reference:") + name, "", false);
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
  // The last argument is the length of a row in bytes, 4 for each pixel.
  a->renderSync(frame, rlottie::Surface(pixels.data(), size_t(width), size_t(height), size_t(width) * 4));
  return pixels;
}

// The reference is rendered at the size of the bitmap under test, so scaled pictures can be
// compared too. The match must be exact to the byte, and the rows of the bitmap must follow each
// other without padding.
bool shows_frame(gool::bitmap* b, const char* name, uint32_t frame) {
  if (!b) return false;
  gool::pixel_view px = b->pixels();
  std::vector<uint32_t> want = reference_frame(name, frame, b->width(), b->height());
  return std::memcmp(px.pixels, want.data(), want.size() * 4) == 0;
}

gool::argb pixel(gool::bitmap* b, int32_t x, int32_t y) { return b->pixels().row(y)[x]; }

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
// After a failed parse the test goes on with whatever `v` holds.
tool::value css(const char* text) {
  tool::value v;
  EXPECT_TRUE(html::parse_style_value_text(tool::string("test://"), v, text, int32_t(strlen(text)))) << text;
  return v;
}

tool::value pair(double x, double y) {
  tool::value a = tool::value::make_array(0);
  a.set_element(0, tool::value::from_float(x));
  a.set_element(1, tool::value::from_float(y));
  return a;
}

// Whether a script result is the value true.
struct result_value : tool::value {
  result_value(const tool::value& v) : tool::value(v) {}
  bool is_true() const { return *this == tool::value::from_bool(true); }
};

// Goes the way a script call goes. A property shares one name for both directions: "frame" without
// arguments reads it, with one argument it writes it. The call itself must succeed, so a refused
// call needs call_behavior_method() directly.
result_value call(widget_page& page, html::element* el, const char* name, std::vector<tool::value> args = {}) {
  tool::array<tool::value> list;
  for (const tool::value& a : args) list.push(a);
  tool::value result;
  EXPECT_TRUE(html::call_behavior_method(page.view.ptr(), el, tool::chars::from_cstr(name), list.as_slice(), result))
      << name;
  return result;
}

// Keeps the view's diagnostics.
class diagnostics : public html::view_debug_output {
 public:
  std::string text;
  // The text comes with its length, so it is not taken to be null-terminated. A line break keeps
  // the messages apart.
  void output(int32_t, int32_t, const char16_t* t, int32_t n) override {
    text += widget_test::narrow(tool::wchars(t, n)) + "\n";
  }
};

// A page of lottie elements; the view's clock moves one step at a time.
struct lottie_page : widget_page {
  explicit lottie_page(const std::string& body) : widget_page("<html><body>" + body + "</body></html>") {}
  // Moves the clock to the animation's next step and runs it.
  void tick(lottie_ctl* l) {
    // The larger of the two times is taken so that the clock never runs backwards when the step is
    // already due. One call makes one step.
    view->clock_ms = std::max<int64_t>(view->clock_ms, int64_t(l->due_time));
    view->run_animations(uint32_t(view->clock_ms));
    view->pump();
  }
};

// `extra` is pasted in before the closing bracket of the tag. It can therefore hold attributes, or
// close the tag itself and go on with child elements.
std::string element(const char* id, const char* file, const char* extra = "") {
  return std::string("<lottie id=") + id + " src='" + file_url(file) + "' " + extra + "></lottie>";
}

TEST(lottie, loads_the_document_and_shows_its_first_frame) {
  lottie_page page(element("intro", "intro.json"));
  lottie_ctl* l = lottie_of(page.find("#intro"));
  ASSERT_TRUE(l);
  ASSERT_TRUE(l->has_animation());
  // 90 frames at 30 per second: a step is trunc(1000 / 30) = 33 ms. The duration counts the 89
  // gaps between the frames, and the last frame is an index, so it is 89 as well.
  EXPECT_EQ(l->frame_count, 90u);
  EXPECT_EQ(l->frame_duration, 33);
  EXPECT_EQ(l->duration, 2966);  // trunc(89 / 30 s)
  EXPECT_EQ(l->last_frame, 89u);
  EXPECT_FALSE(l->playing);
  ASSERT_TRUE(l->displayed);
  EXPECT_EQ(l->displayed->width(), 680);
  EXPECT_EQ(l->displayed->height(), 420);
  EXPECT_TRUE(shows_frame(l->displayed.ptr(), "intro.json", 0));
  EXPECT_EQ(page.find("#intro")->control_type(), 39);
}

// Hidden artwork holds no frame bitmap until something draws it; then it
// shows the first frame. Visible and playing artwork render at once.
TEST(lottie, a_hidden_element_renders_its_first_frame_when_drawn) {
  lottie_page page(element("hidden", "intro.json", "style='visibility:hidden'") +
                   element("gone", "intro.json", "style='display:none'") +
                   element("playing", "intro.json", "style='visibility:hidden' autoplay"));
  for (const char* id : {"#hidden", "#gone"}) {
    html::element* el = page.find(id);
    lottie_ctl* l = lottie_of(el);
    ASSERT_TRUE(l && l->has_animation()) << id;
    EXPECT_FALSE(l->displayed) << id;
    // Asking for the image is what drawing does, and it renders the frame on the spot. The second
    // request below must return the same bitmap.
    gool::image* drawn = l->image(el);
    ASSERT_TRUE(drawn) << id;
    EXPECT_EQ(drawn, l->displayed.ptr()) << id;
    EXPECT_TRUE(shows_frame(l->displayed.ptr(), "intro.json", 0)) << id;
    EXPECT_EQ(l->image(el), drawn) << id;  // rendered once
  }
  lottie_ctl* playing = lottie_of(page.find("#playing"));
  ASSERT_TRUE(playing);
  EXPECT_TRUE(playing->displayed);
  EXPECT_TRUE(playing->playing);
  // A frame asked for by script replaces the pending one.
  lottie_ctl* hidden = lottie_of(page.find("#hidden"));
  // Set by hand, because the loop above has already drawn this element and so used up its pending
  // frame.
  hidden->frame_pending = true;
  EXPECT_TRUE(hidden->render_frame_now(5));
  EXPECT_FALSE(hidden->frame_pending);
  EXPECT_TRUE(shows_frame(hidden->displayed.ptr(), "intro.json", 5));
}

TEST(lottie, settings_come_from_attributes) {
  // An attribute without a value switches autoplay and loop on, while the text "off" switches
  // autoplay off although the attribute is present.
  lottie_page page(element("auto", "intro.json", "autoplay loop speed=2") +
                   element("plain", "intro.json", "autoplay=off speed=''"));
  lottie_ctl* a = lottie_of(page.find("#auto"));
  lottie_ctl* b = lottie_of(page.find("#plain"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->autoplay && a->loop && a->playing);
  EXPECT_FLOAT_EQ(a->speed, 2.0f);
  EXPECT_EQ(a->due_time - a->start_time, 16u);  // trunc(33 / 2), at least 16
  EXPECT_TRUE(shows_frame(a->displayed.ptr(), "intro.json", 0));
  // Autoplay has started frame 0 during the load, so frame 1 is next.
  EXPECT_EQ(a->current_frame, 1u);
  EXPECT_FALSE(b->autoplay || b->loop || b->playing);
  EXPECT_FLOAT_EQ(b->speed, 1.0f);  // an empty attribute is not a speed
}

// The installer's page: the intro plays once and ends, then the confetti
// plays in a loop. Each step shows the frame the previous step rendered.
TEST(lottie, installer_intro_then_looping_confetti) {
  lottie_page page(element("intro", "intro.json") + element("confetti", "confetti.json", "loop"));
  html::element* intro_el = page.find("#intro");
  lottie_ctl* intro = lottie_of(intro_el);
  ASSERT_TRUE(intro && intro->has_animation());
  EXPECT_TRUE(call(page, intro_el, "play").is_true());
  EXPECT_TRUE(intro->playing);
  // The number after r tells what happened: 1 for a start, 0 for the end and 2 for a new round of
  // a loop. take() also removes what it returns, so later checks see new posts only.
  EXPECT_EQ(page.view->take("post 160"), "post 160 intro<intro r1");
  EXPECT_TRUE(shows_frame(intro->displayed.ptr(), "intro.json", 0));
  // Playing has already started frame 0. At step 45, for example, frame 44 is shown, frame 45 has
  // been started and the current frame is 46.
  for (uint32_t step = 1; step < 90; ++step) {
    page.tick(intro);
    if (step == 1 || step == 45 || step == 89) {
      SCOPED_TRACE(step);
      EXPECT_TRUE(shows_frame(intro->displayed.ptr(), "intro.json", step - 1));
      EXPECT_EQ(intro->current_frame, step + 1);
    }
  }
  EXPECT_TRUE(intro->playing);
  // The step before left the current frame at 90, one past the last frame, 89. Without a loop this
  // step finds nothing more to start.
  page.tick(intro);  // every frame was started: the animation ends
  EXPECT_FALSE(intro->playing);
  EXPECT_EQ(page.view->take("post 160"), "post 160 intro<intro r0");

  html::element* confetti_el = page.find("#confetti");
  lottie_ctl* confetti = lottie_of(confetti_el);
  ASSERT_TRUE(confetti && confetti->has_animation());
  EXPECT_EQ(confetti->frame_count, 60u);
  // The rate is 29.97 here: 1000 / 29.97 is 33.37, cut to 33.
  EXPECT_EQ(confetti->frame_duration, 33);
  EXPECT_EQ(confetti->duration, 1968);  // trunc(59 / 29.97 s)
  EXPECT_TRUE(confetti->loop);
  ASSERT_TRUE(confetti->start_playing());
  EXPECT_FALSE(confetti->start_playing());  // already playing
  // Empties the log, so the check after the loop sees only what the steps have posted.
  page.view->take();
  // 59 steps bring the current frame to 60, past the last frame, with frame 58 on show. The wrap
  // waits for the next step.
  for (int32_t step = 1; step < 60; ++step) page.tick(confetti);
  EXPECT_EQ(page.view->take("post 160"), "");
  EXPECT_TRUE(shows_frame(confetti->displayed.ptr(), "confetti.json", 58));
  page.tick(confetti);  // past the last frame: back to the first
  EXPECT_EQ(page.view->take("post 160"), "post 160 confetti<confetti r2");
  EXPECT_EQ(confetti->current_frame, 1u);
  page.tick(confetti);
  EXPECT_TRUE(shows_frame(confetti->displayed.ptr(), "confetti.json", 0));
  // The result tells whether there was something to stop, so a second call returns false.
  EXPECT_TRUE(confetti->stop());
  EXPECT_FALSE(confetti->stop());
  EXPECT_FALSE(confetti->playing);
  EXPECT_EQ(confetti->current_frame, 2u);  // stopping keeps the frame
}

TEST(lottie, backward_playback_never_renders_the_first_frame_of_the_range) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    lottie_page page(element("c", "confetti.json", loop ? "loop" : ""));
    html::element* el = page.find("#c");
    lottie_ctl* l = lottie_of(el);
    ASSERT_TRUE(l);
    // The frame and the direction are set before the start, since playing without a range goes on
    // from the current frame.
    call(page, el, "frame", {tool::value::from_int(3)});
    call(page, el, "forward", {tool::value::from_bool(false)});
    ASSERT_TRUE(call(page, el, "play").is_true());
    // Started: frame 3 was rendered; 2 and 1 follow, never 0.
    std::vector<uint32_t> next{l->current_frame};
    // Drops the post of the start, so that the end or the wrap is the only one expected below.
    page.view->take();
    for (int i = 0; i < 2; ++i) {
      page.tick(l);
      next.push_back(l->current_frame);
    }
    if (!loop) {
      // The start rendered 3 and left 2 to come. Two steps render 2 and 1 and leave 0, which is
      // the first frame of the range: the next step ends the animation instead of rendering it.
      EXPECT_EQ(next, (std::vector<uint32_t>{2, 1, 0}));
      page.tick(l);
      EXPECT_FALSE(l->playing);
      EXPECT_EQ(page.view->take("post 160"), "post 160 c<c r0");
    } else {
      // Frame 1 rendered, the range wraps to its last frame at once.
      EXPECT_EQ(next, (std::vector<uint32_t>{2, 1, 59}));
      EXPECT_EQ(page.view->take("post 160"), "post 160 c<c r2");
      // Renders frame 59, where the wrap had put the position, and moves on to 58.
      page.tick(l);
      EXPECT_EQ(l->current_frame, 58u);
      EXPECT_TRUE(l->playing);
    }
  }
}

TEST(lottie, play_ranges) {
  lottie_page page(element("c", "confetti.json"));
  html::element* el = page.find("#c");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l);
  struct range_case {
    const char* name;
    tool::value from, to;
    uint32_t first, last, current;
  };
  // The position is spread over the count less one: 0.5 * 59 = 29.5, cut to 29.
  const uint32_t half = l->frame_at_position(0.5);
  EXPECT_EQ(half, 29u);
  // Whole numbers are frames and fractions are positions. The end is exclusive, so 20 gives the
  // last frame 19 and 60 gives 59. A start past the count wraps round: 65 % 60 = 5. A start that
  // is NaN counts as none, which leaves the whole range from frame 0.
  const range_case cases[] = {
      {"frames 10 to 20", tool::value::from_int(10), tool::value::from_int(20), 10, 19, 11},
      {"a position alone", tool::value::from_float(0.5), tool::value(), half, 59, half + 1},
      {"the whole count as end", tool::value::from_int(0), tool::value::from_int(60), 0, 59, 1},
      {"a start past the count wraps", tool::value::from_int(65), tool::value(), 5, 59, 6},
      {"NaN is no position", tool::value::from_float(std::nan("")), tool::value::from_float(INFINITY), 0, 59, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)l->stop();
    ASSERT_TRUE(l->play(c.from, c.to));
    EXPECT_EQ(l->first_frame, c.first);
    EXPECT_EQ(l->last_frame, c.last);
    EXPECT_EQ(l->current_frame, c.current);  // the first frame was started
  }
  // Without a start the current frame stays.
  (void)l->stop();
  call(page, el, "frame", {tool::value::from_int(40)});
  // Frame 40 is started at once, which moves the current frame to 41.
  ASSERT_TRUE(l->play(tool::value(), tool::value()));
  EXPECT_EQ(l->current_frame, 41u);
  // 10..19 plays ten frames and ends.
  (void)l->stop();
  ASSERT_TRUE(l->play(tool::value::from_int(10), tool::value::from_int(20)));
  int32_t steps = 0;
  // The limit of 100 keeps a range that never ends from hanging the test; the count below would
  // then show it.
  while (l->playing && steps < 100) {
    page.tick(l);
    ++steps;
  }
  // The start takes frame 10 and nine steps take 11 to 19, which leaves 20. The tenth step finds
  // 20 past the end and stops.
  EXPECT_EQ(steps, 10);
  EXPECT_EQ(l->current_frame, 20u);
}

TEST(lottie, render_size_follows_foreground_size) {
  lottie_page page(element("contain", "confetti.json", "style='width:100px;height:50px;foreground-size:contain'") +
                   element("cover", "confetti.json", "style='width:100px;height:50px;foreground-size:cover'") +
                   element("own", "confetti.json", "style='width:100px;height:50px'") +
                   element("wide", "intro.json", "style='width:100px;height:100px;foreground-size:contain'"));
  struct size_case {
    const char* id;
    int32_t width, height;
  };
  // Confetti is 800 x 800. In a box of 100 x 50, contain scales by the smaller ratio, 50 / 800,
  // and cover by the larger, 100 / 800, so the picture is taller than the box. Without the
  // property the composition keeps its own size. The intro is 680 x 420 and its width decides: 420
  // * 100 / 680 = 61.8, cut to 61.
  const size_case cases[] = {{"#contain", 50, 50}, {"#cover", 100, 100}, {"#own", 800, 800}, {"#wide", 100, 61}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    lottie_ctl* l = lottie_of(page.find(c.id));
    ASSERT_TRUE(l && l->displayed);
    // Loaded before the layout: the next frame notices the laid out box.
    (void)l->render_frame_now(0);
    EXPECT_EQ(l->render_width, c.width);
    EXPECT_EQ(l->render_height, c.height);
    EXPECT_EQ(l->displayed->width(), c.width);
    EXPECT_EQ(l->displayed->height(), c.height);
  }
}

TEST(lottie, param_children_override_properties_after_the_load) {
  // The extra text of the second element closes its tag and opens three param children; the
  // bracket that element() adds then closes the last of them. The second param has no value and
  // the third names an unknown property: neither may disturb the red set by the first.
  lottie_page page(element("plain", "intro.json") +
                   element("red", "intro.json", "><param path='**' prop='FillColor' value='#f00'><param "
                                                "path='**' prop='fillcolor'><param path='**' prop='nothing' "
                                                "value='1'"));
  lottie_ctl* plain = lottie_of(page.find("#plain"));
  lottie_ctl* red = lottie_of(page.find("#red"));
  ASSERT_TRUE(plain && red && plain->displayed && red->displayed);
  // The ball's centre at frame 0.
  EXPECT_EQ(pixel(plain->displayed.ptr(), 60, 300).word(), gool::argb(25, 114, 229).word());
  // The path "**" matches at any depth, so the one param reaches every fill of the drawing.
  EXPECT_EQ(pixel(red->displayed.ptr(), 60, 300).word(), gool::argb(255, 0, 0).word());
  // The panel behind is a fill too.
  EXPECT_EQ(pixel(red->displayed.ptr(), 5, 5).word(), gool::argb(255, 0, 0).word());
}

TEST(lottie, property_overrides_by_value_kind) {
  lottie_page page(element("a", "intro.json"));
  html::element* el = page.find("#a");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l);
  // Points and scales take exactly two numbers; this array of three is there to be refused.
  tool::value triple = tool::value::make_array(0);
  for (int i = 0; i < 3; ++i) triple.set_element(i, tool::value::from_int(i));
  struct override_case {
    const char* name;
    const char* path;
    const char* prop;
    tool::value value;
    bool ok;
  };
  // The property decides which kind of value it accepts. Names are matched without regard to case.
  // Colours need a colour value, so the text "red" fails, and widths and opacities need a plain
  // number, so 5px and 1rad fail. Only the rotation takes an angle or a number. NaN and infinity
  // are refused, also inside a pair.
  const override_case cases[] = {
      {"fill colour", "**", "FillColor", css("#0f0"), true},
      {"colour function", "**", "strokecolor", css("rgb(0,0,255)"), true},
      {"opacity", "**", "fillopacity", css("50"), true},
      {"stroke width", "ring", "strokewidth", css("4.5"), true},
      {"rotation angle", "**", "trrotation", css("90deg"), true},
      {"rotation number", "**", "trrotation", css("90"), true},
      {"anchor", "**", "tranchor", pair(1, 2), true},
      {"position", "**", "trposition", pair(10, 20), true},
      {"scale", "**", "trscale", pair(50, 50), true},
      {"angle for opacity", "**", "tropacity", css("1rad"), false},
      {"number for colour", "**", "fillcolor", css("5"), false},
      {"colour for number", "**", "strokewidth", css("#f00"), false},
      {"three items", "**", "trscale", triple, false},
      {"length", "**", "strokewidth", css("5px"), false},
      {"text", "**", "fillcolor", tool::value::from_string(tool::ustring(u"red")), false},
      {"unknown property", "**", "shadow", css("#f00"), false},
      {"empty keypath", "", "fillcolor", css("#f00"), false},
      {"not a number", "**", "strokewidth", tool::value::from_float(std::nan("")), false},
      {"infinite", "**", "trscale", pair(INFINITY, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The overrides pile up on this one element, so only the answer is checked here. What they
    // draw is checked below, on fresh elements.
    EXPECT_EQ(l->apply_property(tool::chars::from_cstr(c.path), tool::chars::from_cstr(c.prop), c.value), c.ok);
  }
  // An angle and a plain number both turn by degrees.
  lottie_page turned(element("deg", "intro.json") + element("num", "intro.json") + element("none", "intro.json"));
  lottie_ctl* deg = lottie_of(turned.find("#deg"));
  lottie_ctl* num = lottie_of(turned.find("#num"));
  lottie_ctl* none = lottie_of(turned.find("#none"));
  ASSERT_TRUE(deg && num && none);
  ASSERT_TRUE(deg->apply_property(tool::chars("**"), tool::chars("trrotation"), css("90deg")));
  ASSERT_TRUE(num->apply_property(tool::chars("**"), tool::chars("trrotation"), css("90")));
  // The three elements render the same frame, so a difference between them can only come from the
  // rotation.
  for (lottie_ctl* each : {deg, num, none}) ASSERT_TRUE(each->render_frame_now(30));
  // 90deg is 89.99998 degrees through the factor 57.2958: edges may differ
  // a little.
  auto far_apart = [](gool::bitmap* x, gool::bitmap* y) {
    // Counts the pixels where at least one channel differs by more than 8. The index runs over the
    // length of the first bitmap, so the two must have the same size.
    int32_t count = 0;
    gool::pixel_view px = x->pixels(), py = y->pixels();
    for (int64_t i = 0; i < px.length(); ++i) {
      const gool::argb p = px.pixels[i], q = py.pixels[i];
      if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8 || std::abs(p.a - q.a) > 8)
        ++count;
    }
    return count;
  };
  EXPECT_EQ(far_apart(deg->displayed.ptr(), num->displayed.ptr()), 0);
  // Without this check the one before would also pass if both rotations were ignored.
  EXPECT_GT(far_apart(deg->displayed.ptr(), none->displayed.ptr()), 1000);
}

TEST(lottie, script_class_members) {
  lottie_page page(element("a", "intro.json"));
  html::element* el = page.find("#a");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l);
  EXPECT_EQ(call(page, el, "frames").get_int(), 90);
  EXPECT_NEAR(call(page, el, "duration").get_seconds(), 2.966f, 1e-6);
  tool::value markers = call(page, el, "markers");
  // A marker is an array of its name, its first frame and its end frame; the second one here is
  // "roll", from 30 to 90.
  ASSERT_EQ(markers.size(), 2);
  EXPECT_EQ(widget_test::narrow(markers.elements()[1].elements()[0].get_string().chars()), "roll");
  EXPECT_EQ(markers.elements()[1].elements()[1].get_int(), 30);
  EXPECT_EQ(markers.elements()[1].elements()[2].get_int(), 90);

  // The position reads current / count but writes through the renderer's
  // conversion over count - 1.
  call(page, el, "position", {tool::value::from_float(0.5)});
  // 0.5 * 89 = 44.5, cut to 44. Reading back gives 44 / 90, about 0.489, and not the 0.5 that was
  // written.
  EXPECT_EQ(l->current_frame, 44u);
  EXPECT_DOUBLE_EQ(call(page, el, "position").get_double(), 44.0 / 90.0);

  struct frame_case {
    const char* name;
    tool::value value;
    uint32_t frame;  // the current frame afterwards
  };
  // The order of the rows matters: the three that change nothing expect the 0 left by the row
  // before them. A number is reduced to 32 bits first and to the frame count after that. So -1
  // becomes 4294967295 and then frame 75, and 2^32 becomes 0, where the remainder by 90 alone
  // would give 76.
  const frame_case frames[] = {
      {"integer", tool::value::from_int(12), 12},
      {"negative wraps unsigned", tool::value::from_int(-1), uint32_t(4294967295u % 90)},
      {"2^32 is frame 0", tool::value::from_float(4294967296.0), 0},
      {"NaN changes nothing", tool::value::from_float(std::nan("")), 0},
      {"infinity changes nothing", tool::value::from_float(-INFINITY), 0},
      {"huge changes nothing", tool::value::from_float(1e300), 0},
      {"float truncates", tool::value::from_float(7.9), 7},
  };
  for (const auto& c : frames) {
    SCOPED_TRACE(c.name);
    call(page, el, "frame", {c.value});
    EXPECT_EQ(l->current_frame, c.frame);
    // Reads the frame through the script call too, so the field and the property must agree.
    EXPECT_EQ(call(page, el, "frame").get_int(), int32_t(c.frame));
  }
  call(page, el, "position", {tool::value::from_float(std::nan(""))});
  EXPECT_EQ(l->current_frame, 7u);
  // Unlike "frame", which ignores infinity, a position of infinity is clamped to the end and gives
  // the last frame. NaN has left the frame at 7.
  call(page, el, "position", {tool::value::from_float(INFINITY)});
  EXPECT_EQ(l->current_frame, 89u);

  // Speed: the step delay is trunc(33 / speed), never below 16 ms; a speed
  // of 0 or below (or not a number) gives the largest delay.
  struct speed_case {
    double speed;
    uint32_t delay;
  };
  // 33 / 2 = 16.5 is cut to 16, and 33 / 0.5 is 66. The largest delay is 33 * 1000 ms; the
  // smallest holds even for a speed of 1e30.
  const speed_case speeds[] = {{1, 33}, {2, 16}, {0.5, 66}, {0, 33000}, {-3, 33000}, {std::nan(""), 33000}, {1e30, 16}};
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.speed);
    // The speed is set before a fresh start, because the delay is measured from the start time to
    // the first step. The last row leaves the animation playing, which the checks after the loop
    // need.
    call(page, el, "speed", {tool::value::from_float(c.speed)});
    (void)call(page, el, "stop");
    ASSERT_TRUE(call(page, el, "play").is_true());
    EXPECT_EQ(l->due_time - l->start_time, c.delay);
  }
  EXPECT_TRUE(call(page, el, "playing").is_true());
  EXPECT_TRUE(call(page, el, "stop").is_true());
  EXPECT_FALSE(call(page, el, "stop").is_true());
  EXPECT_TRUE(call(page, el, "update", {tool::value::from_string(tool::ustring(u"**")),
                                        tool::value::from_string(tool::ustring(u"fillcolor")), css("#f00")})
                  .is_true());
  // Loading the same URL again does nothing.
  const tool::string src = l->source_url;
  // The source URL is handed back exactly as the behavior stores it, so it compares equal to the
  // loaded one, and the refused load shows as false.
  EXPECT_FALSE(call(page, el, "load", {tool::value::from_string(tool::from_utf8(src.chars()))}).is_true());
  tool::value ignored;
  // One argument turns the call into a write. call() cannot be used here, since it expects the
  // call to succeed.
  const tool::value written[] = {tool::value::from_bool(false)};
  EXPECT_FALSE(html::call_behavior_method(page.view.ptr(), el, tool::chars("playing"),
                                          tool::slice<tool::value>(written, 1), ignored));  // read only
}

TEST(lottie, attribute_changes_only_notify) {
  lottie_page page(element("a", "intro.json"));
  html::element* el = page.find("#a");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l);
  // The pointer is compared later, so even a new bitmap with the same pixels would fail the test.
  gool::bitmap* before = l->displayed.ptr();
  page.view->take();
  (void)el->set_attribute(html::attribute_id("src"), tool::wchars(u"elsewhere.json"), page.view.ptr());
  page.update();
  // Changing the attribute posts a notice and leaves the loaded animation alone; a new document
  // has to be asked for through load().
  EXPECT_EQ(page.view->take("post 26"), "post 26 a<a r0");
  EXPECT_EQ(l->displayed.ptr(), before);
  EXPECT_EQ(l->frame_count, 90u);
  // An empty URL drops the picture.
  EXPECT_TRUE(l->load(tool::string()));
  EXPECT_FALSE(l->displayed);
}

TEST(lottie, nothing_loaded_refuses_playing_and_frames) {
  // Without a src the element still gets its behavior, but has no animation behind it.
  lottie_page page("<lottie id=a></lottie>");
  html::element* el = page.find("#a");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->has_animation());
  EXPECT_FALSE(call(page, el, "play", {tool::value::from_int(0), tool::value::from_int(10)}).is_true());
  EXPECT_FALSE(l->start_playing());
  EXPECT_FALSE(l->render_frame_now(3));
  // Writes to a frame or a position are accepted as calls and have no effect, so the current frame
  // stays at 0.
  call(page, el, "frame", {tool::value::from_int(3)});
  call(page, el, "position", {tool::value::from_float(0.5)});
  EXPECT_EQ(l->current_frame, 0u);
  // Undefined, not an empty array, which tells "nothing loaded" from "no markers". The position
  // reads 0 although there is no frame count to divide by.
  EXPECT_TRUE(call(page, el, "markers").is_undefined());
  EXPECT_EQ(call(page, el, "position").get_double(), 0.0);
  EXPECT_FALSE(l->apply_property(tool::chars("**"), tool::chars("fillcolor"), css("#f00")));
}

// Bad documents leave the loaded animation as it was and say why.
TEST(lottie, bad_documents_change_nothing) {
  lottie_page page(element("a", "intro.json"));
  html::element* el = page.find("#a");
  lottie_ctl* l = lottie_of(el);
  ASSERT_TRUE(l && l->displayed);
  tool::handle<diagnostics> sink(new diagnostics());
  page.view->set_debug_sink(sink.ptr());
  // A valid layer with one rectangle. It is the same in each built document, so a refusal comes
  // from the header fields alone.
  const std::string layer =
      R"({"ty":4,"ind":1,"ip":0,"op":10,"st":0,"ks":{},"shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[9,9]},"r":{"a":0,"k":0}}]})";
  auto doc = [&](const char* head) { return std::string("{") + head + R"(,"layers":[)" + layer + "]}"; };
  // 300 open brackets, well past the nesting limit of 256.
  std::string deep(300, '[');
  struct bad_case {
    const char* name;
    std::string json;
  };
  // The first four fail as JSON, the rest are well formed but have an unusable frame range or
  // rate. At 1e-9 frames per second one frame would last 1e12 ms, far more than 32 bits can hold.
  const bad_case cases[] = {
      {"empty", ""},
      {"not JSON", "lottie"},
      {"trailing comma", R"({"v":"5","fr":30,"ip":0,"op":10,"w":10,"h":10,"layers":[],})"},
      {"too deep", deep},
      {"no frames", doc(R"("v":"5","fr":30,"ip":5,"op":5,"w":10,"h":10)")},
      {"end before start", doc(R"("v":"5","fr":30,"ip":50,"op":5,"w":10,"h":10)")},
      {"rate 0", doc(R"("v":"5","fr":0,"ip":0,"op":10,"w":10,"h":10)")},
      {"negative rate", doc(R"("v":"5","fr":-30,"ip":0,"op":10,"w":10,"h":10)")},
      {"durations past 32 bits", doc(R"("v":"5","fr":1e-9,"ip":0,"op":10,"w":10,"h":10)")},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->text.clear();
    const std::u16string url = u"test://bad/" + std::u16string(1, char16_t(u'a' + n++));
    tool::handle<html::request> rq = html::request::create(tool::wchars(url.data(), int32_t(url.size())), 5);
    rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(c.json.data()), int32_t(c.json.size())));
    gool::bitmap* before = l->displayed.ptr();
    // The finished request is handed over directly, without any loading, so the result can be
    // checked right after the call.
    l->on_loaded(rq.ptr());
    EXPECT_EQ(l->frame_count, 90u);
    EXPECT_EQ(l->displayed.ptr(), before);
    // The sink was cleared for this case, so the message must come from this document.
    EXPECT_NE(sink->text.find("lottie: "), std::string::npos) << sink->text;
  }
  page.view->set_debug_sink(nullptr);
}

TEST(lottie, a_composition_beyond_the_image_limits_shows_nothing) {
  lottie_page page("<lottie id=a></lottie>");
  lottie_ctl* l = lottie_of(page.find("#a"));
  ASSERT_TRUE(l);
  const std::string json =
      R"({"v":"5","fr":30,"ip":0,"op":10,"w":100000,"h":100000,"layers":[{"ty":4,"ind":1,"ip":0,"op":10,"st":0,"ks":{},"shapes":[]}]})";
  tool::handle<html::request> rq = html::request::create(tool::wchars(u"test://huge.json"), 5);
  rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(json.data()), int32_t(json.size())));
  l->on_loaded(rq.ptr());
  ASSERT_TRUE(l->has_animation());
  // The composition keeps its size of 100000 x 100000, although a bitmap of it would take 40 GB.
  // Playing is still accepted and the steps run, but neither the shown bitmap nor the one to
  // render into is ever made.
  EXPECT_EQ(l->render_width, 100000);
  EXPECT_FALSE(l->displayed);
  ASSERT_TRUE(l->start_playing());
  page.tick(l);
  EXPECT_FALSE(l->displayed);
  EXPECT_FALSE(l->render_target);
}

// The element paints the behavior's picture as its foreground.
TEST(lottie, the_element_paints_the_picture) {
  lottie_page page(element("a", "intro.json", "style='display:block;width:680px;height:420px'"));
  // Drops the calls of the first painting, so the text searched below comes from the repaint
  // alone.
  page.surface->calls.clear();
  page.view->refresh_element(page.find("#a"));
  page.update();
  std::string drawn;
  for (const std::string& line : page.surface->calls) drawn += line + "\n";
  // The page's body margin of 8 moves the box to 8,8, and 8 + 680 = 688 and 8 + 420 = 428 are its
  // far edges. The box is as large as the picture, so it is drawn unscaled.
  EXPECT_NE(drawn.find("bitmap 8,8,688,428 from 0,0,680,420"), std::string::npos) << drawn;
}

// ---- the document check ----

struct source_case {
  const char* name;
  const char* in;
  const char* out;
};

// Each input passes the check and comes out as the case says.
template <size_t N>
void expect_sources(const source_case (&cases)[N]) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    html::behavior::lottie_source_error error;
    // A failed ASSERT leaves only this helper: the remaining cases are skipped, while the calling
    // test goes on.
    ASSERT_TRUE(html::behavior::prepare_lottie_source(
        tool::bytes(reinterpret_cast<const uint8_t*>(c.in), int32_t(strlen(c.in))), out, error))
        << error.reason << " at " << error.offset;
    EXPECT_EQ(out, c.out);
  }
}

TEST(lottie_source, image_assets_never_name_files) {
  const source_case cases[] = {
      {"file path and folder", R"({"assets":[{"id":"i","w":1,"h":1,"u":"/etc/","p":"passwd"}]})",
       R"({"assets":[{"id":"i","w":1,"h":1,"u":"","p":""}]})"},
      {"embedded data stays", R"({"assets":[{"e":1,"p":"data:image/png;base64,AA=="}]})",
       R"({"assets":[{"e":1,"p":"data:image/png;base64,AA=="}]})"},
      {"data without e is a file name", R"({"assets":[{"e":0,"p":"data:x"}]})", R"({"assets":[{"e":0,"p":""}]})"},
      {"escaped key and later e", R"({"assets":[{"\u0070":"a.png","e":1}]})", R"({"assets":[{"\u0070":"","e":1}]})"},
      {"escaped data prefix", R"({"assets":[{"p":"\u0064ata:x","e":1}]})", R"({"assets":[{"p":"\u0064ata:x","e":1}]})"},
      {"nested layers untouched", R"({"layers":[{"p":"x"}],"assets":[{"layers":[{"p":"y"}]}]})",
       R"({"layers":[{"p":"x"}],"assets":[{"layers":[{"p":"y"}]}]})"},
      {"byte order mark dropped", "\xEF\xBB\xBF{\"v\":1}", "{\"v\":1}"},
      {"bytes after the value pass", "{\"v\":1} x", "{\"v\":1} x"},
  };
  expect_sources(cases);
}

TEST(lottie_source, only_the_last_name_of_an_object_is_kept) {
  // Earlier values are emptied and their keys stay, so the object keeps its shape. A last "nm"
  // that is a number still counts as the last one, and the string before it goes. Each object is
  // judged by itself: the same key in an outer or inner object is no repetition.
  const source_case cases[] = {
      {"twice in a layer", R"({"layers":[{"nm":"aaaaaaaaaaaaaaaa","nm":"e"}]})", R"({"layers":[{"nm":"","nm":"e"}]})"},
      {"three times, escaped key", R"({"nm":"a","nm":"b","nm":"c"})", R"({"nm":"","nm":"","nm":"c"})"},
      {"a later name that is no string", R"({"nm":"long name of a shape","nm":7})", R"({"nm":"","nm":7})"},
      {"names of nested objects stay", R"({"nm":"a","layers":[{"nm":"b"}],"x":{"nm":"c"}})",
       R"({"nm":"a","layers":[{"nm":"b"}],"x":{"nm":"c"}})"},
      {"beside an asset's file path", R"({"assets":[{"nm":"x","p":"f.png","nm":"y"}]})",
       R"({"assets":[{"nm":"","p":"","nm":"y"}]})"},
  };
  expect_sources(cases);
}

TEST(lottie_source, refuses_what_is_not_one_json_value) {
  struct bad_case {
    const char* name;
    std::string in;
    int64_t offset;
  };
  const bad_case cases[] = {
      {"empty", "", 0},
      {"trailing comma", "[1,]", 3},
      {"missing colon", "{\"a\" 1}", 5},
      {"control character", "[\"a\nb\"]", 3},
      {"bad escape", "[\"\\x\"]", 3},
      {"short unicode escape", "[\"\\u12\"]", 4},
      {"leading zero digits", "[01]", 2},
      {"bare word", "[nul]", 1},
      {"unterminated", "{\"a\":[1,2", 9},
      {"too deep", std::string(size_t(html::behavior::max_lottie_nesting) + 1, '['), 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    html::behavior::lottie_source_error error;
    EXPECT_FALSE(html::behavior::prepare_lottie_source(
        tool::bytes(reinterpret_cast<const uint8_t*>(c.in.data()), int32_t(c.in.size())), out, error));
    EXPECT_EQ(error.offset, c.offset) << error.reason;
  }
  // Nesting up to the limit is fine.
  std::string deep = std::string(size_t(html::behavior::max_lottie_nesting), '[') +
                     std::string(size_t(html::behavior::max_lottie_nesting), ']');
  std::string out;
  html::behavior::lottie_source_error error;
  EXPECT_TRUE(html::behavior::prepare_lottie_source(
      tool::bytes(reinterpret_cast<const uint8_t*>(deep.data()), int32_t(deep.size())), out, error));
}

}  // namespace
