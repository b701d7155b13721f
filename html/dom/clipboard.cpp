#include "html/dom/clipboard.h"

#include <mutex>

#include "html/dom/clipboard_data.h"

namespace html::clipboard {

namespace {

// The text item of a set, or null.
const item* text_item(const data& items) {
  for (const item& it : items.items)
    if (it.kind == ITEM_TEXT) return &it;
  return nullptr;
}

uint32_t format_bit(int32_t kind) {
  switch (kind) {
    case ITEM_TEXT:
    case ITEM_NARROW_TEXT: return FORMAT_TEXT;
    case ITEM_HTML: return FORMAT_HTML;
    case ITEM_FILES: return FORMAT_FILES;
    case ITEM_IMAGE: return FORMAT_IMAGE;
    default: return FORMAT_OTHER;
  }
}

// The process-local clipboard: one set of items, guarded for other threads.
class local_clipboard final : public host {
 public:
  tool::ustring get_text() override {
    std::lock_guard<std::mutex> hold(lock_);
    const item* it = text_item(*items_);
    return it ? it->text : tool::ustring();
  }
  bool put_text(tool::wchars text) override {
    tool::handle<data> set(new data());
    item it;
    it.kind = ITEM_TEXT;
    it.type_name = tool::string("text");
    it.text = tool::ustring(text);
    set->items.push(std::move(it));
    std::lock_guard<std::mutex> hold(lock_);
    items_ = set;
    return true;
  }
  void empty() override {
    std::lock_guard<std::mutex> hold(lock_);
    items_ = new data();
  }
  uint32_t available_formats() override {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t formats = 0;
    for (const item& it : items_->items) formats |= format_bit(it.kind);
    return formats;
  }
  tool::handle<data> get_data() override {
    std::lock_guard<std::mutex> hold(lock_);
    return items_;
  }
  bool put_data(const data& items) override {
    // A copy: the caller may change its set afterwards.
    tool::handle<data> set(new data());
    set->items = items.items;
    std::lock_guard<std::mutex> hold(lock_);
    items_ = set;
    return true;
  }

 private:
  std::mutex lock_;
  tool::handle<data> items_{new data()};
};

local_clipboard& local() {
  static local_clipboard* made = new local_clipboard();  // lives to the end: other statics may use it
  return *made;
}

host* installed = nullptr;

host& current() { return installed ? *installed : local(); }

}  // namespace

tool::handle<data> host::get_data() {
  tool::handle<data> set(new data());
  if (available_formats() & FORMAT_TEXT) {
    item it;
    it.kind = ITEM_TEXT;
    it.type_name = tool::string("text");
    it.text = get_text();
    set->items.push(std::move(it));
  }
  return set;
}

bool host::put_data(const data& items) {
  const item* it = text_item(items);
  if (it) return put_text(it->text.chars());
  empty();
  return true;
}

void set_host(host* h) { installed = h; }
tool::ustring get_text() { return current().get_text(); }
bool put_text(tool::wchars text) { return current().put_text(text); }
void empty() { current().empty(); }
uint32_t available_formats() { return current().available_formats(); }
bool has_formats(uint32_t formats) { return (available_formats() & formats) == formats; }

tool::handle<data> get_data() {
  tool::handle<data> set = current().get_data();
  return set ? set : tool::handle<data>(new data());
}

bool put_data(const data& items) { return current().put_data(items); }

}  // namespace html::clipboard
