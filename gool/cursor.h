#pragma once

#include <cstdint>

#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"

struct HICON__;  // the platform's icon and cursor handle (HICON, HCURSOR)

namespace gool {

class bitmap;

// A mouse cursor: a standard cursor (number 0-16, 16 no cursor) or one made
// from a file or a bitmap (number -1, with the URL it came from and its hot
// spot, -1 when the file's own is used). It owns its platform handle.
class cursor : public tool::resource {
 public:
  // Stock cursors: arrow, I-beam, wait, cross, up arrow, the four sizing
  // arrows, move, forbidden, app-starting, help, hand, drag-copy, drag-move
  // and "no cursor".
  static constexpr int32_t stock_count = 17;
  static constexpr int32_t no_cursor = 16;

  int32_t number = -1;
  tool::string url;
  int32_t hot_x = -1, hot_y = -1;

  cursor() = default;
  explicit cursor(int32_t n) : number(n) {}

  // The shared stock cursor of an index (0-16), made on first request; null
  // above 16 or below 0. Cursor 16 has no handle.
  static cursor* stock(int32_t index);
  // The process's empty cursor (number -1, no URL, no handle), made at
  // start-up (row 3): what an element without a cursor of its own shows.
  static cursor* default_cursor();
  // A cursor of CUR data; else of any image data that decodes to a bitmap
  // (hot spot 0, 0); null otherwise.
  static tool::handle<cursor> from_data(tool::bytes data, const tool::string& url);
  // A cursor of the bitmap's pixels with the hot spot; null when the
  // platform refuses the bitmap.
  static tool::handle<cursor> from_bitmap(const tool::string& url, int32_t x, int32_t y, bitmap* b);

  HICON__* handle() const { return handle_; }
  // Takes ownership of `h`.
  void set_handle(HICON__* h);

  tool::chars class_name() const override { return tool::chars("cursor"); }

 protected:
  ~cursor() override;

 private:
  HICON__* handle_ = nullptr;
  bool shared_handle_ = false;  // a stock handle is never destroyed
};

}  // namespace gool
