// vorlix-dev load URL: loads a document into a headless view and prints the
// life-cycle events it raises and every request with its status and the URL
// its data came from.
#include <cstdio>
#include <filesystem>
#include <string>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/request.h"
#include "html/view/test_view.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/network_options.h"

namespace {

// Loads a document into a headless view and prints what happens along the way. tracing_view
// overrides three hooks of test_view, prints its lines around the inherited calls and returns
// their answers unchanged. The command reads its switches, starts the network, turns a local path
// into a URL, loads it, pumps until no more network answers are awaited, and shuts the view down
// last. event_name returns null for an event that is not traced, and send_event then prints
// nothing.
const char* event_name(uint32_t cmd) {
  switch (cmd) {
    case html::BEHAVIOR_DOCUMENT_CREATED: return "newdocument";
    case html::BEHAVIOR_DOCUMENT_PARSED: return "parsed";
    case html::BEHAVIOR_DOCUMENT_READY: return "ready";
    case html::BEHAVIOR_CONTENT_CHANGED: return "contentchange";
    case html::BEHAVIOR_DOCUMENT_COMPLETE: return "complete";
    case html::BEHAVIOR_LOAD: return "load";
    case html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST: return "closerequest";
    case html::BEHAVIOR_DOCUMENT_BEFORE_UNLOAD: return "beforeunload";
    case html::BEHAVIOR_DOCUMENT_CLOSE: return "close";
    default: return nullptr;
  }
}

std::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()).c_str(); }

class tracing_view : public html::test_view {
 public:
  static tool::handle<tracing_view> create() { return tool::handle<tracing_view>(new tracing_view()); }

  bool send_event(html::event_behavior& evt) override {
    if (const char* name = event_name(evt.cmd()))
      std::printf("event   %-14s reason %d\n", name, evt.reason());
    return html::test_view::send_event(evt);
  }
  bool load_by_scheme(html::request* rq) override {
    // The inherited call goes first because the line below reports the status, data and source URL
    // as they stand after it. A status still unset is printed as outstanding, and its result can
    // follow through on_request_done.
    bool answer = html::test_view::load_by_scheme(rq);
    std::printf("request %s (type %d): ", narrow(rq->url).c_str(), rq->type);
    if (rq->status == html::request::unset)
      std::printf("outstanding");
    else
      std::printf("status %d, %d bytes", rq->status, rq->data.length());
    if (!rq->loaded_url.is_empty()) std::printf(", from %s", rq->loaded_url.c_str());
    std::printf("\n");
    return answer;
  }
  bool on_request_done(html::request* rq) override {
    // The network's answers, as they end.
    if (rq->outstanding) {
      // Printed before the inherited handler runs, so the line shows the request as it arrived
      // here.
      std::printf("answer  %s: status %d, %d bytes", narrow(rq->url).c_str(), rq->status, rq->data.length());
      if (!rq->loaded_url.is_empty()) std::printf(", from %s", rq->loaded_url.c_str());
      std::printf("\n");
    }
    return html::test_view::on_request_done(rq);
  }
};

}  // namespace

VORLIX_DEV_COMMAND(load,
                   "[--own-client] [--ca FILE] URL: load a document headless; print its events and requests "
                   "(network requests when they end)") {
  const char* target = nullptr;
  for (int i = 0; i < argc; ++i) {
    bool bad = false;
    if (vorlix_dev::read_network_switch(argc, argv, i, bad)) {
      // A good switch goes on to the next argument. A bad switch, or a second URL, falls through
      // to the usage text.
      if (!bad) continue;
    } else if (!target) {
      target = argv[i];
      continue;
    }
    std::fprintf(stderr, "usage: vorlix-dev load [--own-client] [--ca FILE] URL\n");
    return 2;
  }
  if (!target) {
    std::fprintf(stderr, "usage: vorlix-dev load [--own-client] [--ca FILE] URL\n");
    return 2;
  }
  vorlix_dev::start_network();
  std::string url = target;
  // A local path becomes a file URL.
  std::error_code ec;
  // A name without a colon is taken as a path whether or not it exists; one with a colon only if
  // such a file exists. Run in /tmp, "page.htm" becomes the file URL of /tmp/page.htm. Passing ec
  // makes these calls report errors without throwing.
  if (url.find(':') == std::string::npos || std::filesystem::exists(url, ec)) {
    std::string full = std::filesystem::absolute(url, ec).string();
    url = tool::url::path_to_file_url(tool::chars(full.c_str(), int32_t(full.size()))).c_str();
  }
  auto v = tracing_view::create();
  tool::ustring wide = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
  bool loaded = v->load_url(wide.chars());
  // Pumping to the end: network answers arrive from the worker threads.
  do v->pump();
  while (vorlix_dev::wait_for_network(v.ptr()));
  if (html::document* doc = v->root.ptr()) {
    std::printf("document %s\n", narrow(doc->url()).c_str());
    // A document in the view counts as loaded even if load_url answered false; that answer decides
    // the exit code only when there is no document.
    loaded = true;
  } else {
    std::printf("no document\n");
  }
  // Comes after the last use of doc, which is a plain pointer borrowed from the view's root.
  v->shutdown();
  return loaded ? 0 : 1;
}
