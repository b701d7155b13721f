// Where a view's requests get their bytes: mounted archives, the host, the
// document's aliases and mounts, the parent view, the process loader, the
// network and the local schemes; and how finished requests are delivered.

#include <cerrno>
#include <chrono>
#include <thread>

#include "gool/application.h"
#include "gool/graphics.h"
#include "html/css/document_sheets.h"
#include "html/css/master_style.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/request.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/dom/network_url.h"
#include "html/view/home_url.h"
#include "tool/async_dispatch.h"
#include "tool/cabinet.h"
#include "tool/data_loader.h"
#include "tool/data_url.h"
#include "tool/mm_file.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Entries an archive serves when its URL names none, in this order.
const char* const default_documents[] = {"index.htm", "index.html", "main.htm", "main.html"};

// Most parent views one load walks through (a loop of parent links ends).
constexpr int32_t max_parent_hops = 64;
thread_local int32_t parent_hops = 0;

bool is_unconsumed(const request* rq) {
  int32_t s = rq->delivery_state;
  return s == 0 || s == 255 || s == -1;
}

element* requester_element(const request* rq) {
  node* n = rq->requester.ptr();
  return n && n->is_element() ? static_cast<element*>(n) : nullptr;
}

// The requester's document, else the view's root.
document* requesting_document(view* v, const request* rq) {
  if (node* n = rq->requester.ptr())
    if (document* d = n->get_document()) return d;
  return v->root.ptr();
}

// Data URL decoding into the request: a missing or empty body succeeds
// with no data.
bool decode_data_request(request* rq, tool::chars url) {
  rq->data.size(0);
  return tool::decode_data_url(url, rq->mime_type, rq->data);
}

// Serves an archive lookup: a non-empty file succeeds and is done, an
// empty answer is a 404 left without completion.
void serve_archive_answer(view* v, request* rq, tool::array<uint8_t>& bytes, tool::chars real_url) {
  if (bytes.is_empty()) {
    rq->status = 404;
    return;
  }
  rq->data = std::move(bytes);
  rq->loaded_url = tool::string(real_url);
  rq->status = 200;
  rq->succeeded = true;
  (void)v->on_request_done(rq);
}

}  // namespace

bool view::load_by_scheme(request* rq) {
  if (!rq) return false;
  tool::string url = tool::to_utf8(rq->url.chars());
  // 1. The view's mounts (and its parents').
  tool::array<uint8_t> bytes;
  if (serve_mounted(rq->url.chars(), bytes)) {
    serve_archive_answer(this, rq, bytes, url.chars());
    return true;
  }
  // 2. The request belongs to this view's pump from now on.
  if (!rq->owner_view) {
    rq->owner_view = this;
    add_request(rq);
  }
  // 3. The host serves it now, or 4. keeps it for later.
  if (callback && callback->load_data(rq)) {
    rq->succeeded = true;
    if (rq->status == request::unset) rq->status = 200;
    (void)on_request_done(rq);
    return true;
  }
  if (rq->host_answer != 255 && rq->host_answer != -1 && rq->host_answer != 0) {
    note_pending_request(rq);
    return false;
  }
  // 5. The document's aliases and mounts.
  document* doc = requesting_document(this, rq);
  if (doc) {
    if (alias_table* aliases = alias_table::find(doc)) url = aliases->map_url(url.chars());
    tool::ustring wide = tool::from_utf8(url.chars());
    if (doc->serve_mounted(wide.chars(), bytes)) {
      serve_archive_answer(this, rq, bytes, url.chars());
      return true;
    }
  }
  // 6. The parent view.
  if (view* parent = get_parent_view(); parent && parent_hops < max_parent_hops) {
    ++parent_hops;
    bool answer = parent->load_by_scheme(rq);
    --parent_hops;
    return answer;
  }
  // 7. The process-wide loader of the host.
  if (api::data_loader) {
    tool::slice<unsigned char> answer = api::data_loader(url);
    if (answer.size() > 0) {
      rq->data.assign(tool::bytes(answer.start, answer.size()));
      rq->status = 200;
      rq->succeeded = true;
      (void)on_request_done(rq);
      return true;
    }
  }
  // 8. The network.
  tool::url parsed(url.chars());
  if (is_network_url(parsed)) {
    note_pending_request(rq);
    send_network_request(rq);
    return false;
  }
  // 9. Local schemes.
  rq->done.exchange(1);
  if (parsed.scheme == "vorlix") {
    tool::ustring name = tool::from_utf8(parsed.path.chars());
    tool::wchars item = name.chars();
    while (item.size() && item[0] == u'/') item = item.substr(1);
    tool::bytes found = engine_resource(item);
    if (found.size() > 0) {
      rq->data.assign(found);
      rq->status = 200;
      rq->succeeded = true;
    } else {
      rq->status = 404;
    }
    (void)on_request_done(rq);
    return true;
  }
  if (parsed.scheme == "res") {
    rq->status = 404;
    return true;
  }
  if (parsed.scheme == "data") {
    if (decode_data_request(rq, url.chars())) {
      rq->status = 200;
      rq->succeeded = true;
      (void)on_request_done(rq);
    }
    return true;
  }
  // A document that came from the network may not read local files: only
  // local documents reach "home:" and file URLs.
  if (doc && doc->from_network()) {
    rq->status = 404;
    return true;
  }
  if (parsed.scheme == "home") {
    tool::chars rest = url.length() > 7 ? url.chars().substr(7) : tool::chars();
    const tool::string base = home_url(this);
    tool::string file_url;
    if (base.is_empty()) {
      tool::ustring relative = tool::url::unescape(rest);
      tool::ustring path = tool::full_path(
          tool::module_relative_path(reinterpret_cast<const void*>(&default_documents), relative.chars()).chars());
      file_url = tool::url::path_to_file_url(path.chars());
    } else {
      // The host's base; what it names is loaded only when it is a file.
      file_url = tool::url::resolve(base.chars(), rest);
    }
    parsed.parse(file_url.chars());
    rq->loaded_url = file_url;
    url = file_url;
  }
  if (!parsed.is_file()) {
    rq->status = 404;
    return true;
  }
  // "file:///x" names the rooted path /x; a URL without a scheme is a path.
  tool::chars file_text = url.chars();
  for (char stop : {'#', '?'})
    if (int32_t at = file_text.index_of(stop); at >= 0) file_text = file_text.substr(0, at);
  tool::ustring path = parsed.scheme == "file" ? tool::url::file_url_to_path(file_text)
                                               : tool::url::unescape(parsed.path.chars());
  tool::mm_file file;
  errno = 0;
  if (file.open(path.chars()) || errno == 0) {
    rq->data.assign(file.bytes());
    file.close();
    (void)mount_zip_request(rq);
    rq->status = 200;
    rq->succeeded = true;
  } else {
    int32_t code = errno;
    rq->status = code;
    rq->succeeded = false;
    current_view_scope scope(this);
    debug_printf(0, 1, "failed to load \"%s\" file, error=%d\n", tool::to_utf8(path.chars()).c_str(), code);
  }
  (void)on_request_done(rq);
  return true;
}

bool view::mount_zip_request(request* rq) {
  if (!rq || (rq->type != 0 && rq->type != 2)) return false;
  if (tool::cabinet::is_zip(rq->data.begin(), rq->data.length())) {
    tool::handle<tool::cabinet> archive = cabinet_from_request(rq);
    if (!archive) return false;
    mount(tool::from_utf8(archive->name.chars()).chars(), archive.ptr());
  }
  return true;
}

tool::handle<tool::cabinet> view::cabinet_from_request(request* rq) {
  if (!rq) return nullptr;
  tool::string url = tool::to_utf8(rq->url.chars());
  tool::string base;
  tool::string entry;
  int32_t hash = url.chars().index_of('#');
  if (hash > 0) {
    base = tool::string(url.chars().substr(0, hash));
    base += '/';
    entry = tool::string(url.chars().substr(hash + 1));
  } else {
    base = url;
    if (base.is_empty() || base[base.length() - 1] != '/') base += '/';
  }
  tool::handle<tool::cabinet> archive(new tool::cabinet());
  if (archive->mount(std::move(rq->data), tool::string()) == 0) return nullptr;
  rq->data.size(0);
  archive->name = base;
  auto take = [&](tool::chars name) {
    tool::bytes file;
    if (!archive->get(name, file)) return false;
    rq->data.assign(file);
    rq->loaded_url = base;
    rq->loaded_url += name;
    return true;
  };
  if (!entry.is_empty() && take(entry.chars())) return archive;
  for (const char* name : default_documents)
    if (take(tool::chars(name))) return archive;
  return nullptr;
}

void view::note_pending_request(request* rq) {
  if (!rq) return;
  if (element* el = requester_element(rq)) (void)el->set_state(this, STATE_INCOMPLETE | STATE_BUSY);
  if (document* doc = requesting_document(this, rq)) doc->count_pending_request(rq);
}

void view::send_network_request(request* rq) { send_http_request(this, rq); }

// ---- requests ----

bool view::request_data(request* rq, bool synchronous) {
  if (!rq) return false;
  rq->synchronous = synchronous;
  rq->owner_view = this;
  // The target (else the root) and its ancestors, root first, may take the
  // request over: a widget that serves it marks it done.
  element* target = requester_element(rq);
  if (!target) target = root.ptr();
  if (target) {
    tool::handle<request> hold(rq);
    target->visit_ancestors([&](element* el) { (void)deliver_data_request(el, rq); });
  }
  rq->outstanding = false;
  if (rq->done.load()) return true;
  if (load_by_scheme(rq)) return true;
  // Started: the host or the network completes it later.
  rq->outstanding = true;
  if (!synchronous) return true;
  // A request the host keeps is completed later through this thread's
  // queue, which a wait here does not run: it would only time out. It goes
  // on as an asynchronous request and is delivered when it arrives.
  if (rq->host_answer != 255 && rq->host_answer != -1 && rq->host_answer != 0) {
    rq->synchronous = false;
    // A document's style sheet read this way is applied when it arrives.
    node* requester = rq->requester.ptr();
    if (rq->type == 2 && requester && requester == requester->get_document())
      add_request_callback(rq, [](request* done) {
        node* n = done->requester.ptr();
        document* d = n ? n->get_document() : nullptr;
        if (!d || !d->get_view()) return true;
        // The request keeps its bytes: the host may read them back.
        tool::array<uint8_t> bytes = done->data;
        on_style_data_arrived(*d, d->get_view(), done);
        done->data = std::move(bytes);
        // Counted as pending while the host kept it: the document counts it off.
        d->on_request_complete(done);
        return true;
      });
    return true;
  }
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (rq->done.load()) return true;
    // A transport on this thread's loop (the engine's own client) needs
    // the loop to run while we wait.
    if (dispatcher && dispatcher->is_owner_thread()) (void)dispatcher->process();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() > sync_request_timeout) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool view::request_data_queued(request* rq) {
  if (!request_data(rq, false) || rq->outstanding) return false;
  return complete_request(rq);
}

bool view::complete_request(request* rq) {
  if (!rq) return false;
  tool::handle<request> hold(rq);
  bool result = false;
  view* owner = rq->owner_view.ptr();
  if (!is_unconsumed(rq)) {
    result = true;
  } else if (owner && owner != this) {
    result = owner->complete_request(rq);
  } else {
    element* target = requester_element(rq);
    if (target && (rq->type == 0 || rq->type == 5)) {
      uint32_t states = STATE_BUSY;
      if (!rq->data.is_empty()) states |= STATE_INCOMPLETE;
      (void)target->clear_state(this, states);
    }
    (void)mount_zip_request(rq);
    if (!on_request_done(rq) && !rq->synchronous) {
      node* requester = rq->requester.ptr();
      document* doc = requester ? requester->get_document() : nullptr;
      if (requester && doc && doc->get_view()) {
        // The requesting element and its ancestors hear of the data; its
        // document takes the resource on the way up.
        if (requester->is_element())
          static_cast<element*>(requester)->on_data_arrived(this, rq);
        else
          doc->on_request_complete(rq);
        result = true;
      } else if (!requester && rq->type == 0) {
        result = load_from_request(rq);
      } else if (!requester && root) {
        root->on_request_complete(rq);
        result = true;
      }
    }
  }
  report_data_arrived(nullptr, rq);
  return result;
}

bool view::on_request_done(request* rq) {
  if (!rq) return false;
  rq->done.exchange(1);
  // Progress ends with the request; a script's progress function would
  // otherwise keep its context alive through the request it watches.
  rq->progress_callbacks = nullptr;
  report_data_arrived(nullptr, rq);
  if (callback && callback->data_loaded(rq)) {
    rq->delivery_state = 1;
    return true;
  }
  if (!rq->callbacks) return false;
  bool consumed = run_request_callbacks(rq);
  rq->callbacks = nullptr;
  if (consumed) rq->delivery_state = 1;
  return consumed;
}

namespace {

// An entry of a request's requester or delivery list. The element is held
// weakly: a frame's document keeps the request it came from, so a strong
// link would make frame, document and request keep each other alive.
class report_mark : public tool::resource {
 public:
  tool::weak_handle<element> el;
  bool window = false;

 protected:
  ~report_mark() override = default;
};

// Adds `el` (null: the window) to `list` unless it is there; true when
// added. The lists hold only report_mark entries.
bool note_once(tool::array<tool::handle<tool::resource>>& list, element* el) {
  for (const auto& h : list) {
    const auto* mark = static_cast<const report_mark*>(h.ptr());
    if (el ? mark->el.ptr() == el : mark->window) return false;
  }
  tool::handle<report_mark> mark(new report_mark());
  mark->el = el;
  mark->window = !el;
  list.push(tool::handle<tool::resource>(mark.ptr()));
  return true;
}

}  // namespace

void view::report_data_requested(element* el, request* rq) {
  if (rq && note_once(rq->requesters, el)) data_requested_hook(el, rq);
}

void view::report_data_arrived(element* el, request* rq) {
  if (rq && note_once(rq->delivered_to, el)) data_arrived_hook(el, rq);
}

// ---- the engine's resource loader ----

namespace {

// Serves the style layer's requests (sheets, fonts, image maps) through
// the view that shows the requesting document.
class view_resource_loader final : public resource_loader {
 public:
  bool load_request(view* v, request* rq, bool asynchronous) override {
    if (!v || !rq) return false;
    if (!asynchronous) return v->request_data(rq, true);
    if (!v->request_data(rq, false)) return false;
    // Outstanding with the host or the network: it completes later.
    if (!rq->outstanding) (void)v->complete_request(rq);
    return true;
  }
  // The face goes to the graphics back-end, which keeps it per family,
  // weight and italic; false without one or for bytes it cannot read.
  bool install_font(view*, tool::wchars family, int32_t weight, bool italic, tool::bytes data) override {
    gool::application* app = gool::process_application();
    return app && app->install_font(family, weight, italic, data);
  }
  bool define_image_map(document* doc, const image_map_definition& map) override {
    if (!doc) return !map.sources.is_empty();
    tool::array<document::image_map_source> sources;
    for (const image_map_definition::source& s : map.sources)
      sources.push(document::image_map_source{tool::from_utf8(s.url.chars()), s.resolution});
    tool::value items = tool::value::make_array(0);
    // A bare name is the one-part item form (the next cell in order).
    for (int32_t i = 0; i < map.items.length(); ++i) {
      if (map.items[i].is_array()) {
        items.set_element(i, map.items[i]);
        continue;
      }
      tool::value one = tool::value::make_array(0);
      one.set_element(0, map.items[i]);
      items.set_element(i, one);
    }
    return doc->define_image_map(map.name.chars(), sources.as_slice(), map.columns, map.rows, items);
  }
};

}  // namespace

void install_view_resource_loader() {
  static view_resource_loader loader;
  set_resource_loader(&loader);
}

}  // namespace html
