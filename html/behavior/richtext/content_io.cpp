// Loading a document into the editor, serialising its content with the
// selection, saving it, and the editor's script methods.

#include <cstdio>
#include <exception>
#include <memory>

#include "html/behavior/named_calls.h"
#include "html/behavior/richtext/richtext.h"
#include "html/behavior/richtext/transact.h"
#include "html/css/style_bag.h"
#include "html/css/selector_query.h"
#include "html/dom/context.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "html/view/script_animations.h"
#include "tool/engine_options.h"
#include "tool/exception.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html::behavior {

namespace {

constexpr char16_t start_marker = 0x0086, end_marker = 0x0087;
constexpr uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
constexpr uint32_t request_document = 0;
constexpr int32_t request_style_sheet = 2;
// Bit 0 of the script feature mask: scripts may read and write files.
constexpr uint32_t feature_file_io = 0x1;
// Second flag word: a script "update" runs on the element.
constexpr uint32_t script_update_flag = 0x20000;

tool::string narrow(const tool::ustring& s) { return tool::to_utf8(s.chars()); }

// `url` resolved against the URL of the element's own document.
tool::string resolve(html::element* el, tool::chars url) {
  document* doc = el ? el->get_document() : nullptr;
  if (!doc || doc->url().is_empty()) return tool::string(url);
  return tool::combine_url(narrow(doc->url()).chars(), url);
}

// The start of the first node without children below `r`; unset when `r`
// has no children.
bookmark first_inner_position(html::element* r) {
  node* n = r ? r->first_child() : nullptr;
  if (!n) return bookmark();
  while (n->first_child()) n = n->first_child();
  return bookmark(n, 0, false);
}

// The element's "content-style" sheet, fetched at once (key "Z") and
// parsed into the new document; a failed or empty fetch is ignored.
void fetch_content_style(view* v, html::element* el, document* doc) {
  const tool::ustring sheet = el->attributes.get(attribute_id("content-style"));
  if (sheet.is_empty()) return;
  const tool::string url = resolve(el, narrow(sheet).chars());
  tool::handle<request> rq = request::create(tool::from_utf8(url.chars()).chars(), request_style_sheet);
  rq->requester = doc;
  rq->key = tool::string("Z");
  if (!v->request_data(rq.ptr(), true) || rq->data.is_empty()) return;
  // Parsed only: the markup is not in yet, the load lays the document out.
  const tool::ustring text = tool::from_utf8(rq->data.as_slice());
  (void)parse_style_sheet(doc, rq->key.chars(), rq->url.chars(), text.chars(), tool::wchars());
}

}  // namespace

html::element* richtext_ctl::loaded_document() const {
  if (!root) return nullptr;
  html::element* first = root->first_element_child();
  return first && first->is_document() ? first : nullptr;
}

html::element* richtext_ctl::content_root() const {
  if (!root) return nullptr;
  html::element* first = root->first_element_child();
  if (first && (first->flags & EF_MANAGED_CHILDREN)) return first;
  return root;
}

bool richtext_ctl::load_document(view* v, html::element* el, tool::chars url, tool::chars encoding, tool::bytes markup) {
  const bool had_focus = had_focus_inside(v, el);
  pending_request = nullptr;
  (void)select_range(v, bookmark(), bookmark());
  if (html::element* old = loaded_document()) static_cast<document*>(old)->media_source = nullptr;
  el->unload_children(v);
  body = nullptr;
  tool::handle<document> doc = document::create(tool::from_utf8(url).chars(), TAG_HTML);
  doc->flags |= EF_MANAGED_CHILDREN;
  const tool::ustring dir = el->attributes.get(attribute_id("dir"));
  if (!dir.is_empty()) (void)doc->attributes.set(attribute_id("dir"), dir.chars());
  doc->media_source = this;
  el->append_child(doc.ptr(), v);
  if (v) fetch_content_style(v, el, doc.ptr());
  if (v) v->notify_new_document(doc.ptr());
  istream in(markup, tool::string(url), v && v->is_debug_mode());
  // UTF-8 unless named otherwise; a byte-order mark wins over the name.
  // "utf-16" is the editor's own markup text, little-endian without a mark.
  if (encoding == tool::chars("utf-16", 6))
    in.set_code_page(istream::code_page_utf16le);
  else
    in.set_charset(encoding.length ? encoding : tool::chars("utf-8", 5));
  parse_result parsed;
  bookmark marked_start, marked_end;
  parse_html_into(parsed, in, doc.ptr(), &marked_start, &marked_end, v, nullptr);
  (void)normalize_document(v, el);
  body = find_first_element(v, doc.ptr(), false, false, tool::wchars(u"body", 4));
  if (v) {
    v->notify_document_ready(doc.ptr(), false);
    el->ensure_layout(v);
    v->ensure_size(el);
    if (doc->pending_requests == document::unset || doc->pending_requests == 0) v->notify_document_complete(doc.ptr());
  }
  bookmark start;
  (void)ensure_content(v, start);
  ensure_caret_anchors(this, v, nullptr, root_of());
  if (marked_start.valid() && marked_end.valid())
    (void)select_range(v, marked_start, marked_end);
  else if (marked_start.valid())
    (void)select_range(v, marked_start, bookmark());
  else if (marked_end.valid())
    (void)select_range(v, marked_end, bookmark());
  else
    (void)select_range(v, start.valid() ? start : first_inner_position(root_of()), bookmark());
  if (had_focus && v) (void)v->set_focus(doc.ptr(), 0, false);
  (void)schedule_spellcheck(v);
  return true;
}

bool richtext_ctl::load_with_transition(view* v, html::element* el, tool::chars url, tool::bytes markup,
                                        tool::chars encoding) {
  if (!v) return load_document(v, el, url, encoding, markup);
  // The change runs before the transition returns; the copies keep it safe
  // should an animator ever hold it longer.
  auto result = std::make_shared<bool>(false);
  tool::handle<richtext_ctl> self(this);
  const tool::string url_copy(url), encoding_copy(encoding);
  tool::array<uint8_t> bytes_copy;
  bytes_copy.assign(markup);
  (void)start_effect_transition(v, el, [result, self, url_copy, encoding_copy, bytes_copy](view* tv, html::element* te) {
    *result = self->load_document(tv, te, url_copy.chars(), encoding_copy.chars(), bytes_copy.as_slice());
    return true;
  });
  return *result;
}

tool::ustring richtext_ctl::content_to_source(int32_t& anchor_offset, int32_t& caret_offset) {
  ostream_w out;
  anchor_offset = caret_offset = -1;
  html::element* from = content_root();
  if (!from) return tool::ustring();
  emit_range marks;
  const bool anchor_first = anchor.valid() && caret.valid() && !caret.is_before(anchor);
  marks.start = anchor_first ? anchor : caret;
  marks.end = anchor_first ? caret : anchor;
  if (!anchor.valid()) marks.start = marks.end = caret;
  int32_t* first = anchor_first ? &anchor_offset : &caret_offset;
  int32_t* second = anchor_first ? &caret_offset : &anchor_offset;
  marks.start_marker = [&](ostream& s) { *first = s.size(); };
  marks.end_marker = [&](ostream& s) { *second = s.size(); };
  if (caret.valid())
    emit_children(out, from, &marks);
  else
    emit_children(out, from);
  if (caret.valid() && !anchor.valid()) anchor_offset = caret_offset = std::max(anchor_offset, caret_offset);
  return out.data;
}

tool::array<uint8_t> richtext_ctl::content_to_bytes() {
  ostream_8 out;
  if (html::element* from = content_root()) emit_children(out, from);
  return out.data;
}

bool richtext_ctl::source_to_content(view* v, tool::ustring html, tool::chars url, int32_t start, int32_t end) {
  if (end < start) std::swap(start, end);
  if (start >= 0 && end >= 0 && !html.is_empty()) {
    // Offsets beyond the markup are clamped to its end.
    std::u16string s(html.chars().start, size_t(html.length()));
    const size_t e = std::min(size_t(end), s.size()), b = std::min(size_t(start), s.size());
    s.insert(e, 1, end_marker);
    s.insert(b, 1, start_marker);
    html = tool::ustring(tool::wchars(s.data(), int32_t(s.size())));
  }
  body = nullptr;
  const tool::bytes data(reinterpret_cast<const uint8_t*>(html.chars().start), html.length() * 2);
  return load_with_transition(v, root, resolve(root, url).chars(), data, tool::chars("utf-16", 6));
}

// ---- requests ----------------------------------------------------------------------

bool richtext_ctl::request_content(view* v, tool::chars url) {
  if (!v || !root) return false;
  const tool::string resolved = resolve(root, url);
  tool::handle<request> rq = request::create(tool::from_utf8(resolved.chars()).chars(), int32_t(request_document));
  rq->requester = root;
  pending_request = rq;
  (void)v->request_data_queued(rq.ptr());
  return true;
}

bool richtext_ctl::on_data_request(view* v, html::element* el, request* rq) {
  if (!root || !rq) return false;
  if (rq->type == int32_t(request_document) && rq->requester.ptr() == el) pending_request = rq;
  v->report_data_requested(el, rq);
  return false;
}

bool richtext_ctl::on_data_arrived(view* v, html::element* el, request* rq) {
  if (!root || !rq) return false;
  v->report_data_arrived(el, rq);
  if (rq->type == int32_t(request_document) && rq == pending_request.ptr() && (rq->delivery_state == 0 || rq->delivery_state == 255 || rq->delivery_state == -1)) {
    const tool::string url = narrow(rq->effective_url());
    (void)load_with_transition(v, el, url.chars(), rq->data.as_slice(), rq->charset.chars());
    rq->delivery_state = 1;
    pending_request = nullptr;
    // Taken: the element's own handling must not put the markup in again.
    return true;
  }
  return false;
}

// ---- script methods ----------------------------------------------------------------

const vom_passport_t* richtext_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_method_def_t methods[] = {
      VX_NAMED_METHOD("load", 2),           VX_NAMED_METHOD("loadEmpty", 0),      VX_NAMED_METHOD("contentToSource", 0),
      VX_NAMED_METHOD("sourceToContent", 4), VX_NAMED_METHOD("contentToBytes", 0), VX_NAMED_METHOD("bytesToContent", 2),
      VX_NAMED_METHOD("save", 1),           VX_NAMED_METHOD("update", 2),
  };
  thread_local const vom_property_def_t properties[] = {
      VX_NAMED_RW_PROPERTY("url"),
      VX_NAMED_PROPERTY("isModified"),
      VX_NAMED_PROPERTY("body"),
      VX_NAMED_PROPERTY("document"),
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("richtext"), methods, 8, properties, 4,
                                             nullptr, nullptr, nullptr};
  return &passport;
}

bool richtext_ctl::on_script_call(view* v, html::element* el, method_params& params) {
  if (!root || el != root) return false;
  try {
    return answer_script_call(v, el, params);
  } catch (const tool::exception& e) {
    params.result = tool::value::from_error_message(e.what());
  } catch (const std::exception& e) {
    params.result = tool::value::from_error_message(e.what());
  }
  return true;
}

bool richtext_ctl::answer_script_call(view* v, html::element* el, method_params& params) {
  const tool::string& name = params.name;
  const int32_t argc = params.arguments.length();
  auto is = [&](const char* n) { return name == tool::string(n); };
  auto arg = [&](int32_t i) -> const tool::value& { return params.arguments[i]; };
  auto reply = [&](const tool::value& value) {
    params.result = value;
    return true;
  };
  auto loaded = [&](bool ok, bool reset_history) {
    if (ok && reset_history) clear_history();
    if (ok) mark_saved(v);
    return reply(tool::value::from_bool(ok));
  };
  if (is("contentToSource")) {
    int32_t a = -1, c = -1;
    tool::ustring markup = content_to_source(a, c);
    tool::value out = tool::value::make_array(0);
    out.push(tool::value::from_string(markup));
    html::element* doc = loaded_document();
    out.push(tool::value::from_string(doc ? static_cast<document*>(doc)->url() : tool::ustring()));
    out.push(a < 0 ? tool::value() : tool::value::from_int(a));
    out.push(c < 0 ? tool::value() : tool::value::from_int(c));
    return reply(out);
  }
  if (is("contentToBytes")) {
    const tool::array<uint8_t> bytes = content_to_bytes();
    return reply(tool::value::from_bytes(bytes.as_slice()));
  }
  if (is("isModified")) return reply(tool::value::from_bool(is_modified()));
  // An element as a script element value, null for none.
  auto element_value = [](html::element* e) {
    tool::value out = tool::value::make_null();
    if (e) out.set_object(e, 0);
    return out;
  };
  if (is("body")) return reply(element_value(root_of()));
  if (is("document")) return reply(element_value(loaded_document()));
  if (is("url")) {
    // Read with no argument; with one, the loaded document takes it as its
    // URL (false when none is loaded).
    auto* doc = static_cast<document*>(loaded_document());
    if (argc == 0) return reply(tool::value::from_string(doc ? doc->url() : tool::ustring()));
    if (!doc) return reply(tool::value::from_bool(false));
    doc->set_url(arg(0).to_string().chars());
    return reply(tool::value::from_bool(true));
  }
  if (!v) return reply(tool::value::from_bool(false));
  if (is("update")) {
    // Only a script function runs; anything else answers undefined.
    tool::value_object* mutator = argc >= 1 ? arg(0).get_native_object() : nullptr;
    if (!mutator) return reply(tool::value());
    const tool::ustring step_name = argc >= 2 ? arg(1).print() : tool::ustring();
    // While it runs, the view drops the element's "input" events.
    el->flags2 |= script_update_flag;
    tool::handle<transact_ctx> tx(new transact_ctx(el, step_name.chars()));
    bool keep = false;
    try {
      const tool::value tx_value = tx->script_object();
      const tool::value answer = mutator->invoke(tool::value(), tool::slice<tool::value>(&tx_value, 1));
      keep = answer.is_bool() ? answer.to_int() != 0 : answer.is_int() && answer.get_int() != 0;
    } catch (const tool::exception&) {
      keep = false;
    } catch (...) {
      // Anything else leaves through the method as an error text: close
      // the transaction and let "input" through again first.
      tx->rollback();
      el->flags2 &= ~script_update_flag;
      throw;
    }
    if (keep)
      tx->commit();
    else
      tx->rollback();
    el->flags2 &= ~script_update_flag;
    return reply(tool::value::from_bool(keep));
  }
  if (is("loadEmpty")) {
    static const char empty_page[] = "<html><body><p></p></body></html>";
    const bool ok = load_with_transition(v, root, tool::chars("about:blank", 11),
                                         tool::bytes(reinterpret_cast<const uint8_t*>(empty_page), 33), tool::chars());
    if (ok) mark_saved(v);
    return reply(tool::value::from_bool(ok));
  }
  if (is("load")) {
    if (argc == 2 && (arg(0).is_string() || arg(0).is_bytes()) && arg(1).is_string()) {
      const tool::string url = resolve(root, tool::url::escape(arg(1).to_string().chars()).chars());
      if (arg(0).is_bytes())
        return loaded(load_with_transition(v, root, url.chars(), arg(0).get_bytes(), tool::chars()), true);
      tool::array<uint8_t> data;
      (void)data.append(bom, 3);
      const tool::string utf8 = narrow(arg(0).to_string());
      (void)data.append(reinterpret_cast<const uint8_t*>(utf8.c_str()), utf8.length());
      return loaded(load_with_transition(v, root, url.chars(), data.as_slice(), tool::chars()), true);
    }
    if (argc == 1 && arg(0).is_string()) {
      const tool::string url = narrow(arg(0).to_string());
      const bool started = request_content(v, url.chars());
      if (started) {
        clear_history();
        mark_saved(v);
      }
      return reply(tool::value::from_bool(started));
    }
    return reply(tool::value::from_error_message("html,url expected"));
  }
  if (is("sourceToContent") && argc >= 2) {
    const int32_t s = argc > 2 && arg(2).is_int() ? arg(2).get_int() : -1;
    const int32_t e = argc > 3 && arg(3).is_int() ? arg(3).get_int() : -1;
    const tool::string url = tool::url::escape(arg(1).to_string().chars());
    return reply(tool::value::from_bool(source_to_content(v, arg(0).to_string(), url.chars(), s, e)));
  }
  if (is("bytesToContent")) {
    if (argc < 1 || !arg(0).is_bytes()) return reply(tool::value::from_error_message("bad source"));
    if (argc < 2 || !arg(1).is_string()) return reply(tool::value::from_error_message("bad document url"));
    const tool::string url = resolve(root, tool::url::escape(arg(1).to_string().chars()).chars());
    return reply(tool::value::from_bool(load_with_transition(v, root, url.chars(), arg(0).get_bytes(), tool::chars("utf-8", 5))));
  }
  if (is("save") && argc >= 1) {
    // A page that came from the network writes no files, whatever the mask.
    document* page = root->get_document();
    if (!(vorlix::script_feature_mask.load() & feature_file_io) || (page && page->from_network()))
      return reply(tool::value::from_error_message("file I/O is disabled"));
    const tool::string path = narrow(tool::url::file_url_to_path(narrow(arg(0).to_string()).chars()));
    ostream_8 out;
    out.write_narrow(reinterpret_cast<const char*>(bom), 3);
    emit_children(out, root);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return reply(tool::value::from_bool(false));
    const size_t wrote = std::fwrite(out.data.begin(), 1, size_t(out.data.length()), f);
    const bool ok = std::fclose(f) == 0 && wrote == size_t(out.data.length());
    if (ok) mark_saved(v);
    return reply(tool::value::from_bool(ok));
  }
  return false;
}

}  // namespace html::behavior
