/*
 * Routes each clipboard call to an installed host or, when there is none, to a store inside the
 * process. The local store holds one set of items behind a handle, and each write swaps in a new
 * set under the lock instead of editing the old one. A host that handles only text can rely on the
 * base get_data and put_data, which build on its text calls. The remaining helpers name item kinds
 * and turn items into bytes.
 */
#include "html/dom/clipboard.h"

#include <mutex>

#include "html/dom/clipboard_data.h"
#include "tool/utf8.h"

namespace html::clipboard {

namespace {

// Kinds are their own format bits.
uint32_t format_bit(int32_t kind) { return kind_name(kind).empty() ? 0 : uint32_t(kind); }

// The process-local clipboard: one set of items, guarded for other threads.
class local_clipboard final : public host {
 public:
  tool::ustring get_text() override {
    std::lock_guard<std::mutex> hold(lock_);
    // The pointer leads into the held set, so the text is taken out while the lock is still held.
    const item* it = items_->find_text();
    return it ? it->text : tool::ustring();
  }
  bool put_text(tool::wchars text) override {
    // Built before the lock is taken, so the lock covers only the swap of the handle.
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
    // A new set instead of clearing the old one: a caller that got the old set from get_data keeps
    // its items.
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
    // Returns the held set itself, not a copy of its items.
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

// Not owned: a host must stay alive for as long as it is installed.
host* installed = nullptr;

host& current() { return installed ? *installed : local(); }

}  // namespace

// An empty name marks an unknown kind, and format_bit relies on that to leave such items out of
// the mask.
tool::chars kind_name(int32_t kind) {
  switch (kind) {
    case ITEM_TEXT: return tool::chars("text");
    case ITEM_HTML: return tool::chars("html");
    case ITEM_LINK: return tool::chars("link");
    case ITEM_JSON: return tool::chars("json");
    case ITEM_FILES: return tool::chars("file");
    case ITEM_IMAGE: return tool::chars("image");
    default: return tool::chars();
  }
}

tool::string item_bytes(const item& it) {
  switch (it.kind) {
    case ITEM_TEXT:
    case ITEM_JSON: return tool::to_utf8(it.text.chars());
    case ITEM_HTML: return it.narrow;
    case ITEM_LINK: {
      tool::string out = tool::to_utf8(it.text.chars());
      // A zero byte parts text from caption: "a" and "b" give the bytes a, 0, b. With an empty
      // caption the zero byte still ends the string.
      out += '\0';
      out += tool::to_utf8(it.caption.chars()).chars();
      return out;
    }
    case ITEM_FILES: {
      tool::string out;
      for (int32_t i = 0; i < it.files.length(); ++i) {
        // Separators stand only between names, so two files give one zero byte and a single file
        // none.
        if (i) out += '\0';
        out += tool::to_utf8(it.files[i].chars()).chars();
      }
      return out;
    }
    default: return tool::string();
  }
}

// Replaces the first item of the same kind in place, keeping its position; only a new kind makes
// the list longer.
void data::set_item(item it) {
  for (item& held : items)
    if (held.kind == it.kind) {
      held = std::move(it);
      return;
    }
  items.push(std::move(it));
}

const item* data::find(int32_t kind) const {
  for (const item& it : items)
    if (it.kind == kind) return &it;
  return nullptr;
}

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

// Only the text item is passed on. A set without text empties the clipboard and still counts as
// success.
bool host::put_data(const data& items) {
  const item* it = items.find_text();
  if (it) return put_text(it->text.chars());
  empty();
  return true;
}

// Null brings the local store back into use.
void set_host(host* h) { installed = h; }
tool::ustring get_text() { return current().get_text(); }
bool put_text(tool::wchars text) { return current().put_text(text); }
void empty() { current().empty(); }
uint32_t available_formats() { return current().available_formats(); }
uint32_t available_mask() { return available_formats(); }
// Every requested bit must be present, so a mask of 0 gives true.
bool has_formats(uint32_t formats) { return (available_formats() & formats) == formats; }

tool::handle<data> get_data() {
  tool::handle<data> set = current().get_data();
  // A host may return null; callers get an empty set instead.
  return set ? set : tool::handle<data>(new data());
}

bool put_data(const data& items) { return current().put_data(items); }

}  // namespace html::clipboard
