#include "html/css/master_style.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "gool/paint_hooks.h"
#include "html/css/cascade_hook.h"
#include "html/css/css_parser.h"
#include "html/css/style_bag.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/image_map.h"
#include "html/dom/node.h"
#include "html/dom/request.h"
#include "tool/kar.h"
#include "tool/mutex.h"
#include "tool/startup.h"
#include "tool/utf8.h"

// The engine's built-in archive, packed at build time.
extern const unsigned char engine_archive[];
extern const size_t engine_archive_size;

namespace html {

namespace {

resource_loader* loader = nullptr;
std::atomic<media_vars_source*> media_source{nullptr};
host_load_function host_loader;
// Kept until release_master_style_sheet (application shutdown), never by a
// static destructor: those run after the thread's value-release queue is gone.
struct master_state {
  tool::handle<document> doc;
  tool::handle<style_bag> empty;  // when the built-in sheet is missing
};
master_state& master() {
  // In static storage, constructed once and never destroyed: what it holds
  // stays reachable to the end.
  alignas(master_state) static unsigned char storage[sizeof(master_state)];
  static master_state* state = new (storage) master_state();
  return *state;
}

tool::mutex& master_lock() { return tool::startup().global_lock; }

tool::handle<document> create_master(const tool::string& url) {
  tool::handle<document> doc = document::create(tool::from_utf8(url.chars()).chars());
  doc->master_document = 1;
  doc->media_source = media_source.load(std::memory_order_acquire);
  return doc;
}

// Without a view, the sheet's media conditions read the process-wide media
// variables here (false for every name before the view layer installs
// them); each is evaluated again for the document and view of every element
// it is matched against.
tool::handle<document> read_master(const tool::string& url, tool::wchars text) {
  tool::handle<document> doc = create_master(url);
  parse_style_sheet(doc.ptr(), tool::string(" "), url, text, tool::wchars());
  return doc;
}

}  // namespace

void set_resource_loader(resource_loader* l) { loader = l; }
resource_loader* installed_resource_loader() { return loader; }
void set_host_load_callback(host_load_function fn) { host_loader = std::move(fn); }

void add_request_callback(request* rq, std::function<bool(request*)> fn) {
  if (!rq) return;
  tool::handle<request_callback> cb(new request_callback());
  cb->complete = std::move(fn);
  cb->previous = rq->callbacks;
  rq->callbacks = cb.ptr();
}

bool run_request_callbacks(request* rq) {
  if (!rq) return false;
  bool handled = false;
  tool::handle<tool::resource> next = rq->callbacks;
  while (next) {
    auto* cb = static_cast<request_callback*>(next.ptr());
    if (cb->complete && cb->complete(rq)) handled = true;
    next = cb->previous;
  }
  return handled;
}

tool::bytes engine_resource(tool::wchars name) {
  tool::cs_guard guard(master_lock());
  static tool::handle<tool::kar> archive(new tool::kar(engine_archive, int32_t(engine_archive_size)));
  return archive->get(name);
}

void install_engine_resource_hooks() {
  // Graphics (stock icons, the application's built-in resources) reads the
  // archive through this hook: gool links no html library.
  gool::set_engine_resource_reader(&engine_resource);
  // The document's image records load plain URLs through the engine's loader.
  set_engine_resource_loader([](request* rq, view* v, bool asynchronous) {
    return load_engine_resource(rq, v, asynchronous);
  });
  // Image maps the master sheet defines serve every document.
  set_master_document_finder([]() -> document* {
    (void)master_style_bag();
    return master_document();
  });
}

bool load_engine_resource(request* rq) {
  view* v = rq && rq->requester ? rq->requester->get_view() : nullptr;
  return load_engine_resource(rq, v, false);
}

bool load_engine_resource(request* rq, view* v, bool asynchronous) {
  if (!rq) return false;
  if (v) return loader && loader->load_request(v, rq, asynchronous);
  tool::wchars url = rq->url.chars();
  tool::wchars prefix(u"vorlix:");
  if (url.size() < prefix.size() || !tool::wchars(url.start, prefix.size()).equals(prefix))
    return host_loader ? host_loader(rq) : false;
  tool::wchars name(url.start + prefix.size(), url.size() - prefix.size());
  while (name.size() && name[0] == u'/') name = tool::wchars(name.start + 1, name.size() - 1);
  tool::bytes data = engine_resource(name);
  if (!data.size()) return false;
  rq->data.assign(data);
  return true;
}

style_bag* master_style_bag() {
  tool::cs_guard guard(master_lock());
  // The built-in sheet may look the master bag up while it is being read
  // (an @set whose parent it does not define): that lookup sees the empty
  // bag instead of reading the sheet again, endlessly.
  static bool reading = false;
  if (!master().doc && !reading) {
    reading = true;
    tool::bytes data = engine_resource(tool::wchars(u"ux-master.css"));
    if (data.size()) {
      tool::ustring text = tool::from_utf8(data.start, data.size());
      master().doc = read_master(tool::string("vorlix:ux-master.css"), text.chars());
    }
    reading = false;
  }
  if (master().doc) return document_style_bag(master().doc.ptr());
  if (!master().empty) master().empty = style_bag::create();
  return master().empty.ptr();
}

document* master_document() {
  tool::cs_guard guard(master_lock());
  return master().doc.ptr();
}

void set_master_style_sheet(bool append, const char* utf8, int32_t length) {
  tool::ustring text = tool::from_utf8(reinterpret_cast<const uint8_t*>(utf8), length);
  tool::string url("vorlix:master.css");
  if (append) {
    tool::cs_guard guard(master_lock());
    (void)master_style_bag();
    if (!master().doc) master().doc = create_master(url);
    parse_style_sheet(master().doc.ptr(), tool::string(" "), url, text.chars(), tool::wchars());
    return;
  }
  tool::handle<document> replacement = read_master(url, text.chars());
  tool::cs_guard guard(master_lock());
  master().doc = replacement;
}

void set_master_media_source(media_vars_source* source) {
  tool::cs_guard guard(master_lock());
  media_source.store(source, std::memory_order_release);
  if (master().doc) master().doc->media_source = source;
}

media_vars_source* master_media_source() { return media_source.load(std::memory_order_acquire); }

void release_master_style_sheet() {
  tool::cs_guard guard(master_lock());
  master().doc = nullptr;
  master().empty = nullptr;
}

}  // namespace html
