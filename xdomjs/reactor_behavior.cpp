// The "reactor" behavior: an element that mounts a component from a script
// module. Its attributes and text become one JSX expression, evaluated in
// the document's context; what it renders takes the element's place.
#include "xdomjs/reactor_behavior.h"

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "jsengine/runtime/exception.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/reactor.h"
#include "xdomjs/host/document_context.h"

namespace vjs {

namespace {

// Posted to a reactor element whose document was not ready when it attached.
constexpr uint32_t BEHAVIOR_REACTOR_BUILD = 241;

// The answer can be null, and so can its ctx, when the element's document has no script context;
// the caller tests both before it runs anything.
context* document_context(html::element* el) {
  html::document* d = el->get_document();
  return script_context_of(d);
}

// An attribute value in double quotes, escaped for JSX text.
void append_quoted(tool::ustring& out, tool::wchars value) {
  // The value must come back from the JSX parser as the same characters, so the markup characters
  // become entities and control characters become decimal references: a tab is written as &#9; and
  // a line feed as &#10;, where 10 / 10 gives the '1' and 10 % 10 the '0'.
  out.append(u'"');
  for (char16_t ch : value) {
    switch (ch) {
      case u'"': out.append(tool::wchars::from_cstr(u"&quot;")); break;
      case u'&': out.append(tool::wchars::from_cstr(u"&amp;")); break;
      case u'\'': out.append(tool::wchars::from_cstr(u"&apos;")); break;
      case u'<': out.append(tool::wchars::from_cstr(u"&lt;")); break;
      case u'>': out.append(tool::wchars::from_cstr(u"&gt;")); break;
      default:
        if (ch < 32) {
          out.append(tool::wchars::from_cstr(u"&#"));
          if (ch >= 10) out.append(char16_t(u'0' + ch / 10));
          out.append(char16_t(u'0' + ch % 10));
          out.append(u';');
        } else {
          out.append(ch);
        }
    }
  }
  out.append(u'"');
}

}  // namespace

// For type="Hello" count="{3}" title="a" and no text the result is <Hello count={3} title="a" />.
// Without a type the tag is content, which reactor_build_content treats as a mere wrapper.
tool::ustring reactor_source(html::element* el, tool::wchars inner_text) {
  tool::ustring name = el->attributes.get(html::ATTR_TYPE);
  if (name.is_empty()) name = tool::ustring(u"content");
  tool::ustring attributes;
  // Attributes other than the type become props of the component, "src" included.
  for (const html::attribute& a : el->attributes.items) {
    if (a.id == html::ATTR_TYPE) continue;
    if (!attributes.is_empty()) attributes.append(u' ');
    attributes.append(tool::from_utf8(html::attribute_name(a.id).chars()).chars());
    // An attribute without a value is written as its bare name, the JSX short form for true.
    if (a.value.is_empty()) continue;
    attributes.append(u'=');
    // Past the empty test, so the first and last characters exist. A value in braces stays a
    // script expression; a lone "{" fails the test for the closing brace and is quoted.
    const tool::wchars v = a.value.chars();
    if (v[0] == u'{' && v[v.length - 1] == u'}')
      attributes.append(v);
    else
      append_quoted(attributes, v);
  }
  tool::ustring source(u"<");
  source.append(name.chars());
  source.append(u' ');
  source.append(attributes.chars());
  // The text goes in unescaped, so braces and tags in it are parsed as JSX: Hi {name} in a Hello
  // element gives <Hello >Hi {name}</Hello>.
  if (inner_text.length) {
    source.append(u'>');
    source.append(inner_text);
    source.append(tool::wchars::from_cstr(u"</"));
    source.append(name.chars());
    source.append(u'>');
  } else {
    source.append(tool::wchars::from_cstr(u" />"));
  }
  return source;
}

void reactor_build_content(html::view* v, html::element* el) {
  context* c = document_context(el);
  html::document* d = el->get_document();
  if (!c || !c->ctx || !d) return;
  // Module code and rendering can drop other references to the element, and replacing it takes it
  // out of the tree while it is still in use here.
  tool::handle<html::element> hold(el);
  tool::string url;
  tool::ustring src;
  try {
    static const int32_t src_id = html::attribute_id("src");
    if (el->attributes.try_get(src_id, src) && !src.is_empty()) {
      // A relative "src" is resolved against the document's URL. The result also names the
      // evaluated source; without a module that name is <reactor>.
      url = tool::combine_url(tool::to_utf8(d->url().chars()).chars(), tool::to_utf8(src.chars()).chars());
      hvalue ns = c->import_module_cached(url.chars());
      if (ns.is_empty() || value_is_exception(ns.get()) || value_is_undefined(ns.get())) {
        // An exception left by the import is dropped first, so that the one reported is the type
        // error naming the module.
        if (has_exception(c->ctx)) release_value(c->ctx, take_exception(c->ctx));
        (void)raise_type_error(c->ctx, "reactor: module '%s' not found", url.c_str());
        throw exec_exception();
      }
    }
    const tool::ustring inner = el->get_text_via_behaviors(v);
    const bool content_only = el->attributes.get(html::ATTR_TYPE).is_empty();
    const tool::string source = tool::to_utf8(reactor_source(el, inner.chars()).chars());
    hvalue result = c->eval(value_undefined, source.chars(), url.is_empty() ? "<reactor>" : url.c_str());
    c->request_job_run();
    // Anything but a virtual node leaves the element where it is, with its content.
    if (!is_vnode(c->ctx, result.get())) return;
    // Read after the evaluation, because the script just run may have moved or detached the
    // element.
    html::element* parent = el->is_attached() ? el->parent_element() : nullptr;
    if (!parent) return;
    tool::handle<html::element> hold_parent(parent);
    tool::handle<html::node> built = build_virtual_node(*c, result.get(), parent);
    if (!built) return;
    if (!content_only) {
      parent->replace_child(el, built.ptr(), v);
      return;
    }
    // The element goes; the built element's children take its place.
    const int32_t index = el->node_index() < 0 ? 0 : el->node_index();
    if (!built->is_element()) return;
    // The loop below empties the built element's child list, so it walks its own array, whose
    // handles keep the nodes alive until the parent takes them.
    tool::array<tool::handle<html::node>> kids = static_cast<html::element*>(built.ptr())->children;
    for (const auto& k : kids) (void)k->remove(false, nullptr);
    (void)el->remove(true, v);
    (void)parent->insert_nodes(index, kids.as_slice(), v);
  } catch (const exec_exception&) {
    (void)c->report_exception();
  } catch (om::error& e) {
    (void)e.raise(c->ctx);
    (void)c->report_exception();
  }
}

namespace {

class reactor_ctl : public html::ctl {
 public:
  reactor_ctl() : html::ctl(HANDLE_BEHAVIOR_EVENT) {}

  tool::string name() const override { return tool::string("reactor"); }

  // The build is always posted, also in a ready document: behaviors attach
  // while the view styles and lays out the tree, and replacing the element
  // then would pull nodes from under that walk.
  bool attach(html::view* v, html::element* el) override {
    // Without a view there is no queue to post to, and the behavior attaches without building.
    if (v) {
      html::event_behavior build(el, el, BEHAVIOR_REACTOR_BUILD, 0);
      v->post_event(build, true);
    }
    return true;
  }

  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    // The target test ignores build events of reactor elements nested inside this one, and the
    // sinking test keeps the build from running in the sinking pass as well.
    if (evt.cmd() != BEHAVIOR_REACTOR_BUILD || evt.target.ptr() != el || evt.is_sinking()) return false;
    reactor_build_content(v, el);
    return true;
  }
};

}  // namespace

tool::handle<html::ctl> create_reactor_behavior() { return tool::handle<html::ctl>(new reactor_ctl()); }

}  // namespace vjs
