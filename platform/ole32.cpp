// The COM and OLE runtime: apartment counts, the class registry, memory,
// BSTR, VARIANT, SAFEARRAY and streams over global memory.

#include "platform/ole32.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/handle_table.h"
#include "platform/virtual_desktops.h"

namespace platform {
namespace {

// Initialisation is counted per thread: each thread that creates objects must initialise COM
// itself, and com_model means something only while com_count is above 0.
thread_local int com_count = 0;
thread_local DWORD com_model = 0;
thread_local int ole_count = 0;

struct class_entry {
  CLSID clsid;
  com_class_factory factory;
};
std::mutex classes_lock;
std::vector<class_entry>& classes() {
  // Leaked on purpose of lifetime: classes can still be looked up or unregistered while other
  // statics are destroyed.
  static auto* list = new std::vector<class_entry>;
  return *list;
}

// Largest global block or stream: 2 GiB less a page.
constexpr size_t max_global_size = size_t(0x7FFFF000);
// Longest BSTR in bytes.
constexpr size_t max_bstr_bytes = size_t(0x7FFFFFF0);

// The bytes behind an HGLOBAL. The handle table shares ownership with whoever has looked the block
// up, so a block freed in the middle of a call lives until that call lets go of it.
class global_block : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::global_memory;
  global_block() : handle_object(kind_tag) {}
  std::vector<uint8_t> bytes;
  int locks = 0;
};

std::shared_ptr<global_block> block_of(HGLOBAL h) { return find_as<global_block>(h); }

// The variant type of a safe array sits just before it.
struct safe_array_block {
  VARTYPE vt;
  SAFEARRAY array;
};
// Steps back from the public SAFEARRAY to the block around it. Valid only for arrays made by
// SafeArrayCreateVector; on any other pointer it would read unrelated memory.
safe_array_block* block_of(SAFEARRAY* a) {
  return reinterpret_cast<safe_array_block*>(reinterpret_cast<char*>(a) - offsetof(safe_array_block, array));
}

// Doubles as the list of supported element types: 0 means unsupported, and SafeArrayCreateVector
// then refuses to create the array.
ULONG element_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return 4;
    case VT_R8:
    case VT_I8:
    case VT_UI8: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return ULONG(sizeof(void*));
    case VT_VARIANT: return ULONG(sizeof(VARIANT));
  }
  return 0;
}

// Releases what one element owns without resetting the slot, so the caller must discard or
// overwrite it. Plain numbers own nothing and fall through.
void clear_element(VARTYPE vt, void* p) {
  if (vt == VT_BSTR) SysFreeString(*static_cast<BSTR*>(p));
  if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && *static_cast<IUnknown**>(p)) (*static_cast<IUnknown**>(p))->Release();
  if (vt == VT_VARIANT) VariantClear(static_cast<VARIANT*>(p));
}

// A stream whose contents are the global block itself, so the block's size is the stream's size.
// The block is looked up by handle on each access, which lets calls fail with an error once the
// handle has been freed.
class hglobal_stream final : public IStream {
 public:
  hglobal_stream(HGLOBAL memory, bool owns) : memory_(memory), owns_(owns) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  // The count starts at 1 for the creator. The last release also frees the memory if the stream
  // owns it; the result is kept in a local because the object is gone by then.
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) {
      if (owns_) GlobalFree(memory_);
      delete this;
    }
    return left;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    auto b = block_of(memory_);
    if (!b || (!buffer && size)) return E_POINTER;
    // The position may lie beyond the end after a Seek or a shrinking SetSize; nothing is
    // available then, and the subtraction must not wrap.
    size_t available = position_ < b->bytes.size() ? b->bytes.size() - size_t(position_) : 0;
    size_t n = std::min<size_t>(size, available);
    if (n) std::memcpy(buffer, b->bytes.data() + position_, n);
    position_ += n;
    if (read) *read = ULONG(n);
    // A short read is still a success: asking for 10 bytes with 4 left copies 4, reports 4 and
    // returns S_FALSE.
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* data, ULONG size, ULONG* written) override {
    auto b = block_of(memory_);
    if (!b || (!data && size)) return E_POINTER;
    // Checked before anything changes, so a refused write leaves both data and position alone.
    // Seek keeps the position within the limit, so the sum cannot overflow.
    if (position_ + size > max_global_size) return STG_E_MEDIUMFULL;
    // Growth fills any gap with zeros: writing 2 bytes at position 10 of a 4-byte block makes it
    // 12 long, with bytes 4 to 9 zero. It may also move the data, invalidating pointers from
    // GlobalLock.
    if (position_ + size > b->bytes.size()) b->bytes.resize(size_t(position_ + size));
    if (size) std::memcpy(b->bytes.data() + position_, data, size);
    position_ += size;
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(int64_t move, DWORD origin, uint64_t* new_position) override {
    auto b = block_of(memory_);
    if (!b) return E_UNEXPECTED;
    // An unknown origin becomes -1, which the next test rejects.
    int64_t base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? int64_t(position_)
                                                 : origin == STREAM_SEEK_END ? int64_t(b->bytes.size())
                                                                             : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    // The target must stay between 0 and max_global_size, but may lie past the end of the data;
    // the block grows only on a later Write. From base 10, a move of -10 is accepted and -11
    // refused.
    if ((move < 0 && -move > base) || (move > 0 && uint64_t(move) > max_global_size - uint64_t(base)))
      return STG_E_INVALIDFUNCTION;
    position_ = uint64_t(base + move);
    if (new_position) *new_position = position_;
    return S_OK;
  }
  HRESULT SetSize(uint64_t size) override {
    auto b = block_of(memory_);
    if (!b) return E_UNEXPECTED;
    if (size > max_global_size) return STG_E_MEDIUMFULL;
    // The position is left where it was, even when the new end falls before it. Added bytes are
    // zero.
    b->bytes.resize(size_t(size));
    return S_OK;
  }
  HRESULT CopyTo(IStream* to, uint64_t size, uint64_t* read, uint64_t* written) override {
    if (!to) return E_POINTER;
    auto b = block_of(memory_);
    if (!b) return E_UNEXPECTED;
    size_t available = position_ < b->bytes.size() ? b->bytes.size() - size_t(position_) : 0;
    // Limited by the request, by what remains and by what a ULONG can count, as Write takes a
    // ULONG.
    ULONG n = ULONG(std::min<uint64_t>({size, available, 0xFFFFFFFFu}));
    ULONG done = 0;
    HRESULT hr = to->Write(b->bytes.data() + position_, n, &done);
    // Advances by what was offered to the target, whatever the target reports as written.
    position_ += n;
    if (read) *read = n;
    if (written) *written = done;
    return hr;
  }
  // Writes go straight to the block, so there is nothing to flush.
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT Stat(STATSTG* out, DWORD) override {
    auto b = block_of(memory_);
    if (!out) return E_POINTER;
    if (!b) return E_UNEXPECTED;
    *out = STATSTG{nullptr, 2 /* STGTY_STREAM */, b->bytes.size()};
    return S_OK;
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
  }
  HGLOBAL memory() const { return memory_; }

 private:
  ~hglobal_stream() = default;
  std::atomic<ULONG> count_{1};
  HGLOBAL memory_;
  bool owns_;
  uint64_t position_ = 0;
};

}  // namespace

// One entry per class id: registering again replaces the factory, which is how a caller overrides
// a class.
void register_com_class(REFCLSID clsid, com_class_factory factory) {
  std::lock_guard guard(classes_lock);
  auto& list = classes();
  for (auto& e : list)
    if (e.clsid == clsid) {
      e.factory = std::move(factory);
      return;
    }
  list.push_back({clsid, std::move(factory)});
}

void unregister_com_class(REFCLSID clsid) {
  std::lock_guard guard(classes_lock);
  std::erase_if(classes(), [&](const class_entry& e) { return e.clsid == clsid; });
}

}  // namespace platform

using namespace platform;

// Calls nest within a thread: the first returns S_OK, later ones with the same model S_FALSE, and
// both need a matching CoUninitialize. A call with the other model fails without being counted.
HRESULT CoInitializeEx(void*, DWORD flags) {
  DWORD model = flags & COINIT_APARTMENTTHREADED;
  if (com_count > 0 && com_model != model) return RPC_E_CHANGED_MODE;
  com_model = model;
  return com_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (com_count > 0) --com_count;
}

// OLE needs the apartment-threaded model, so this fails on a thread already initialised otherwise.
// Each success also takes one COM count, which OleUninitialize gives back. S_OK means both OLE and
// COM were new to the thread.
HRESULT OleInitialize(void*) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  ++ole_count;
  return ole_count == 1 && hr == S_OK ? S_OK : S_FALSE;
}

void OleUninitialize() {
  // Without this, an unmatched call would take away a COM count that belongs to a CoInitializeEx.
  if (ole_count == 0) return;
  --ole_count;
  CoUninitialize();
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (com_count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The factory is copied under the lock and called after it is released, so it may itself create
  // or register classes; classes_lock is not recursive and would deadlock.
  com_class_factory factory;
  {
    std::lock_guard guard(classes_lock);
    for (auto& e : classes())
      if (e.clsid == clsid) factory = e.factory;
  }
  // The system's own shell class, unless a test replaced it.
  if (!factory && clsid == CLSID_ImmersiveShell) factory = immersive_shell_class();
  if (!factory) return REGDB_E_CLASSNOTREG;
  HRESULT hr = factory(iid, out);
  // Callers may rely on a null result whenever creation fails, whatever the factory left there.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

// A size of 0 is raised to 1 so that a null result means only that memory ran out.
void* CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
void* CoTaskMemRealloc(void* block, SIZE_T size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(void* block) { std::free(block); }

HGLOBAL GlobalAlloc(UINT, SIZE_T size) {
  if (size > max_global_size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto b = std::make_shared<global_block>();
  b->bytes.assign(size, 0);  // always zeroed
  // The caller gets a table handle, not an address; GlobalLock turns it into a pointer.
  return reinterpret_cast<HGLOBAL>(add_handle(b));
}

// Locks are only counted: they do not stop the block from being resized or freed. The pointer
// holds until either happens.
void* GlobalLock(HGLOBAL memory) {
  auto b = block_of(memory);
  if (!b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++b->locks;
  // An empty block still answers a distinct address.
  if (b->bytes.empty()) b->bytes.reserve(1);
  return b->bytes.data();
}

// TRUE means locks remain. FALSE covers both the last unlock and a bad or unlocked handle, so it
// does not by itself signal failure.
BOOL GlobalUnlock(HGLOBAL memory) {
  auto b = block_of(memory);
  if (!b || b->locks == 0) return FALSE;
  return --b->locks > 0 ? TRUE : FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
  auto b = block_of(memory);
  return b ? b->bytes.size() : 0;
}

// Answers null on success and the handle itself on failure. Outstanding locks do not prevent the
// removal.
HGLOBAL GlobalFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  if (!block_of(memory) || !remove_handle(reinterpret_cast<uintptr_t>(memory))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  return nullptr;
}

// Unlike HGLOBAL, this is a plain zeroed heap address with no handle table entry, so only
// LocalFree may release it.
HLOCAL LocalAlloc(UINT, SIZE_T size) { return std::calloc(1, size ? size : 1); }
HLOCAL LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

// A BSTR points past a 4-byte length prefix that counts bytes without the terminator. For 3
// characters, 12 bytes are allocated: a prefix holding 6, the 6 bytes of text and a 2-byte zero.
// Null text gives a zeroed string of that length.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (size_t(length) * 2 > max_bstr_bytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(4 + size_t(length) * 2 + 2));
  if (!block) return nullptr;
  uint32_t bytes = length * 2;
  std::memcpy(block, &bytes, 4);
  auto* s = reinterpret_cast<BSTR>(block + 4);
  if (text)
    std::memcpy(s, text, size_t(length) * 2);
  else
    std::memset(s, 0, size_t(length) * 2);
  s[length] = 0;
  return s;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = std::char_traits<char16_t>::length(text);
  if (n * 2 > max_bstr_bytes) return nullptr;
  return SysAllocStringLen(text, UINT(n));
}

// Same layout, but the length is in bytes and may be odd, so two zero bytes are written one at a
// time after the data.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) {
  if (length > max_bstr_bytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(4 + size_t(length) + 2));
  if (!block) return nullptr;
  std::memcpy(block, &length, 4);
  if (bytes)
    std::memcpy(block + 4, bytes, length);
  else
    std::memset(block + 4, 0, length);
  block[4 + length] = block[5 + length] = 0;
  return reinterpret_cast<BSTR>(block + 4);
}

void SysFreeString(BSTR text) {
  // The allocation starts at the prefix, 4 bytes before the text; freeing the BSTR pointer itself
  // would corrupt the heap.
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

// Read from the prefix rather than by scanning, so embedded zeros count. Null is treated as an
// empty string.
UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - 4, 4);
  return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

int SysReAllocString(BSTR* text, const OLECHAR* value) {
  if (!text) return FALSE;
  // The copy is made before the old string is freed, so value may point into it, and a failed
  // allocation leaves *text as it was. A null value stores null.
  BSTR fresh = SysAllocString(value);
  if (value && !fresh) return FALSE;
  SysFreeString(*text);
  *text = fresh;
  return TRUE;
}

int StringFromGUID2(const GUID& g, LPOLESTR buffer, int capacity) {
  // 38 characters with braces and dashes plus the terminator make 39, which is also the count
  // returned.
  if (!buffer || capacity < 39) return 0;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  for (int i = 0; i < 39; ++i) buffer[i] = char16_t(text[i]);
  return 39;
}

// The string comes from CoTaskMemAlloc, and the caller must release it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(39 * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *out, 39);
  return S_OK;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* out) {
  if (!text || !out) return E_INVALIDARG;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  static constexpr char pattern[] = "{........-....-....-....-............}";
  uint8_t digits[32];
  int n = 0;
  for (int i = 0; i < 38; ++i) {
    char16_t c = text[i];
    // Stopping at the terminator keeps a short string from being read past its end. *out is
    // written only once the whole text has been accepted.
    if (!c) return 0x800401F3;  // CO_E_CLASSSTRING
    if (pattern[i] != '.') {
      if (c != char16_t(pattern[i])) return 0x800401F3;
      continue;
    }
    int v = (c >= u'0' && c <= u'9') ? c - u'0' : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                                                : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                                                           : -1;
    if (v < 0) return 0x800401F3;
    digits[n++] = uint8_t(v);
  }
  // Text after the closing brace is refused too.
  if (text[38]) return 0x800401F3;
  // Joins digits from the high end down: 1, A, 2, B become 0x1A2B. The 32 digits split into 8, 4
  // and 4, then eight pairs from digit 16 on.
  auto hex = [&](int from, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | digits[from + i];
    return v;
  };
  out->Data1 = hex(0, 8);
  out->Data2 = uint16_t(hex(8, 4));
  out->Data3 = uint16_t(hex(12, 4));
  for (int i = 0; i < 8; ++i) out->Data4[i] = uint8_t(hex(16 + i * 2, 2));
  return S_OK;
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
}

// Frees what the variant owns and leaves it empty, so clearing twice does no harm. The variant
// must have been initialised, since vt decides which pointer gets freed.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt & VT_ARRAY) {
    SafeArrayDestroy(v->parray);
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
    v->punkVal->Release();
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* to, const VARIANT* from) {
  if (!to || !from) return E_INVALIDARG;
  if (to == from) return S_OK;
  // The new value is completed before the target is cleared, so any failure leaves the target
  // untouched.
  VARIANT copy = *from;
  if (from->vt == VT_BSTR && from->bstrVal) {
    // Copied by byte length, which keeps embedded zeros and odd lengths that a terminator scan
    // would lose.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from->bstrVal), SysStringByteLen(from->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((from->vt == VT_UNKNOWN || from->vt == VT_DISPATCH) && from->punkVal) {
    // Counted before VariantClear releases the target's reference: if both hold the same object,
    // the other order could destroy it.
    from->punkVal->AddRef();
  } else if (from->vt & VT_ARRAY) {
    // FIXME: copying arrays inside variants is not supported.
    return E_NOTIMPL;
  }
  VariantClear(to);
  *to = copy;
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  // One dimension is all the engine uses.
  if (dims != 1 || !bounds) return nullptr;
  return SafeArrayCreateVector(vt, bounds[0].lLbound, bounds[0].cElements);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  ULONG size = element_size(vt);
  // The product is taken in 64 bits so that a large count cannot wrap past the limit.
  if (!size || uint64_t(count) * size > max_global_size) return nullptr;
  auto* block = new (std::nothrow) safe_array_block{};
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY& a = block->array;
  a.cDims = 1;
  a.cbElements = size;
  a.rgsabound[0] = SAFEARRAYBOUND{count, lower_bound};
  // Zeroed slots make fresh strings, interfaces and variants count as empty, which clear_element
  // and SafeArrayPutElement depend on. An empty array still gets one element's worth of memory, so
  // null means failure.
  a.pvData = std::calloc(count ? count : 1, size);
  if (!a.pvData) {
    delete block;
    return nullptr;
  }
  return &a;
}

// Refuses while SafeArrayAccessData locks are outstanding. Otherwise it releases what each element
// owns, then the data, then the block that begins before the pointer it was given.
HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks) return HRESULT(0x8002000Du);  // DISP_E_ARRAYISLOCKED
  safe_array_block* block = block_of(a);
  for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i)
    clear_element(block->vt, static_cast<uint8_t*>(a->pvData) + size_t(i) * a->cbElements);
  std::free(a->pvData);
  delete block;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  // The lock holds off SafeArrayDestroy until the matching SafeArrayUnaccessData.
  ++a->cLocks;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
  if (!a || a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *out = a->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: lower bound 1 with 3 elements gives 3, and an empty array from 0 gives
// -1. The sum is widened so that it cannot overflow midway.
HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* out) {
  if (!a || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *out = LONG(int64_t(a->rgsabound[0].lLbound) + a->rgsabound[0].cElements - 1);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* out) {
  if (!a || !out) return E_INVALIDARG;
  *out = block_of(a)->vt;
  return S_OK;
}

namespace {

// Finds an element's address, or null for a null argument or an index out of range. With lower
// bound 1 and 4-byte elements, index 3 is 2 places in, at byte 8.
void* element_at(SAFEARRAY* a, LONG* indices) {
  if (!a || !indices) return nullptr;
  int64_t i = int64_t(indices[0]) - a->rgsabound[0].lLbound;
  if (i < 0 || i >= int64_t(a->rgsabound[0].cElements)) return nullptr;
  return static_cast<uint8_t*>(a->pvData) + size_t(i) * a->cbElements;
}

}  // namespace

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  void* slot = element_at(a, indices);
  // Null has two causes here; only with both arguments present was the index at fault.
  if (!slot) return a && indices ? DISP_E_BADINDEX : E_INVALIDARG;
  VARTYPE vt = block_of(a)->vt;
  if (vt == VT_BSTR) {
    // For strings and interfaces, value is the pointer itself, not the address of one; for other
    // types it points to the data. The array keeps its own copy or reference, and null empties the
    // slot.
    BSTR copy = value ? SysAllocString(static_cast<BSTR>(value)) : nullptr;
    if (value && !copy) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(slot));
    *static_cast<BSTR*>(slot) = copy;
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    auto* object = static_cast<IUnknown*>(value);
    // Taken before the old reference is released, in case the slot already holds this same object.
    if (object) object->AddRef();
    if (*static_cast<IUnknown**>(slot)) (*static_cast<IUnknown**>(slot))->Release();
    *static_cast<IUnknown**>(slot) = object;
  } else if (vt == VT_VARIANT) {
    return VariantCopy(static_cast<VARIANT*>(slot), static_cast<VARIANT*>(value));
  } else {
    if (!value) return E_INVALIDARG;
    std::memcpy(slot, value, a->cbElements);
  }
  return S_OK;
}

// The caller receives its own string copy, reference or variant and must release it; the array
// keeps its own.
HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* out) {
  void* slot = element_at(a, indices);
  if (!slot) return a && indices ? DISP_E_BADINDEX : E_INVALIDARG;
  if (!out) return E_INVALIDARG;
  VARTYPE vt = block_of(a)->vt;
  if (vt == VT_BSTR) {
    BSTR s = *static_cast<BSTR*>(slot);
    *static_cast<BSTR*>(out) = s ? SysAllocString(s) : nullptr;
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* object = *static_cast<IUnknown**>(slot);
    if (object) object->AddRef();
    *static_cast<IUnknown**>(out) = object;
  } else if (vt == VT_VARIANT) {
    // VariantCopy clears its target first, and out may hold garbage that would otherwise be freed
    // as if owned.
    VariantInit(static_cast<VARIANT*>(out));
    return VariantCopy(static_cast<VARIANT*>(out), static_cast<VARIANT*>(slot));
  } else {
    std::memcpy(out, slot, a->cbElements);
  }
  return S_OK;
}

// With no memory given, the stream starts on a new empty block. If delete_on_release is false,
// that block outlives the stream, and the caller must fetch its handle with GetHGlobalFromStream
// to free it.
HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL delete_on_release, IStream** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!memory) {
    memory = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!memory) return E_OUTOFMEMORY;
  } else if (!block_of(memory)) {
    return E_INVALIDARG;
  }
  *out = new hglobal_stream(memory, delete_on_release != FALSE);
  return S_OK;
}

// Hands out the handle without passing on ownership: a stream that owns its memory still frees it
// on the last release.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out) {
  if (!stream || !out) return E_INVALIDARG;
  // Only our own streams are backed by global memory.
  auto* ours = dynamic_cast<hglobal_stream*>(stream);
  if (!ours) return E_INVALIDARG;
  *out = ours->memory();
  return S_OK;
}
