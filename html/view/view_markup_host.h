#pragma once
// What the parser asks of a view while it reads a document: includes load
// synchronously through the view's loading chain, media conditions see the
// view's and document's variables, style sources go to the document's
// sheets, and the end of the stream is announced. The view's own documents
// and the documents of frames read through it.

#include "html/dom/dom_builder.h"

namespace html {

class document;
class view;

class view_markup_host final : public markup_host {
 public:
  view_markup_host(view* v, document* d) : view_(v), doc_(d) {}

  bool load_include(tool::chars url, tool::array<uint8_t>& data) override;
  bool media_matches(tool::wchars media, tool::chars url, int32_t line) override;
  void style_source(element* el, int32_t) override;
  void document_parsed(element* root) override;

 private:
  view* view_;
  document* doc_;
};

}  // namespace html
