// A document's default reaction to a followed link: a fragment scrolls, a
// named frame loads, "system" targets go to the desktop's program (only for
// schemes that cannot start programs, and files only from local pages), and
// anything else replaces the view's document or the frame's.

#include <cstdint>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/fragment_navigation.h"
#include "html/dom/known_names.h"
#include "html/dom/network_url.h"
#include "html/dom/view.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"

namespace html {

namespace {

fragment_navigation_hook fragment_hook = nullptr;

bool equals_ascii(tool::wchars text, const char* s) {
  int32_t i = 0;
  for (; i < text.size(); ++i)
    if (!s[i] || text.start[i] != char16_t(uint8_t(s[i]))) return false;
  return s[i] == 0;
}

// The first element of the subtree, in tree order, that answers true.
template <typename Match>
element* first_in_tree(element* root, Match match) {
  tool::array<element*> stack;
  stack.push(root);
  while (!stack.is_empty()) {
    element* el = stack.pop();
    if (match(el)) return el;
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* n = el->children[i].ptr();
      if (n->is_element() && !n->is_document()) stack.push(static_cast<element*>(n));
    }
  }
  return nullptr;
}

bool attribute_is(const element* el, int32_t id, tool::wchars text) {
  tool::ustring own;
  return el->attributes.try_get(id, own) && own.chars() == text;
}

tool::string scheme_of(tool::wchars url_text) {
  tool::string utf8 = tool::to_utf8(url_text);
  tool::url u(utf8.chars());
  return u.scheme;
}

}  // namespace

bool document::scroll_command_for_key(int32_t key_code, int32_t& command, bool& vertical) {
  struct key_map {
    int32_t key, command;
    bool vertical;
  };
  static const key_map keys[] = {{262, 2, false}, {263, 3, false}, {264, 2, true}, {265, 3, true},
                                 {266, 5, true},  {267, 4, true},  {268, 0, true}, {269, 1, true}};
  for (const auto& k : keys)
    if (k.key == key_code) {
      command = k.command;
      vertical = k.vertical;
      return true;
    }
  return false;
}

bool document::may_open_externally(tool::wchars url_text) const {
  tool::string scheme = scheme_of(url_text);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return true;
  // Files only from pages that are themselves local.
  return scheme == "file" && !from_network();
}

bool document::from_network() const {
  if (from_network_ || is_network_url(parsed_url_)) return true;
  const document* outer = outer_document();
  return outer && outer != this && outer->from_network();
}

document::navigation document::plan_navigation(view* v, tool::wchars url_text, tool::wchars target) {
  navigation plan;
  if (url_text.size() == 0) return plan;
  plan.url = tool::ustring(url_text);
  // Another fragment of this document: the element of that id or name,
  // compared as text, when there is one.
  tool::ustring same;
  if ((target.size() == 0 || equals_ascii(target, "_self")) && same_document_url(this, url_text, same)) {
    plan.url = same;
    const tool::wchars all = same.chars();
    int32_t hash = 0;
    while (hash < all.size() && all.start[hash] != u'#') ++hash;
    tool::wchars fragment = hash < all.size() ? all.substr(hash + 1, all.size() - hash - 1) : tool::wchars();
    plan.what = navigation::kind::fragment;
    if (fragment.size())
      plan.target = first_in_tree(this, [fragment](element* el) {
        return attribute_is(el, ATTR_ID, fragment) || attribute_is(el, ATTR_NAME, fragment);
      });
    return plan;
  }
  bool system = equals_ascii(target, "@system") || equals_ascii(target, "system");
  if (target.size() > 0 && !system) {
    if (target.start[0] == u'_') return plan;
    // A frame of that id or name here, then in each outer document.
    for (document* d = this; d; d = d->outer_document()) {
      element* frame = first_in_tree(d, [target](element* el) {
        int32_t t = el->tag_id();
        if (t != known::tag_frame && t != known::tag_iframe) return false;
        return attribute_is(el, ATTR_ID, target) || attribute_is(el, ATTR_NAME, target);
      });
      if (frame) {
        plan.what = navigation::kind::frame;
        plan.target = frame;
        return plan;
      }
    }
  }
  if (system) {
    plan.what = may_open_externally(url_text) ? navigation::kind::system : navigation::kind::system_refused;
    return plan;
  }
  if (element* frame = parent_element()) {
    plan.what = navigation::kind::parent_frame;
    plan.target = frame;
  } else if (v && get_view() == v) {
    plan.what = navigation::kind::view_document;
  }
  return plan;
}

bool document::navigate(view* v, tool::wchars url_text, tool::wchars target) {
  navigation plan = plan_navigation(v, url_text, target);
  switch (plan.what) {
    case navigation::kind::fragment: navigate_to_fragment(this, v, plan.url.chars(), plan.target); return true;
    case navigation::kind::frame:
    case navigation::kind::parent_frame:
      return v && v->load_url_into(plan.target, plan.url.chars());
    case navigation::kind::view_document:
      return v && v->load_url_into(nullptr, plan.url.chars());
    case navigation::kind::system: {
      // A file URL goes to the opener as a local path.
      tool::ustring path = tool::url::file_url_to_path(plan.url.chars());
      return tool::shell_open(path.chars());
    }
    case navigation::kind::system_refused:
      if (v) {
        tool::ustring text(u"Refused to open ");
        text.append(plan.url.chars());
        text.append(u" outside the page: only http, https and mailto (files from local pages) go to the desktop.\n");
        v->output_debug(0, 2, text.c_str(), text.length());
      }
      return false;
    case navigation::kind::none: break;
  }
  return false;
}

bool same_document_url(const document* d, tool::wchars url_text, tool::ustring& out) {
  const tool::wchars own = d->url().chars();
  int32_t own_end = 0;
  while (own_end < own.size() && own.start[own_end] != u'#') ++own_end;
  if (url_text.size() && url_text.start[0] == u'#') {
    out = tool::ustring(own.substr(0, own_end));
    out.append(url_text);
    return true;
  }
  int32_t hash = 0;
  while (hash < url_text.size() && url_text.start[hash] != u'#') ++hash;
  if (hash == url_text.size()) return false;  // no fragment: a load, even of the same URL
  const tool::string base = tool::to_utf8(own.substr(0, own_end));
  const tool::string resolved = tool::url::resolve(base.chars(), tool::to_utf8(url_text.substr(0, hash)).chars());
  if (tool::url(resolved.chars()).compose(true) != tool::url(base.chars()).compose(true)) return false;
  out = tool::ustring(own.substr(0, own_end));
  out.append(url_text.substr(hash, url_text.size() - hash));
  return true;
}

void navigate_to_fragment(document* d, view* v, tool::wchars url_text, element* target) {
  tool::ustring next;
  if (!same_document_url(d, url_text, next)) return;
  const tool::ustring old = d->url();
  tool::handle<document> hold(d);
  const bool moved = !(old == next);
  if (moved) d->set_url(next.chars());
  if (v && target) v->queue_update(target, 1, 0);
  if (moved && fragment_hook) fragment_hook(d, old.chars());
}

void set_fragment_navigation_hook(fragment_navigation_hook hook) { fragment_hook = hook; }

}  // namespace html
