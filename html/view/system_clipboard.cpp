/*
 * Converts between the engine's clipboard items and the global memory blocks that Windows keeps
 * per clipboard format. Reading lists the formats, locks a block and passes its bytes and size to
 * a decoder; writing builds a movable block and hands it to the system. The read functions open
 * the clipboard themselves, while the single-kind write functions rely on a caller such as put to
 * have opened and emptied it. A host object at the end offers the same functions to editors and
 * scripts. Between calls only that host and the registered format ids are kept.
 */
#include "html/view/system_clipboard.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gool/bitmap.h"
#include "html/dom/clipboard.h"
#include "html/view/cf_html.h"
#include "platform/drag_drop.h"
#include "platform/gdi32.h"
#include "platform/ole32.h"
#include "platform/user32.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::clipboard {

namespace {

// Registering again answers the same id, so racing threads agree.
UINT registered(const char16_t* name, std::atomic<UINT>& slot) {
  // Relaxed order is enough because the id is the whole message: no other data is published with
  // it. A failed registration stores 0, so the next call tries again.
  UINT id = slot.load(std::memory_order_relaxed);
  if (!id) slot.store(id = RegisterClipboardFormatW(reinterpret_cast<LPCWSTR>(name)), std::memory_order_relaxed);
  return id;
}

// Longest path a dropped-file list or file descriptor carries.
constexpr size_t max_path = 260;
// A FILEGROUPDESCRIPTORW: the count, then one 592-byte descriptor whose
// name starts 72 bytes in.
constexpr size_t file_group_size = 596, file_name_at = 4 + 72;
// Stored at byte 4 of the block, right after the count, as the first field of the descriptor.
constexpr uint32_t fd_unicode = 0x80000000u;
constexpr size_t dib_header_size = 40;
// Sides above this are refused: a lying header must not allocate gigabytes.
constexpr int64_t max_dib_side = 32768;

// The clipboard, open for one reader or writer; closed at scope end.
class open_clipboard {
 public:
  // Opens do not nest: a second open_clipboard inside this one's scope could close the clipboard
  // early. Functions that open it therefore must not be called while one is alive.
  open_clipboard() : open_(OpenClipboard(nullptr) != FALSE) {}
  ~open_clipboard() {
    if (open_) CloseClipboard();
  }
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

// A locked global block; unlocked at scope end.
class locked_block {
 public:
  // A null handle or a failed lock leaves bytes() null and size() 0, so callers test bytes() only.
  // The size is that of the allocation, which may exceed what the writer asked for; text decoders
  // therefore stop at the NUL.
  explicit locked_block(HANDLE h) : h_(h), bytes_(h ? static_cast<const uint8_t*>(GlobalLock(h)) : nullptr) {
    size_ = bytes_ ? GlobalSize(h) : 0;
  }
  // Unlocks but does not free, since a handle from GetClipboardData belongs to the clipboard.
  // Readers declare the block after open_clipboard, so it is unlocked before the clipboard closes.
  ~locked_block() {
    if (bytes_) GlobalUnlock(h_);
  }
  const uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  HANDLE h_;
  const uint8_t* bytes_;
  size_t size_ = 0;
};

// After a successful SetClipboardData the system owns the block and it must not be touched again;
// after a failed one it is still ours and is freed here. A null block, from a builder that failed,
// is skipped.
void set_block(UINT format, HGLOBAL block) {
  if (block && !SetClipboardData(format, block)) GlobalFree(block);
}

tool::ustring wide_path_of(const tool::ustring& path) {
  if (!path.chars().starts_with(tool::wchars(u"file://"))) return path;
  tool::ustring out(path.chars().substr(7));
  (void)out.replace_char(u'/', u'\\');
  return out;
}

item text_item(tool::ustring text) {
  item it;
  it.kind = ITEM_TEXT;
  it.type_name = tool::string("text");
  it.text = std::move(text);
  return it;
}

}  // namespace

UINT cf_html_format() {
  static std::atomic<UINT> id{0};
  return registered(u"HTML Format", id);
}
UINT cf_json_format() {
  static std::atomic<UINT> id{0};
  return registered(u"application/json", id);
}
UINT cf_url_format() {
  static std::atomic<UINT> id{0};
  return registered(u"UniformResourceLocatorW", id);
}
UINT cf_file_group_format() {
  static std::atomic<UINT> id{0};
  return registered(u"FileGroupDescriptorW", id);
}
UINT cf_file_contents_format() {
  static std::atomic<UINT> id{0};
  return registered(u"FileContents", id);
}

// ---- blocks ----

HGLOBAL global_copy(const void* bytes, size_t size) {
  // A movable block of size 0 would be created discarded, with no memory to lock, so an empty
  // input still gets one byte.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
  if (!h) return nullptr;
  if (size) {
    void* at = GlobalLock(h);
    std::memcpy(at, bytes, size);
    GlobalUnlock(h);
  }
  return h;
}

// `count` is only an upper bound in units, so a block with no NUL is read to its end and no
// further.
tool::ustring text_of_wide(const char16_t* units, size_t count) {
  size_t n = 0;
  while (n < count && units[n]) ++n;
  tool::ustring out(units, int32_t(n));
  for (char16_t& c : out.target())
    if (c < 32 && c != u'\t' && c != u'\n' && c != u'\r') c = u'?';
  return out;
}

tool::ustring text_of_narrow(const char* bytes, size_t count) {
  size_t n = 0;
  while (n < count && bytes[n]) ++n;
  tool::string narrow(bytes, int32_t(n));
  for (char& c : narrow.target()) {
    const auto u = uint8_t(c);
    if (u != '\t' && u != '\n' && u != '\r' && (u < 32 || u > 127)) c = '?';
  }
  return tool::from_utf8(narrow.chars());
}

tool::array<tool::ustring> files_of_hdrop(const uint8_t* bytes, size_t size) {
  tool::array<tool::ustring> out;
  // The size is tested before the header is copied out, and the list offset before it is
  // subtracted below, because the unsigned subtraction would wrap.
  if (size < sizeof(DROPFILES)) return out;
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  if (!header.fWide || header.pFiles >= size) return out;
  const size_t units = (size - header.pFiles) / 2;
  // One byte after the header holds no character: an empty list.
  if (!units) return out;
  // The offset comes from the block and may be odd, so the units are copied into an aligned array
  // instead of being read in place.
  tool::array<char16_t> list;
  (void)list.size(int32_t(units));
  std::memcpy(list.begin(), bytes + header.pFiles, units * 2);
  size_t at = 0;
  // An empty string ends the list, as does the end of the block. Each path is cut to 260 units,
  // but the scan continues after its real end, so a long path does not spill into the next entry.
  while (at < units && list[int32_t(at)]) {
    size_t end = at;
    while (end < units && list[int32_t(end)]) ++end;
    out.push(tool::ustring(list.begin() + at, int32_t(std::min(end - at, max_path))));
    at = end + 1;
  }
  return out;
}

// Layout: the 20-byte header, each path with its NUL, then one more NUL. A single path of 4 units
// takes 20 + 10 + 2 = 32 bytes. An empty path would read as the end of the list, hiding those
// after it.
HGLOBAL make_hdrop(const tool::array<tool::ustring>& paths) {
  tool::array<uint8_t> block;
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  (void)block.append(reinterpret_cast<const uint8_t*>(&header), sizeof header);
  for (const tool::ustring& p : paths) {
    const tool::ustring path = wide_path_of(p);
    (void)block.append(reinterpret_cast<const uint8_t*>(path.c_str()), (path.length() + 1) * 2);
  }
  const char16_t end = 0;
  (void)block.append(reinterpret_cast<const uint8_t*>(&end), 2);
  return global_copy(block.begin(), size_t(block.length()));
}

tool::handle<gool::bitmap> bitmap_of_dib(const uint8_t* bytes, size_t size) {
  if (size < dib_header_size) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, bytes, dib_header_size);
  // The header states its own length. Longer variants are accepted, but only the first 40 bytes
  // are interpreted; the rest is skipped through `offset`.
  if (h.biSize < dib_header_size || h.biSize > size) return nullptr;
  // Widened to 64 bits before abs, since the most negative 32-bit value has no positive
  // counterpart.
  const int64_t width = std::abs(int64_t(h.biWidth)), height = std::abs(int64_t(h.biHeight));
  if (!width || !height || width > max_dib_side || height > max_dib_side) return nullptr;
  const int bits = h.biBitCount;
  if (bits != 32 && bits != 24 && bits != 8 && bits != 4 && bits != 1) return nullptr;
  // The pixels follow the header, the bit-field masks and the colour table.
  size_t offset = h.biSize;
  // Only the 40-byte header is followed by three separate 4-byte masks; longer headers hold them
  // inside.
  if (h.biCompression == BI_BITFIELDS && h.biSize == dib_header_size) offset += 12;
  else if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return nullptr;
  const uint8_t* palette = bytes + offset;
  int64_t colours = 0;
  // Zero used colours means a full table: 16 entries, or 64 bytes, at 4 bits. A larger claim than
  // the depth can index is cut to that number.
  if (bits <= 8) colours = h.biClrUsed ? std::min<int64_t>(h.biClrUsed, 1 << bits) : (1 << bits);
  offset += size_t(colours) * 4;
  // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, so (72 + 31) / 32 * 4 = 12 bytes.
  const int64_t stride = (width * bits + 31) / 32 * 4;
  // The offset is compared first because `size - offset` would wrap. The 64-bit product cannot
  // overflow with sides of at most 32768. Past this check, the row reads below stay inside the
  // block.
  if (offset > size || int64_t(size - offset) < stride * height) return nullptr;
  const uint8_t* pixels = bytes + offset;
  tool::handle<gool::bitmap> out(new gool::bitmap(int32_t(width), int32_t(height), bits == 32));
  gool::pixel_view view = out->ensure_pixels_to_overwrite();
  if (view.is_empty()) return nullptr;
  // A positive height means the last row is stored first: with 3 rows, output row 0 reads stored
  // row 2.
  const bool bottom_up = h.biHeight > 0;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels + (bottom_up ? height - 1 - y : y) * stride;
    gool::argb* dst = view.row(int32_t(y));
    if (bits == 32) {
      std::memcpy(dst, src, size_t(width) * 4);
      continue;
    }
    for (int64_t x = 0; x < width; ++x) {
      if (bits == 24) {
        // Stored pixels run blue, green, red, so the bytes are taken in reverse; table entries
        // below have the same order.
        dst[x] = gool::argb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]);
        continue;
      }
      const int64_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 gives bit 4 and shift 8 - 4
      // - 4 = 0, the low half of byte 0.
      const int index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
      // A shortened colour table can leave indices without an entry; they become black instead of
      // reading past the table.
      if (index >= colours) {
        dst[x] = gool::argb(0, 0, 0);
        continue;
      }
      const uint8_t* q = palette + index * 4;
      dst[x] = gool::argb(q[2], q[1], q[0]);
    }
  }
  out->touch();
  return out;
}

HGLOBAL make_dib(gool::image* img) {
  if (!img) return nullptr;
  tool::handle<gool::bitmap> bmp;
  // An image that is not a bitmap is first drawn at its own pixel size.
  if (img->is_bitmap()) bmp = static_cast<gool::bitmap*>(img);
  else bmp = img->rasterize(nullptr, img->pixel_size().width, img->pixel_size().height);
  if (!bmp) return nullptr;
  const gool::argb* pixels = bmp->ensure_pixels_for_reading();
  if (!pixels) return nullptr;
  const size_t count = size_t(bmp->width()) * size_t(bmp->height());
  BITMAPINFOHEADER h{};
  h.biSize = dib_header_size;
  h.biWidth = bmp->width();
  // The negative height marks rows as top-down, so the pixels are copied in one piece without
  // flipping.
  h.biHeight = -bmp->height();
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, dib_header_size + count * 4);
  if (!block) return nullptr;
  auto* at = static_cast<uint8_t*>(GlobalLock(block));
  std::memcpy(at, &h, dib_header_size);
  std::memcpy(at + dib_header_size, pixels, count * 4);
  GlobalUnlock(block);
  return block;
}

HGLOBAL make_file_group(tool::wchars name) {
  uint8_t block[file_group_size] = {};
  const uint32_t count = 1;
  std::memcpy(block, &count, 4);
  std::memcpy(block + 4, &fd_unicode, 4);
  // At most 259 units are copied, so the zeroed block always keeps a NUL after the name. The
  // 260-unit field fills bytes 76 to 596 exactly.
  const size_t n = std::min(size_t(name.size()), max_path - 1);
  std::memcpy(block + file_name_at, name.start, n * 2);
  return global_copy(block, sizeof block);
}

// Needs a whole 596-byte block even for a short name. A name that fills its field without a NUL is
// returned at 260 units.
tool::ustring file_group_name(const uint8_t* bytes, size_t size) {
  uint32_t count = 0;
  if (size < file_group_size) return tool::ustring();
  std::memcpy(&count, bytes, 4);
  if (!count) return tool::ustring();
  char16_t name[max_path];
  std::memcpy(name, bytes + file_name_at, sizeof name);
  size_t n = 0;
  while (n < max_path && name[n]) ++n;
  return tool::ustring(name, int32_t(n));
}

// ---- the system clipboard ----

void available_formats(const std::function<bool(int32_t kind)>& callback) {
  if (!CountClipboardFormats()) return;
  open_clipboard open;
  if (!open) return;
  // Several formats can stand for one kind, such as CF_TEXT and CF_UNICODETEXT. Each flag takes
  // the callback's answer, so after false the kind is offered again with its next format.
  bool text_done = false, image_done = false, files_done = false;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
    if (f == CF_TEXT || f == CF_UNICODETEXT) {
      if (!text_done) text_done = callback(ITEM_TEXT);
    } else if (f == CF_BITMAP || f == CF_DIB) {
      if (!image_done) image_done = callback(ITEM_IMAGE);
    } else if (f == CF_HDROP) {
      if (!files_done) files_done = callback(ITEM_FILES);
    } else if (f == cf_html_format()) {
      (void)callback(ITEM_HTML);
    } else if (f == cf_url_format()) {
      (void)callback(ITEM_LINK);
    }
  }
}

bool read_text(tool::ustring& out) {
  open_clipboard open;
  if (!open) return false;
  // Wide text is preferred because the narrow reader loses everything outside ASCII. If the wide
  // block cannot be locked the read fails without trying CF_TEXT.
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    locked_block b(GetClipboardData(CF_UNICODETEXT));
    if (!b.bytes()) return false;
    out = text_of_wide(reinterpret_cast<const char16_t*>(b.bytes()), b.size() / 2);
    return true;
  }
  if (IsClipboardFormatAvailable(CF_TEXT)) {
    locked_block b(GetClipboardData(CF_TEXT));
    if (!b.bytes()) return false;
    out = text_of_narrow(reinterpret_cast<const char*>(b.bytes()), b.size());
    return true;
  }
  return false;
}

bool read_html_bytes(tool::string& out) {
  open_clipboard open;
  if (!open || !IsClipboardFormatAvailable(cf_html_format())) return false;
  locked_block b(GetClipboardData(cf_html_format()));
  if (!b.bytes()) return false;
  const auto* bytes = reinterpret_cast<const char*>(b.bytes());
  // strnlen stops at the block's end when there is no NUL. The CF_HTML header stays in the bytes;
  // get() leaves its parsing to html_item_from_cf_html.
  out = tool::string(bytes, int32_t(strnlen(bytes, b.size())));
  return true;
}

bool read_image(tool::handle<gool::bitmap>& out) {
  open_clipboard open;
  if (!open) return false;
  // The DIB is tried first; if it cannot be decoded, the read falls through to the bitmap handle.
  if (IsClipboardFormatAvailable(CF_DIB)) {
    locked_block b(GetClipboardData(CF_DIB));
    if (b.bytes()) out = bitmap_of_dib(b.bytes(), b.size());
    if (out) return true;
  }
  if (IsClipboardFormatAvailable(CF_BITMAP)) {
    auto* h = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    if (h) out = new gool::bitmap(h, false);
    return out && out->is_valid();
  }
  return false;
}

bool read_files(tool::array<tool::ustring>& out) {
  open_clipboard open;
  if (!open || !IsClipboardFormatAvailable(CF_HDROP)) return false;
  locked_block b(GetClipboardData(CF_HDROP));
  if (!b.bytes()) return false;
  out = files_of_hdrop(b.bytes(), b.size());
  return !out.is_empty();
}

bool read_link(tool::ustring& url, tool::ustring& caption) {
  open_clipboard open;
  if (!open || !IsClipboardFormatAvailable(cf_url_format())) return false;
  {
    locked_block b(GetClipboardData(cf_url_format()));
    if (!b.bytes()) return false;
    const tool::ustring text = text_of_wide(reinterpret_cast<const char16_t*>(b.bytes()), b.size() / 2);
    url = tool::from_utf8(tool::url::path_to_file_url(text.chars()).chars());
  }
  caption = tool::ustring();
  if (IsClipboardFormatAvailable(cf_file_group_format())) {
    locked_block b(GetClipboardData(cf_file_group_format()));
    if (b.bytes()) caption = file_group_name(b.bytes(), b.size());
    // The descriptor names a shortcut file, so "Docs.url" gives the caption "Docs". A name of just
    // ".url" becomes empty and falls back to the URL below.
    if (caption.chars().ends_with(tool::wchars(u".url")))
      caption = tool::ustring(caption.chars().substr(0, caption.length() - 4));
  }
  if (caption.is_empty()) caption = url;
  return !url.is_empty() && !caption.is_empty();
}

tool::handle<data> get() {
  tool::array<int32_t> kinds;
  // Kinds are gathered first and read afterwards, when the listing has closed the clipboard,
  // because each reader opens it again. Another program may change the contents in between, so a
  // reader that fails just adds no item.
  available_formats([&](int32_t kind) {
    kinds.push(kind);
    return true;
  });
  tool::handle<data> out(new data());
  // Items are set in reverse of the clipboard's order, the last listed kind first.
  for (int32_t i = kinds.length() - 1; i >= 0; --i) {
    switch (kinds[i]) {
      case ITEM_TEXT: {
        tool::ustring text;
        if (read_text(text)) out->set_item(text_item(std::move(text)));
        break;
      }
      case ITEM_HTML: {
        tool::string bytes;
        if (read_html_bytes(bytes)) out->set_item(html_item_from_cf_html(bytes.chars()));
        break;
      }
      case ITEM_LINK: {
        item it;
        it.kind = ITEM_LINK;
        it.type_name = tool::string("link");
        if (read_link(it.text, it.caption)) out->set_item(std::move(it));
        break;
      }
      case ITEM_FILES: {
        item it;
        it.kind = ITEM_FILES;
        it.type_name = tool::string("file");
        if (read_files(it.files)) out->set_item(std::move(it));
        break;
      }
      case ITEM_IMAGE: {
        tool::handle<gool::bitmap> bmp;
        if (read_image(bmp) && bmp && bmp->is_valid()) {
          item it;
          it.kind = ITEM_IMAGE;
          it.type_name = tool::string("image");
          it.image = bmp.ptr();
          out->set_item(std::move(it));
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

// Writes the text twice, wide and as UTF-8, each with its NUL: "hi" takes 6 and 3 bytes. A format
// that fails is left out without notice.
void write_text(tool::wchars text) {
  tool::ustring wide(text);
  set_block(CF_UNICODETEXT, global_copy(wide.c_str(), (size_t(wide.length()) + 1) * 2));
  const tool::string narrow = tool::to_utf8(text);
  set_block(CF_TEXT, global_copy(narrow.c_str(), size_t(narrow.length()) + 1));
}

void write_html_bytes(tool::chars bytes) {
  // The view need not end in a NUL, so it is copied into a string whose terminator goes into the
  // block.
  tool::string held(bytes);
  set_block(cf_html_format(), global_copy(held.c_str(), size_t(held.length()) + 1));
}

void write_files(const tool::array<tool::ustring>& paths) { set_block(CF_HDROP, make_hdrop(paths)); }

// With a null image both steps write nothing. The bitmap handle follows the same ownership rule as
// a block: it is deleted here only when the system did not take it.
void write_image(gool::image* img) {
  set_block(CF_DIB, make_dib(img));
  if (HBITMAP h = img ? img->to_hbitmap() : nullptr)
    if (!SetClipboardData(CF_BITMAP, h)) DeleteObject(h);
}

bool put(const data& items) {
  {
    // The inner scope closes the clipboard before the formats are counted, which needs no open
    // clipboard.
    open_clipboard open;
    if (!open) return false;
    EmptyClipboard();
    for (const item& it : items.items) {
      switch (it.kind) {
        case ITEM_TEXT: write_text(it.text.chars()); break;
        case ITEM_HTML: write_html_bytes(it.narrow.chars()); break;
        case ITEM_FILES: write_files(it.files); break;
        case ITEM_IMAGE: write_image(it.image.ptr()); break;
        default: break;
      }
    }
  }
  return CountClipboardFormats() > 0;
}

// The HTML format is registered before the clipboard is opened, as that needs no access to it.
// True means the clipboard was opened and emptied; single writes are not checked.
bool put_text_and_html(tool::wchars text, tool::chars cf_html) {
  (void)cf_html_format();
  open_clipboard open;
  if (!open) return false;
  EmptyClipboard();
  write_text(text);
  if (!cf_html.empty()) write_html_bytes(cf_html);
  return true;
}

namespace {

// The editors' clipboard over the system one.
class system_host final : public host {
 public:
  tool::ustring get_text() override {
    tool::ustring text;
    (void)read_text(text);
    return text;
  }
  bool put_text(tool::wchars text) override {
    open_clipboard open;
    if (!open) return true;  // reported as done: the editors have nothing better to do
    EmptyClipboard();
    write_text(text);
    return true;
  }
  void empty() override {
    open_clipboard open;
    if (open) EmptyClipboard();
  }
  uint32_t available_formats() override {
    uint32_t mask = 0;
    // The qualifier is needed because this member hides the namespace function of the same name.
    // The mask works because each kind is a bit of its own.
    clipboard::available_formats([&](int32_t kind) {
      mask |= uint32_t(kind);
      return true;
    });
    return mask;
  }
  tool::handle<data> get_data() override { return get(); }
  // Script and editor items hold HTML as markup: the system clipboard wants
  // CF_HTML. Markup that gives none (a lone fragment marker, too large) is
  // left out rather than written empty, which would hide the text from
  // pastes that prefer HTML.
  bool put_data(const data& items) override {
    tool::handle<data> written(new data());
    for (const item& it : items.items) {
      // Works on a copy, so the caller's items keep their markup. HTML that already starts with
      // "Version:" is taken as CF_HTML and passed on as it is.
      item copy = it;
      if (it.kind == ITEM_HTML && !it.narrow.chars().starts_with(tool::chars("Version:")))
        build_cf_html(copy.narrow, it.narrow.chars(), it.source_url.chars());
      if (copy.kind == ITEM_HTML && copy.narrow.is_empty()) continue;
      written->items.push(std::move(copy));
    }
    // An empty list is a request to clear, and succeeds. Through put it would report false, since
    // no format would be present afterwards.
    if (items.items.is_empty()) {
      empty();
      return true;
    }
    return put(*written);
  }
};

}  // namespace

void install_system_clipboard() {
  // Created on the first call only; later calls set the same host again.
  static system_host* made = new system_host();  // lives to the end: the clipboard is process-wide
  set_host(made);
}

}  // namespace html::clipboard
