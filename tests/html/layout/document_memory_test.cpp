// Image records and names that styles use belong to their document: a host
// that loads and unloads many pages gets the memory back.
#include <gtest/gtest.h>

#include <string>

#include "tests/html/layout/layout_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator
#else
#include <malloc.h>
#endif

namespace {

size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string page_markup(int i) {
  const std::string n = std::to_string(i);
  return "<html><head><style>#d { background-image: url(img-" + n + ".png); list-style-image: url(list-" + n +
         ".png); font-family: family-" + n + "; animation-name: spin-" + n + "; context-menu: selector(#m" + n +
         ") }</style></head><body><div id=d>text</div></body></html>";
}

}  // namespace

TEST(document_memory, image_records_and_names_go_with_their_document) {
  for (int i = 0; i < 100; ++i) layout_test::page p(page_markup(i), 300);  // warm the caches
  const size_t before = allocated_bytes();
  for (int i = 100; i < 1100; ++i) layout_test::page p(page_markup(i), 300);
  const size_t after = allocated_bytes();
  // A thousand distinct URLs and names kept for the process would cost
  // well over this.
  EXPECT_LT(after > before ? after - before : 0, size_t(48 * 1024)) << "grew by " << (after - before);
}
