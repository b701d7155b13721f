#pragma once
// A markup host for pages read outside a view's loader (tools, tests,
// benchmarks): STYLE and LINK elements go to the document's sheets and
// includes are refused.

#include <cstdint>

#include "html/css/document_sheets.h"
#include "html/css/media_condition.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"

namespace html {

class sheet_host final : public markup_host {
 public:
  explicit sheet_host(document* doc) : doc_(doc) {}
  bool load_include(tool::chars, tool::array<uint8_t>&) override { return false; }
  void style_source(element* el, int32_t) override { html::style_source(*doc_, el); }
  bool media_matches(tool::wchars media, tool::chars url, int32_t line) override {
    return media_text_matches(doc_, doc_ ? doc_->get_view() : nullptr, media, url, line);
  }

 private:
  document* doc_;
};

}  // namespace html
