// Drop-target registration and dropped-file lists.

#include "platform/drag_drop.h"

#include <cstring>
#include <thread>

#include "tests/platform/window_fixture.h"

namespace platform_test {
namespace {

// Stands in for a program's drop target. It starts with the test's own reference and Release never
// deletes, so it can live on the stack and its count can still be read after the last release.
struct fake_target : IDropTarget {
  ULONG count = 1;
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  virtual ~fake_target() = default;
};

using drag_drop_test = window_test;

TEST_F(drag_drop_test, registration_needs_ole_and_holds_a_reference) {
  fake_target target;
  // OLE is initialised per thread, so a new thread gives a known uninitialised start and leaves
  // the fixture's thread as it was.
  std::thread([&] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"vorlix-test-drop";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, u"vorlix-test-drop", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(RegisterDragDrop(w, &target), E_OUTOFMEMORY);  // OLE not initialised here
    OleInitialize(nullptr);
    EXPECT_EQ(RegisterDragDrop(w, &target), S_OK);
    EXPECT_EQ(RegisterDragDrop(w, &target), DRAGDROP_E_ALREADYREGISTERED);
    // One reference is the test's and one the registration's. The refused second registration must
    // not have added a third.
    EXPECT_EQ(target.count, 2u);
    EXPECT_EQ(platform::drop_target_of(w), &target);
    EXPECT_EQ(RevokeDragDrop(w), S_OK);
    EXPECT_EQ(RevokeDragDrop(w), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(target.count, 1u);
    // Left registered when its window goes: released with it.
    EXPECT_EQ(RegisterDragDrop(w, &target), S_OK);
    // The window goes before OleUninitialize and on the thread that made it, so the count read
    // next shows the effect of the destruction alone.
    DestroyWindow(w);
    EXPECT_EQ(target.count, 1u);
    OleUninitialize();
    UnregisterClassW(u"vorlix-test-drop", nullptr);
  }).join();
}

// Lays out a dropped-files block: the header, then the names, each with one terminator. The offset
// goes into the header but does not move the names, so a false one points away from them. Wide
// names are widened byte by byte, which suits ASCII only. The caller frees the block.
HGLOBAL file_list(bool wide, const std::vector<std::string>& names, DWORD offset = sizeof(DROPFILES)) {
  std::vector<uint8_t> list;
  for (const auto& n : names) {
    if (wide) {
      for (char c : n) list.insert(list.end(), {uint8_t(c), 0});
      list.insert(list.end(), {0, 0});
    } else {
      list.insert(list.end(), n.begin(), n.end());
      list.push_back(0);
    }
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + list.size());
  auto* bytes = static_cast<uint8_t*>(GlobalLock(h));
  DROPFILES header{offset, {0, 0}, FALSE, wide ? TRUE : FALSE};
  std::memcpy(bytes, &header, sizeof header);
  if (!list.empty()) std::memcpy(bytes + sizeof header, list.data(), list.size());
  GlobalUnlock(h);
  return h;
}

TEST(drag_query_file, lists_and_bad_blocks) {
  struct list_case {
    const char* name;
    bool wide;
    std::vector<std::string> names;
    DWORD offset;
    UINT count;
  };
  // A list without its final NUL and an offset past the block both stay inside.
  const list_case cases[] = {
      {"wide pair", true, {"/a/one.txt", "/b/two"}, sizeof(DROPFILES), 2},
      {"narrow", false, {"/x"}, sizeof(DROPFILES), 1},
      {"offset past the end", true, {"/a"}, 4096, 0},
      {"offset inside the header", true, {"/a"}, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL h = file_list(c.wide, c.names, c.offset);
    // Index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileW(h, 0xFFFFFFFF, nullptr, 0), c.count);
    if (c.count) {
      char16_t name[8];
      UINT n = DragQueryFileW(h, 0, name, 8);
      // "/a/one.txt" has 10 characters, but a buffer of 8 holds 7 and the terminator, so 7 is
      // returned; "/x" fits and gives 2.
      EXPECT_EQ(n, std::min<size_t>(c.names[0].size(), 7));  // truncated to the buffer
      // Without a buffer the full length comes back, terminator not counted: 10 for the first
      // case.
      EXPECT_EQ(DragQueryFileW(h, 0, nullptr, 0), c.names[0].size());
      // Indexes start at 0, so the count itself is the first one out of range.
      EXPECT_EQ(DragQueryFileW(h, c.count, name, 8), 0u);
    }
    GlobalFree(h);
  }
}

}  // namespace
}  // namespace platform_test
