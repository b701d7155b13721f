// The Asset class: an object-model asset seen through its class description
// (methods, properties, items, iteration), its statics and conversions.
#include "xdomjs/asset_class.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/property.h"
#include "tests/xdomjs/script_view.h"
#include "tool/engine_api.h"
#include "tool/om_asset.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "xdomjs/host/value_conversion.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::script_view;

// The callbacks receive opaque vorlix_value pointers; these two casts view the same storage as a
// tool::value, so assigning through out_of fills the caller's slot in place. They hold only if the
// pointer really refers to a tool::value.
tool::value& out_of(vorlix_value* v) { return *reinterpret_cast<tool::value*>(v); }
const tool::value& in_of(const vorlix_value* v) { return *reinterpret_cast<const tool::value*>(v); }

// A native object with every kind of member: methods of two parameters and
// one that fails, a read-only and a writable property, one whose getter
// fails, items by index and by name, and three items to iterate.
class gadget final : public vorlix::om::asset_base {
 public:
  std::string label = "plain";
  std::vector<std::string> stored;
  // How far iteration has gone. It belongs to the object, not to one loop, and nothing resets it:
  // once next() has given 1, 2 and 3, a second pass over the same gadget finds nothing left.
  int cursor = 0;

  // The tables are thread_local statics: built on a thread's first call and kept after it returns,
  // because the passport and its caller go on using pointers to them.
  const vom_passport_t* om_describe() const override {
    thread_local const vom_method_def_t methods[] = {
        {0, vorlix::name_atom("count"), 2, &count},
        {0, vorlix::name_atom("fail"), 0, &fail},
    };
    thread_local const vom_property_def_t properties[] = {
        {0, vorlix::name_atom("size"), &size, nullptr},
        {0, vorlix::name_atom("label"), &get_label, &set_label},
        {0, vorlix::name_atom("broken"), &broken, nullptr},
    };
    // The 2 and 3 are the lengths of the two tables, written by hand, so a new method or property
    // needs its count raised as well.
    thread_local const vom_passport_t passport{vorlix::name_atom("Gadget"), methods, 2, properties, 3,
                                               &get_item,                   &set_item, &next};
    return &passport;
  }

 private:
  // The downcast is valid because these callbacks are reached through the gadget's own passport,
  // so the record belongs to a gadget.
  static gadget* self(vom_asset_t* a) { return static_cast<gadget*>(asset_base::from_record(a)); }
  // The number of arguments it was given.
  static int32_t count(vom_asset_t*, uint32_t argc, const vorlix_value*, vorlix_value* result) {
    // This is the count after the binding has applied the two declared parameters: five script
    // arguments arrive as 2, a single one as 1.
    out_of(result) = tool::value::from_int(int32_t(argc));
    return 1;
  }
  // Returning 0 reports failure and leaves the result unwritten; the script sees a TypeError
  // naming the class and the method.
  static int32_t fail(vom_asset_t*, uint32_t, const vorlix_value*, vorlix_value*) { return 0; }
  static int32_t size(vom_asset_t*, vorlix_value* result) {
    out_of(result) = tool::value::from_int(7);
    return 1;
  }
  static int32_t get_label(vom_asset_t* a, vorlix_value* result) {
    out_of(result) = tool::value::from_string(tool::from_utf8(tool::chars::from_cstr(self(a)->label.c_str())));
    return 1;
  }
  // Refuses the text "no".
  static int32_t set_label(vom_asset_t* a, const vorlix_value* v) {
    // The value is converted to text first, and the std::string copies the UTF-8 bytes before the
    // temporary holding them is destroyed.
    const std::string text = tool::to_utf8(in_of(v).to_string().chars()).c_str();
    if (text == "no") return 0;
    self(a)->label = text;
    return 1;
  }
  // After this failure the lookup goes on to get_item with the name "broken", which refuses it
  // too, so the script reads undefined rather than catching an error.
  static int32_t broken(vom_asset_t*, vorlix_value*) { return 0; }
  // Index n answers n * 10; the name "extra" answers "x"; others none.
  static int32_t get_item(vom_asset_t*, const vorlix_value* key, vorlix_value* result) {
    const tool::value& k = in_of(key);
    // Integer keys are settled first, so g[4] gives 40; other keys are compared as text.
    if (k.is_int()) {
      out_of(result) = tool::value::from_int(k.get_int() * 10);
      return 1;
    }
    if (k.to_string() == tool::ustring(u"extra")) {
      out_of(result) = tool::value::from_string(tool::ustring(u"x"));
      return 1;
    }
    return 0;
  }
  static int32_t set_item(vom_asset_t* a, const vorlix_value* key, const vorlix_value* v) {
    // Keeps each write as "key=value" text, so g[2] = 5 is stored as "2=5" and the test can
    // compare plain strings.
    self(a)->stored.push_back(std::string(tool::to_utf8(in_of(key).to_string().chars()).c_str()) + "=" +
                              tool::to_utf8(in_of(v).to_string().chars()).c_str());
    return 1;
  }
  static int32_t next(vom_asset_t* a, const vorlix_value*, vorlix_value* result) {
    // Returning 0 here ends the iteration.
    if (self(a)->cursor >= 3) return 0;
    out_of(result) = tool::value::from_int(++self(a)->cursor);
    return 1;
  }
};

// A page whose global "g" is an Asset object of a gadget.
struct gadget_page {
  // Declared before native, and the destructor's body runs before members are destroyed: the
  // test's reference is released first, the page with its object goes after.
  script_view v{xdomjs_test::page("")};
  gadget* native = new gadget();
  gadget_page() {
    // The test's own reference, which keeps native readable after the script object has gone.
    native->add_ref();
    vjs::context* c = v.context();
    vjs::hvalue object = vjs::hvalue::adopt(vjs::asset_to_js(c->ctx, native));
    vjs::hvalue global = vjs::hvalue::adopt(vjs::get_global_object(c->ctx));
    // The reference added by retain_value is for the property; the local handle still drops its
    // own when the constructor ends.
    EXPECT_GE(vjs::set_property_named(c->ctx, global.get(), "g", vjs::retain_value(object.get())), 0);
  }
  ~gadget_page() { native->release(); }
};

TEST(asset_class, members_come_from_the_class_description) {
  gadget_page p;
  const expression_case cases[] = {
      {"a method of two gets two of five", "g.count(1, 2, 3, 4, 5)", "2"},
      {"and fewer when given fewer", "g.count(1)", "1"},
      {"method functions", "[typeof g.count, g.count.length, g.count.name].join()", "function,2,asset::method"},
      {"a failing method", "try { g.fail() } catch (e) { e.name + ': ' + e.message }",
       "TypeError: method Gadget::fail"},
      {"a method needs its asset", "try { g.count.call({}) } catch (e) { e.message }", "Asset expected"},
      {"a property", "g.size", "7"},
      {"a failing getter falls to the items", "g.broken", "undefined"},
      {"an item by index", "g[4]", "40"},
      {"an item by name", "g.extra", "x"},
      {"no such item", "g.nothing", "undefined"},
      {"has: methods and properties only", "['count' in g, 'size' in g, 'extra' in g, 4 in g].join()",
       "true,true,false,false"},
      {"a writable property", "g.label = 'fancy'; g.label", "fancy"},
      {"a refused value", "try { g.label = 'no' } catch (e) { e.message }", "setting property 'label'"},
      {"a read-only property (strict)",
       "(() => { 'use strict'; try { g.size = 1; return 'set' } catch (e) { return e.name } })()", "TypeError"},
      {"a method cannot be replaced", "g.count = 1; typeof g.count", "function"},
      {"items are written through the setter", "g.color = 'red'; g[2] = 5; 0", "0"},
      {"iteration", "[...g].join()", "1,2,3"},
      {"as text", "String(g) + ' ' + `${g}`", "[asset Gadget] [asset Gadget]"},
      {"typeOf", "Asset.typeOf(g)", "Gadget"},
      {"instanceOf",
       "[Asset.instanceOf(g, 'Gadget'), Asset.instanceOf(g, 'Gadge'), Asset.instanceOf({}, 'Gadget')].join()",
       "true,false,false"},
      {"typeOf of a plain object", "try { Asset.typeOf({}) } catch (e) { e.message }", "Asset expected"},
      {"not constructible", "try { new Asset() } catch (e) { e.message }", "Asset cannot be constructed"},
  };
  xdomjs_test::expect_expressions(p.v, cases);
  // Only the writes to color and 2 got as far as set_item. Those to label, size and count did not,
  // since the class describes these names as members.
  EXPECT_EQ(p.native->stored, (std::vector<std::string>{"color=red", "2=5"}));
}

// An Asset object given back to native code is its asset again, and the
// object holds one reference for as long as it lives.
TEST(asset_class, conversions_keep_the_asset) {
  gadget_page p;
  vjs::context* c = p.v.context();
  vjs::hvalue g = c->eval(vjs::value_undefined, tool::chars("g"), "<test>");
  {
    // The inner scope ends this value before the count is read, as a reference held by it would
    // spoil the expected 2.
    const tool::value back = vjs::js_to_value(c->ctx, g.get());
    EXPECT_EQ(back.get_asset(), static_cast<vom_asset_t*>(p.native));
  }
  EXPECT_EQ(p.native->asset_ref_count(), 2) << "the test's and the object's";
  // Both this handle and the global keep the script object alive, so both must go before its asset
  // reference can be released.
  g.clear();
  (void)p.v.eval("g = null; 0");
  EXPECT_EQ(p.native->asset_ref_count(), 1) << "the object's reference went with it";
}

}  // namespace
