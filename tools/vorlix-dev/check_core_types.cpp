// The core object model once through: handles, strings, arrays,
// dictionaries and values.
#include "tool/array.h"
#include "tool/dictionary.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "tools/vorlix-dev/self_check.h"

namespace {

// Reports its own destruction through a caller's flag, which must therefore outlive the object.
// The destructor is protected, so outside code cannot delete a probe directly and has to go
// through its handles.
class probe : public tool::resource, public tool::weakable {
 public:
  explicit probe(bool* deleted) : deleted_(deleted) {}

 protected:
  ~probe() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

}  // namespace

VORLIX_SELF_CHECK(handles) {
  bool deleted = false;
  tool::weak_handle<probe> weak;
  {
    tool::handle<probe> a(new probe(&deleted));
    tool::handle<probe> b = a;
    // The weak handle adds nothing to the count, which is why two and not three is expected next.
    weak = a;
    check.expect(a->ref_count() == 2, "two handles hold two references");
    check.expect(weak.ptr() == a.ptr(), "a weak handle sees its living object");
  }
  check.expect(deleted, "the last release deletes the object");
  check.expect(weak.ptr() == nullptr, "a weak handle reads null after the object died");
}

VORLIX_SELF_CHECK(strings) {
  tool::ustring a(u"Vorlix");
  tool::ustring b = a;
  check.expect(a.data_block() == b.data_block(), "copies share one block");
  b += u'!';
  check.expect(a == u"Vorlix" && b == u"Vorlix!", "a change copies the shared block first");
  check.expect(tool::ustring(tool::string("caf\xC3\xA9")) == u"caf\u00E9", "UTF-8 reads into UTF-16");
  check.expect(tool::to_utf8(u"\U0001F600") == "\xF0\x9F\x98\x80", "a surrogate pair writes four UTF-8 bytes");
  // Here `*` takes "or" and `?` takes the single "i".
  check.expect(a.match(u"V*l?x"), "wildcards match");
  check.expect(a.hash() == tool::ustring(u"Vorlix").hash(), "equal strings hash alike");
}

VORLIX_SELF_CHECK(arrays) {
  tool::array<int32_t> a;
  for (int i = 0; i < 7; ++i) a.push(i);
  // Capacity grows by half: the fifth push finds 4 full and makes it 6, the seventh finds 6 full
  // and makes it 9.
  check.expect(a.length() == 7 && a.capacity() == 9, "pushes grow the capacity 4, 6, 9");
  tool::array<int32_t> copy = a;
  check.expect(copy.data_block() != a.data_block(), "a copy has a block of its own");
  check.expect(a.at(99) == 0, "an out-of-range read gives the empty element");
  int32_t values[] = {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10};
  // The comparator is negative when `x` sorts first. Subtraction suits these small numbers; values
  // far apart could overflow int32_t.
  tool::sort(values, 12, [](int32_t x, int32_t y) { return x - y; });
  bool sorted = true;
  for (int i = 1; i < 12; ++i) sorted = sorted && values[i - 1] <= values[i];
  check.expect(sorted, "sort orders a run");
}

VORLIX_SELF_CHECK(dictionaries) {
  tool::dictionary<tool::string, int> d;
  const char* keys[] = {"margin", "padding", "border", "width", "height", "color", "font"};
  for (int i = 0; i < 7; ++i) d.set(tool::string(keys[i]), i);
  // No explicit lookup has happened yet: set() itself searches for its key, and the seventh call
  // does so among the six items already stored.
  check.expect(d.has_index(), "a lookup among six items builds the index");
  bool found = true;
  for (int i = 0; i < 7; ++i) found = found && d.find_or_add(tool::string(keys[i]), false) == i;
  check.expect(found, "every key keeps its insertion index");
  // "font" was added at index 6; with "margin" gone from index 0 it must be found at 5. The &&
  // makes the removal run before that lookup.
  check.expect(d.remove(tool::string("margin")) && d.find_or_add(tool::string("font"), false) == 5,
               "removal moves later items up");
}

VORLIX_SELF_CHECK(values) {
  using tool::value;
  value len = value::parse(tool::ustring(u"10px"));
  check.expect(len.is_length() && len.units() == value::unit_px && len.length_as_int() == 10, "10px is a length");
  // The largest 32-bit signed integer is 2147483647, so 3000000000 does not fit.
  check.expect(value::parse(tool::ustring(u"3000000000")).is_float(), "an int token past 32 bits is a float");
  check.expect(value::parse(tool::ustring(u"2021-03-04")).is_date(), "an ISO date is a date");
  value map;
  map.set_item_by_name("x", value::from_int(1));
  // Built separately from `map`, so equality has to come from the contents and not from shared
  // storage.
  value same;
  same.set_item_by_name("x", value::from_int(1));
  value other;
  other.set_item_by_name("x", value::from_int(2));
  check.expect(map.equals(same) && map.hash() == same.hash() && !map.equals(other),
               "maps compare and hash by content");
  value arr = value::make_array(1);
  // The array now holds a reference to itself, and printing has to stop at the inner occurrence,
  // which comes out as null.
  arr.set_element(0, arr);
  check.expect(arr.to_string() == u"[null]", "an array inside itself prints finitely");
  // Emptying the items breaks the cycle; otherwise the array's reference to itself would keep it
  // alive after `arr` is gone. It has to come after the printing, which needs the cycle.
  arr.get_array()->items.release();
}
