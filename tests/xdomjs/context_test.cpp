// Contexts, holders and scalar conversions, exception reporting and console
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include <unistd.h>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/vm/binary_image.h"
#include "tests/xdomjs/eval_text.h"
#include "tests/xdomjs/script_page.h"
#include "tool/url.h"
#include "xdomjs/host/console.h"
#include "xdomjs/host/value_conversion.h"

namespace {

using xdomjs_test::script_page;

// Pairs the value encoders with the readers that undo them, and feeds the readers input that has
// no numeric or text form, to fix whether they throw, clamp or answer a marker.
TEST(scalars, conversions) {
  script_page page;
  vjs::JSContext* ctx = page.ctx();
  // A double with a whole value is stored as an int, so 3.0 gets the int tag. Minus zero has to
  // stay a stored double, because an int zero would lose the sign.
  EXPECT_EQ(vjs::value_tag(vjs::encode_number(3.0)), vjs::tag_int);
  EXPECT_TRUE(vjs::value_is_stored_double(vjs::encode_number(-0.0)));
  // NaN is unequal to itself as a double, so the check compares the whole encoded value with the
  // one fixed NaN payload.
  EXPECT_EQ(vjs::encode_number(NAN), vjs::make_value(vjs::tag_float64, vjs::payload_nan));
  EXPECT_EQ(vjs::encode_number(-INFINITY), vjs::make_value(vjs::tag_float64, vjs::payload_minus_infinity));
  // The smallest int32 doubles as the "no int" answer. A real -2147483648.0 therefore reads the
  // same as undefined or a Symbol, and a caller cannot tell them apart by the result.
  const int32_t none = int32_t(0x80000000);
  EXPECT_EQ(vjs::js_to_int_or_none(ctx, vjs::value_undefined), none);
  EXPECT_EQ(vjs::js_to_int_or_none(ctx, vjs::value_uninitialized), none);
  EXPECT_EQ(vjs::js_to_int_or_none(ctx, page.value("Symbol()").get()), none);
  EXPECT_EQ(vjs::js_to_int_or_none(ctx, vjs::value_from_float64(-2147483648.0)), none);
  EXPECT_EQ(vjs::js_to_int64(ctx, vjs::value_from_float64(1.5)), 1);
  EXPECT_EQ(vjs::js_to_int64(ctx, page.value("'5'").get()), 5);
  // The same Symbol that js_to_int_or_none turned into the marker makes js_to_int throw a C++
  // exception, so callers of js_to_int need a handler for it.
  EXPECT_THROW(vjs::js_to_int(ctx, page.value("Symbol()").get()), vjs::om::type_error);
  // The throw inside toString does not reach the caller: the conversion falls back to the fixed
  // text "[object]".
  EXPECT_STREQ(vjs::js_to_string(ctx, page.value("({toString() { throw 1; }})").get()).c_str(), "[object]");
  EXPECT_FALSE(vjs::thread_runtime::current().has_pending_jobs());
  // Type names follow the stored form, not typeof: 1 is "integer" and 0.5 is "float", though
  // script calls both a number.
  EXPECT_STREQ(vjs::value_type_name(ctx, vjs::value_from_int32(1)).c_str(), "integer");
  EXPECT_STREQ(vjs::value_type_name(ctx, page.value("[]").get()).c_str(), "Array");
  EXPECT_STREQ(vjs::value_type_name(ctx, vjs::value_from_float64(0.5)).c_str(), "float");
  // 1e12 lies above the int32 range and is clamped to 2147483647. NaN has no nearest end to clamp
  // to and gives 0.
  EXPECT_EQ(vjs::saturate_to_int32(1e12), INT32_MAX);
  EXPECT_EQ(vjs::saturate_to_int32(NAN), 0);
}

// Follows the reference count of one object through copying, self-assignment and argument arrays,
// to show that a holder adds exactly one reference and gives back the one it had.
TEST(hvalue, holders) {
  script_page page;
  vjs::hvalue h = page.value("({})");
  // The count is taken as a baseline, so the later checks measure what the holders add and do not
  // depend on what else refers to the object.
  const int32_t count = vjs::value_ref_count(h.get());
  vjs::hvalue& same = h;
  // Self-assignment through an alias must leave the count alone. Releasing the old value before
  // keeping the new one could free the object while h still names it.
  h = same;
  vjs::hvalue copy = h;
  h = copy;
  // h and copy now share the object. Assigning copy back to h swaps a reference for an equal one,
  // so the count is the baseline plus one, not plus two.
  EXPECT_EQ(vjs::value_ref_count(h.get()), count + 1);
  // An empty holder and one with undefined both count as not defined, while null and 0 are real
  // values and do count.
  EXPECT_FALSE(vjs::hvalue().is_defined());
  EXPECT_FALSE(vjs::hvalue(vjs::value_undefined).is_defined());
  EXPECT_TRUE(vjs::hvalue(vjs::value_null).is_defined());
  EXPECT_TRUE(vjs::hvalue(vjs::value_from_int32(0)).is_defined());
  vjs::hvalue_args many(10);
  EXPECT_EQ(many.count(), 10);
  // Ten slots run from 0 to 9, so this fills the last one. It is the third holder of the object,
  // hence the baseline plus two.
  many[9] = copy;
  EXPECT_EQ(vjs::value_ref_count(h.get()), count + 2);
  // Holder arrays answer an empty holder out of range.
  tool::array<vjs::hvalue> held;
  // With one item pushed, index 1 is just past the end and -1 just before the start.
  held.push(copy);
  EXPECT_TRUE(held[1].is_empty());
  EXPECT_TRUE(held[-1].is_empty());
  EXPECT_EQ(held[0].get(), h.get());
}

TEST(thread_runtime, names) {
  vjs::thread_runtime& tr = vjs::thread_runtime::current();
  // Equal text must give the same atom, which lets names be compared by atom instead of by
  // characters.
  EXPECT_EQ(tr.name_atom("someName"), tr.name_atom("someName"));
  // Built-in names are listed in C++ spelling but carry the script spelling: paint_background
  // reads back as paintBackground.
  EXPECT_STREQ(tr.atom_name(tr.name_atom(vjs::name::paint_background)).c_str(), "paintBackground");
  EXPECT_STREQ(tr.atom_name(tr.name_atom(vjs::name::symbol_kids)).c_str(), "Symbol.kids");
  // Each thread has its own runtime and symbols.
  vjs::JSRuntime* other = nullptr;
  std::thread t([&] { other = vjs::thread_runtime::current().runtime; });
  // The join makes the thread's write to other visible here. The pointer is then compared and not
  // followed, as the thread whose runtime it was has ended.
  t.join();
  EXPECT_NE(other, tr.runtime);
}

TEST(context, basics) {
  script_page page;
  // Ids start at 1 and rise by one per call, so this holds only while nothing has drawn an id from
  // this context before.
  EXPECT_EQ(page.context->next_unique_id(), 1u);
  EXPECT_EQ(page.context->next_unique_id(), 2u);
  EXPECT_EQ(page.eval("window === globalThis && self === globalThis"), "true");
  // Without a startup data block, data is still an object with no keys: typeof gives "object" and
  // the key count 0 is appended to it.
  EXPECT_EQ(page.eval("typeof data + Object.keys(data).length"), "object0");
  EXPECT_EQ(page.eval("location.href"), "file:///app/page.htm");
  // The replaced global constructor is the one taken and kept.
  page.eval("globalThis.Uint8Array = function(b) { return {replaced: b.byteLength}; }");
  const uint8_t bytes[] = {1, 2, 3};
  // The replacement returns {replaced: 3} instead of an array, so reading that property shows
  // which constructor ran. adopt takes over the reference the call returns, without adding
  // another.
  vjs::hvalue a = vjs::hvalue::adopt(page.context->make_uint8_array(tool::bytes(bytes, 3)));
  EXPECT_STREQ(vjs::js_to_string(page.ctx(), vjs::hvalue::adopt(vjs::get_property_named(page.ctx(), a.get(), "replaced")).get()).c_str(), "3");
  // Releasing the resource part leaves the context alive.
  tool::handle<vjs::context> extra(page.context.ptr());
  extra = nullptr;
  EXPECT_EQ(page.eval("1 + 1"), "2");
}

// A bootstrap context runs script without a document or view. It still has application, console
// and Length, but no document global.
TEST(context, bootstrap) {
  tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
  EXPECT_TRUE(c->is_bootstrap());
  EXPECT_EQ(c->get_document(), nullptr);
  EXPECT_EQ(c->get_view(), nullptr);
  vjs::xcontext x(c->ctx);
  vjs::hvalue r = x.eval(vjs::value_undefined,
                         tool::chars("[typeof application, typeof console, typeof document, typeof Length].join()"),
                         "<boot>");
  EXPECT_STREQ(vjs::js_to_string(c->ctx, r.get()).c_str(), "object,object,undefined,function");
  r.clear();
  // A missing file gives false under both URL schemes and no exception, so the caller has to look
  // at the result.
  EXPECT_FALSE(c->load_script_file(tool::chars("file:///no/such/script.js")));
  EXPECT_FALSE(c->load_script_file(tool::chars("home://no-such-script.js")));
  // "home://" reads from the program's folder, whatever the working folder.
  const std::string name = "boot-" + std::to_string(::getpid()) + " script.js";
  const tool::string path = tool::to_utf8(
      tool::module_relative_path(nullptr, tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size()))).chars()).chars());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("globalThis.bootRan = 'from home';", f);
  std::fclose(f);
  const std::string url = "home://boot-" + std::to_string(::getpid()) + "%20script.js";
  // The answer is kept first so that the file is removed before anything is checked.
  const bool loaded = c->load_script_file(tool::chars(url.c_str(), int32_t(url.size())));
  std::remove(path.c_str());
  EXPECT_TRUE(loaded);
  // Reading back the global that the script sets proves that the file was run and not merely
  // found.
  r = x.eval(vjs::value_undefined, tool::chars("globalThis.bootRan"), "<boot>");
  EXPECT_STREQ(vjs::js_to_string(c->ctx, r.get()).c_str(), "from home");
  // r is emptied before shut_down so that it does not hold a value of a realm that has ended.
  r.clear();
  c->shut_down();
}

// An ended realm goes when it ends, although its objects reference each
// other and the runtime's JSX driver was made in it; a realm that stays
// gets a driver of its own for its next JSX element.
TEST(context, an_ended_realm_is_freed_when_it_ends) {
  vjs::JSRuntime* rt = vjs::thread_runtime::current().runtime;
  // Counts the contexts by walking the runtime's circular list. The head inside the runtime is no
  // context itself, so the walk stops on coming back to it, and an empty list gives 0.
  auto realms = [rt] {
    int32_t n = 0;
    for (vjs::list_head* el = rt->context_list.next; el != &rt->context_list; el = el->next) ++n;
    return n;
  };
  auto run = [](vjs::context* c, const char* source) { return script_test::eval_text(c, source); };
  tool::handle<vjs::bootstrap_context> stays = vjs::bootstrap_context::create();
  // Taken after stays exists, so the later counts differ from it by the inner context alone.
  const int32_t before = realms();
  {
    tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
    // keep.self refers back to keep, a cycle that reference counts alone cannot free. The JSX
    // element at the end makes this realm use the driver, and its item 0 is the tag, "p".
    EXPECT_EQ(run(c.ptr(), "globalThis.keep = { f() { return keep; } }; keep.self = keep; (<p/>)[0]"), "p");
    EXPECT_EQ(realms(), before + 1);
    c->shut_down();
  }
  EXPECT_EQ(realms(), before);
  // The element is an array of tag, properties and kids: n[0] is "b", n[1].id is "x" and n[2][0]
  // is the text "t".
  EXPECT_EQ(run(stays.ptr(), "const n = <b id=\"x\">t</b>; [n[0], n[1].id, n[2][0], Array.isArray(n)].join()"), "b,x,t,true");
  stays->shut_down();
}

TEST(reporting, exceptions) {
  script_page page;
  // eval catches the throw and answers it as text. The sink check further down shows that this one
  // left no console line.
  EXPECT_EQ(page.eval("throw 42"), "throws: 42");
  vjs::xcontext c(page.ctx());
  EXPECT_EQ(tool::to_utf8(c.report_exception(vjs::value_from_int32(42)).chars()), tool::string("42"));
  // Emptying the stack leaves name and message as the whole report, so the text can be compared
  // exactly.
  vjs::hvalue e = page.value("const e = new TypeError('x'); e.stack = ''; e");
  EXPECT_EQ(tool::to_utf8(c.report_exception(e.get()).chars()), tool::string("TypeError: x"));
  // Reports go to the sink as well as to the caller. The leading 2 is the severity, the same that
  // console.error gives.
  EXPECT_EQ(page.sink->lines, (std::vector<std::string>{"2 42", "2 TypeError: x"}));
  // A handler that answers true silences reports.
  vjs::hvalue handler = page.value("(e) => true");
  page.context->unhandled_exception_handler = handler;
  (void)c.report_exception(vjs::value_from_int32(1));
  EXPECT_EQ(page.sink->lines.size(), 2u);
  page.context->shut_down();
  // Once the context is shut down, the value is no longer turned into text; this fixed sentence
  // comes back instead.
  EXPECT_EQ(tool::to_utf8(c.report_exception(vjs::value_from_int32(1)).chars()),
            tool::string("opeartion on already closed window"));
}

TEST(reporting, rejections_are_reported_once_the_jobs_drain) {
  script_page page;
  // p is rejected with no handler, and its catch is attached by a job that runs later. Reporting
  // at the moment of rejection would list "late"; waiting for the queue to empty does not.
  page.eval("globalThis.p = Promise.reject(new Error('late')); Promise.resolve().then(() => p.catch(() => 0))");
  page.eval("(async () => { throw 'never'; })()");
  // The catch is attached in the same evaluation that made the rejected promise, so this one is
  // handled before the queue is drained.
  page.eval("(async () => { throw 'caught'; })().catch(() => 0)");
  page.drain();
  EXPECT_EQ(page.sink->lines, (std::vector<std::string>{"2 Unhandled rejection:never"}));
  // A handler that throws while handling gives two reports.
  page.sink->lines.clear();
  page.context->unhandled_exception_handler = page.value("(r, isRejection) => { throw 'handler'; }");
  page.eval("Promise.reject('again')");
  page.drain();
  // The handler's own exception is reported first. As the handler gave no answer, the rejection is
  // then reported as if there were no handler.
  EXPECT_EQ(page.sink->lines, (std::vector<std::string>{"2 handler", "2 Unhandled rejection:again"}));
}

// With the context as the view's debug sink, its console output handler sees
// each line first: true keeps it from the view, a throw is reported and the
// line goes on.
TEST(console, output_handler_takes_lines_first) {
  script_page page;
  page.view->set_debug_sink(page.context.ptr());
  page.context->console_output_handler =
      page.value("(sub, sev, text) => { if (text.startsWith('boom')) throw 'handler failed'; "
                 "return sub == 3 && text.startsWith('quiet'); }");
  page.eval("console.log('quiet line'); console.log('loud line'); console.log('boom line')");
  // The quiet line got true and is gone. The loud line got false and passes. For the boom line the
  // throw is written first, with severity 2, and the line itself follows with its own severity 0.
  EXPECT_EQ(page.sink->lines, (std::vector<std::string>{"0 loud line", "2 handler failed", "0 boom line"}));
  // The sink is taken off while view and context both still exist, so the view is not left with a
  // context that ends with the test.
  page.view->set_debug_sink(nullptr);
}

TEST(console, formats) {
  script_page page;
  struct format_case {
    const char* name;
    const char* call;
    const char* line;
  };
  // Expected lines start with the severity and a space. '%5.2f' pads 3.14 to five characters,
  // which is why two spaces follow the 0, and '%*d' takes its width 4 from the arguments before
  // the 7.
  const format_case cases[] = {
      {"integer", "console.log('%d items', 5)", "0 5 items"},
      {"missing integer", "console.log('%d items')", "0 <NaN> items"},
      {"precision", "console.log('%5.2f|', 3.14159)", "0  3.14|"},
      {"escaped", "console.log('%S', '<a&b>')", "0 &lt;a&amp;b&gt;"},
      {"json", "console.log('%v', {a: 1})", "0 {\"a\":1}"},
      {"json indented", "console.log('%V', {a: 1})", "0 {\n  \"a\": 1\n}"},
      {"star width", "console.log('%*d', 4, 7)", "0    7"},
      {"percent", "console.log('%%')", "0 %"},
      {"extra arguments", "console.log('a', 1, 'b')", "0 a 1 b"},
      {"object first", "console.log({x: 1})", "0 [object Object]"},
      {"no arguments", "console.log()", "0 "},
      {"minus flag written as is", "console.log('%-5d', 1)", "0 %-5d 1"},
      {"octal", "console.log('%o', 8)", "0 10"},
      {"warn", "console.warn('w')", "1 w"},
      {"error", "console.error('e')", "2 e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one page, so the sink is emptied for the count of one line to belong to this
    // call.
    page.sink->lines.clear();
    page.eval(c.call);
    // Stops the test here when no line came, as the next check reads the first one.
    ASSERT_EQ(page.sink->lines.size(), 1u);
    EXPECT_EQ(page.sink->lines[0], c.line);
  }
  // Quotes become named entities, and a control character becomes a numeric reference.
  EXPECT_EQ(tool::to_utf8(vjs::xml_escape(tool::wchars(u"\"'\x01")).chars()), tool::string("&quot;&apos;&#1;"));
}

TEST(box_results, kinds) {
  script_page page;
  vjs::xcontext c(page.ctx());
  struct box_case {
    const char* kind;
    int32_t ppi;
    bool device;
    const char* text;  // the answer's class name and its numbers
  };
  // The box has corners 10,20 and 110,70, so it is 100 by 50. An empty or unknown kind answers the
  // corners. At 144 ppi lengths are scaled by 96/144 unless device is true: 10 gives 6.667 and 100
  // gives 66.667.
  const box_case cases[] = {
      {"rectw", 96, false, "Array 10,20,100,50"},
      {"", 96, false, "Array 10,20,110,70"},
      {"unknown", 96, false, "Array 10,20,110,70"},
      {"position", 96, false, "Array 10,20"},
      {"dimension", 96, false, "Array 100,50"},
      {"width", 96, true, "integer 100"},
      {"Rect", 96, false, "Rect x=10 y=20 width=100 height=50"},
      {"Point", 96, false, "Point x=10 y=20"},
      {"Size", 96, false, "Size x=100 y=50 width=100 height=50"},
      {"left", 144, false, "float 6.667"},
      {"width", 144, false, "float 66.667"},
      {"width", 144, true, "integer 100"},
  };
  // Turns an answer into comparable text: numbers rounded to three places, arrays joined, and
  // objects as those of the four properties they have.
  const vjs::hvalue describe = page.value(
      "(v) => typeof v == 'number' ? +v.toFixed(3) : Array.isArray(v) ? v.join() :"
      "['x', 'y', 'width', 'height'].filter(k => k in v).map(k => k + '=' + v[k]).join(' ')");
  for (const auto& bc : cases) {
    SCOPED_TRACE(std::string(bc.kind) + " at " + std::to_string(bc.ppi));
    // The view keeps its resolution from case to case, so it is set again for each one.
    page.view->set_resolution(bc.ppi, bc.ppi);
    vjs::hvalue v = vjs::hvalue::adopt(c.box_to_js(page.view.ptr(), bc.kind, 10, 20, 110, 70, bc.device));
    // answer is a plain copy of what v holds, so v has to live until the last use of answer.
    vjs::script_value answer = v.get();
    const vjs::hvalue text = page.context->call(describe.get(), vjs::value_undefined, 1, &answer);
    EXPECT_EQ(std::string(vjs::value_type_name(page.ctx(), answer).c_str()) + " " +
                  vjs::js_to_string(page.ctx(), text.get()).c_str(),
              bc.text);
  }
  // A box drawn right to left still has a positive width.
  vjs::hvalue back = vjs::hvalue::adopt(c.box_to_js(page.view.ptr(), "width", 110, 20, 10, 70, true));
  EXPECT_EQ(vjs::value_to_int32(back.get()), 100);
}

}  // namespace

namespace {

TEST(thread_runtime, jsx_character_references) {
  script_page page;
  page.doc->set_entity(tool::chars("brand"), tool::wchars(u"Vorlix"));
  // The default JSX driver makes [tag, props, kids]; the text is the first kid.
  const std::string text = page.eval(
      "const t = (<p>&amp;&#x41;&#65;&#150;&#128512;&brand;&zz;&x;</p>)[2][0];"
      "[...t].map(c => c.codePointAt(0).toString(16)).join(' ')");
  // & A A U+2013 U+1F600 "Vorlix", then the unknown "&zz;" kept, "&x;" a "?".
  EXPECT_EQ(text, "26 41 41 2013 1f600 56 6f 72 6c 69 78 26 7a 7a 3b 3f");
}

}  // namespace

namespace {

TEST(context, documents_from_the_network_are_marked) {
  script_page local;
  EXPECT_FALSE(local.context->network_marked);
  script_page remote(u"https://example.com/app/page.htm");
  EXPECT_TRUE(remote.context->network_marked);
  // A data: page that a network page opened inherits the mark.
  script_page opened(u"data:text/html,<p>x</p>");
  // A data: URL alone does not set the mark; it has to come from the document.
  EXPECT_FALSE(opened.context->network_marked);
  opened.doc->mark_from_network();
  // The first context was set up before the document was marked, so a new one is made to pick the
  // mark up.
  opened.context = vjs::context::set_up_for_document(opened.view.ptr(), opened.doc.ptr());
  // Assigning opened.context dropped the handle to the first context, so the document is pointed
  // at the new one.
  opened.doc->set_script_context(opened.context.ptr());
  EXPECT_TRUE(opened.context->network_marked);
}

}  // namespace

namespace {

TEST(context, startup_data_block) {
  script_page page;
  // A block written by the engine's serialiser decodes into "data".
  vjs::hvalue v = page.value("({answer: 42, list: [1, 2]})");
  size_t size = 0;
  // The image comes from the runtime's allocator with its length in size. It is copied into block
  // and then given back with rt_free on the same runtime.
  uint8_t* image = vjs::write_object(page.ctx(), &size, v.get(), 0);
  ASSERT_NE(image, nullptr);
  tool::array<uint8_t> block;
  (void)block.append(image, int32_t(size));
  vjs::rt_free(page.ctx()->rt, image);
  tool::array<uint8_t> damaged = block;
  damaged.size(damaged.length() / 2);
  // The whole block gives 42 and two keys. The half block must not fail the setup: data is then an
  // empty object, whose missing answer joins as nothing, giving ",0".
  for (auto [bytes, expected] : {std::pair{block, "42,2"}, std::pair{damaged, ",0"}}) {
    tool::handle<vjs::context> c = vjs::context::set_up_for_document(page.view.ptr(), page.doc.ptr(), bytes);
    vjs::xcontext x(c->ctx);
    vjs::hvalue r = x.eval(vjs::value_undefined, tool::chars("[data.answer, Object.keys(data).length].join()"), "<t>");
    EXPECT_STREQ(vjs::js_to_string(c->ctx, r.get()).c_str(), expected);
    // The result is released before its context is shut down, as the next round sets up another
    // context on the same document.
    r.clear();
    c->shut_down();
  }
}

}  // namespace
