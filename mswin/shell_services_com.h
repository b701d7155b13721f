#pragma once
// Thin adapters to the system's text and shell services: spell checking
// through the spell-checking classes, and a file's shell thumbnail or icon
// as a bitmap on a worker thread.

#include <cstdint>
#include <functional>

#include "tool/async_task.h"
#include "tool/spell_checker.h"
#include "tool/string.h"

struct ISpellChecker;
struct ISpellCheckerFactory;

namespace gool {
class bitmap;
}

namespace mswin {

// A checker over the system's ISpellChecker.
class spell_checker_impl final : public tool::spell_checker {
 public:
  explicit spell_checker_impl(ISpellChecker* checker);  // takes the reference
  bool check(tool::wchars text, const callback& report) override;
  tool::array<tool::ustring> suggest(tool::wchars word) override;

 protected:
  ~spell_checker_impl() override;

 private:
  ISpellChecker* checker_;
};

// The system's spell-checker factory.
class spell_checker_factory_impl final : public tool::resource {
 public:
  // Null when the class cannot be made.
  static tool::handle<spell_checker_factory_impl> create();
  // Null when the factory refuses the language.
  tool::handle<tool::spell_checker> create_checker(const tool::ustring& language);

 protected:
  ~spell_checker_factory_impl() override;

 private:
  explicit spell_checker_factory_impl(ISpellCheckerFactory* f) : factory_(f) {}
  ISpellCheckerFactory* factory_;
};

// The process's checker for a language: the factory is made on the first
// call and kept; null without one.
tool::handle<tool::spell_checker> spell_checker_for(const tool::ustring& language);

// The shell's picture of a file: size 0 asks for the small icon (icon
// only), any other size a thumbnail resized to fit. True when the shell
// finished, with or without a picture (`out` null without); false when it
// failed to render one (`out` untouched).
bool get_shell_image(const tool::ustring& path, int32_t size, tool::handle<gool::bitmap>& out);

// A shell picture made on the thread pool and delivered there.
class shell_image_task final : public tool::async::task {
 public:
  using delivery = std::function<void(tool::handle<gool::bitmap>)>;
  shell_image_task(tool::async::dispatch* owner, tool::ustring path, int32_t size, delivery deliver);

 protected:
  ~shell_image_task() override = default;
  void execute() override;

 private:
  tool::ustring path_;
  int32_t size_;
  delivery deliver_;
};

// Installs the spell checkers and thumbnails for the editors and pictures.
void install_shell_services();

}  // namespace mswin
