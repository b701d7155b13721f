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

namespace {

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
};

}  // namespace

VORLIX_DEV_COMMAND(load, "URL: load a document headless; print its events and requests") {
  if (argc != 1) {
    std::fprintf(stderr, "usage: vorlix-dev load URL\n");
    return 2;
  }
  std::string url = argv[0];
  // A local path becomes a file URL.
  std::error_code ec;
  if (url.find(':') == std::string::npos || std::filesystem::exists(url, ec)) {
    std::string full = std::filesystem::absolute(url, ec).string();
    url = tool::url::path_to_file_url(tool::chars(full.c_str(), int32_t(full.size()))).c_str();
  }
  auto v = tracing_view::create();
  tool::ustring wide = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
  bool loaded = v->load_url(wide.chars());
  v->pump();
  if (html::document* doc = v->root.ptr())
    std::printf("document %s\n", narrow(doc->url()).c_str());
  else
    std::printf("no document\n");
  v->shutdown();
  return loaded ? 0 : 1;
}
