// Fuzz target: image-map items built from bytes (item lengths, names and
// extreme integers) read into a map, then a fragment of every cell sized.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gool/bitmap.h"
#include "html/dom/image_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  size_t at = 0;
  // Past the end this yields 0, so an item cut short by the input is still built in full, its
  // remaining numbers zero.
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto next_int = [&]() -> int32_t {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | next();
    return int32_t(v);
  };
  // Signed bytes, so the grid can be negative or zero as well: 0xFF gives -1 columns.
  int32_t columns = int8_t(next()), rows = int8_t(next());
  tool::value items = tool::value::make_array(0);
  int32_t count = 0;
  while (at < size && count < 256) {
    uint8_t head = next();
    // One byte picks length, name and number width: 0xC7 (199) gives length 3, name "e" and, as
    // bit 0x80 is set, two four-byte integers after the name.
    int32_t length = head % 7;  // lengths 0-6: the valid 1, 2, 3, 5 and the rest
    tool::value item = tool::value::make_array(0);
    char16_t name[2] = {char16_t('a' + head % 5), 0};
    for (int32_t i = 0; i < length; ++i)
      item.set_element(i, i == 0 ? tool::value::from_string(tool::ustring(name))
                                 : (head & 0x80) ? tool::value::from_int(next_int())
                                                 : tool::value::from_int(int8_t(next())));
    // Bit 0x40 with length 1 puts a bare integer where an array belongs: head 0x40 (64 % 7 = 1)
    // does so.
    items.set_element(count++, (head & 0x40) && length == 1 ? tool::value::from_int(1) : item);
  }
  tool::handle<html::image_map> map(new html::image_map(columns, rows));
  if (!map->define_cells(items)) return 0;
  html::image_ref source;
  struct record : html::image_rec {};
  source.record = new record();
  source.record->image = new gool::bitmap(64, 32, true);
  map->add_source(source, 0);
  // The five letters are all the names the items can carry; the empty one matches none of them.
  for (const char16_t* cell : {u"", u"a", u"b", u"c", u"d", u"e"})
    for (int32_t transform : {0, 3, 4}) {
      tool::handle<html::image_map_fragment> f(
          new html::image_map_fragment(map.ptr(), tool::ustring(cell), nullptr, transform));
      (void)f->pixel_size();
      (void)f->is_valid();
    }
  return 0;
}
