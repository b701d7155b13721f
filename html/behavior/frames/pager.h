#pragma once
// The "pager" behavior: a print preview. It keeps a window-less print view
// holding a page template (margins, header, footer, page numbers) whose
// "pageframe" element (a "page-content-box") loads the document to print;
// that document is cut into pages at the content box's height. On screen
// the pager fills itself with a grid of PAGEBOX elements ("page-box"), each
// showing one page rendered through the print view in the selected
// printer's page proportions. Printing draws the same pages into the
// printer's page graphics.

#include <cstdint>

#include "gool/geom.h"
#include "gool/print_target.h"
#include "html/behavior/frames/frame.h"
#include "html/dom/layout_engine.h"
#include "html/view/print_view.h"

namespace gool {
class image;
}

namespace html::behavior {

// Behavior events of the pager.
enum : uint32_t {
  EVT_PAGINATION_START = 224,
  EVT_PAGINATION_END = 226,
};

// A printer as scripts see it.
struct printer_record {
  tool::ustring id, name, share_name, comment, location;
  bool is_default = false;
};

// Where the pager finds printers: the platform installs one; without it
// only the application's default printer is known.
class printer_service {
 public:
  virtual ~printer_service() = default;
  // No owner and no name: the default printer; an owner and no name: the
  // print-setup dialog over the owner's window; a name: that printer. Null
  // when cancelled or unknown.
  virtual tool::handle<gool::print_target> select(view* owner, tool::wchars name) = 0;
  virtual tool::array<printer_record> printers() = 0;
};
void set_printer_service(printer_service* service);
printer_service* current_printer_service();

class page_box_ctl;
class page_content_box_ctl;

class pager_ctl : public ctl {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);

  tool::string name() const override { return tool::string("pager"); }
  int32_t control_type() const override { return 31; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  // Script class "pager": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool on_data_arrived(view* v, element* el, request* rq) override;
  bool on_data_request(view* v, element* el, request* rq) override;
  bool draw_background(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::pager_ctl"); }

  // A page content box's requests, told to the pager's view.
  virtual void forward_data_request(request* rq);
  virtual void forward_data_arrived(request* rq);

  // Selects the default printer, loads the template and the "src"
  // document; posted by attach.
  bool start(view* v);
  bool load_template(tool::wchars url);
  bool load_content(tool::wchars url);
  bool load_content_bytes(tool::bytes data, tool::wchars url);
  void reset_pagination();
  // Places the page boxes in a grid over the pager's content box.
  void layout_grid(view* v);
  // Page `n` in the print view: numbers, parity, title and URL, the view at
  // the page's size.
  void prepare_page(int32_t n);
  // Page `n` scaled into a new bitmap of `width` x `height`.
  tool::handle<gool::image> render_page(int32_t n, int32_t width, int32_t height);
  // Page `n` drawn into a printer page's graphics.
  void render_page_to(gool::graphics* g, int32_t n);
  // Prints every page, or the listed ones (numbers from 1) when `list` is
  // set; false without a printer or when the job could not run.
  bool print(const tool::array<int32_t>* list);
  // The name the print job gets.
  tool::ustring job_name();
  // Makes `target` the printer and paginates for it again; false for null.
  bool use_printer(tool::handle<gool::print_target> target);

  int32_t page_count() const { return pages.length(); }
  void set_page(int32_t n);
  // The page size in pixels at 96 per inch (the printable area).
  gool::size page_size() const;
  // The pager that owns print view `v`, or null.
  static pager_ctl* of_print_view(const view* v);
  page_content_box_ctl* content_box() const;
  element* content_box_element() const;
  // The document being paginated: the content box's.
  document* paginated_document() const;

  element* el = nullptr;
  tool::weak_handle<view> host;
  tool::handle<gool::print_target> target;
  tool::handle<print_view> pview;
  int32_t rows = unset, cols = unset;
  int32_t current_page = unset;
  tool::array<tool::handle<element>> page_boxes;
  tool::array<tool::handle<page_content_box_ctl>> content_boxes;
  gool::size paginated_size;
  // The document's height while paginated: as tall as its content.
  int32_t paginated_height = 0;
  tool::array<page_range> pages;
  page_content_box_ctl* paginating_box = nullptr;
  tool::ustring document_name;

 protected:
  ~pager_ctl() override { release_all(); }

 private:
  void release_all();
  void relayout_template(print_view* pv, gool::size page, const tool::array<element*>& changed);
};

// The template's content box, in the print view: loads the document,
// paginates it at its own height and draws the current page of it.
class page_content_box_ctl : public frame_ctl {
 public:
  tool::string name() const override { return tool::string("page-content-box"); }
  bool attach(view* v, element* el) override;
  bool on_data_arrived(view* v, element* el, request* rq) override;
  bool on_data_request(view* v, element* el, request* rq) override;
  void on_size(view* v, element* el) override;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  tool::ustring content_style_url(element* el) const override;
  tool::chars class_name() const override { return tool::chars("html::behavior::page_content_box_ctl"); }

  element* box = nullptr;
  int32_t index = 0;
  int32_t page_no = 1;

 protected:
  ~page_content_box_ctl() override = default;

 private:
  pager_ctl* pager_of(view* v) const;
};

// A page shown on screen, a child of the pager: caches its page's image.
class page_box_ctl : public frame_ctl {
 public:
  tool::string name() const override { return tool::string("page-box"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool draw_background(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  bool draw_content(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  tool::chars class_name() const override { return tool::chars("html::behavior::page_box_ctl"); }

  int32_t page_no = 0;
  tool::handle<gool::image> image;

 protected:
  ~page_box_ctl() override = default;
};

void register_pager_behaviors();

}  // namespace html::behavior
