#pragma once
// Printing through the 2-D device: each page is drawn into a command list
// (a recording), and a print control plays the closed list onto a page of
// the print job's document target.

#include "platform/d2d/d2d1.h"

namespace d2d1 {

// The document of a print job that pages are written to.
class print_document_target : public tool::resource {
 public:
  // Plays `recording` (drawn in device-independent pixels) onto a new page
  // of `size` device-independent pixels.
  virtual result add_page(cairo_surface_t* recording, size_f size) = 0;
  // Ends the document; no page can follow.
  virtual result close() = 0;

 protected:
  ~print_document_target() override = default;
};

// Drawing kept for playing later: its target records until close().
class command_list : public tool::resource {
 public:
  // A list whose target covers `size` device-independent pixels.
  static tool::handle<command_list> create(size_u size);
  render_target* target() const { return target_.ptr(); }
  // wrong_state while its target draws or when closed already.
  result close();
  bool is_closed() const { return closed_; }
  cairo_surface_t* recording() const { return recording_; }

 protected:
  ~command_list() override;

 private:
  command_list() = default;
  cairo_surface_t* recording_ = nullptr;
  tool::handle<render_target> target_;
  bool closed_ = false;
};

// Hands closed command lists to a document target, one page each.
class print_control : public tool::resource {
 public:
  // Null without a target.
  static tool::handle<print_control> create(print_document_target* target);
  // invalid_arg for a list that is not closed or a page without area;
  // wrong_state after close.
  result add_page(command_list* list, size_f page_size);
  result close();

 protected:
  ~print_control() override = default;

 private:
  print_control() = default;
  tool::handle<print_document_target> target_;
  bool closed_ = false;
};

}  // namespace d2d1
