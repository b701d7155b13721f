// The document's image records, cursors and image maps.
#include <atomic>

#include "gool/bitmap.h"
#include "gool/cursor.h"
#include "gool/path_image.h"
#include "html/dom/document.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "html/dom/layout_engine.h"
#include "tool/data_loader.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

std::atomic<master_document_finder> master_finder{nullptr};

// A URL text resolved against the document URL; an absolute one stands
// as it is (resolving "file:///a/b.png" again would drop its scheme).
tool::string absolute_key(const document& doc, tool::wchars text) {
  tool::string base = tool::to_utf8(doc.url().chars());
  tool::string relative = tool::to_utf8(text);
  tool::string resolved = tool::combine_url(base.chars(), relative.chars());
  return resolved.is_empty() ? relative : resolved;
}

// The top document's table for a document shown in a frame, else null.
document::image_table_type* top_table(const document& doc) {
  if (!doc.parent_element()) return nullptr;
  view* v = doc.get_view();
  document* top = v ? v->get_document() : nullptr;
  return top && top != &doc ? &top->image_table : nullptr;
}

image_ref found(const tool::handle<image_rec>* rec) {
  image_ref ref;
  ref.record = *rec;
  return ref;
}

// The host's bytes of a URL, loaded at once; empty without a loader.
// FIXME: through the view's resource loader once it offers synchronous loads.
tool::bytes load_now(const tool::string& url) {
  if (!api::data_loader || url.is_empty()) return tool::bytes();
  tool::slice<unsigned char> data = api::data_loader(url);
  return tool::bytes(data.start, data.length);
}

}  // namespace

void set_master_document_finder(master_document_finder finder) { master_finder.store(finder); }

document* find_master_document() {
  master_document_finder f = master_finder.load();
  return f ? f() : nullptr;
}

image_ref document::add_image_rec(const tool::string& url, gool::image* img, image_table_type& table) {
  image_ref ref;
  tool::chars text = url.chars();
  int32_t hash_at = -1;
  for (int32_t i = 0; i < text.size(); ++i)
    if (text[i] == '#') {
      hash_at = i;
      break;
    }
  if (hash_at >= 0) {
    tool::string whole(text.start, hash_at);
    tool::handle<image_rec> base;
    if (!table.get(whole, base) || !base) {
      base = new image_rec();
      base->url = whole;
      table.set(whole, base);
    }
    ref.base = base;
  }
  tool::handle<image_rec> rec(new image_rec());
  rec->image = img;
  rec->url = url;
  table.set(url, rec);
  ref.record = rec;
  return ref;
}

image_ref document::get_image_rec(tool::wchars url) {
  image_ref ref;
  if (url.empty()) {
    ref.set_empty();
    return ref;
  }
  tool::string key = absolute_key(*this, url);
  if (image_table_type* top = top_table(*this))
    if (const tool::handle<image_rec>* rec = top->get_ptr(key)) return found(rec);
  if (const tool::handle<image_rec>* rec = image_table.get_ptr(key)) return found(rec);
  return add_image_rec(key, nullptr, image_table);
}

image_ref document::get_path_image(tool::wchars path) {
  image_ref ref;
  if (path.empty()) {
    ref.set_empty();
    return ref;
  }
  tool::string key = tool::to_utf8(path);
  if (get_view())
    if (image_table_type* top = top_table(*this))
      if (const tool::handle<image_rec>* rec = top->get_ptr(key)) return found(rec);
  if (const tool::handle<image_rec>* rec = image_table.get_ptr(key)) return found(rec);
  tool::handle<gool::image> img(new gool::path_image(key));
  return add_image_rec(key, img.ptr(), image_table);
}

// The table entry goes only when it is this very record: a later
// add_image_rec may have replaced it under the same URL.
void document::release_image_rec(image_ref& ref) {
  image_rec* rec = ref.record.ptr();
  if (rec && rec != image_rec::empty() && rec->ref_count() <= 2) {
    const tool::handle<image_rec>* stored = image_table.get_ptr(rec->url);
    if (stored && stored->ptr() == rec) (void)image_table.remove(rec->url);
  }
  ref.record = nullptr;
  ref.base = nullptr;
}

void document::on_image_arrived(request* r) {
  if (!r) return;
  tool::string key = tool::to_utf8(r->url.chars());
  view* v = get_view();
  document* top = v ? v->get_document() : nullptr;
  if (parent_element() && !image_table.contains(key) && top && top != this) {
    top->on_image_arrived(r);
    return;
  }
  tool::handle<gool::image> img =
      gool::image::decode(tool::bytes(r->data.begin(), r->data.length()), key, this);
  tool::handle<image_rec> rec;
  if (!image_table.get(key, rec) || !rec) rec = add_image_rec(key, nullptr, image_table).record;
  rec->image = img;
  rec->state = 1;
  if (!v) return;
  v->refresh_element(this);
  // Image boxes hear of the end of their fetch, failed ones too.
  if (layout_engine* engine = installed_layout_engine()) {
    tool::array<tool::handle<element>> stack;
    stack.push(tool::handle<element>(this));
    while (!stack.is_empty()) {
      tool::handle<element> el = stack.pop();
      if (el->get_layout_class() == layout_class::image) engine->image_record_arrived(v, *el, *rec);
      for (int32_t i = el->children.length() - 1; i >= 0; --i)
        if (el->children[i]->is_element()) stack.push(tool::handle<element>(static_cast<element*>(el->children[i].ptr())));
    }
  }
  // Then every element, in document order, hears of the arrival.
  if (img) broadcast_image_loaded(v, img.ptr());
}

void document::bind_image(view* v, gool::image* img) {
  if (!img) return;
  tool::string key = img->url();
  tool::handle<image_rec> rec;
  if (!image_table.get(key, rec) || !rec) rec = add_image_rec(key, nullptr, image_table).record;
  rec->image = img;
  rec->state = 1;
  if (v) v->refresh_element(this);
}

tool::handle<gool::cursor> document::load_cursor(tool::wchars url, const gool::point* hot_spot) {
  if (!get_view() || url.empty()) return nullptr;
  tool::string key = absolute_key(*this, url);
  if (const tool::handle<gool::cursor>* cached = cursor_table.get_ptr(key)) return *cached;
  tool::handle<gool::cursor> c;
  tool::bytes data = load_now(key);
  if (!data.empty()) {
    if (hot_spot) {
      tool::handle<gool::image> img = gool::image::decode(data, key);
      if (img && img->is_bitmap())
        c = gool::cursor::from_bitmap(key, hot_spot->x, hot_spot->y, static_cast<gool::bitmap*>(img.ptr()));
    } else {
      c = gool::cursor::from_data(data, key);
    }
  }
  if (tool::handle<gool::cursor>* slot = cursor_table.get_ptr(key, true)) *slot = c;
  return c;
}

void document::define_cursor(request* r) {
  if (!r) return;
  tool::string key = tool::to_utf8(r->url.chars());
  tool::handle<gool::cursor> c = gool::cursor::from_data(tool::bytes(r->data.begin(), r->data.length()), key);
  if (tool::handle<gool::cursor>* slot = cursor_table.get_ptr(key, true)) *slot = c;
}

bool document::define_image_map(tool::wchars name, tool::slice<image_map_source> sources, int32_t columns,
                                int32_t rows, const tool::value& items) {
  tool::handle<image_map> map(new image_map(columns, rows));
  if (!map->define_cells(items)) return false;
  for (const image_map_source& s : sources) map->add_source(get_image_rec(s.url.chars()), s.threshold);
  if (tool::handle<image_map>* slot = image_maps.get_ptr(tool::ustring(name), true)) *slot = map;
  return true;
}

image_ref document::image_map_fragment(tool::wchars map_name, tool::wchars cell_name) {
  tool::ustring record_name(map_name);
  record_name += tool::ustring(u"(");
  record_name += tool::ustring(cell_name);
  record_name += tool::ustring(u")");
  tool::string key = tool::to_utf8(record_name.chars());
  if (const tool::handle<image_rec>* rec = image_table.get_ptr(key)) return found(rec);
  tool::handle<image_map> map;
  if (!image_maps.get(tool::ustring(map_name), map) || !map) {
    document* master = find_master_document();
    if (master && master != this) (void)master->image_maps.get(tool::ustring(map_name), map);
  }
  if (!map) return image_ref();
  tool::handle<gool::image> fragment(new html::image_map_fragment(map.ptr(), tool::ustring(cell_name)));
  image_ref ref = add_image_rec(key, fragment.ptr(), image_table);
  ref.record->state = 1;
  return ref;
}

}  // namespace html
