#include "html/dom/clipboard.h"

#include <mutex>

namespace html::clipboard {

namespace {

// The process-local clipboard: one text, guarded for other threads.
class local_clipboard final : public host {
 public:
  tool::ustring get_text() override {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }
  bool put_text(tool::wchars text) override {
    std::lock_guard<std::mutex> hold(lock_);
    text_ = tool::ustring(text);
    has_text_ = true;
    return true;
  }
  void empty() override {
    std::lock_guard<std::mutex> hold(lock_);
    text_ = tool::ustring();
    has_text_ = false;
  }
  uint32_t available_formats() override {
    std::lock_guard<std::mutex> hold(lock_);
    return has_text_ ? uint32_t(FORMAT_TEXT) : 0u;
  }

 private:
  std::mutex lock_;
  tool::ustring text_;
  bool has_text_ = false;
};

local_clipboard& local() {
  static local_clipboard* made = new local_clipboard();  // lives to the end: other statics may use it
  return *made;
}

host* installed = nullptr;

host& current() { return installed ? *installed : local(); }

}  // namespace

void set_host(host* h) { installed = h; }
tool::ustring get_text() { return current().get_text(); }
bool put_text(tool::wchars text) { return current().put_text(text); }
void empty() { current().empty(); }
uint32_t available_formats() { return current().available_formats(); }
bool has_formats(uint32_t formats) { return (available_formats() & formats) == formats; }

}  // namespace html::clipboard
