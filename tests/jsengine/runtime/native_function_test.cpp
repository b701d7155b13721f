// Native functions, function lists, and the errors they raise.
#include <cstring>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/native_function.h"

using namespace vjs;

namespace {

int created_widths = 0;

// The answer depends on the receiver's opaque slot: 640 once a host pointer is set there, 0 while
// it is null. A test that expects 640 must call set_opaque first.
script_value width_getter(JSContext*, script_value this_value) {
  return get_opaque(this_value, class_object) ? value_from_int32(640) : value_from_int32(0);
}
script_value width_setter(JSContext*, script_value, script_value) { return value_undefined; }
// Doubles an integer first argument, so 21 gives 42, and answers -1 for a missing or non-integer
// one. argc is tested first, so argv[0] is not read on an empty call.
script_value make_width(JSContext*, script_value, int argc, script_value* argv) {
  created_widths++;
  return value_from_int32(argc > 0 && value_is_int(argv[0]) ? value_to_int32(argv[0]) * 2 : -1);
}
script_value iterate(JSContext*, script_value, int, script_value*) { return value_true; }
// The error itself is left pending in the context; what goes back to the caller is just the
// exception marker. The format makes the message "bad widget", which the backtrace test compares.
script_value fail_with_type_error(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "bad %s", "widget");
}

const function_list_entry nested_list[] = {
    list_entry_int32("depth", 2),
};

// Holds one entry for each kind of list entry these tests cover. The "twice" alias refers to
// "double" by name, so renaming that entry means changing the alias and the lookups in the tests
// as well.
const function_list_entry widget_list[] = {
    list_entry_function("double", make_width, 1),
    list_entry_getset("width", width_getter, width_setter),
    list_entry_function("[Symbol.iterator]", iterate, 0),
    list_entry_string("kind", "widget"),
    list_entry_int64("big", int64_t{1} << 40),
    list_entry_double("ratio", 0.5),
    list_entry_undefined("nothing"),
    list_entry_object("nested", nested_list, 1),
    list_entry_alias("twice", "double", -1),
    list_entry_function("fail", fail_with_type_error, 0),
};

class native_function_test : public engine_test {
 protected:
  // The caller owns the returned reference and must release it.
  script_value get(script_value o, const char* key) { return get_property_named(ctx, o, key); }
  // Copies the text out before releasing the value, so the result can be used directly inside an
  // expectation without leaving a reference behind.
  std::string get_text(script_value o, const char* key) {
    const script_value v = get(o, key);
    std::string result = text(v);
    release_value(ctx, v);
    return result;
  }
};

}  // namespace

TEST_F(native_function_test, function_lists_define_lazily) {
  script_value o = create_plain_object(ctx);
  created_widths = 0;
  define_function_list(ctx, o, widget_list, static_cast<int>(std::size(widget_list)));
  EXPECT_FALSE(has_exception(ctx));

  // Functions are made on first access, once.
  const script_value f1 = get(o, "double");
  // Both reads must yield the same object, not merely equal functions. Each read hands out its own
  // reference, hence the two releases below.
  const script_value f2 = get(o, "double");
  EXPECT_TRUE(value_is_object(f1));
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(get_text(f1, "name"), "double");
  EXPECT_EQ(get_text(f1, "length"), "1");
  script_value argument = value_from_int32(21);
  const script_value result = call_function(ctx, f1, o, 1, &argument);
  EXPECT_EQ(value_to_int32(result), 42);
  release_value(ctx, f1);
  release_value(ctx, f2);

  // The bracketed name is the well-known symbol (atom 217).
  property_descriptor desc;
  // A result of 1 means the property was found and desc filled in. The assertion stops the test
  // otherwise, since desc would then hold nothing fit to read or free.
  ASSERT_EQ(get_own_property(ctx, &desc, value_object(o), atom_symbol_iterator), 1);
  EXPECT_TRUE(value_is_object(desc.value));
  free_property_descriptor(ctx, &desc);

  // Accessors are named "get width" / "set width" with lengths 0 and 1.
  const atom width = atom_from_cstring(ctx, "width");
  ASSERT_EQ(get_own_property(ctx, &desc, value_object(o), width), 1);
  // The atom is needed for the lookup alone; the descriptor stays usable after it is released,
  // until it is freed itself.
  release_atom(ctx, width);
  EXPECT_EQ(get_text(desc.getter, "name"), "get width");
  EXPECT_EQ(get_text(desc.getter, "length"), "0");
  EXPECT_EQ(get_text(desc.setter, "name"), "set width");
  EXPECT_EQ(get_text(desc.setter, "length"), "1");
  free_property_descriptor(ctx, &desc);
  int host = 0;
  // Only the address matters: the getter checks the slot for non-null and does not read through
  // it. host is a local, and o is released before it goes out of scope.
  set_opaque(o, &host);
  EXPECT_EQ(get_text(o, "width"), "640");

  EXPECT_EQ(get_text(o, "kind"), "widget");
  // The value is 2 to the power of 40, too large for 32 bits, so a truncated entry would show up
  // here.
  EXPECT_EQ(get_text(o, "big"), "1099511627776");
  EXPECT_EQ(get_text(o, "ratio"), "0.5");
  EXPECT_EQ(get_text(o, "nothing"), "undefined");
  const script_value nested = get(o, "nested");
  EXPECT_EQ(get_text(nested, "depth"), "2");
  release_value(ctx, nested);
  const script_value alias = get(o, "twice");
  const script_value original = get(o, "double");
  // An alias shares the function object itself. A second function built around the same native
  // code would fail this comparison.
  EXPECT_EQ(alias, original);
  release_value(ctx, alias);
  release_value(ctx, original);
  release_value(ctx, o);
}

TEST_F(native_function_test, function_names_from_keys) {
  const script_value f = create_native_function(ctx, iterate, nullptr, 0);
  // Created with a null name, the function counts as unnamed until a name is set from the key.
  EXPECT_FALSE(function_has_name(f));
  const script_value description = string_from_cstring(ctx, "x");
  const script_value symbol = new_symbol(ctx, value_string(description), atom_type_symbol);
  ASSERT_EQ(set_function_name_from_key(ctx, f, symbol), 0);
  // A symbol key contributes its description in square brackets, so "x" becomes "[x]".
  EXPECT_EQ(get_text(f, "name"), "[x]");
  EXPECT_TRUE(function_has_name(f));

  const script_value g = create_native_function(ctx, iterate, nullptr, 0);
  const atom key = value_to_atom(ctx, symbol);
  // The getter flag puts "get " in front of the name derived from the key, so the prefix and the
  // brackets combine to "get [x]".
  ASSERT_EQ(set_method_name(ctx, key, g, flag_has_get, value_undefined), 0);
  EXPECT_EQ(get_text(g, "name"), "get [x]");
  release_atom(ctx, key);

  // An atom made from an integer index has to turn back into its decimal digits.
  const script_value plain = function_name_from_atom(ctx, atom_from_index(7));
  EXPECT_EQ(text(plain), "7");
  release_value(ctx, plain);
  const script_value no_description = new_symbol(ctx, nullptr, atom_type_symbol);
  const atom bare = value_to_atom(ctx, no_description);
  // Without a description there is nothing to put in brackets, and the name is empty rather than
  // "[]".
  const script_value empty = function_name_from_atom(ctx, bare);
  EXPECT_EQ(text(empty), "");
  release_value(ctx, empty);
  release_atom(ctx, bare);
  for (script_value v : {f, g, symbol, no_description}) release_value(ctx, v);

  script_value seven = value_from_int32(7);
  EXPECT_EQ(global_eval(ctx, value_undefined, 1, &seven), seven);  // non-strings come back as they are
  // A failed check returns -1 and leaves an exception pending. Taking its text also clears it, so
  // it cannot leak into later steps.
  EXPECT_EQ(check_function(ctx, value_from_int32(1)), -1);
  EXPECT_EQ(take_exception_text(), "not a function");
}

TEST_F(native_function_test, functions_with_data_receive_padded_arguments) {
  const script_value data[2] = {value_from_int32(10), string_from_cstring(ctx, "d")};
  const script_value f = create_native_function_data(
      ctx,
      [](JSContext*, script_value, int argc, script_value* argv, int magic, script_value* values) {
        // Three declared arguments: the missing ones read undefined.
        const bool padded = argc == 1 && value_is_undefined(argv[1]) && value_is_undefined(argv[2]);
        // argc still reports the one argument passed, although three slots can be read. The result
        // is the first data value plus the magic number, 10 + 5 = 15; -1 shows that the padding
        // was wrong.
        return value_from_int32(padded ? value_to_int32(values[0]) + magic : -1);
      },
      3, 5, 2, data);
  // The function holds its own references to the data values, so the test can drop its string
  // before the call.
  release_value(ctx, data[1]);
  script_value argument = value_from_int32(1);
  const script_value result = call_function(ctx, f, value_undefined, 1, &argument);
  EXPECT_EQ(value_to_int32(result), 15);
  EXPECT_EQ(get_text(f, "length"), "3");
  EXPECT_EQ(get_text(f, "name"), "");
  release_value(ctx, f);
}

TEST_F(native_function_test, errors_are_objects_with_a_native_backtrace) {
  script_value o = create_plain_object(ctx);
  define_function_list(ctx, o, widget_list, static_cast<int>(std::size(widget_list)));
  const script_value fail = get(o, "fail");
  // The returned marker needs no release. The error object stays in the context until
  // take_exception hands it over, and from then on the test owns it.
  EXPECT_TRUE(value_is_exception(call_function(ctx, fail, o, 0, nullptr)));
  const script_value error = take_exception(ctx);
  ASSERT_TRUE(is_error(error));
  EXPECT_EQ(get_text(error, "message"), "bad widget");
  EXPECT_EQ(get_text(error, "name"), "TypeError");
  EXPECT_EQ(get_text(error, "stack"), "    at fail (native)\n");
  EXPECT_FALSE(error_lacks_stack(ctx, error));
  const script_value proto = get_prototype(ctx, error);
  // Comparing against the context's own table proves that the error inherits from the prototype
  // for its kind, which the name text alone would not show.
  EXPECT_EQ(proto, ctx->native_error_prototypes[error_type]);
  release_value(ctx, proto);
  release_value(ctx, error);
  release_value(ctx, fail);
  release_value(ctx, o);
}

namespace {

// One row of the table below: a way to raise an error and the name and message it must carry. The
// row's own name only labels a failure in the test output.
struct raise_case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. Raisers that
  // need more than the context are wrapped in a lambda that supplies the extra arguments.
  script_value (*raise)(JSContext*);
  const char* error_name;
  const char* message;
};

// Atom 0 stands for a variable whose name is not known, which selects the general "lexical
// variable" wording. Quoting differs between messages: 'length' is quoted when not defined but
// bare when not initialized, and the comparison is exact.
const raise_case raise_cases[] = {
    {"not an object", raise_not_an_object, "TypeError", "not an object"},
    {"class mismatch", [](JSContext* c) { return raise_class_mismatch(c, class_map); }, "TypeError", "Map object expected"},
    {"not defined", [](JSContext* c) { return raise_not_defined(c, atom_length); }, "ReferenceError", "'length' is not defined"},
    {"uninitialized", [](JSContext* c) { return raise_uninitialized_error(c, atom_length); }, "ReferenceError", "length is not initialized"},
    {"uninitialized lexical", [](JSContext* c) { return raise_uninitialized_error(c, 0); }, "ReferenceError", "lexical variable is not initialized"},
    {"unsupported", raise_unsupported_operation, "TypeError", "unsupported operation"},
    {"syntax atom", [](JSContext* c) { return raise_syntax_error_atom(c, atom_name, "redeclaration of '%s'"); }, "SyntaxError", "redeclaration of 'name'"},
    {"range", [](JSContext* c) { return raise_range_error(c, "invalid array length"); }, "RangeError", "invalid array length"},
    {"assertion", [](JSContext* c) { return raise_assertion_error(c, "x"); }, "Assertion failed", "x"},
    {"stack overflow", raise_stack_overflow, "InternalError", "stack overflow"},
};

}  // namespace

TEST_F(native_function_test, error_kinds_and_messages) {
  for (const raise_case& c : raise_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(value_is_exception(c.raise(ctx)));
    // The pending error is taken on each pass, so the next row starts with a clean context.
    const script_value error = take_exception(ctx);
    EXPECT_EQ(get_text(error, "name"), c.error_name);
    EXPECT_EQ(get_text(error, "message"), c.message);
    release_value(ctx, error);
  }
  // Messages are cut at 255 bytes.
  const std::string long_text(400, 'm');
  raise_type_error(ctx, "%s", long_text.c_str());
  // Of the 400 letters put in, the first 255 come back, and the cut raises no error of its own.
  EXPECT_EQ(take_exception_text(), long_text.substr(0, 255));

  // Conditional raising follows the throw flags and strict mode.
  EXPECT_EQ(raise_type_error_if(ctx, flag_throw_strict, "strict only"), 0);
  EXPECT_FALSE(has_exception(ctx));
  // A hand-made frame is enough to switch strict mode on. Its function is set to undefined because
  // building the error's backtrace looks at the function of each frame.
  stack_frame frame{};
  frame.flags = frame_strict;
  frame.current_function = value_undefined;
  rt->current_frame = &frame;
  EXPECT_EQ(raise_type_error_if(ctx, flag_throw_strict, "strict only"), -1);
  // The frame is a local variable, so the runtime must stop pointing at it before the test ends.
  rt->current_frame = nullptr;
  EXPECT_EQ(take_exception_text(), "strict only");
  // Plain flag_throw raises regardless of strict mode; no frame is current at this point.
  EXPECT_EQ(raise_read_only_if(ctx, flag_throw, atom_length), -1);
  EXPECT_EQ(take_exception_text(), "'length' is read-only");
}

TEST_F(native_function_test, out_of_memory_does_not_recurse) {
  // The limit equals the bytes already in use, so any further allocation fails, including the one
  // for the error object. Raising must still come back with an exception instead of failing again
  // inside itself.
  set_memory_limit(rt, rt->allocation.byte_count);
  EXPECT_TRUE(value_is_exception(raise_out_of_memory(ctx)));
  // The error object itself could not be made: the context's ready-made one.
  set_memory_limit(rt, no_memory_limit);
  EXPECT_EQ(take_exception_text(), "out of memory");
  // With memory available again the same call must give the same message, so callers cannot tell
  // the two cases apart by text.
  EXPECT_TRUE(value_is_exception(raise_out_of_memory(ctx)));
  EXPECT_EQ(take_exception_text(), "out of memory");
}

TEST(line_table, leb128_and_line_numbers) {
  byte_buffer b;
  byte_buffer::init(&b, byte_buffer::default_realloc, nullptr);
  // 300 is split into 7-bit groups, lowest first: 44 with the continuation bit gives 0xAC, then 2
  // gives 0x02. That is why reading it back consumes two bytes.
  ASSERT_EQ(write_uleb128(&b, 300), 0);
  uint32_t u;
  EXPECT_EQ(read_uleb128(&u, b.data, b.data + b.size), 2);
  EXPECT_EQ(u, 300u);
  // The range ends after 0xAC, whose continuation bit promises another byte. The read fails and
  // sets the output to zero rather than leaving a partial value.
  EXPECT_EQ(read_uleb128(&u, b.data, b.data + 1), -1);  // the end reached
  EXPECT_EQ(u, 0u);
  // Five groups of 7 bits already cover 35 bits, enough for any 32-bit value, so a sixth byte is
  // refused even though it would end the number.
  const uint8_t six[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  EXPECT_EQ(read_uleb128(&u, six, six + 6), -1);  // more than 5 bytes
  // The sign sits in the lowest bit: 5 is binary 101, the upper bits give 2, and the set low bit
  // turns that into -2 - 1 = -3.
  const uint8_t minus_three[] = {5};
  int32_t s;
  EXPECT_EQ(read_sleb128(&s, minus_three, minus_three + 1), 1);
  EXPECT_EQ(s, -3);
  b.release();

  // 0x07: pc + 1, line + 0; 0x0D: pc + 2, line + 1. Then a long entry.
  uint8_t table[] = {0x07, 0x0D, 0x00, 0x0A, 0x08};
  JSFunctionBytecode fb{};
  fb.has_debug = 1;
  fb.debug.first_line = 10;
  fb.debug.line_table = table;
  fb.debug.line_table_length = sizeof table;
  EXPECT_EQ(find_line_number(&fb, 0), 10);
  EXPECT_EQ(find_line_number(&fb, 1), 10);
  EXPECT_EQ(find_line_number(&fb, 2), 10);
  EXPECT_EQ(find_line_number(&fb, 3), 11);
  EXPECT_EQ(find_line_number(&fb, 12), 11);
  EXPECT_EQ(find_line_number(&fb, 13), 15);
  fb.debug.line_table_length = 4;  // the long entry cut short
  // A table that breaks off falls back to the function's first line, 10, and not to 11, the last
  // line decoded before the break.
  EXPECT_EQ(find_line_number(&fb, 13), 10);
  fb.has_debug = 0;
  // Without debug data there is no first line to fall back on, so the answer is -1.
  EXPECT_EQ(find_line_number(&fb, 1), -1);
}

TEST_F(native_function_test, interrupts_are_polled_every_10000) {
  EXPECT_EQ(ctx->interrupt_counter, 0);  // the first poll asks the handler
  int calls = 0;
  rt->interrupt_opaque = &calls;
  // The handler is a plain function pointer and cannot capture, so the counter reaches it through
  // the opaque pointer. Returning 0 lets execution go on.
  rt->interrupt_handler = [](JSRuntime*, void* opaque) {
    ++*static_cast<int*>(opaque);
    return 0;
  };
  EXPECT_EQ(poll_interrupt(ctx), 0);
  EXPECT_EQ(calls, 1);
  // The first poll refilled the counter, so the next 9999 must not reach the handler and the one
  // after them must. ASSERT stops at the first failure instead of reporting thousands.
  for (int i = 0; i < 9999; i++) ASSERT_EQ(poll_interrupt(ctx), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(poll_interrupt(ctx), 0);
  EXPECT_EQ(calls, 2);

  rt->interrupt_handler = [](JSRuntime*, void*) { return 1; };
  // The counter has just been refilled, so a poll would not ask the handler yet. check_interrupt
  // asks it at once, and a nonzero answer becomes an exception.
  EXPECT_EQ(check_interrupt(ctx), -1);
  const script_value e = take_exception(ctx);
  // Script code must not be able to catch an interruption, or a looping script could carry on
  // regardless.
  EXPECT_TRUE(is_uncatchable_error(e));
  EXPECT_EQ(get_text(e, "message"), "interrupted");
  release_value(ctx, e);
  rt->interrupt_handler = nullptr;
}

TEST_F(native_function_test, runaway_recursion_raises_instead_of_overflowing) {
  // A native function that calls itself without end, each frame holding a
  // large block of values as an interpreter frame may.
  const script_value f = create_native_function(
      ctx,
      [](JSContext* c, script_value this_value, int, script_value*) -> script_value {
        // 2048 values of 8 bytes take 16 KiB in each native frame, so the stack fills after fairly
        // few calls. volatile makes the compiler keep the store.
        volatile uint64_t frame_values[2048];
        frame_values[0] = this_value.low;
        (void)frame_values;
        const script_value again = get_property_named(c, this_value, "again");
        if (value_is_exception(again)) return again;
        // The looked-up function is an owned reference that this call releases, so the recursion
        // does not pile up references as it unwinds.
        return call_function_free(c, again, this_value, 0, nullptr);
      },
      "again", 0);
  script_value holder = create_plain_object(ctx);
  // The property takes over the reference it is given. The extra one made by retain_value leaves f
  // valid for its own release at the end.
  ASSERT_EQ(set_property_named(ctx, holder, "again", retain_value(f)), 1);
  EXPECT_TRUE(value_is_exception(call_function(ctx, f, holder, 0, nullptr)));
  EXPECT_EQ(take_exception_text(), "stack overflow");
  // The exception passes through many nested calls, and each has to remove its frame on the way
  // out. A leftover would point into stack memory that is gone.
  EXPECT_EQ(rt->current_frame, nullptr);
  release_value(ctx, holder);
  release_value(ctx, f);
}

namespace {

// A host class: its records live in the opaque slot; its prototype carries
// the methods from a function list.
uint32_t counter_class_id = 0;

// Allocated by the test, then owned by the object whose opaque slot points to it;
// counter_finalizer deletes it with the object.
struct counter_record {
  int value;
};

script_value counter_increment(JSContext* ctx, script_value this_value, int, script_value*) {
  // On a receiver of another class this raises the mismatch error and returns null, so the method
  // passes the failure on without raising a second one.
  auto* record = static_cast<counter_record*>(get_opaque_checked(ctx, this_value, counter_class_id));
  if (!record) return value_exception;
  return value_from_int32(++record->value);
}

script_value counter_value(JSContext* ctx, script_value this_value) {
  auto* record = static_cast<counter_record*>(get_opaque_checked(ctx, this_value, counter_class_id));
  return record ? value_from_int32(record->value) : value_exception;
}

// A finalizer gets the runtime but no context, so it uses the unchecked lookup, which raises
// nothing.
void counter_finalizer(JSRuntime*, script_value object) { delete static_cast<counter_record*>(get_opaque(object, counter_class_id)); }

const function_list_entry counter_methods[] = {
    list_entry_function("increment", counter_increment, 0),
    list_entry_getset("value", counter_value, nullptr),
};

}  // namespace

TEST_F(native_function_test, a_native_class_with_a_function_list) {
  // The order matters: the id must exist before the class is registered under it, and the class
  // needs its prototype before objects are created that should inherit the methods.
  reserve_class_id(&counter_class_id);
  const class_def def = {"Counter", counter_finalizer, nullptr, nullptr, nullptr};
  ASSERT_EQ(register_class(rt, counter_class_id, def), 0);
  script_value proto = create_plain_object(ctx);
  define_function_list(ctx, proto, counter_methods, 2);
  set_class_prototype(ctx, counter_class_id, proto);

  script_value a = create_object_of_class(ctx, counter_class_id);
  script_value b = create_object_of_class(ctx, counter_class_id);
  set_opaque(a, new counter_record{10});
  set_opaque(b, new counter_record{0});
  // Two objects made the same way from one class share a single shape; their records differ only
  // through the opaque slot.
  EXPECT_EQ(value_object(a)->shape, value_object(b)->shape);

  const script_value increment = get_property_named(ctx, a, "increment");
  // Three calls take the first record from 10 to 13. The second object's record must stay at 0,
  // although both use the same inherited method.
  for (int i = 0; i < 3; i++) release_value(ctx, call_function(ctx, increment, a, 0, nullptr));
  EXPECT_EQ(get_text(a, "value"), "13");  // the inherited getter sees the receiver
  EXPECT_EQ(get_text(b, "value"), "0");

  // Called on an object of another class the method raises, with a stack.
  script_value plain = create_plain_object(ctx);
  EXPECT_TRUE(value_is_exception(call_function(ctx, increment, plain, 0, nullptr)));
  const script_value error = take_exception(ctx);
  // The class name in the message comes from the registered definition, "Counter".
  EXPECT_EQ(get_text(error, "message"), "Counter object expected");
  EXPECT_EQ(get_text(error, "stack"), "    at increment (native)\n");
  release_value(ctx, error);

  // A lazily made prototype object points back at its function.
  ASSERT_EQ(define_autoinit_property(ctx, atom_prototype, increment, autoinit_prototype, nullptr, property_writable), 1);
  const script_value made = get_property(ctx, increment, atom_prototype);
  const script_value back = get_property(ctx, made, atom_constructor);
  EXPECT_EQ(back, increment);
  for (script_value v : {made, back, increment, plain, a, b}) release_value(ctx, v);
}

TEST_F(native_function_test, backtraces_with_a_file_and_variable_names) {
  script_value error = create_object_of_class(ctx, class_error);
  // This flag records the given position without walking any frames, and also sets the file name
  // and line number as properties of the error.
  build_backtrace(ctx, error, "page.htm", 12, backtrace_no_frames_with_file);
  EXPECT_EQ(get_text(error, "stack"), "    at page.htm:12\n");
  EXPECT_EQ(get_text(error, "fileName"), "page.htm");
  EXPECT_EQ(get_text(error, "lineNumber"), "12");
  release_value(ctx, error);

  // Frames are walked from the innermost; the first can be skipped.
  const script_value f = create_native_function(ctx, iterate, "outer", 0);
  stack_frame outer{};
  outer.current_function = f;
  stack_frame inner{};
  // prev links a frame to its caller, so the walk goes from inner to outer. The frames borrow f,
  // which must therefore outlive their use.
  inner.prev = &outer;
  inner.current_function = value_undefined;
  rt->current_frame = &inner;
  error = create_object_of_class(ctx, class_error);
  build_backtrace(ctx, error, nullptr, 0, 0);
  // A frame whose function is undefined is still listed, as <anonymous>, and without the native
  // mark.
  EXPECT_EQ(get_text(error, "stack"), "    at <anonymous>\n    at outer (native)\n");
  build_backtrace(ctx, error, nullptr, 0, backtrace_skip_first);
  // Building the backtrace again on the same error replaces the earlier text instead of adding to
  // it.
  EXPECT_EQ(get_text(error, "stack"), "    at outer (native)\n");
  rt->current_frame = nullptr;
  release_value(ctx, error);
  release_value(ctx, f);

  // Arguments come before local variables in this array. With one argument, local 0 is vars[1], so
  // the first message below says "name" and not "length".
  var_def vars[2]{};
  vars[0].name = atom_length;
  vars[1].name = atom_name;
  closure_var_def closure_vars[1]{};
  closure_vars[0].name = atom_message;
  JSFunctionBytecode fb{};
  fb.vardefs = vars;
  fb.arg_count = 1;
  fb.var_count = 1;
  fb.closure_vars = closure_vars;
  fb.closure_var_count = 1;
  raise_var_ref_uninitialized(ctx, &fb, 0, false);
  EXPECT_EQ(take_exception_text(), "name is not initialized");
  // The last argument switches the lookup to the closure variables, where index 0 is "message".
  raise_var_ref_uninitialized(ctx, &fb, 0, true);
  EXPECT_EQ(take_exception_text(), "message is not initialized");
}

TEST_F(native_function_test, generic_writes_go_to_the_receiver) {
  script_value target = create_plain_object(ctx);
  script_value receiver = create_plain_object(ctx);
  const atom key = atom_from_cstring(ctx, "k");
  // target does not have the property, so the write creates it on the receiver and leaves target
  // untouched.
  ASSERT_EQ(set_property_generic(ctx, target, key, value_from_int32(1), receiver, flag_throw), 1);
  property_descriptor desc;
  // A null descriptor asks only whether the property exists.
  EXPECT_EQ(get_own_property(ctx, nullptr, value_object(target), key), 0);
  ASSERT_EQ(get_own_property(ctx, &desc, value_object(receiver), key), 1);
  EXPECT_EQ(value_to_int32(desc.value), 1);
  free_property_descriptor(ctx, &desc);
  // A read-only receiver property refuses; a non-object receiver too.
  ASSERT_EQ(define_property_value(ctx, receiver, key, value_from_int32(2), 0), 1);
  EXPECT_EQ(set_property_generic(ctx, target, key, value_from_int32(3), receiver, flag_throw), -1);
  EXPECT_EQ(take_exception_text(), "'k' is read-only");
  EXPECT_EQ(set_property_generic(ctx, target, key, value_from_int32(3), value_from_int32(1), flag_throw), -1);
  EXPECT_EQ(take_exception_text(), "receiver is not an object");
  release_atom(ctx, key);
  release_value(ctx, target);
  release_value(ctx, receiver);
}
