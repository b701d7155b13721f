/*
 * Connects editors and pictures to the system's spell checker and shell images. Installation
 * registers two callbacks. One makes checkers from a factory shared by the whole process; the
 * other runs a pool task that turns a path into a bitmap and hands it to the caller's function.
 * COM references are owned by the wrapper objects or released within the function that obtained
 * them.
 */
#include "mswin/shell_services_com.h"

#include <mutex>

#include "gool/bitmap.h"
#include "html/behavior/edit/textarea.h"
#include "html/behavior/media/file_icon.h"
#include "platform/gdi32.h"
#include "platform/spellcheck.h"
#include "platform/user32.h"

namespace mswin {

namespace {

// The pointer belongs to the string, so the string must outlive the call it is passed to.
LPCWSTR wide(const tool::ustring& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); }

}  // namespace

// ---- spell checking ----

spell_checker_impl::spell_checker_impl(ISpellChecker* checker) : checker_(checker) {}

spell_checker_impl::~spell_checker_impl() {
  if (checker_) checker_->Release();
}

// Reports each error in turn and answers true when none was reported, which includes a check that
// the system could not run. An empty callback throws before any work is done.
bool spell_checker_impl::check(tool::wchars text, const callback& report) {
  if (!report) throw std::bad_function_call();
  const tool::ustring held(text);
  IEnumSpellingError* errors = nullptr;
  if (checker_->Check(wide(held), &errors) != S_OK || !errors) return true;
  bool clean = true;
  ISpellingError* error = nullptr;
  while (errors->Next(&error) == S_OK && error) {
    ULONG start = 0, length = 0;
    // The starting values stand when a getter fails, so an error with an unreadable action is
    // treated as a replacement.
    CORRECTIVE_ACTION action = CORRECTIVE_ACTION_REPLACE;
    (void)error->get_StartIndex(&start);
    (void)error->get_Length(&length);
    (void)error->get_CorrectiveAction(&action);
    tool::ustring replacement;
    // Only this action comes with a replacement text; for the others the callback gets an empty
    // one. The returned string is the caller's to free.
    if (action == CORRECTIVE_ACTION_REPLACE) {
      LPWSTR text_out = nullptr;
      if (error->get_Replacement(&text_out) == S_OK && text_out) {
        replacement = tool::ustring(reinterpret_cast<const char16_t*>(text_out));
        CoTaskMemFree(text_out);
      }
    }
    error->Release();
    error = nullptr;
    clean = false;
    // The cast relies on both enumerations numbering their actions alike. The replacement's
    // characters belong to a local string, so the callback must copy what it wants to keep.
    report(tool::SPELL_CORRECTIVE_ACTION(action), int32_t(start), int32_t(length), replacement.chars());
  }
  errors->Release();
  return clean;
}

tool::array<tool::ustring> spell_checker_impl::suggest(tool::wchars word) {
  tool::array<tool::ustring> out;
  const tool::ustring held(word);
  IEnumString* list = nullptr;
  if (checker_->Suggest(wide(held), &list) != S_OK || !list) return out;
  LPOLESTR item = nullptr;
  ULONG fetched = 0;
  // Fetches one suggestion at a time. Each string is freed after use, and the pointer is cleared
  // so that the next test cannot see the old one.
  while (list->Next(1, &item, &fetched) == S_OK && item) {
    out.push(tool::ustring(reinterpret_cast<const char16_t*>(item)));
    CoTaskMemFree(item);
    item = nullptr;
  }
  list->Release();
  return out;
}

// The calling thread must have COM initialized, otherwise CoCreateInstance fails and the answer is
// null.
tool::handle<spell_checker_factory_impl> spell_checker_factory_impl::create() {
  ISpellCheckerFactory* f = nullptr;
  if (CoCreateInstance(CLSID_SpellCheckerFactory, nullptr, CLSCTX_INPROC_SERVER, IID_ISpellCheckerFactory,
                       reinterpret_cast<void**>(&f)) != S_OK ||
      !f)
    return nullptr;
  return tool::handle<spell_checker_factory_impl>(new spell_checker_factory_impl(f));
}

spell_checker_factory_impl::~spell_checker_factory_impl() {
  if (factory_) factory_->Release();
}

tool::handle<tool::spell_checker> spell_checker_factory_impl::create_checker(const tool::ustring& language) {
  ISpellChecker* checker = nullptr;
  if (factory_->CreateSpellChecker(wide(language), &checker) != S_OK || !checker) return nullptr;
  // The new object takes over the checker's reference and releases it in its destructor.
  return tool::handle<tool::spell_checker>(new spell_checker_impl(checker));
}

tool::handle<tool::spell_checker> spell_checker_for(const tool::ustring& language) {
  static std::once_flag once;
  static tool::handle<spell_checker_factory_impl>* factory = nullptr;
  // Runs once even when several threads ask together. A failed creation is kept as well, so every
  // later call then answers null without another try. The handle is never deleted, so the factory
  // is not released at process exit.
  std::call_once(once, [] { factory = new tool::handle<spell_checker_factory_impl>(spell_checker_factory_impl::create()); });
  return *factory ? (*factory)->create_checker(language) : nullptr;
}

// ---- shell images ----

bool get_shell_image(const tool::ustring& path, int32_t size, tool::handle<gool::bitmap>& out) {
  // The shell's name parser expects backslashes, while paths may come with forward slashes.
  tool::ustring system_path = path;
  (void)system_path.replace_char(u'/', u'\\');
  (void)OleInitialize(nullptr);
  int flags = SIIGBF_RESIZETOFIT;
  // Size 0 is replaced by the system's small icon width, commonly 16 pixels, and thumbnails are
  // ruled out.
  if (size == 0) {
    size = GetSystemMetrics(SM_CXSMICON);
    flags = SIIGBF_ICONONLY;
  }
  IShellItemImageFactory* factory = nullptr;
  if (SHCreateItemFromParsingName(wide(system_path), nullptr, IID_IShellItemImageFactory,
                                  reinterpret_cast<void**>(&factory)) != S_OK ||
      !factory) {
    // A path the shell cannot resolve counts as finished without a picture, not as a failure.
    out = nullptr;
    return true;
  }
  HBITMAP picture = nullptr;
  const HRESULT hr = factory->GetImage(SIZE{size, size}, flags, &picture);
  factory->Release();
  if (hr != S_OK) return false;
  // The native bitmap is deleted right afterwards, so the new object must not depend on that
  // handle.
  out = picture ? new gool::bitmap(picture, true) : nullptr;
  if (picture) DeleteObject(picture);
  return true;
}

shell_image_task::shell_image_task(tool::async::dispatch* owner, tool::ustring path, int32_t size, delivery deliver)
    : tool::async::task(owner), path_(std::move(path)), size_(size), deliver_(std::move(deliver)) {}

// Delivers exactly once, with null when there is no picture, so the receiver can always finish its
// wait. The function is then cleared to let go of whatever it captured.
void shell_image_task::execute() {
  tool::handle<gool::bitmap> picture;
  if (!get_shell_image(path_, size_, picture)) picture = nullptr;
  if (deliver_) deliver_(picture);
  deliver_ = nullptr;
}

void install_shell_services() {
  html::behavior::set_spell_checker_provider([](const tool::ustring& language) { return spell_checker_for(language); });
  html::behavior::set_thumbnail_maker(
      [](const tool::ustring& path, int32_t pixels, std::function<void(tool::handle<gool::bitmap>)> done) {
        // The task is tied to the dispatch of the thread that asks for the thumbnail.
        tool::handle<tool::async::dispatch> here = tool::async::dispatch::current();
        tool::handle<shell_image_task> task(new shell_image_task(here.ptr(), path, pixels, done));
        // When the task cannot start, `done` runs on the calling thread before the maker returns.
        // Otherwise it runs on a pool thread, so it has to cope with both.
        if (!task->start()) {
          // No thread pool to run on: made here instead.
          tool::handle<gool::bitmap> picture;
          if (!get_shell_image(path, pixels, picture)) picture = nullptr;
          if (done) done(picture);
        }
      });
}

}  // namespace mswin
