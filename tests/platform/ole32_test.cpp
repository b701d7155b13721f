// The COM runtime: initialisation counts, the class registry, BSTR, safe
// arrays, variants and streams over global memory.

#include "platform/ole32.h"

#include "platform/user32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Drives the COM runtime and the clipboard through their public calls and checks return codes,
// reference counts and memory ownership. A stack object that counts its references stands in for a
// COM object, both as what a registered class creates and as a safe array element. Within a test
// the order matters: each step relies on the thread's initialisation count, the stream position or
// the clipboard contents left by the one before.
constexpr CLSID fake_class = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The count starts at 1 for the test itself. Release only counts down and deletes nothing, so the
// object can live on the stack and be inspected afterwards.
struct counted : IUnknown {
  ULONG count = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  virtual ~counted() = default;
};

TEST(ole32, creation_needs_initialisation_and_a_registered_class) {
  // Each case runs on a fresh thread: counts are per thread.
  std::thread([] {
    // Starts non-null, so the null check below proves that the failed call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(fake_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation, so this thread needs two OleUninitialize calls
    // before creation fails again.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoCreateInstance(fake_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    counted object;
    // The lambda holds `object` by reference, so the class has to be unregistered before `object`
    // goes out of scope.
    platform::register_com_class(fake_class, [&](REFIID iid, void** o) { return object.QueryInterface(iid, o); });
    EXPECT_EQ(CoCreateInstance(fake_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.count, 2u);
    EXPECT_EQ(CoCreateInstance(fake_class, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(fake_class, &object, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    platform::unregister_com_class(fake_class);
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(CoCreateInstance(fake_class, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
  }).join();
}

TEST(ole32, bstr_keeps_its_length_and_embedded_nulls) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(SysStringLen(s), 3u);
  // Three UTF-16 units of two bytes each; the terminator at s[3] is in neither length.
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // 0x7FFFFFFF units take 0xFFFFFFFE bytes, so adding the length prefix and terminator would pass
  // 32 bits.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x7FFFFFFF), nullptr);  // too long: refused, not wrapped
  SysFreeString(nullptr);
}

TEST(ole32, guid_text_round_trips_and_rejects_bad_forms) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(fake_class, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0102-030405060708}");
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_TRUE(back == fake_class);
  CoTaskMemFree(text);
  // In turn: empty, one digit short, one digit too many, a non-hex digit, and no braces.
  for (const char16_t* bad : {u"", u"{12345678-9ABC-DEF0-0102-03040506070}", u"{12345678-9ABC-DEF0-0102-0304050607080}",
                              u"{1234567G-9ABC-DEF0-0102-030405060708}", u"12345678-9ABC-DEF0-0102-030405060708"}) {
    SCOPED_TRACE(std::string(bad, bad + std::char_traits<char16_t>::length(bad)));
    EXPECT_TRUE(FAILED(CLSIDFromString(bad, &back)));
  }
}

TEST(ole32, safe_arrays_check_bounds_and_own_their_elements) {
  // Lower bound 5 with 3 elements gives indices 5 to 7, so 4 and 8 fall just outside.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 5, 3);
  ASSERT_TRUE(numbers);
  LONG low = 0, high = 0;
  SafeArrayGetLBound(numbers, 1, &low);
  SafeArrayGetUBound(numbers, 1, &high);
  EXPECT_EQ(low, 5);
  EXPECT_EQ(high, 7);
  int value = 42;
  for (LONG index : {4, 8}) EXPECT_EQ(SafeArrayPutElement(numbers, &index, &value), DISP_E_BADINDEX);
  LONG index = 7;
  EXPECT_EQ(SafeArrayPutElement(numbers, &index, &value), S_OK);
  int* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(numbers, reinterpret_cast<void**>(&data)), S_OK);
  // The raw data counts from zero: index 7 less lower bound 5 is element 2.
  EXPECT_EQ(data[2], 42);
  EXPECT_TRUE(FAILED(SafeArrayDestroy(numbers)));  // locked
  SafeArrayUnaccessData(numbers);
  EXPECT_EQ(SafeArrayDestroy(numbers), S_OK);

  EXPECT_EQ(SafeArrayCreateVector(VT_I8, 0, 0xFFFFFFFF), nullptr);  // size overflows
  // Interface elements hold a reference until the array goes.
  counted object;
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  index = 1;
  // An interface element is passed as the pointer itself, not as the address of a variable like
  // the integer above.
  SafeArrayPutElement(objects, &index, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.count, 2u);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UNKNOWN;
  // The variant now owns the array: VariantClear destroys it and releases its element, so no
  // SafeArrayDestroy follows.
  v.parray = objects;
  VariantClear(&v);
  EXPECT_EQ(object.count, 1u);
}

TEST(ole32, streams_over_global_memory) {
  IStream* stream = nullptr;
  // With no handle given the stream allocates its own memory, and TRUE makes its last Release free
  // it.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG n = 0;
  EXPECT_EQ(stream->Write("hello", 5, &n), S_OK);
  uint64_t pos = 0;
  EXPECT_EQ(stream->Seek(-2, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, 3u);
  // 3 - 10 would land before the start. The refused seek leaves the position at 3, so the read
  // below gets the last two bytes.
  EXPECT_EQ(stream->Seek(-10, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  char buffer[8] = {};
  EXPECT_EQ(stream->Read(buffer, 8, &n), S_FALSE);  // short read
  EXPECT_EQ(n, 2u);
  EXPECT_STREQ(buffer, "lo");
  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream, &memory), S_OK);
  EXPECT_EQ(GlobalSize(memory), 5u);
  auto* bytes = static_cast<char*>(GlobalLock(memory));
  EXPECT_EQ(std::string(bytes, 5), "hello");
  GlobalUnlock(memory);
  stream->Release();
  EXPECT_EQ(GlobalSize(memory), 0u);  // freed with the stream
  EXPECT_EQ(GlobalLock(memory), nullptr);
}

}  // namespace

namespace {

// Returns an unlocked block, terminator included. SetClipboardData takes it over on success, so
// the tests never free it.
HGLOBAL block_of_text(const char* text) {
  size_t n = std::strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(h), text, n);
  GlobalUnlock(h);
  return h;
}

TEST(clipboard, owns_blocks_converts_text_and_needs_opening) {
  EXPECT_FALSE(EmptyClipboard());  // not open
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  UINT html = RegisterClipboardFormatW(u"HTML Format");
  EXPECT_EQ(html, RegisterClipboardFormatW(u"html format"));
  EXPECT_GE(html, 0xC000u);
  // The bytes C3 A9 are UTF-8 for é, which must come back below as the single unit U+00E9.
  ASSERT_TRUE(SetClipboardData(CF_TEXT, block_of_text("h\xC3\xA9llo")));
  ASSERT_TRUE(SetClipboardData(html, block_of_text("<b>x</b>")));
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);  // no delayed rendering
  // Enumeration starts from 0 and feeds each result back in until 0 returns. The converted
  // CF_UNICODETEXT is not listed, though it is reported as available.
  EXPECT_EQ(EnumClipboardFormats(0), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), html);
  EXPECT_EQ(EnumClipboardFormats(html), 0u);
  ASSERT_TRUE(CloseClipboard());
  // Another thread cannot open it while this one has it; both read it after.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Joined before this thread closes the clipboard, so the attempt surely meets it open.
  std::thread([] { EXPECT_FALSE(OpenClipboard(nullptr)); }).join();
  // The handle stays the clipboard's, so it is unlocked after use but not freed.
  HGLOBAL wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"h\u00E9llo");
  GlobalUnlock(wide);
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
  EmptyClipboard();
  CloseClipboard();
}

}  // namespace
