// Shapes, classes and objects; property lookup, definition and deletion.
#include <cmath>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/native_function.h"

using namespace vjs;

namespace {

// Helpers over the fixture's context.
class object_model_test : public engine_test {
 protected:
  // Makes an atom that lives until TearDown, so a test can write name("x") inside a call without
  // releasing it. Asking twice for the same text records two entries, one for each reference
  // taken.
  atom name(const char* text) {
    const atom a = atom_from_cstring(ctx, text);
    atoms.push_back(a);
    return a;
  }
  void TearDown() override {
    // The atoms go back before the base class tears down, because release_atom still needs ctx.
    for (atom a : atoms) release_atom(ctx, a);
    engine_test::TearDown();
  }
  // Writes with the object as its own receiver and hands over the reference to v, so callers do
  // not release v afterwards. A failed ASSERT leaves only this helper, and the test body carries
  // on.
  void set(script_value object, const char* key, script_value v) {
    ASSERT_EQ(set_property_full(ctx, object, name(key), v, object, flag_throw), 1);
  }
  // The caller owns the returned value and must release it when it may be a heap value.
  script_value get(script_value object, const char* key) { return get_property(ctx, object, name(key)); }
  int32_t get_int(script_value object, atom key) {
    const script_value v = get_property(ctx, object, key);
    EXPECT_TRUE(value_is_int(v)) << text(v);
    release_value(ctx, v);
    return value_to_int32(v);
  }
  // Lists own keys as text in the order the engine returns them, so tests can compare order as
  // well as content. A symbol appears under its description. The default filter takes strings and
  // symbols, enumerable or not, but leaves private keys out.
  std::vector<std::string> own_keys(script_value object, int filter = keys_string | keys_symbol) {
    property_enum* table;
    uint32_t length;
    EXPECT_EQ(get_own_property_names(ctx, &table, &length, value_object(object), filter), 0);
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < length; i++) {
      const script_value key = atom_to_string(ctx, table[i].name);
      keys.push_back(text(key));
      release_value(ctx, key);
    }
    // The table belongs to the caller, and the length must go with it so that its entries can be
    // freed too.
    free_property_enum(ctx, table, length);
    return keys;
  }
  // Runs `f` as if called from strict code.
  template <typename F>
  auto in_strict_code(F&& f) {
    stack_frame frame{};
    frame.prev = rt->current_frame;
    frame.flags = frame_strict;
    frame.current_function = value_undefined;
    rt->current_frame = &frame;
    auto result = f();
    // The frame is a local variable, so current_frame has to be put back before this function
    // returns or it would point at a dead stack slot.
    rt->current_frame = frame.prev;
    return result;
  }
  // One entry for each call of name(), duplicates included.
  std::vector<atom> atoms;
};

}  // namespace

TEST_F(object_model_test, objects_built_alike_share_shapes) {
  script_value a = create_plain_object(ctx), b = create_plain_object(ctx), c = create_plain_object(ctx);
  set(a, "a", value_from_int32(1));
  set(a, "b", value_from_int32(2));
  set(b, "a", value_from_int32(3));
  set(b, "b", value_from_int32(4));
  set(c, "b", value_from_int32(5));
  set(c, "a", value_from_int32(6));
  // The order of insertion is part of a shape: a and b both gained "a" then "b", while c gained
  // the same keys the other way round and so has a different one.
  EXPECT_EQ(value_object(a)->shape, value_object(b)->shape);
  EXPECT_NE(value_object(a)->shape, value_object(c)->shape);

  // Deleting from a shared shape leaves the other object's shape alone.
  JSShape* shared = value_object(b)->shape;
  EXPECT_EQ(delete_property(ctx, a, name("a")), 1);
  EXPECT_NE(value_object(a)->shape, shared);
  EXPECT_EQ(value_object(b)->shape, shared);
  EXPECT_EQ(get_int(b, name("a")), 3);
  // The remaining property of a must still find its value after "a" was removed and the shape
  // changed.
  EXPECT_EQ(get_int(a, name("b")), 2);
  const script_value gone = get(a, "a");
  EXPECT_TRUE(value_is_undefined(gone));
  for (script_value v : {a, b, c}) release_value(ctx, v);
}

TEST_F(object_model_test, many_properties_grow_then_compact) {
  script_value o = create_plain_object(ctx);
  for (int i = 0; i < 100; i++) set(o, ("p" + std::to_string(i)).c_str(), value_from_int32(i));
  for (int i = 0; i < 90; i++) EXPECT_EQ(delete_property(ctx, o, name(("p" + std::to_string(i)).c_str())), 1);
  // The shape is read after the deletions, because a deletion may give the object a different one.
  JSShape* sh = value_object(o)->shape;
  // The bound is loose on purpose of the check: it asks that some compaction has happened, not
  // that count has fallen all the way to the ten live properties.
  EXPECT_LT(sh->count, 100);  // compacted along the way
  for (int i = 90; i < 100; i++) EXPECT_EQ(get_int(o, name(("p" + std::to_string(i)).c_str())), i);
  EXPECT_EQ(own_keys(o).size(), 10u);
  release_value(ctx, o);
  run_gc(rt);
}

TEST_F(object_model_test, classes_register_and_grow_every_context) {
  const class_def def = {"Widget", nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(register_class(rt, class_object, def), -1);  // id in use
  // The second context exists before the class is registered, so its prototype table has to be
  // grown in place along with the first one.
  JSContext* second = create_context(rt);
  ASSERT_NE(second, nullptr);
  // Nothing beyond the built-in ids is registered yet, so id 70 lies past the end of the current
  // tables and forces them to grow.
  ASSERT_EQ(rt->class_count, static_cast<int>(first_host_class_id));
  ASSERT_EQ(register_class(rt, 70, def), 0);
  // Ids index the class table, so holding id 70 takes at least 71 slots.
  EXPECT_GE(rt->class_count, 71);
  EXPECT_TRUE(value_is_null(ctx->class_prototypes[70]));
  EXPECT_TRUE(value_is_null(second->class_prototypes[70]));
  EXPECT_EQ(register_class(rt, 70, def), -1);
  release_context(second);

  uint32_t id = 0;
  // A zero id asks for a fresh one. An id that is already set comes back unchanged on the next
  // call, so repeated initialisation with the same variable keeps one class id.
  EXPECT_GE(reserve_class_id(&id), static_cast<uint32_t>(first_host_class_id));
  const uint32_t kept = id;
  EXPECT_EQ(reserve_class_id(&id), kept);
}

TEST_F(object_model_test, opaque_pointers_check_their_class) {
  const class_def def = {"Widget", nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(register_class(rt, 64, def), 0);
  int host_record = 0;
  script_value w = create_object_with_proto(ctx, value_null, 64);
  set_opaque(w, &host_record);
  EXPECT_EQ(get_opaque(w, 64), &host_record);
  // A class mismatch gives null without raising anything, so this form suits probing.
  // get_opaque_checked, used below, raises an exception naming the expected class.
  EXPECT_EQ(get_opaque(w, 65), nullptr);
  EXPECT_FALSE(has_exception(ctx));
  void* any;
  // Accepts any class and reports which one it found. For a value that is no object it returns 0,
  // as the integer below shows.
  EXPECT_EQ(get_opaque_any(w, &any), 64u);
  EXPECT_EQ(any, &host_record);
  EXPECT_EQ(get_opaque_checked(ctx, w, class_date), nullptr);
  EXPECT_EQ(take_exception_text(), "Date object expected");
  EXPECT_EQ(get_opaque_any(value_from_int32(1), &any), 0u);

  // Only some classes have a slot for a wrapped primitive. The host class is refused with an
  // exception, while the Number object below takes the value.
  EXPECT_EQ(set_object_data(ctx, w, value_from_int32(1)), -1);
  EXPECT_EQ(take_exception_text(), "invalid object type");
  script_value n = create_object_of_class(ctx, class_number);
  EXPECT_EQ(set_object_data(ctx, n, value_from_int32(5)), 0);
  EXPECT_EQ(value_to_int32(value_object(n)->u.object_data), 5);
  release_value(ctx, n);
  release_value(ctx, w);
}

TEST_F(object_model_test, reads_follow_the_chain_and_primitives) {
  const script_value abc = string_from_cstring(ctx, "abc");
  // A string primitive answers length and in-range indexes from its own characters. Index 5 is
  // past the end of "abc", so that lookup moves on to the prototype and ends as undefined.
  EXPECT_EQ(get_int(abc, atom_length), 3);
  const script_value b = get_property(ctx, abc, atom_from_index(1));
  EXPECT_EQ(text(b), "b");
  release_value(ctx, b);
  EXPECT_TRUE(value_is_undefined(get_property(ctx, abc, atom_from_index(5))));  // via String.prototype
  release_value(ctx, abc);

  // The message carries both the key and the kind of base, so null and undefined are checked
  // separately, and a write has its own wording.
  EXPECT_TRUE(value_is_exception(get_property(ctx, value_null, name("x"))));
  EXPECT_EQ(take_exception_text(), "cannot read property 'x' of null");
  EXPECT_TRUE(value_is_exception(get_property(ctx, value_undefined, name("y"))));
  EXPECT_EQ(take_exception_text(), "cannot read property 'y' of undefined");
  EXPECT_EQ(set_property(ctx, value_undefined, name("z"), value_from_int32(1)), -1);
  EXPECT_EQ(take_exception_text(), "cannot set property 'z' of undefined");

  script_value proto = create_plain_object(ctx);
  set(proto, "inherited", value_from_int32(7));
  script_value o = create_object_proto(ctx, proto);
  EXPECT_EQ(get_int(o, name("inherited")), 7);
  EXPECT_EQ(has_property(ctx, o, name("inherited")), 1);
  // With a null descriptor the call only reports presence. It looks at the object itself, so the
  // inherited key that has_property just found counts as absent here.
  EXPECT_EQ(get_own_property(ctx, nullptr, value_object(o), name("inherited")), 0);
  // Assignment shadows on the receiver.
  set(o, "inherited", value_from_int32(8));
  EXPECT_EQ(get_int(proto, name("inherited")), 7);
  EXPECT_EQ(get_int(o, name("inherited")), 8);
  // The last argument turns a missing property into an exception instead of undefined.
  EXPECT_TRUE(value_is_exception(get_property_full(ctx, o, name("missing"), o, true)));
  EXPECT_EQ(take_exception_text(), "'missing' is not defined");
  release_value(ctx, o);
  release_value(ctx, proto);
}

TEST_F(object_model_test, read_only_and_setterless_writes) {
  script_value o = create_plain_object(ctx);
  // Leaving out property_writable is what makes the property read-only.
  ASSERT_EQ(define_property_value(ctx, o, name("fixed"), value_from_int32(1), property_enumerable), 1);
  // With flag_throw_strict a refused write returns 0 quietly outside strict code. The same call
  // inside a strict frame returns -1 and leaves an exception, so callers must tell the two
  // failures apart.
  EXPECT_EQ(set_property_full(ctx, o, name("fixed"), value_from_int32(2), o, flag_throw_strict), 0);
  EXPECT_EQ(in_strict_code([&] { return set_property_full(ctx, o, name("fixed"), value_from_int32(2), o, flag_throw_strict); }), -1);
  EXPECT_EQ(take_exception_text(), "'fixed' is read-only");

  const script_value getter = create_native_function(
      ctx, [](JSContext*, script_value, int, script_value*) { return value_from_int32(42); }, "g", 0);
  ASSERT_EQ(define_property_getset(ctx, o, name("only_get"), getter, value_undefined, property_configurable), 1);
  EXPECT_EQ(get_int(o, name("only_get")), 42);
  // An accessor whose setter is undefined refuses writes with the same split: 0 in sloppy code, -1
  // and its own message in strict code.
  EXPECT_EQ(set_property_full(ctx, o, name("only_get"), value_from_int32(1), o, flag_throw_strict), 0);
  EXPECT_EQ(in_strict_code([&] { return set_property_full(ctx, o, name("only_get"), value_from_int32(1), o, flag_throw_strict); }), -1);
  EXPECT_EQ(take_exception_text(), "no setter for property");

  ASSERT_EQ(prevent_extensions(ctx, o), 1);
  // flag_throw raises regardless of the calling frame, so no strict frame is needed here.
  EXPECT_EQ(set_property_full(ctx, o, name("new"), value_from_int32(1), o, flag_throw), -1);
  EXPECT_EQ(take_exception_text(), "object is not extensible");
  release_value(ctx, o);
}

// A write whose receiver is not the target (Reflect.set, a proxy without a
// set trap) redefines the receiver's own property: the receiver ends up
// holding the value once, and nothing else keeps it.
TEST_F(object_model_test, writes_through_another_receiver_hold_the_value_once) {
  const script_value target = create_plain_object(ctx);
  set(target, "a", value_from_int32(1));
  const std::string proxy_source = "new Proxy({ a: 0 }, {})";
  // The first receiver takes the redefinition directly. The second is a proxy with an empty
  // handler, so the definition passes through to the object it wraps, which also has its own "a".
  const script_value receivers[] = {
      create_plain_object(ctx),
      eval_code(ctx, proxy_source.c_str(), proxy_source.size(), "test.js", 0, 1),
  };
  set(receivers[0], "a", value_from_int32(0));
  ASSERT_TRUE(value_is_object(receivers[1]));
  for (const script_value receiver : receivers) {
    // A fresh object is used because only a heap value has a reference count to inspect.
    const script_value v = create_plain_object(ctx);
    // The call consumes one reference, so an extra one is taken to keep v usable afterwards.
    EXPECT_EQ(set_property_full(ctx, target, name("a"), retain_value(v), receiver, flag_throw), 1);
    // Counted before the property is read back, since that read returns one more reference.
    EXPECT_EQ(value_ref_count(v), 2);  // ours and the receiver's property
    const script_value stored = get(receiver, "a");
    EXPECT_EQ(stored, v);
    release_value(ctx, stored);
    // The target only steers the write; its own "a" keeps the old value.
    EXPECT_EQ(get_int(target, name("a")), 1);
    release_value(ctx, receiver);
    // Dropping the receiver must free the property's reference, through the proxy's wrapped object
    // as well. A count above 1 here would mean that something else still holds v.
    EXPECT_EQ(value_ref_count(v), 1);
    release_value(ctx, v);
  }
  release_value(ctx, target);
}

TEST_F(object_model_test, prototype_changes_refuse_cycles) {
  script_value a = create_plain_object(ctx);
  script_value b = create_object_proto(ctx, a);
  // b already inherits from a, so making b the prototype of a would close a loop and a lookup of a
  // missing key would never end.
  EXPECT_EQ(set_prototype(ctx, a, b), -1);
  EXPECT_EQ(take_exception_text(), "circular prototype chain");
  // With false as its second argument the internal form reports the same refusal as 0 and raises
  // no exception.
  EXPECT_EQ(set_prototype_internal(ctx, false, a, b), 0);
  EXPECT_EQ(set_prototype(ctx, a, value_null), 1);
  const script_value p = get_prototype(ctx, b);
  EXPECT_EQ(p, a);
  release_value(ctx, p);
  EXPECT_EQ(set_prototype(ctx, a, value_from_int32(3)), -1);
  EXPECT_EQ(take_exception_text(), "not an object");
  release_value(ctx, b);
  release_value(ctx, a);
}

TEST_F(object_model_test, definitions_follow_the_descriptor_rules) {
  script_value o = create_plain_object(ctx);
  // Non-writable, non-configurable: SameValue redefinitions pass (NaN too).
  ASSERT_EQ(define_property_value(ctx, o, name("nan"), value_nan, 0), 1);
  // Comparing with == would treat this as a change, because NaN differs from itself. SameValue
  // sees no change, so even a frozen property accepts it.
  EXPECT_EQ(define_property_value(ctx, o, name("nan"), value_nan, flag_throw), 1);
  EXPECT_EQ(define_property_value(ctx, o, name("nan"), value_from_int32(1), flag_throw), -1);
  EXPECT_EQ(take_exception_text(), "property is not configurable");
  EXPECT_EQ(define_property_value(ctx, o, name("nan"), value_from_int32(1), 0), 0);
  // The first argument holds the current flags and the second the requested change. A property
  // that is not configurable can neither become configurable nor turn into an accessor, while the
  // last call passes because configurable is set.
  EXPECT_FALSE(check_define_flags(0, flag_has_configurable | uint32_t{property_configurable}));
  EXPECT_FALSE(check_define_flags(0, flag_has_get));
  EXPECT_TRUE(check_define_flags(property_configurable, flag_has_get));

  // A data property becomes an accessor and back.
  ASSERT_EQ(define_property_value(ctx, o, name("x"), value_from_int32(1), property_configurable | property_writable), 1);
  const script_value getter = create_native_function(
      ctx, [](JSContext*, script_value, int, script_value*) { return value_from_int32(9); }, "g", 0);
  ASSERT_EQ(define_property_getset(ctx, o, name("x"), getter, value_undefined, property_configurable), 1);
  EXPECT_EQ(get_int(o, name("x")), 9);
  property_descriptor desc;
  ASSERT_EQ(get_own_property(ctx, &desc, value_object(o), name("x")), 1);
  // The whole flag word is compared, so the writable bit of the former data property must be gone:
  // it has no meaning for an accessor.
  EXPECT_EQ(desc.flags, property_getset | property_configurable);
  // The descriptor filled in above holds its own references to the getter and setter, which have
  // to be given back.
  free_property_descriptor(ctx, &desc);
  // Passing property_writable alone also clears configurable. The change back to a data property
  // is still allowed because configurable was set until now, and it is what makes the deletions
  // below fail.
  ASSERT_EQ(define_property_value(ctx, o, name("x"), value_from_int32(3), property_writable), 1);
  EXPECT_EQ(get_int(o, name("x")), 3);
  EXPECT_EQ(delete_property(ctx, o, name("x")), 0);  // no longer configurable
  EXPECT_EQ(delete_property_value(ctx, o, name("x"), flag_throw), -1);
  EXPECT_EQ(take_exception_text(), "could not delete property");
  release_value(ctx, o);
}

TEST_F(object_model_test, fast_arrays_convert_when_they_must) {
  script_value a = make_array({value_from_int32(1), value_from_int32(2), value_from_int32(3)});
  // A borrowed pointer, usable only while a is held. It lets the flags of the same object be
  // checked before and after conversion.
  JSObject* p = value_object(a);

  // Deleting the last element keeps the array fast (the length stays).
  EXPECT_EQ(delete_property(ctx, a, atom_from_index(2)), 1);
  EXPECT_TRUE(p->header.flags & object_fast_array);
  EXPECT_EQ(get_int(a, atom_length), 3);
  // After the deletion two elements remain, so index 2 is the next free position and the write
  // counts as an append.
  EXPECT_EQ(set_property_value(ctx, a, value_from_int32(2), value_from_int32(3), flag_throw), 1);  // append
  // A middle element converts it.
  EXPECT_EQ(delete_property(ctx, a, atom_from_index(1)), 1);
  EXPECT_FALSE(p->header.flags & object_fast_array);
  EXPECT_EQ(get_int(a, atom_from_index(2)), 3);
  // Index 1 is now a hole and is not listed, yet length is an own key and is.
  EXPECT_EQ(own_keys(a), (std::vector<std::string>{"0", "2", "length"}));
  release_value(ctx, a);

  // Defining index 10 on three elements converts and sets the length to 11.
  script_value b = make_array({value_from_int32(1), value_from_int32(2), value_from_int32(3)});
  EXPECT_EQ(define_property_value(ctx, b, atom_from_index(10), value_from_int32(4), property_configurable | property_writable | property_enumerable), 1);
  EXPECT_FALSE(value_object(b)->header.flags & object_fast_array);
  // An index at or past the end moves length to index + 1, here 10 + 1.
  EXPECT_EQ(get_int(b, atom_length), 11);
  release_value(ctx, b);

  // Appending in a loop stays fast.
  script_value c = create_array(ctx);
  // Each index equals the current element count, the one position past the end that needs no
  // conversion.
  for (int i = 0; i < 100; i++) ASSERT_EQ(set_property_value(ctx, c, value_from_int32(i), value_from_int32(i), flag_throw), 1);
  EXPECT_TRUE(value_object(c)->header.flags & object_fast_array);
  EXPECT_EQ(get_int(c, atom_length), 100);
  // One hundred indexes and the length key.
  EXPECT_EQ(own_keys(c).size(), 101u);
  release_value(ctx, c);
}

TEST_F(object_model_test, array_length_rules) {
  script_value a = make_array({value_from_int32(1), value_from_int32(2), value_from_int32(3)});
  EXPECT_EQ(define_property_value(ctx, a, atom_length, value_from_int32(1), property_writable), 1);
  // Shrinking through length drops the elements themselves, not just the reported number.
  EXPECT_EQ(value_object(a)->u.array.count, 1u);
  // 2^32 is one more than the largest array length, 2^32 - 1. A negative length is refused with
  // the same message.
  EXPECT_EQ(set_property(ctx, a, atom_length, value_from_float64(4294967296.0)), -1);
  EXPECT_EQ(take_exception_text(), "invalid array length");
  EXPECT_EQ(set_property(ctx, a, atom_length, value_from_int32(-1)), -1);
  EXPECT_EQ(take_exception_text(), "invalid array length");
  // The string is converted to a number first. Growing the length creates no elements, it only
  // changes what length reports.
  EXPECT_EQ(set_property(ctx, a, atom_length, string_from_cstring(ctx, "3")), 1);
  EXPECT_EQ(get_int(a, atom_length), 3);
  release_value(ctx, a);

  // A non-configurable element stops the shrink.
  script_value b = make_array({value_from_int32(1), value_from_int32(2), value_from_int32(3)});
  // Redefining index 2 without property_configurable needs flags for a single element, which the
  // fast form cannot hold, so the array converts.
  ASSERT_EQ(define_property_value(ctx, b, atom_from_index(2), value_from_int32(3), property_writable | property_enumerable), 1);
  EXPECT_FALSE(value_object(b)->header.flags & object_fast_array);
  // Shrinking to 1 removes elements from the end, and index 2 cannot be deleted. The length
  // therefore stays at 3 and the call returns 0, or -1 with an exception in strict code.
  EXPECT_EQ(define_property_value(ctx, b, atom_length, value_from_int32(1), property_writable), 0);
  EXPECT_EQ(get_int(b, atom_length), 3);
  EXPECT_EQ(in_strict_code([&] {
              return define_property_value(ctx, b, atom_length, value_from_int32(1), uint32_t{property_writable} | flag_throw_strict);
            }),
            -1);
  EXPECT_EQ(take_exception_text(), "not configurable");
  release_value(ctx, b);
}

namespace {

// A host class whose has-property handler knows "magic" and otherwise asks
// for the ordinary behaviour, and whose get-property handler doubles ints.
int widget_has(JSContext* ctx, script_value, atom prop) {
  char buffer[64];
  return std::string(atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop)) == "magic" ? 1 : exotic_continue;
}

// Supplies 84 for the key "twice" and undefined for any other key, whatever the object holds.
script_value widget_get(JSContext* ctx, script_value, atom prop, script_value) {
  char buffer[64];
  if (std::string(atom_to_cstring(ctx->rt, buffer, sizeof buffer, prop)) == "twice") return value_from_int32(84);
  return value_undefined;
}

// Only the has-property and get-property slots are filled; a null slot leaves that operation to
// the ordinary behaviour.
const exotic_methods widget_exotic = {nullptr, nullptr, nullptr, nullptr, widget_has, widget_get, nullptr};

}  // namespace

TEST_F(object_model_test, exotic_handlers_take_part) {
  const class_def def = {"Widget", nullptr, nullptr, nullptr, &widget_exotic};
  ASSERT_EQ(register_class(rt, 66, def), 0);
  script_value w = create_object_with_proto(ctx, ctx->class_prototypes[class_object], 66);
  // The flag comes from the exotic table in the class definition and marks the object for the
  // handler path.
  EXPECT_TRUE(value_object(w)->header.flags & object_exotic);
  set(w, "own", value_from_int32(1));
  EXPECT_EQ(has_property(ctx, w, name("magic")), 1);
  EXPECT_EQ(has_property(ctx, w, name("own")), 1);  // 12345: ordinary lookup
  EXPECT_EQ(has_property(ctx, w, name("absent")), 0);
  EXPECT_EQ(get_int(w, name("twice")), 84);
  // widget_get would return undefined for "own", so reading 1 proves that the object's own entry
  // is consulted before the handler.
  EXPECT_EQ(get_int(w, name("own")), 1);  // own entries first
  release_value(ctx, w);
}

TEST_F(object_model_test, own_keys_come_in_order) {
  script_value o = create_plain_object(ctx);
  set(o, "b", value_true);
  set(o, "10", value_true);
  set(o, "a", value_true);
  set(o, "2", value_true);
  ASSERT_EQ(set_property(ctx, o, atom_symbol_iterator, value_true), 1);
  ASSERT_EQ(define_property_value(ctx, o, name("hidden"), value_true, property_configurable), 1);
  // Index keys come first in numeric order, so "2" precedes "10" although it was added later.
  // Other strings follow in order of insertion, and symbols come last.
  EXPECT_EQ(own_keys(o), (std::vector<std::string>{"2", "10", "b", "a", "hidden", "Symbol.iterator"}));
  // Without keys_symbol the iterator key drops out, and the enumerable filter removes "hidden",
  // which was defined as configurable only.
  EXPECT_EQ(own_keys(o, keys_string | keys_enumerable_only), (std::vector<std::string>{"2", "10", "b", "a"}));
  release_value(ctx, o);
}

TEST_F(object_model_test, globals_and_lexical_bindings) {
  const atom x = name("x");
  // A lexical declaration creates the binding without a value, and reading it before its first
  // initialisation raises an exception.
  ASSERT_EQ(define_global_var(ctx, x, declare_lexical | declare_writable), 0);
  EXPECT_TRUE(value_is_exception(get_global_var(ctx, x, true)));
  EXPECT_EQ(take_exception_text(), "x is not initialized");
  // The last argument marks this write as the initialisation, which is allowed on an unset
  // binding. For c below it also gets past the missing declare_writable; the later write with
  // false is an ordinary assignment and is refused.
  ASSERT_EQ(put_global_var(ctx, x, value_from_int32(5), true), 0);
  const script_value five = get_global_var(ctx, x, true);
  EXPECT_EQ(value_to_int32(five), 5);
  // A var declaration of the same name in another script.
  EXPECT_EQ(check_global_define(ctx, x, 0), -1);
  EXPECT_EQ(take_exception_text(), "redeclaration of 'x'");

  const atom c = name("c");
  ASSERT_EQ(define_global_var(ctx, c, declare_lexical), 0);
  ASSERT_EQ(put_global_var(ctx, c, value_from_int32(1), true), 0);
  EXPECT_EQ(put_global_var(ctx, c, value_from_int32(2), false), -1);
  EXPECT_EQ(take_exception_text(), "'c' is read-only");

  // Undeclared assignment: an error in strict code, a new global otherwise.
  const atom u = name("undeclared");
  EXPECT_EQ(in_strict_code([&] { return put_global_var(ctx, u, value_from_int32(1), false); }), -1);
  EXPECT_EQ(take_exception_text(), "'undeclared' is not defined");
  EXPECT_EQ(put_global_var(ctx, u, value_from_int32(1), false), 0);
  // The sloppy assignment created a real global, while the strict one before it left none behind.
  EXPECT_EQ(has_global_var(ctx, u), 1);

  ASSERT_EQ(define_global_var(ctx, name("v"), 0), 0);
  // A var becomes a property of the global object that is not configurable, and a lexical binding
  // may not hide such a property.
  EXPECT_EQ(check_global_define(ctx, name("v"), declare_lexical), -1);  // var is not configurable
  EXPECT_EQ(take_exception_text(), "redeclaration of 'v'");
  script_value base, key;
  // Yields the object and key to use for a later read or write of the name. Both are references
  // the caller must release, even though the base is the context's own global object.
  ASSERT_EQ(get_global_var_ref(ctx, name("v"), &base, &key), 0);
  EXPECT_EQ(base, ctx->global_object);
  EXPECT_EQ(text(key), "v");
  release_value(ctx, base);
  release_value(ctx, key);
}

TEST_F(object_model_test, private_fields_and_brands) {
  script_value o = create_plain_object(ctx);
  const script_value field = new_private_symbol(ctx, name("secret"));
  ASSERT_EQ(define_private_field(ctx, o, field, value_from_int32(1)), 0);
  // Defining and setting are strict opposites: a define fails when the field is already there, and
  // a get on an object without it fails instead of giving undefined.
  EXPECT_EQ(define_private_field(ctx, o, field, value_from_int32(2)), -1);
  EXPECT_EQ(take_exception_text(), "private class field 'secret' already exists");
  ASSERT_EQ(set_private_field(ctx, o, field, value_from_int32(3)), 0);
  const script_value three = get_private_field(ctx, o, field);
  EXPECT_EQ(value_to_int32(three), 3);
  script_value other = create_plain_object(ctx);
  EXPECT_TRUE(value_is_exception(get_private_field(ctx, other, field)));
  EXPECT_EQ(take_exception_text(), "private class field 'secret' does not exist");
  // The key must be a symbol, and this is checked before any lookup by name.
  EXPECT_TRUE(value_is_exception(get_private_field(ctx, other, value_from_int32(1))));
  EXPECT_EQ(take_exception_text(), "not a symbol");
  // Private keys are not listed as strings or symbols.
  EXPECT_TRUE(own_keys(o).empty());

  script_value home = create_plain_object(ctx);
  ASSERT_EQ(add_brand(ctx, o, home), 0);
  ASSERT_EQ(add_brand(ctx, other, home), 0);
  // Two objects were branded from the same home, yet home holds one private key: the first
  // add_brand creates the brand symbol and the second reuses it.
  EXPECT_EQ(own_keys(home, keys_private).size(), 1u);
  // The "secret" field and the brand.
  EXPECT_EQ(own_keys(o, keys_private).size(), 2u);
  // The second argument has to be a script function from which the home object is found; passing
  // the home object itself raises an exception instead of reporting a missing brand.
  EXPECT_EQ(check_brand(ctx, o, home), -1);  // not a script function
  EXPECT_EQ(take_exception_text(), "not an object");
  release_value(ctx, field);
  for (script_value v : {o, other, home}) release_value(ctx, v);
}

TEST_F(object_model_test, instanceof_walks_prototypes) {
  const script_value f = create_native_function(
      ctx, [](JSContext*, script_value, int, script_value*) { return value_undefined; }, "F", 0);
  script_value proto = create_plain_object(ctx);
  // The definition consumes a reference, so proto is retained because the test still uses and
  // releases it below.
  ASSERT_EQ(define_property_value(ctx, f, atom_prototype, retain_value(proto), property_writable), 1);
  script_value instance = create_object_proto(ctx, proto);
  EXPECT_EQ(instance_of(ctx, instance, f), 1);
  // The walk starts at the prototype of the left operand, so proto does not count as an instance
  // of itself.
  EXPECT_EQ(instance_of(ctx, proto, f), 0);
  // A primitive on the left is simply no instance, with no exception; a right operand that cannot
  // be called is an error, as the next check shows.
  EXPECT_EQ(instance_of(ctx, value_from_int32(1), f), 0);
  EXPECT_EQ(instance_of(ctx, instance, proto), -1);
  EXPECT_EQ(take_exception_text(), "invalid 'instanceof' right operand");
  for (script_value v : {f, proto, instance}) release_value(ctx, v);
}
