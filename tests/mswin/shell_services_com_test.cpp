// Spell checking and shell pictures through fakes of the system classes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gool/bitmap.h"
#include "mswin/shell_services_com.h"
#include "platform/gdi32.h"
#include "platform/spellcheck.h"
#include "platform/user32.h"
#include "tool/utf8.h"

namespace {

// Copies a string with its terminator into COM task memory, because whoever receives a string from
// these interfaces frees it with CoTaskMemFree. The length counts char16_t units and the
// allocation doubles it, so "the" takes 4 units and 8 bytes.
LPWSTR task_copy(const char16_t* s) {
  const size_t n = std::char_traits<char16_t>::length(s) + 1;
  auto* out = static_cast<char16_t*>(CoTaskMemAlloc(n * 2));
  std::char_traits<char16_t>::copy(out, s, n);
  return reinterpret_cast<LPWSTR>(out);
}

// Reference counting shared by the fakes. The count starts at 1, so `new` already gives the
// receiver its reference; the Release that reaches 0 deletes the object, so fakes have to be made
// on the heap.
template <typename I>
class com_object : public I {
 public:
  // The interface id is ignored: each request succeeds with this same object and adds a reference
  // the caller must release.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    this->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (!left) delete this;
    return left;
  }
  // Release deletes through this class, so the destructor has to be virtual for members of the
  // derived fakes, such as the vector in fake_errors, to be destroyed.
  virtual ~com_object() = default;

 private:
  ULONG count_ = 1;
};

// Every word other than "the" is wrong; "teh" has a replacement.
class fake_error final : public com_object<ISpellingError> {
 public:
  fake_error(ULONG start, ULONG length, bool replace) : start_(start), length_(length), replace_(replace) {}
  HRESULT get_StartIndex(ULONG* out) override { return *out = start_, S_OK; }
  HRESULT get_Length(ULONG* out) override { return *out = length_, S_OK; }
  HRESULT get_CorrectiveAction(CORRECTIVE_ACTION* out) override {
    *out = replace_ ? CORRECTIVE_ACTION_REPLACE : CORRECTIVE_ACTION_GET_SUGGESTIONS;
    return S_OK;
  }
  HRESULT get_Replacement(LPWSTR* out) override { return *out = task_copy(u"the"), S_OK; }

 private:
  ULONG start_, length_;
  bool replace_;
};

class fake_errors final : public com_object<IEnumSpellingError> {
 public:
  // Splits the text at spaces and keeps the position of each wrong word in UTF-16 units: "teh
  // wrold the" gives 0+3 with a replacement and 4+5 without. Two spaces in a row make an empty
  // word, which is skipped.
  explicit fake_errors(std::u16string text) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(u' ', at);
      if (end == std::u16string::npos) end = text.size();
      const std::u16string word = text.substr(at, end - at);
      if (!word.empty() && word != u"the") found_.push_back({ULONG(at), ULONG(end - at), word == u"teh"});
      at = end + 1;
    }
  }
  HRESULT Next(ISpellingError** out) override {
    // S_FALSE ends the list. It is a success code, so a reader has to compare with S_OK or look at
    // the null pointer; SUCCEEDED would never stop the loop.
    if (next_ == found_.size()) return *out = nullptr, S_FALSE;
    const auto& e = found_[next_++];
    *out = new fake_error(e.start, e.length, e.replace);
    return S_OK;
  }

 private:
  struct found {
    ULONG start, length;
    bool replace;
  };
  std::vector<found> found_;
  size_t next_ = 0;
};

class fake_strings final : public com_object<IEnumString> {
 public:
  HRESULT Next(ULONG, LPOLESTR* out, ULONG* fetched) override {
    // Gives one string a call, whatever count is asked for: "word" while next_ is 0, then "world",
    // then S_FALSE with the outputs left as they were.
    if (next_ == 2) return S_FALSE;
    *out = reinterpret_cast<LPOLESTR>(task_copy(next_++ ? u"world" : u"word"));
    if (fetched) *fetched = 1;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IEnumString**) override { return E_NOTIMPL; }

 private:
  int next_ = 0;
};

class fake_checker final : public com_object<ISpellChecker> {
 public:
  HRESULT Check(LPCWSTR text, IEnumSpellingError** out) override {
    *out = new fake_errors(reinterpret_cast<const char16_t*>(text));
    return S_OK;
  }
  HRESULT Suggest(LPCWSTR, IEnumString** out) override {
    *out = new fake_strings();
    return S_OK;
  }
};

class fake_factory final : public com_object<ISpellCheckerFactory> {
 public:
  HRESULT IsSupported(LPCWSTR, BOOL* out) override { return *out = TRUE, S_OK; }
  HRESULT CreateSpellChecker(LPCWSTR language, ISpellChecker** out) override {
    // IsSupported says yes to any language, so a refusal comes from here: "xx" gets E_INVALIDARG
    // and a null checker.
    if (std::u16string(reinterpret_cast<const char16_t*>(language)) != u"en-US") return *out = nullptr, E_INVALIDARG;
    *out = new fake_checker();
    return S_OK;
  }
};

}  // namespace

TEST(spell_checker_impl, checks_and_suggests_through_the_system_classes) {
  (void)OleInitialize(nullptr);
  EXPECT_FALSE(mswin::spell_checker_factory_impl::create());  // no class on this platform
  platform::register_com_class(CLSID_SpellCheckerFactory, [](REFIID, void** out) {
    *out = static_cast<ISpellCheckerFactory*>(new fake_factory());
    return S_OK;
  });
  tool::handle<mswin::spell_checker_factory_impl> factory = mswin::spell_checker_factory_impl::create();
  ASSERT_TRUE(factory);
  EXPECT_FALSE(factory->create_checker(tool::ustring(u"xx")));
  tool::handle<tool::spell_checker> checker = factory->create_checker(tool::ustring(u"en-US"));
  ASSERT_TRUE(checker);
  std::vector<std::string> reports;
  auto note = [&](tool::SPELL_CORRECTIVE_ACTION action, int32_t start, int32_t length, tool::wchars replacement) {
    reports.push_back(std::to_string(action) + " " + std::to_string(start) + "+" + std::to_string(length) + " " +
                      tool::to_utf8(replacement).c_str());
  };
  EXPECT_FALSE(checker->check(tool::wchars(u"teh wrold the"), note));
  // A report reads "action start+length replacement". The fake error offers "the" as replacement
  // for "wrold" too, so the empty end of the second report shows that a replacement is passed on
  // only with the replace action.
  EXPECT_EQ(reports, (std::vector<std::string>{"2 0+3 the", "1 4+5 "}));
  reports.clear();
  EXPECT_TRUE(checker->check(tool::wchars(u""), note));
  EXPECT_TRUE(reports.empty());
  // Calling an empty std::function throws bad_function_call. The text has to hold a wrong word,
  // here "x", so that there is an error to report.
  EXPECT_THROW((void)checker->check(tool::wchars(u"x"), nullptr), std::bad_function_call);
  const tool::array<tool::ustring> s = checker->suggest(tool::wchars(u"wrod"));
  ASSERT_EQ(s.length(), 2);
  EXPECT_EQ(std::string(tool::to_utf8(s[1].chars()).c_str()), "world");
  // The registration belongs to the process, and the first check of this test needs the class to
  // be absent, so it is taken back at the end.
  platform::unregister_com_class(CLSID_SpellCheckerFactory);
  OleUninitialize();
}

namespace {

class fake_picture final : public com_object<IShellItemImageFactory> {
 public:
  explicit fake_picture(bool fails) : fails_(fails) {}
  HRESULT GetImage(SIZE size, int flags, HBITMAP* out) override {
    asked_size = size.cx;
    asked_flags = flags;
    if (fails_) return E_FAIL;
    *out = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
    return S_OK;
  }
  // Static because the maker builds a new fake for each request and the test never holds one.
  // GetImage stores both before it checks fails_, so a failing request is recorded as well.
  static inline int asked_size = -1, asked_flags = -1;

 private:
  bool fails_;
};

}  // namespace

TEST(shell_image, sizes_flags_and_paths) {
  tool::handle<gool::bitmap> out;
  EXPECT_TRUE(mswin::get_shell_image(tool::ustring(u"C:/x.txt"), 32, out));  // no shell: finished, no picture
  EXPECT_FALSE(out);
  std::u16string seen;
  bool fails = false;
  // `seen` and `fails` are captured by reference: setting `fails` later changes the next picture
  // made, and the maker must be removed before these locals go.
  platform::set_shell_item_maker([&](LPCWSTR path, REFIID, void** made) {
    seen = reinterpret_cast<const char16_t*>(path);
    *made = static_cast<IShellItemImageFactory*>(new fake_picture(fails));
    return S_OK;
  });
  // Size 0 asks for the small system icon, with the icon-only flag; a given size such as 48 asks
  // for a picture resized to fit. The slashes of the path reach the shell as backslashes.
  EXPECT_TRUE(mswin::get_shell_image(tool::ustring(u"C:/dir/x.txt"), 0, out));
  EXPECT_EQ(seen, u"C:\\dir\\x.txt");
  EXPECT_EQ(fake_picture::asked_size, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(fake_picture::asked_flags, SIIGBF_ICONONLY);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->width(), GetSystemMetrics(SM_CXSMICON));
  EXPECT_TRUE(mswin::get_shell_image(tool::ustring(u"C:/x.txt"), 48, out));
  EXPECT_EQ(fake_picture::asked_flags, SIIGBF_RESIZETOFIT);
  fails = true;
  // The second handle keeps the first bitmap alive, so equal pointers below really mean the same
  // bitmap and not a new one at a reused address.
  tool::handle<gool::bitmap> kept = out;
  EXPECT_FALSE(mswin::get_shell_image(tool::ustring(u"C:/x.txt"), 48, out));
  EXPECT_EQ(out.ptr(), kept.ptr());  // untouched on failure
  platform::set_shell_item_maker(nullptr);
}
