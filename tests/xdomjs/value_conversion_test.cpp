// Script values to tool::value and back, and the proxies of script objects.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "jsengine/runtime/object.h"
#include "tool/async_dispatch.h"
#include "tool/native_functor.h"
#include "tests/xdomjs/script_page.h"
#include "xdomjs/host/object_proxy.h"
#include "xdomjs/host/value_conversion.h"

namespace {

using tool::value;
using xdomjs_test::script_page;

// The value goes through print(), its display form, so a url string reads "url(a.png)" and not
// just "a.png". The copy through c_str() ends at the first NUL character.
std::string text_of(const value& v) { return tool::to_utf8(v.print().chars()).c_str(); }

// The local handle gives up its reference on return, so a proxy made here has to keep the script
// object by itself. The test of release without a view counts that one extra reference.
value to_value(script_page& page, const char* source) {
  vjs::hvalue h = page.value(source);
  return vjs::js_to_value(page.ctx(), h.get());
}

// The script text of a tool::value given to a script function.
std::string through_script(script_page& page, const value& v, const char* how = "x => String(x)") {
  // The parentheses make `how` an expression, so evaluating it yields the function itself.
  vjs::hvalue f = page.value(std::string("(") + how + ")");
  // adopt() takes over the reference that value_to_js returns, so no release by hand is needed on
  // any path out of this function.
  vjs::hvalue arg = vjs::hvalue::adopt(vjs::value_to_js(page.ctx(), v));
  // An error value does not arrive as an argument: the conversion raises it as a script exception.
  // It has to be taken here, or it would stay pending in the context while later code runs. Its
  // text comes back as "throws: TypeError: went wrong".
  if (vjs::value_is_exception(arg.get())) {
    const vjs::script_value e = vjs::take_exception(page.ctx());
    std::string text = std::string("throws: ") + vjs::js_to_string(page.ctx(), e).c_str();
    // take_exception hands the error over as a raw value, so it is released by hand, after its
    // text was copied.
    vjs::release_value(page.ctx(), e);
    return text;
  }
  // argv only borrows the reference that `arg` holds, so `arg` must live until the call has
  // returned.
  vjs::script_value argv[1] = {arg.get()};
  vjs::xcontext c(page.ctx());
  vjs::hvalue r = c.call(f.get(), vjs::value_undefined, 1, argv);
  return vjs::js_to_string(page.ctx(), r.get()).c_str();
}

// One page serves all rows. Each source is evaluated, converted and compared by tag, by units and,
// where the row gives a text, by the start of its printed form.
TEST(value_conversion, script_to_value) {
  script_page page;
  struct to_value_case {
    const char* name;
    const char* source;
    int32_t tag;
    // What units mean depends on the tag: for a string they tell a url or an error from plain
    // text, and for an object the rows expect 0 for an array, 4 for a function and 1 for a plain
    // object.
    int32_t units;
    const char* text;
  };
  const to_value_case cases[] = {
      {"string", "'abc'", value::t_string, 0, "abc"},
      {"int", "7", value::t_int, 0, "7"},
      {"float", "1.5", value::t_float, 0, "1.5"},
      {"big int", "5n", value::t_big_int, 0, ""},
      {"null", "null", value::t_null, 0, "null"},
      {"url tuple", "[url: 'a.png']", value::t_string, value::string_url, "url(a.png)"},
      {"other tuple", "[url: 'a', 'b']", value::t_function, 0, ""},
      {"error", "new Error('bad')", value::t_string, value::string_error, "bad"},
      {"date", "new Date(0)", value::t_date, 16, ""},
      {"duration", "Duration.ms(1500)", value::t_duration, 0, ""},
      {"array", "[1, 'a']", value::t_object, 0, ""},
      {"function", "(() => 1)", value::t_object, 4, ""},
      {"object", "({a: 1})", value::t_object, 1, ""},
      {"element", "document.body", value::t_resource, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const value v = to_value(page, c.source);
    EXPECT_EQ(v.tag(), c.tag);
    EXPECT_EQ(v.units(), c.units);
    // An empty text means the printed form of that row is not checked.
    if (*c.text) {
      // Only as many characters as the row gives are compared, so printed text that goes on after
      // them still passes.
      EXPECT_EQ(text_of(v).substr(0, std::strlen(c.text)), c.text);
    }
  }
  // Script time 0 has this payload; value_to_script below sends the same number back and expects
  // getTime() to be 0.
  EXPECT_EQ(to_value(page, "new Date(0)").payload_int64(), 116444736000000000LL);
  // The payload counts seconds while the script gave milliseconds: 1500 ms becomes 1.5.
  EXPECT_DOUBLE_EQ(to_value(page, "Duration.ms(1500)").payload_double(), 1.5);
  // A url tuple with one item becomes a string with url units, but with two items there is no such
  // short form: it becomes a function value named "url" that holds both arguments.
  const value fn = to_value(page, "[url: 'a', 'b']");
  EXPECT_TRUE(fn.is_function_named(tool::chars("url")));
  EXPECT_EQ(fn.size(), 2);
}

TEST(value_conversion, value_to_script) {
  script_page page;
  // The units of a null matter on the way to script: with null_inherit it arrives as "inherit",
  // without units as a real null.
  EXPECT_EQ(through_script(page, value::make_null(value::null_inherit)), "inherit");
  EXPECT_EQ(through_script(page, value::make_null()), "null");
  EXPECT_EQ(through_script(page, value::from_string(tool::ustring(u"x.png"), value::string_url)), "url(x.png)");
  EXPECT_EQ(through_script(page, value::from_string(tool::ustring(u"went wrong"), value::string_error)),
            "throws: TypeError: went wrong");
  // The message is given as UTF-8 bytes. The literal is split before the "e" because that letter
  // is a hex digit and would otherwise be read as part of the \x9F escape.
  EXPECT_EQ(through_script(page, value::from_error_message("gr\xC3\xB6\xC3\x9F" "e fehlt")),
            "throws: TypeError: gr\xC3\xB6\xC3\x9F" "e fehlt");
  EXPECT_EQ(through_script(page, value::from_date(116444736000000000LL, 16), "d => d.getTime()"), "0");
  // The duration is stored in seconds and valueOf() answers milliseconds, so 2.0 gives "s" + 2000.
  EXPECT_EQ(through_script(page, value::from_duration(2.0), "d => d.units + d.valueOf()"), "s2000");
  EXPECT_EQ(through_script(page, value::from_length(10, value::unit_px)), "10px");
  // Rounding keeps a small floating-point error in the quantity from failing the comparison.
  EXPECT_EQ(through_script(page, value::from_angle(90, value::angle_deg), "a => a.units + Math.round(a.quantity)"),
            "deg90");
  value list = value::make_array(2);
  list.set_element(0, value::from_int(1));
  // Negative zero shows whether the float passes unchanged: Object.is tells -0 from 0, while ===
  // would accept a conversion that lost the sign.
  list.set_element(1, value::from_float(-0.0));
  EXPECT_EQ(through_script(page, list, "a => Array.isArray(a) && Object.is(a[1], -0)"), "true");
  value map;
  map.set_item_by_name("k", value::from_bool(true));
  EXPECT_EQ(through_script(page, map, "m => JSON.stringify(m)"), "{\"k\":true}");
  // 1 << 40 does not fit in 32 bits, so a conversion that narrows the number would show. The
  // script reads as (typeof b) + b, which joins the type name and the digits.
  EXPECT_EQ(through_script(page, value::from_big_int(1LL << 40), "b => typeof b + b"), "bigint1099511627776");
}

// What plain data must keep whole: long names, names that are special to
// setting, and strings with lone surrogates or characters past Latin-1.
TEST(value_conversion, plain_data_keeps_names_and_text_whole) {
  script_page page;
  const std::string long_name(100, 'k');
  // JSON.parse creates "__proto__" as an ordinary own property, where an object literal would set
  // the prototype instead. Object.assign then adds `s` and 7 to that same object, so all the
  // special names sit on one source.
  vjs::hvalue source = page.value("Object.assign(JSON.parse('{\"" + long_name +
                                  "\": 1, \"__proto__\": {\"p\": 2}}'), {s: 'a\\ud800b\\u20ac', 7: 'seven'})");
  const value plain = vjs::js_to_plain_value(page.ctx(), source.get());
  EXPECT_EQ(plain.get_item(tool::chars(long_name.c_str(), int32_t(long_name.size()))).get_int(), 1);
  EXPECT_EQ(plain.get_item(tool::chars("7")).get_string(), tool::ustring(u"seven"));
  const char16_t units[] = {u'a', 0xD800, u'b', 0x20AC};
  EXPECT_EQ(plain.get_item(tool::chars("s")).get_string(), tool::ustring(units, 4));
  // Integer-like names come first in a script object, so the keys run 7, long name, "__proto__",
  // s, and Object.keys(o)[1] is the one of length 100. Had the conversion assigned "__proto__" in
  // the ordinary way, the prototype would have changed and the first two answers would be false.
  EXPECT_EQ(through_script(page, plain,
                           "o => [Object.getPrototypeOf(o) === Object.prototype, Object.prototype.hasOwnProperty.call(o, '__proto__'),"
                           "o.__proto__.p, Object.keys(o)[1].length, o.s === 'a\\ud800b\\u20ac', o[7]].join()"),
            "true,true,2,100,true,seven");
  // A proxy lists the same names.
  const value proxy = vjs::js_to_value(page.ctx(), source.get());
  std::vector<std::string> names;
  // Returning true lets the visit go on to the next member.
  proxy.visit([&](const value& key, const value&) {
    names.push_back(text_of(key));
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"7", long_name, "__proto__", "s"}));
}

TEST(value_conversion, script_values_round_trip_through_proxies) {
  script_page page;
  // The object is also stored in a global, so that the script can check by identity that the proxy
  // turns back into the very same object and not into a copy.
  const value obj = to_value(page, "globalThis.kept = {x: 1}");
  EXPECT_EQ(through_script(page, obj, "o => o === globalThis.kept"), "true");
}

// The expando is the telling part: it is set through one read of document.body and found through
// another, which works only if both reads give the same wrapper.
TEST(value_conversion, node_wrappers_are_made_once) {
  script_page page;
  EXPECT_EQ(page.eval("document.body === document.body && document.body instanceof Element"), "true");
  EXPECT_EQ(page.eval("document.body.expando = 5; document.body.expando"), "5");
  EXPECT_EQ(page.eval("typeof Node + typeof Document"), "functionfunction");
  EXPECT_EQ(page.eval("new Node() instanceof Node"), "true");
}

TEST(object_proxy, array_operations) {
  script_page page;
  const value a = to_value(page, "[1, 'a']");
  EXPECT_EQ(a.size(), 2);
  EXPECT_EQ(text_of(a.get_native_object()->get_element(1)), "a");
  std::vector<int32_t> keys;
  // The keys of an array proxy arrive as integers starting at 0, not as the strings a script would
  // list.
  a.visit([&](const value& key, const value&) {
    keys.push_back(key.get_int());
    return true;
  });
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 1}));
}

TEST(object_proxy, members_and_calls) {
  script_page page;
  value frozen = to_value(page, "Object.freeze({a: 1})");
  // A write that the script object refuses is answered with false; the frozen object makes the
  // setter fail.
  EXPECT_FALSE(frozen.get_native_object()->set_item(value(tool::wchars(u"a")), value::from_int(2)));
  value open = to_value(page, "globalThis.o = {a: 1}");
  EXPECT_TRUE(open.get_native_object()->set_item(value(tool::wchars(u"b")), value::from_int(2)));
  // The proxy writes into the live object, so the script sees the new member at once.
  EXPECT_EQ(page.eval("o.b"), "2");
  EXPECT_EQ(open.get_item(tool::chars("a")).get_int(), 1);

  value add = to_value(page, "(a, b) => a + b");
  const value args[] = {value::from_int(2), value::from_int(3)};
  EXPECT_EQ(add.get_native_object()->invoke(value(), tool::slice<value>(args, 2)).get_int(), 5);

  value failing = to_value(page, "() => { throw new Error('no way'); }");
  // A throw inside the function does not leave invoke() as a C++ exception. It comes back as a
  // string value with error units, and it is also reported to the page's sink, which the checks
  // below read.
  const value r = failing.get_native_object()->invoke(value(), tool::slice<value>());
  EXPECT_EQ(r.units(), value::string_error);
  EXPECT_EQ(text_of(r).substr(0, 13), "Error: no way");
  ASSERT_FALSE(page.sink->lines.empty());
  EXPECT_EQ(page.sink->lines[0].substr(0, 15), "2 Error: no way");
}

TEST(object_proxy, isolate_gives_plain_data) {
  script_page page;
  value v = to_value(page, "({a: [1, {b: 2}]})");
  // isolate() works in place: the proxy in `v` is replaced by native data at every depth, so the
  // array inside the map and the map inside that array are no longer proxies.
  v.isolate();
  ASSERT_TRUE(v.is_map());
  const value a = v.get_item(tool::chars("a"));
  ASSERT_TRUE(a.is_array());
  EXPECT_TRUE(a.elements()[1].is_map());
  EXPECT_EQ(a.elements()[1].get_item(tool::chars("b")).get_int(), 2);
  // A cycle ends in undefined instead of going on.
  value cyclic = to_value(page, "(() => { const o = {n: 1}; o.self = o; return o; })()");
  cyclic.isolate();
  EXPECT_TRUE(cyclic.get_item(tool::chars("self")).is_undefined());
  EXPECT_EQ(cyclic.get_item(tool::chars("n")).get_int(), 1);
}

TEST(object_proxy, equality_and_shut_down) {
  // These are declared outside the block so that they outlive the page and its context.
  value first, second, other;
  {
    script_page page;
    first = to_value(page, "globalThis.shared = {}");
    second = to_value(page, "shared");
    other = to_value(page, "({})");
    // Equality goes by the script object behind the proxy: two proxies of `shared` are equal,
    // while another empty object is not, though its content is the same.
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == other);
  }
  // The context is gone: defaults, and equality still compares.
  EXPECT_EQ(first.size(), 0);
  EXPECT_TRUE(first.get_item(tool::chars("x")).is_undefined());
  EXPECT_TRUE(first == second);
}

TEST(object_proxy, calls_from_another_thread_run_on_the_context_thread) {
  script_page page;
  // The dispatcher is how a call made on the worker finds its way to this thread, which owns the
  // context.
  page.view->dispatcher = tool::async::dispatch::current();
  const value a = to_value(page, "[1, 2, 3]");
  // -1 stands for "no answer yet"; a real size cannot be negative, so the loop below ends exactly
  // when the worker has stored one.
  std::atomic<int32_t> size{-1};
  // The worker's size() is answered while this thread pumps. Joining before the loop would leave
  // each thread waiting for the other.
  std::thread worker([&] { size = a.size(); });
  while (size.load() < 0) page.view->pump();
  worker.join();
  EXPECT_EQ(size.load(), 3);
}

// Without a view, a proxy released on another thread hands its release to
// the realm's thread, which lets go of the value at its next job drain.
TEST(object_proxy, released_on_another_thread_without_a_view) {
  tool::handle<vjs::bootstrap_context> c = vjs::bootstrap_context::create();
  vjs::xcontext x(c->ctx);
  vjs::hvalue object = x.eval(vjs::value_undefined, tool::chars("({a: 1})"), "<t>");
  // The checks compare against this count and not a fixed number, since the handle and the context
  // may hold references of their own.
  const int32_t count = vjs::value_ref_count(object.get());
  value proxy = vjs::js_to_value(c->ctx, object.get());
  ASSERT_EQ(vjs::value_ref_count(object.get()), count + 1);
  // The proxy is moved into the thread, so no copy stays behind here and clear() on the worker
  // drops the last one. The lambda is mutable because clear() changes its captured value.
  std::thread worker([p = std::move(proxy)]() mutable { p.clear(); });
  worker.join();
  // The worker has already ended, yet the count is unchanged: its release is only queued until
  // run_pending_jobs() below.
  EXPECT_EQ(vjs::value_ref_count(object.get()), count + 1) << "released on this thread only";
  EXPECT_TRUE(vjs::thread_runtime::current().run_pending_jobs());
  EXPECT_EQ(vjs::value_ref_count(object.get()), count);
  // The handle lets go before the context that owns the object is shut down.
  object.clear();
  c->shut_down();
}

class adder : public tool::native_functor_holder {
 public:
  // The result carries both the sum and the number of arguments, so a lost or extra argument
  // shows: f(1, 2, 3) gives 6 * 10 + 3 = 63.
  bool call(value& result, int32_t argc, const value* argv) override {
    int32_t sum = 0;
    for (int32_t i = 0; i < argc; ++i) sum += argv[i].get_int();
    result = value::from_int(sum * 10 + argc);
    return true;
  }
};

TEST(native_functor, a_native_function_is_callable_from_script) {
  script_page page;
  tool::handle<adder> f(new adder());
  value v;
  v.set_object(f.ptr(), 0);
  EXPECT_EQ(through_script(page, v, "f => Object.prototype.toString.call(f) + f(1, 2, 3)"),
            "[object NativeFunctor]63");
  // The class name is visible to scripts, but its objects come only from native code.
  EXPECT_EQ(page.eval("new NativeFunctor()"), "throws: TypeError: not a constructor");
}

}  // namespace
