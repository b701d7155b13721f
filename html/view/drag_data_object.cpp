/*
 * Carries clipboard items across OLE drag and drop in both directions. For a drag, the constructor
 * turns the items into a list of formats; format queries are answered from that list, and GetData
 * checks it before render builds a memory block from the items. For a drop, read_data_object asks
 * the source for one format after another through fetched_block and turns each block it gets into
 * an item. Both directions describe formats with format_of, so they ask and answer in the same
 * terms.
 */
#include "html/view/drag_data_object.h"

#include <cstdio>
#include <cstring>

#include "gool/image.h"
#include "html/view/cf_html.h"
#include "html/view/system_clipboard.h"
#include "platform/user32.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace cb = clipboard;

namespace {

// Describes the whole content (index -1) in a global memory block, with no target device.
FORMATETC format_of(UINT format) { return FORMATETC{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

HGLOBAL wide_block(tool::wchars text) {
  tool::ustring held(text);
  // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8.
  return cb::global_copy(held.c_str(), (size_t(held.length()) + 1) * 2);
}

}  // namespace

// The list is fixed here, while the data is rendered only when asked for. Without items the list
// stays empty, so GetData turns every request away before render would use the null items_.
drag_data_object::drag_data_object(clipboard::data* items) : items_(items) {
  if (!items_) return;
  for (const cb::item& it : items_->items) {
    switch (it.kind) {
      case cb::ITEM_TEXT:
        offer(CF_TEXT);
        offer(CF_UNICODETEXT);
        break;
      case cb::ITEM_HTML: offer(cb::cf_html_format()); break;
      case cb::ITEM_LINK:
        offer(cb::cf_url_format());
        // The file group carries a file name made from the caption, so a link without a caption
        // does not offer it.
        if (!it.caption.is_empty()) offer(cb::cf_file_group_format());
        break;
      case cb::ITEM_JSON: offer(cb::cf_json_format()); break;
      case cb::ITEM_FILES: offer(CF_HDROP); break;
      case cb::ITEM_IMAGE:
        // An image is offered as a file: one format names it, the other carries its bytes.
        offer(cb::cf_file_group_format());
        offer(cb::cf_file_contents_format());
        break;
      default: break;
    }
  }
}

void drag_data_object::offer(UINT format) { formats_.push(format_of(format)); }

HRESULT drag_data_object::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDataObject) {
    *out = static_cast<IDataObject*>(this);
    // The caller receives a counted reference and must release it.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG drag_data_object::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const int32_t left = --count_;
  if (left == 0) delete this;
  return ULONG(left);
}

int32_t drag_data_object::find_format(const FORMATETC& format) const {
  for (int32_t i = 0; i < formats_.length(); ++i) {
    const FORMATETC& f = formats_[i];
    // `tymed` is a set of bits, so a request naming several media matches as long as global memory
    // is among them. The other compared fields must be equal.
    if (f.cfFormat == format.cfFormat && (f.tymed & format.tymed) && f.dwAspect == format.dwAspect &&
        f.lindex == format.lindex)
      return i;
  }
  return -1;
}

HRESULT drag_data_object::QueryGetData(FORMATETC* format) {
  // S_FALSE also passes a SUCCEEDED test, so callers must compare with S_OK, as fetched_block
  // does.
  return format && find_format(*format) >= 0 ? S_OK : S_FALSE;
}

HRESULT drag_data_object::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  if (!in || !out) return E_INVALIDARG;
  *out = *in;
  // The data does not depend on a target device, so the canonical form is the same request without
  // one.
  out->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

HRESULT drag_data_object::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  if (!out) return E_POINTER;
  // Only formats that can be read are listed; SetData accepts nothing.
  if (direction != DATADIR_GET) {
    *out = nullptr;
    return E_NOTIMPL;
  }
  return SHCreateStdEnumFmtEtc(UINT(formats_.length()), formats_.begin(), out);
}

HRESULT drag_data_object::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (!format || !medium) return E_INVALIDARG;
  // Cleared first, so a failed call leaves an empty medium with nothing to release.
  std::memset(medium, 0, sizeof *medium);
  if (find_format(*format) < 0) return DV_E_FORMATETC;
  HGLOBAL block = nullptr;
  const HRESULT hr = render(format->cfFormat, block);
  if (hr != S_OK) return hr;
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = block;
  // With no release object, the block belongs to the receiver, which frees it through
  // ReleaseStgMedium. Hence render has to hand out a new block on each call.
  medium->pUnkForRelease = nullptr;
  return S_OK;
}

// Two failures are kept apart: a missing item gives DV_E_FORMATETC, and a block that could not be
// made leaves `out` null and ends as E_OUTOFMEMORY.
HRESULT drag_data_object::render(CLIPFORMAT format, HGLOBAL& out) const {
  const cb::item* it = nullptr;
  if (format == cb::cf_html_format()) {
    if (!(it = items_->find_html())) return DV_E_FORMATETC;
    out = cb::global_copy(it->narrow.c_str(), size_t(it->narrow.length()) + 1);
  } else if (format == CF_TEXT) {
    if (!(it = items_->find_text())) return DV_E_FORMATETC;
    // The narrow text is UTF-8, which is also how read_data_object decodes it.
    const tool::string narrow = tool::to_utf8(it->text.chars());
    out = cb::global_copy(narrow.c_str(), size_t(narrow.length()) + 1);
  } else if (format == CF_UNICODETEXT) {
    if (!(it = items_->find_text())) return DV_E_FORMATETC;
    out = wide_block(it->text.chars());
  } else if (format == cb::cf_json_format()) {
    if (!(it = items_->find(cb::ITEM_JSON))) return DV_E_FORMATETC;
    const tool::string bytes = cb::item_bytes(*it);
    // Unlike the text formats, JSON is copied without a terminator.
    out = cb::global_copy(bytes.c_str(), size_t(bytes.length()));
  } else if (format == cb::cf_url_format()) {
    if (!(it = items_->find_link())) return DV_E_FORMATETC;
    out = wide_block(it->text.chars());
  } else if (format == cb::cf_file_group_format()) {
    // Links and images both offer this format; when both are present the image supplies the name.
    if (const cb::item* image = items_->find_image()) {
      const tool::ustring name =
          image->source_url.is_empty() ? tool::ustring(u"image.png") : tool::from_utf8(image->source_url.chars());
      out = cb::make_file_group(name.chars());
    } else {
      it = items_->find_link();
      if (!it || it->caption.is_empty()) return DV_E_FORMATETC;
      // A caption "News" becomes the file name "News.url"; read_data_object takes the ending off
      // again.
      tool::ustring name = it->caption;
      name += tool::wchars(u".url");
      out = cb::make_file_group(name.chars());
    }
  } else if (format == CF_HDROP) {
    if (!(it = items_->find(cb::ITEM_FILES))) return DV_E_FORMATETC;
    out = cb::make_hdrop(it->files);
  } else if (format == cb::cf_file_contents_format()) {
    // The image's bytes, encoded as the descriptor's ".png" name says.
    const cb::item* image = items_->find_image();
    if (!image || !image->image) return DV_E_FORMATETC;
    const tool::array<uint8_t>& png = image->image->encoded_bytes();
    if (png.is_empty()) return DV_E_FORMATETC;
    out = cb::global_copy(png.begin(), size_t(png.length()));
  } else {
    return DV_E_FORMATETC;
  }
  return out ? S_OK : E_OUTOFMEMORY;
}

// ---- reading a dropped data object ----

namespace {

// The block of one format, when the source offers it; released at scope end.
class fetched_block {
 public:
  fetched_block(IDataObject* source, UINT format) {
    FORMATETC f = format_of(format);
    if (source->QueryGetData(&f) != S_OK) return;
    if (source->GetData(&f, &medium_) != S_OK) return;
    // Set before the medium's type is checked, because a medium of another kind must still be
    // released even though it is never locked.
    got_ = true;
    if (medium_.tymed != TYMED_HGLOBAL || !medium_.hGlobal) return;
    bytes_ = static_cast<const uint8_t*>(GlobalLock(medium_.hGlobal));
    // This is the size of the allocation, which may be larger than the text in it, so treat size()
    // as an upper bound.
    size_ = bytes_ ? GlobalSize(medium_.hGlobal) : 0;
  }
  ~fetched_block() {
    // Unlocking comes first, since releasing the medium can free the block.
    if (bytes_) GlobalUnlock(medium_.hGlobal);
    if (got_) ReleaseStgMedium(&medium_);
  }
  // A copy would unlock and release the same medium twice.
  fetched_block(const fetched_block&) = delete;
  fetched_block& operator=(const fetched_block&) = delete;
  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  STGMEDIUM medium_{};
  bool got_ = false;
  const uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

cb::item new_item(int32_t kind) {
  cb::item it;
  it.kind = kind;
  it.type_name = tool::string(cb::kind_name(kind));
  return it;
}

tool::ustring wide_text(const fetched_block& b) {
  // Converts bytes to 16-bit units; an odd last byte is dropped, so 9 bytes give 4 units.
  return cb::text_of_wide(reinterpret_cast<const char16_t*>(b.bytes()), b.size() / 2);
}

}  // namespace

// The result is never null: a null source, or one with none of these formats, gives data without
// items.
tool::handle<clipboard::data> read_data_object(IDataObject* source) {
  tool::handle<cb::data> out(new cb::data());
  if (!source) return out;
  if (fetched_block b(source, cb::cf_html_format()); b.bytes())
    out->set_item(cb::html_item_from_cf_html(tool::chars(reinterpret_cast<const char*>(b.bytes()), int32_t(b.size()))));
  if (fetched_block b(source, CF_TEXT); b.bytes()) {
    cb::item it = new_item(cb::ITEM_TEXT);
    const auto* bytes = reinterpret_cast<const char*>(b.bytes());
    // The text ends at its terminator or, if there is none, at the end of the block.
    it.text = tool::from_utf8(tool::chars(bytes, int32_t(strnlen(bytes, b.size()))));
    out->set_item(std::move(it));
  }
  // Must come after CF_TEXT, so that the wide text is the one that stays.
  if (fetched_block b(source, CF_UNICODETEXT); b.bytes()) {
    cb::item it = new_item(cb::ITEM_TEXT);
    it.text = wide_text(b);
    out->set_item(std::move(it));
  }
  if (fetched_block b(source, cb::cf_url_format()); b.bytes()) {
    cb::item it = new_item(cb::ITEM_LINK);
    // The address comes from the URL block. The caption comes from the file group name, without
    // its ".url" ending, or falls back to the address.
    it.text = wide_text(b);
    if (fetched_block names(source, cb::cf_file_group_format()); names.bytes())
      it.caption = cb::file_group_name(names.bytes(), names.size());
    if (it.caption.chars().ends_with(tool::wchars(u".url")))
      it.caption = tool::ustring(it.caption.chars().substr(0, it.caption.length() - 4));
    if (it.caption.is_empty()) it.caption = it.text;
    // Done last, so a caption taken from the address is escaped too: "a?b&c" becomes "a?b&amp;c".
    it.caption = escape_text(it.caption.chars());
    out->set_item(std::move(it));
  }
  if (fetched_block b(source, CF_HDROP); b.bytes()) {
    cb::item it = new_item(cb::ITEM_FILES);
    for (const tool::ustring& path : cb::files_of_hdrop(b.bytes(), b.size()))
      it.files.push(tool::from_utf8(tool::url::path_to_file_url(path.chars()).chars()));
    // A block that yields no paths adds no item, rather than one with an empty list.
    if (!it.files.is_empty()) out->set_item(std::move(it));
  }
  if (fetched_block b(source, cb::cf_json_format()); b.bytes()) {
    cb::item it = new_item(cb::ITEM_JSON);
    it.text = tool::from_utf8(tool::chars(reinterpret_cast<const char*>(b.bytes()), int32_t(b.size())));
    out->set_item(std::move(it));
  }
  return out;
}

tool::ustring escape_text(tool::wchars text) {
  tool::ustring out;
  // Each source character is handled once, so the '&' of an entity just written is not escaped
  // again.
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += tool::wchars(u"&quot;"); break;
      case u'&': out += tool::wchars(u"&amp;"); break;
      case u'\'': out += tool::wchars(u"&apos;"); break;
      case u'<': out += tool::wchars(u"&lt;"); break;
      case u'>': out += tool::wchars(u"&gt;"); break;
      default:
        if (c < 32) {
          // The longest result is "&#31;", five characters and a terminator, which fits in eight.
          char digits[8];
          const int n = std::snprintf(digits, sizeof digits, "&#%d;", int(c));
          for (int i = 0; i < n; ++i) out += char16_t(digits[i]);
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace html
