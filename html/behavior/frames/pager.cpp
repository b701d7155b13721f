#include "html/behavior/frames/pager.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/behavior/named_calls.h"
#include "html/css/element_style.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/request.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr char16_t default_template_url[] = u"vorlix:default-page-template.htm";

printer_service* installed_service = nullptr;

// Print views and the pagers that own them.
std::unordered_map<const view*, pager_ctl*>& pagers_by_view() {
  static std::unordered_map<const view*, pager_ctl*> table;
  return table;
}

// Without a platform service: the application's default printer only.
class application_printers final : public printer_service {
 public:
  tool::handle<gool::print_target> select(view* owner, tool::wchars name) override {
    gool::application* app = gool::process_application();
    if (!app || owner || name.size()) return nullptr;
    tool::handle<tool::resource> r = app->printer_dialog();
    return tool::handle<gool::print_target>(dynamic_cast<gool::print_target*>(r.ptr()));
  }
  tool::array<printer_record> printers() override {
    tool::array<printer_record> out;
    gool::application* app = gool::process_application();
    if (!app) return out;
    for (const tool::ustring& n : app->list_printers()) {
      printer_record r;
      r.id = r.name = n;
      r.is_default = out.is_empty();
      out.push(r);
    }
    return out;
  }
};

// An absolute URL stays as written (composing a parsed "file:///" URL
// again doubles its slash).
tool::ustring resolve_against(element* el, tool::wchars url) {
  document* d = el ? el->get_document() : nullptr;
  if (!d || url.size() == 0) return tool::ustring(url);
  const tool::string narrow = tool::to_utf8(url);
  if (tool::url(narrow.chars()).is_absolute()) return tool::ustring(url);
  return tool::from_utf8(d->resolve_url(narrow.chars()).chars());
}

template <class T>
T* behavior_of(element* e) {
  for (ctl* b = e ? e->behaviors.ptr() : nullptr; b; b = b->next.ptr())
    if (auto* t = dynamic_cast<T*>(b)) return t;
  return nullptr;
}

element* first_match(view* v, element* root, const char16_t* selector) {
  return root ? find_first_element(v, root, false, false, tool::wchars::from_cstr(selector)) : nullptr;
}

tool::ustring text_of_int(int32_t n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", int(n));
  return tool::from_utf8(tool::chars::from_cstr(buffer));
}

class pager_factory : public ctl_factory {
 public:
  pager_factory() : ctl_factory(tool::chars("pager")) {}
  tool::handle<ctl> create(element* el) override {
    view* v = el ? el->get_view() : nullptr;
    if (!v) return nullptr;
    if (v->is_print_view()) {
      v->output_debug_text(0, 2, tool::chars("behavior:pager cannot be created inside printint view"));
      return nullptr;
    }
    return tool::handle<ctl>(new pager_ctl());
  }

 protected:
  ~pager_factory() override = default;
};

}  // namespace

void set_printer_service(printer_service* service) { installed_service = service; }

printer_service* current_printer_service() {
  static application_printers fallback;
  return installed_service ? installed_service : &fallback;
}

// ---- pager ----

pager_ctl* pager_ctl::of_print_view(const view* v) {
  auto& table = pagers_by_view();
  auto it = table.find(v);
  return it == table.end() ? nullptr : it->second;
}

bool pager_ctl::attach(view* v, element* e) {
  attached_to = e;
  el = e;
  host = v;
  gool::application* app = gool::process_application();
  tool::handle<tool::resource> made = app ? app->create_print_view() : nullptr;
  pview = tool::handle<print_view>(dynamic_cast<print_view*>(made.ptr()));
  if (!pview || !v) return false;
  pagers_by_view()[pview.ptr()] = this;
  tool::handle<pager_ctl> self(this);
  tool::weak_handle<view> owner(v);
  v->post_call([self, owner] {
    if (owner.ptr() && self->el) (void)self->start(owner.ptr());
  });
  return true;
}

void pager_ctl::release_all() {
  if (pview) {
    pagers_by_view().erase(pview.ptr());
    tool::handle<print_view> pv = pview;
    pview = nullptr;
    pv->shutdown();
  }
  target = nullptr;
  (void)page_boxes.size(0);
  (void)content_boxes.size(0);
  (void)pages.size(0);
  paginated_size = gool::size();
}

void pager_ctl::detach(view* v, element* e) {
  release_all();
  if (e && e->children.length()) e->remove_children(0, e->children.length(), v);
  el = nullptr;
}

bool pager_ctl::start(view* v) {
  tool::handle<gool::print_target> chosen = current_printer_service()->select(nullptr, tool::wchars());
  if (!chosen || !pview) return false;
  target = chosen;
  current_page = 1;
  pview->set_parent_view(v);
  if (!load_template(tool::wchars())) return false;
  tool::ustring src = attribute_text(el, "src");
  if (!src.is_empty()) (void)load_content(src.chars());
  tool::handle<event_behavior> ready(new event_behavior(el, u"paginationready"));
  v->post_event(*ready, false);
  return true;
}

bool pager_ctl::load_template(tool::wchars url) {
  if (!pview || !el) return false;
  (void)content_boxes.size(0);
  paginated_size = gool::size();
  (void)pages.size(0);
  tool::ustring full(url);
  if (full.is_empty()) full = resolve_against(el, attribute_text(el, "page-template").chars());
  if (full.is_empty()) full = tool::ustring(default_template_url);
  tool::handle<request> rq = request::create(full.chars(), 5);
  rq->requester = el;
  if (pview->request_data(rq.ptr(), true) && rq->succeeded && !rq->data.is_empty()) {
    (void)pview->load_from_request(rq.ptr());
    // The template lays out at the page's size; its content box then
    // paginates the document for it.
    const gool::size page = page_size();
    if (pview->root && page.width > 0) (void)pview->root->layout_to_size(pview.ptr(), page.width, page.height);
    return pview->root != nullptr;
  }
  tool::string narrow = tool::to_utf8(full.chars());
  char message[1024];
  std::snprintf(message, sizeof message, "cannot load page template %s\n", narrow.c_str());
  if (view* v = host.ptr()) v->output_debug_text(0, 1, tool::chars::from_cstr(message));
  return false;
}

element* pager_ctl::content_box_element() const {
  if (!pview || !pview->root) return nullptr;
  element* e = first_match(pview.ptr(), pview->root.ptr(), u"pageframe");
  return e && behavior_of<page_content_box_ctl>(e) ? e : nullptr;
}

page_content_box_ctl* pager_ctl::content_box() const { return behavior_of<page_content_box_ctl>(content_box_element()); }

document* pager_ctl::paginated_document() const { return frame_ctl::content_document(content_box_element()); }

bool pager_ctl::load_content(tool::wchars url) {
  current_page = 1;
  element* box = content_box_element();
  page_content_box_ctl* b = content_box();
  if (!box || !b) return false;
  tool::ustring full = resolve_against(el, url);
  return b->load_url(pview.ptr(), box, full.chars());
}

bool pager_ctl::load_content_bytes(tool::bytes data, tool::wchars url) {
  current_page = 1;
  element* box = content_box_element();
  page_content_box_ctl* b = content_box();
  if (!box || !b) return false;
  tool::ustring full = resolve_against(el, url);
  (void)b->load_with_transition(pview.ptr(), box, full.chars(), tool::chars("utf-8"), data);
  reset_pagination();
  return true;
}

gool::size pager_ctl::page_size() const {
  if (!target) return gool::size();
  const float dpi_x = target->dpi_x > 0 ? float(target->dpi_x) : 96.0f;
  const float dpi_y = target->dpi_y > 0 ? float(target->dpi_y) : 96.0f;
  return gool::size(int32_t(float(std::abs(target->page.width())) / dpi_x * 96),
                    int32_t(float(std::abs(target->page.height())) / dpi_y * 96));
}

void pager_ctl::reset_pagination() {
  view* v = host.ptr();
  (void)page_boxes.size(0);
  (void)pages.size(0);
  paginated_size = gool::size();
  (void)content_boxes.size(0);
  if (el && v && el->children.length()) el->remove_children(0, el->children.length(), v);
  if (pview && pview->root) {
    const gool::size page = page_size();
    (void)pview->root->layout_to_size(pview.ptr(), page.width, page.height);
    (void)pview->flush_updates();
    // A box whose size did not change hears no size change: it paginates
    // here.
    if (pages.is_empty())
      if (element* box = content_box_element()) content_box()->on_size(pview.ptr(), box);
  }
  if (v && el) v->refresh_element(el);
}

bool pager_ctl::use_printer(tool::handle<gool::print_target> chosen) {
  if (!chosen) return false;
  target = chosen;
  reset_pagination();
  return true;
}

void pager_ctl::set_page(int32_t n) {
  const int32_t count = page_count();
  current_page = count < 2 ? 1 : std::clamp(n, 1, count);
  for (const auto& b : page_boxes)
    if (page_box_ctl* pb = behavior_of<page_box_ctl>(b.ptr())) pb->image = nullptr;
  if (view* v = host.ptr()) {
    layout_grid(v);
    v->refresh_element(el);
  }
}

void pager_ctl::layout_grid(view* v) {
  if (!pview || !el || !v || !target) return;
  const gool::rect content = el->content_box(v, element::space_self);
  if (content.width() <= 0 && content.height() <= 0) return;
  int32_t r = 1, c = 1;
  if (!el->get_int_attr_or_style(tool::chars("rows"), r)) r = 1;
  if (!el->get_int_attr_or_style(tool::chars("cols"), c)) c = 1;
  rows = std::max(r, 1);
  cols = std::max(c, 1);
  int32_t gap_x = 0, gap_y = 0;
  if (const style* s = el->used_style_of(v)) {
    if (s->box.border_spacing_x.is_set()) gap_x = length_pixels(v, el, s->box.border_spacing_x, 0, 0);
    if (s->box.border_spacing_y.is_set()) gap_y = length_pixels(v, el, s->box.border_spacing_y, 0, 0);
  }
  const gool::size page = page_size();
  if (page.width <= 0 || page.height <= 0) return;
  const double aspect = double(page.width) / double(page.height);
  const int32_t cell_w = (content.width() - gap_x * (cols - 1)) / cols;
  const int32_t cell_h = (content.height() - gap_y * (rows - 1)) / rows;
  if (cell_w <= 0 || cell_h <= 0) return;
  int32_t box_w, box_h;
  if (aspect > double(cell_w) / double(cell_h)) {
    box_w = cell_w;
    box_h = int32_t(cell_w / aspect);
  } else {
    box_h = cell_h;
    box_w = int32_t(aspect * cell_h);
  }
  bool created = false;
  int32_t k = 0;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t col = 0; col < cols; ++col, ++k) {
      const int32_t x = col * (cell_w + gap_x) + (cell_w - box_w) / 2;
      const int32_t y = row * (cell_h + gap_y) + (cell_h - box_h) / 2;
      if (k >= page_boxes.length()) {
        tool::handle<element> box = element::create(tag("pagebox"));
        el->append_child(box.ptr(), v);
        page_boxes.push(box);
        created = true;
      }
      element* box = page_boxes[k].ptr();
      (void)box->ensure_layout(v);
      box->set_border_box_dim(box_w, box_h);
      (void)box->set_border_box_pos(x, y);
    }
    if (created) v->refresh_element(el);
  }
}

bool pager_ctl::draw_background(view* v, gool::graphics*, element* e, const gool::rect&, gool::point) {
  if (target) layout_grid(v);
  (void)e;
  return false;
}

void pager_ctl::forward_data_request(request* rq) {
  if (view* v = host.ptr(); v && el) (void)on_data_request(v, el, rq);
}

void pager_ctl::forward_data_arrived(request* rq) {
  if (view* v = host.ptr(); v && el) (void)on_data_arrived(v, el, rq);
}

bool pager_ctl::on_data_request(view* v, element* e, request* rq) {
  if (v && rq) v->report_data_requested(e, rq);
  return false;
}

bool pager_ctl::on_data_arrived(view* v, element* e, request* rq) {
  if (v && rq) v->report_data_arrived(e, rq);
  return false;
}

void pager_ctl::prepare_page(int32_t n) {
  if (!pview || !pview->root) return;
  print_view* pv = pview.ptr();
  document* root = pv->root.ptr();
  const int32_t count_before = page_count();
  pv->current_page = n;
  tool::array<element*> changed;
  auto set_value = [&](const char16_t* selector, const tool::value& val) {
    element* e = first_match(pv, root, selector);
    if (!e) return;
    tool::value now;
    if (e->get_value_via_view(pv, now, false) && now.to_string() == val.to_string()) return;
    (void)e->set_value(pv, val, false);
    changed.push(e);
  };
  const tool::wchars parity = n % 2 == 0 ? tool::wchars(u"even") : tool::wchars(u"odd");
  const bool parity_changed = root->attributes.get(attribute_id("page-parity")).chars() != parity;
  (void)root->set_attribute(attribute_id("page-no"), text_of_int(n).chars(), pv);
  (void)root->set_attribute(attribute_id("page-parity"), parity, pv);
  set_value(u"#page-no", tool::value::from_int(n));
  set_value(u"#total-pages", tool::value::from_int(count_before));
  if (document* doc = paginated_document()) {
    if (element* title = first_match(pv, doc, u"head>title")) {
      tool::value t;
      if (title->get_value_via_view(pv, t, false)) set_value(u"#document-title", t);
    }
    tool::ustring url = tool::url::unescape(tool::to_utf8(doc->url().chars()).chars());
    set_value(u"#document-url", tool::value::from_string(url));
  }
  // Parity rules may move the content box: the template (not the content
  // document) is styled again and laid out anew.
  if (parity_changed) {
    element* box = content_box_element();
    tool::array<element*> stack;
    stack.push(root);
    while (!stack.is_empty()) {
      element* e = stack.pop();
      compute_style(*e, pv, root);
      // The box keeps its layout (and the paginated document's) unless
      // its size changes; its parent places it anew.
      if (e == box) continue;
      changed.push(e);
      for (element* c = e->first_element_child(); c; c = c->next_element_sibling()) stack.push(c);
    }
  }
  const gool::size page = page_size();
  (void)pv->flush_updates();
  relayout_template(pv, page, changed);
  if (page_count() != count_before) {
    (void)changed.size(0);
    set_value(u"#total-pages", tool::value::from_int(page_count()));
    relayout_template(pv, page, changed);
  }
  pv->current_page = n;
}

void pager_ctl::relayout_template(print_view* pv, gool::size page, const tool::array<element*>& changed) {
  document* root = pv->root.ptr();
  // Only the changed elements and what contains them.
  for (element* e : changed)
    for (element* x = e; x; x = x->layout_parent()) x->drop_layout(pv);
  (void)root->layout_to_size(pv, page.width, page.height);
  // A box whose size changed paginates again; the template's layout may
  // also have laid the document out at the box's height, cutting off the
  // pages below it.
  element* box = content_box_element();
  page_content_box_ctl* cb = content_box();
  document* doc = frame_ctl::content_document(box);
  if (!box || !cb || !doc) return;
  const gool::rect content = box->content_box(pv, element::space_self);
  if (gool::size(content.width(), content.height()) != paginated_size || pages.is_empty()) {
    cb->on_size(pv, box);
  } else if (doc->layout_record()->content_height < paginated_height) {
    (void)doc->layout_to_size(pv, paginated_size.width, paginated_height);
  }
}

tool::handle<gool::image> pager_ctl::render_page(int32_t n, int32_t width, int32_t height) {
  gool::application* app = gool::process_application();
  const gool::size page = page_size();
  if (!app || !pview || width <= 0 || height <= 0 || page.width <= 0 || page.height <= 0) return nullptr;
  tool::handle<gool::bitmap> bitmap = app->create_bitmap(width, height);
  if (!bitmap) return nullptr;
  tool::handle<gool::graphics> g = app->create_graphics_for(bitmap.ptr(), gool::argb(255, 255, 255, 255));
  if (!g) return nullptr;
  prepare_page(n);
  {
    gool::state_depth_guard depth(g.ptr());
    g->save_state();
    g->scale(float(width) / float(page.width), float(height) / float(page.height));
    (void)g->push_clip_rect(gool::rect(0, 0, page.width, page.height));
    pview->page_graphics = g;
    pview->render_document(nullptr, false);
    pview->page_graphics = nullptr;
    g->pop_clip();
  }
  g = nullptr;
  return tool::handle<gool::image>(bitmap.ptr());
}

void pager_ctl::render_page_to(gool::graphics* g, int32_t n) {
  if (!g || !pview || !target) return;
  const gool::size page = page_size();
  const float dpi_x = target->dpi_x > 0 ? float(target->dpi_x) : 96.0f;
  const float dpi_y = target->dpi_y > 0 ? float(target->dpi_y) : 96.0f;
  tool::handle<gool::graphics> previous = pview->page_graphics;
  prepare_page(n);
  gool::state_depth_guard depth(g);
  g->save_state();
  g->translate(float(target->page.left), float(target->page.top));
  g->scale(dpi_x / 96, dpi_y / 96);
  (void)g->push_clip_rect(gool::rect(0, 0, page.width, page.height));
  pview->page_graphics = g;
  (void)pview->flush_updates();
  pview->render_document(nullptr, false);
  g->pop_clip();
  pview->page_graphics = previous;
}

tool::ustring pager_ctl::job_name() {
  if (!document_name.is_empty()) return document_name;
  if (document* doc = paginated_document(); doc && pview) {
    if (element* title = first_match(pview.ptr(), doc, u"head>title")) {
      tool::value t;
      if (title->get_value_via_view(pview.ptr(), t, false)) {
        tool::ustring text = t.to_string();
        if (!text.is_empty()) return text;
      }
    }
  }
  return tool::ustring(u"Vorlix Doc");
}

bool pager_ctl::print(const tool::array<int32_t>* list) {
  if (!target || !pview) return false;
  tool::handle<pager_ctl> self(this);
  tool::handle<gool::print_target> printer = target;
  const int32_t count = page_count();
  const tool::ustring job = job_name();
  if (!list) {
    return printer->print(job.chars(), [&](gool::graphics* g, int32_t k) {
      render_page_to(g, k);
      return k < count;
    });
  }
  const int32_t n = list->length();
  auto valid = [&](int32_t k) { return k >= 1 && k <= n && (*list)[k - 1] >= 1 && (*list)[k - 1] <= count; };
  // An invalid entry ends the job before its page is started: no empty
  // sheet, and no job at all when the first entry is invalid.
  if (!valid(1)) return false;
  return printer->print(job.chars(), [&](gool::graphics* g, int32_t k) {
    if (!valid(k)) return false;
    render_page_to(g, (*list)[k - 1]);
    return valid(k + 1);
  });
}

bool pager_ctl::on_script_call(view* v, element* e, method_params& params) {
  const tool::array<tool::value>& a = params.arguments;
  const tool::chars name = params.name.chars();
  const int32_t n = a.length();
  auto result = [&](const tool::value& r) {
    params.result = r;
    return true;
  };
  auto boolean = [&](bool b) { return result(tool::value::from_bool(b)); };
  if (name == tool::chars("pages") || name == tool::chars("pagesTotal")) return result(tool::value::from_int(page_count()));
  if (name == tool::chars("page") || name == tool::chars("pageNo")) {
    if (n >= 1) {
      set_page(a[0].to_int());
      return result(tool::value());
    }
    return result(tool::value::from_int(current_page == unset ? 1 : current_page));
  }
  if (name == tool::chars("loadFile")) {
    if (!v || n < 1 || !a[0].is_string()) return boolean(false);
    const bool started = load_content(a[0].get_string().chars());
    if (started) reset_pagination();
    return boolean(started);
  }
  if (name == tool::chars("loadHtml")) {
    tool::array<uint8_t> bytes;
    if (n >= 1 && a[0].is_string()) {
      tool::string s = tool::to_utf8(a[0].get_string().chars());
      bytes.assign(tool::bytes(reinterpret_cast<const uint8_t*>(s.c_str()), s.length()));
    } else if (n >= 1 && a[0].is_bytes()) {
      bytes.assign(a[0].get_bytes());
    } else {
      return result(tool::value::from_error_message("bytes or string expected"));
    }
    if (!v) return boolean(false);
    tool::ustring url = n > 1 && a[1].is_string() ? a[1].get_string() : tool::ustring();
    (void)load_content_bytes(tool::bytes(bytes.begin(), bytes.length()), url.chars());
    return boolean(true);
  }
  if (name == tool::chars("loadDocument")) {
    if (n == 1 && a[0].is_string()) {
      (void)load_content(a[0].get_string().chars());
      return boolean(true);
    }
    if (n == 2 && a[0].is_string() && a[1].is_string()) {
      tool::ustring templ = resolve_against(e, a[0].get_string().chars());
      if (!load_template(templ.chars())) return result(tool::value::from_error_message("loading template"));
      if (!load_content(a[1].get_string().chars())) return result(tool::value::from_error_message("loading document"));
      reset_pagination();
      return boolean(true);
    }
    return false;
  }
  if (name == tool::chars("documentName")) {
    if (n >= 1) {
      document_name = a[0].to_string();
      return result(tool::value());
    }
    return result(tool::value::from_string(document_name));
  }
  if (name == tool::chars("setDocumentName")) {
    document_name = n >= 1 ? a[0].to_string() : tool::ustring();
    return boolean(true);
  }
  if (!v) return name == tool::chars("selectPrinterDialog") || name == tool::chars("selectDefaultPrinter") ||
                        name == tool::chars("selectPrinter") || name == tool::chars("setPrinter") ||
                        name == tool::chars("print") || name == tool::chars("printers")
                    ? boolean(false)
                    : false;
  printer_service* service = current_printer_service();
  // The printer of that name (the script member "selectPrinter" runs this
  // call); without a name, the setup dialog.
  if (name == tool::chars("setPrinter")) {
    if (n >= 1 && a[0].is_string())
      (void)use_printer(service->select(v, a[0].get_string().chars()));
    else
      (void)use_printer(service->select(v, tool::wchars()));
    return boolean(true);
  }
  // The older call by this name ignores its argument: the setup dialog.
  if (name == tool::chars("selectPrinterDialog") || name == tool::chars("selectPrinter")) {
    (void)use_printer(service->select(v, tool::wchars()));
    return boolean(true);
  }
  if (name == tool::chars("selectDefaultPrinter")) {
    (void)use_printer(service->select(nullptr, tool::wchars()));
    return boolean(true);
  }
  if (name == tool::chars("printers")) {
    tool::value out = tool::value::make_array(0);
    int32_t i = 0;
    for (const printer_record& p : service->printers()) {
      tool::value r = tool::value::from_map();
      r.set_item_by_name(tool::chars("id"), tool::value::from_string(p.id));
      r.set_item_by_name(tool::chars("name"), tool::value::from_string(p.name));
      r.set_item_by_name(tool::chars("shareName"), tool::value::from_string(p.share_name));
      r.set_item_by_name(tool::chars("comment"), tool::value::from_string(p.comment));
      r.set_item_by_name(tool::chars("location"), tool::value::from_string(p.location));
      r.set_item_by_name(tool::chars("isDefault"), tool::value::from_bool(p.is_default));
      (void)out.set_element(i++, r);
    }
    return result(out);
  }
  if (name == tool::chars("print")) {
    if (n == 0 || a[0].is_undefined() || a[0].is_null()) {
      (void)print(nullptr);
      return boolean(true);
    }
    const tool::value numbers = list_of(a[0]);
    if (!numbers.is_array()) return result(tool::value::from_error_message("expecting array of page numbers"));
    tool::array<int32_t> list;
    for (const tool::value& item : numbers.elements()) list.push(item.to_int());
    (void)print(&list);
    return boolean(true);
  }
  return false;
}

// ---- the content box in the print view ----

pager_ctl* page_content_box_ctl::pager_of(view* v) const {
  return v && v->is_print_view() ? pager_ctl::of_print_view(v) : nullptr;
}

bool page_content_box_ctl::attach(view* v, element* e) {
  if (!frame_ctl::attach(v, e)) return false;
  box = e;
  pager_ctl* pager = pager_of(v);
  if (!pager) return false;
  index = pager->content_boxes.length();
  page_no = index + (pager->current_page == pager_ctl::unset ? 1 : pager->current_page);
  pager->content_boxes.push(tool::handle<page_content_box_ctl>(this));
  return true;
}

bool page_content_box_ctl::on_data_request(view* v, element* e, request* rq) {
  if (pager_ctl* pager = pager_of(v)) pager->forward_data_request(rq);
  return frame_ctl::on_data_request(v, e, rq);
}

bool page_content_box_ctl::on_data_arrived(view* v, element* e, request* rq) {
  pager_ctl* pager = pager_of(v);
  if (pager) pager->forward_data_arrived(rq);
  tool::handle<page_content_box_ctl> hold(this);
  const bool taken = frame_ctl::on_data_arrived(v, e, rq);
  if (taken && pager && frame_ctl::content_document(e)) pager->reset_pagination();
  return taken;
}

tool::ustring page_content_box_ctl::content_style_url(element* e) const {
  pager_ctl* pager = pager_of(e ? e->get_view() : nullptr);
  if (!pager || !pager->el) return tool::ustring();
  tool::ustring text = attribute_text(pager->el, "content-style");
  return text.is_empty() ? text : resolve_against(pager->el, text.chars());
}

void page_content_box_ctl::on_size(view* v, element* e) {
  pager_ctl* pager = pager_of(v);
  if (!pager || pager->paginating_box) return;
  tool::handle<document> doc(content_document(e));
  if (!doc) return;
  const gool::rect content = e->content_box(v, element::space_self);
  const gool::size size(content.width(), content.height());
  if (size == pager->paginated_size && !pager->pages.is_empty()) return;
  tool::handle<pager_ctl> hold(pager);
  pager->paginating_box = this;
  pager->paginated_size = size;
  (void)doc->layout_to_size(v, size.width, std::max(size.height, 1));
  // The document as tall as its content, so that no page falls outside it.
  const layout_data* d = doc->layout_record();
  auto value = [](int32_t x) { return x == layout_data::unset || x == layout_data::unset_zero ? 0 : x; };
  const int32_t tall = std::max(value(d->content_height), value(d->laid_out_height));
  pager->paginated_height = std::max(tall, size.height);
  if (tall > size.height) (void)doc->layout_to_size(v, size.width, tall);
  view* host = pager->host.ptr();
  if (host && pager->el) (void)send_event(host, pager->el, pager->el, EVT_PAGINATION_START, 0);
  if (doc->paginate(v, std::max(size.height, 1), pager->pages) <= 0) pager->pages.push(page_range{0, size.height});
  if (host && pager->el) {
    post_event(host, pager->el, pager->el, EVT_PAGINATION_END, pager->pages.length());
    for (const auto& b : pager->page_boxes)
      if (page_box_ctl* pb = behavior_of<page_box_ctl>(b.ptr())) pb->image = nullptr;
    host->refresh_element(pager->el);
  }
  pager->paginating_box = nullptr;
}

bool page_content_box_ctl::draw_content(view* v, gool::graphics* g, element* e, const gool::rect&, gool::point at) {
  pager_ctl* pager = pager_of(v);
  if (!pager || !g) return true;
  auto* pv = static_cast<print_view*>(v);
  document* doc = pager->paginated_document();
  if (!doc) return true;
  // The page being rendered, this box's share of it.
  page_no = std::max(pv->current_page, 1) + index;
  const int32_t count = pager->pages.length();
  const int32_t n = page_no;
  const int32_t rendered = pv->current_page;
  pv->current_page = n;
  const page_range r = n >= 1 && n <= count ? pager->pages[n - 1] : page_range{0, 0};
  const layout_data* ld = e->layout_record();
  const gool::rect content(at.x, at.y, at.x + ld->content_width, at.y + ld->content_height);
  gool::state_depth_guard depth(g);
  g->save_state();
  (void)g->push_clip_rect(content);
  g->translate(0, float(-r.top));
  const bool was_paginating = pv->paginating;
  const int32_t band_top = pv->band_top, band_bottom = pv->band_bottom;
  pv->paginating = true;
  pv->band_top = at.y + r.top;
  pv->band_bottom = at.y + (r.bottom > r.top ? r.bottom : r.top + ld->content_height);
  if (element_painter* painter = installed_element_painter()) painter->draw_items(v, g, *doc, content, at);
  pv->paint_fixed_boxes(g, *doc, at, r.top);
  pv->paginating = was_paginating;
  pv->current_page = rendered;
  pv->band_top = band_top;
  pv->band_bottom = band_bottom;
  g->pop_clip();
  return true;
}

// ---- the page box on screen ----

bool page_box_ctl::attach(view* v, element* e) {
  if (!frame_ctl::attach(v, e)) return false;
  element* parent = e->parent_element();
  return parent && behavior_of<pager_ctl>(parent);
}

void page_box_ctl::detach(view* v, element* e) {
  image = nullptr;
  frame_ctl::detach(v, e);
}

bool page_box_ctl::draw_background(view* v, gool::graphics*, element* e, const gool::rect&, gool::point) {
  element* parent = e->parent_element();
  pager_ctl* pager = behavior_of<pager_ctl>(parent);
  if (!pager || pager->pages.is_empty()) return false;
  int32_t index = 0;
  while (index < pager->page_boxes.length() && pager->page_boxes[index].ptr() != e) ++index;
  if (index == pager->page_boxes.length()) return false;
  const int32_t n = (pager->current_page == pager_ctl::unset ? 1 : pager->current_page) + index;
  if (n > pager->page_count()) {
    image = nullptr;
    return false;
  }
  const gool::rect content = e->content_box(v, element::space_self);
  if (n == page_no && image && image->dimension() == gool::size(content.width(), content.height())) return false;
  tool::handle<page_box_ctl> hold(this);
  image = pager->render_page(n, content.width(), content.height());
  page_no = n;
  return false;
}

bool page_box_ctl::draw_content(view*, gool::graphics* g, element*, const gool::rect&, gool::point at) {
  if (image && g) g->draw_image_at(image.ptr(), at, 255);
  return true;
}

void register_pager_behaviors() {
  ctl_factory::register_factory(new pager_factory());
  register_one<page_box_ctl>("page-box");
  register_one<page_content_box_ctl>("page-content-box");
}

namespace {

// The script member "print": a list of page numbers prints those pages, any
// other argument every page (the older call refuses a non-list).
int32_t print_member(vom_asset_t* self, uint32_t argc, const vorlix_value* argv, vorlix_value* result) {
  const bool listed = argc >= 1 && is_list(*reinterpret_cast<const tool::value*>(argv));
  return run_named_call(self, "print", listed ? 1 : 0, argv, result);
}

}  // namespace

const vom_passport_t* pager_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("loadFile", 1),
      VX_NAMED_METHOD("loadHtml", 2),
      VX_NAMED_METHOD("selectPrinterDialog", 0),
      VX_NAMED_METHOD("selectDefaultPrinter", 0),
      VX_NAMED_METHOD_AS("selectPrinter", "setPrinter", 1),
      VX_NAMED_METHOD("printers", 0),
      vom_method_def_t{0, vorlix::name_atom("print"), 1, &print_member},
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_PROPERTY("pages"),
      VX_NAMED_RW_PROPERTY("page"),
      VX_NAMED_RW_PROPERTY("documentName"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("pager"), methods, 7, properties, 3, nullptr, nullptr, nullptr};
  return &passport;
}

}  // namespace html::behavior
