// vorlix-dev a11y: parse a page and print what a screen reader would learn
// of each element: control type, accessible name, description, value and
// live-region setting. With --msaa or --uia the page goes into a headless
// engine window and the tree is printed as that kind of client walks it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/view/uia_provider.h"
#include "mswin/application.h"
#include "mswin/window.h"
#include "platform/oleacc.h"
#include "platform/testing/test_driver.h"
#include "platform/uiautomation.h"
#include "tool/engine_options.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Converts to UTF-8 and turns line breaks and tabs into blanks, so that one element stays on one
// output line.
std::string utf8(const tool::ustring& s) {
  tool::string t = tool::to_utf8(s.chars());
  std::string out(t.c_str(), size_t(t.length()));
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

// Takes ownership of b and frees it, so callers must not use it afterwards. A null b gives an
// empty string, and SysFreeString accepts null. The length comes from the BSTR itself, not from a
// search for a terminator.
std::string bstr_text(BSTR b) {
  std::string out = b ? utf8(tool::ustring(tool::wchars(reinterpret_cast<const char16_t*>(b), int32_t(SysStringLen(b)))))
                      : std::string();
  SysFreeString(b);
  return out;
}

// Child id 0 in an Active Accessibility call means the object itself rather than one of its
// children.
VARIANT self_id() {
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = CHILDID_SELF;
  return v;
}

// The Active Accessibility walk: role, name and state of each object, its
// children by index.
int walk_msaa(IAccessible* object, int depth) {
  // Zeroed first, so a call that fails prints 0 instead of leftover memory.
  VARIANT role{};
  (void)object->get_accRole(self_id(), &role);
  VARIANT state{};
  (void)object->get_accState(self_id(), &state);
  BSTR name = nullptr;
  (void)object->get_accName(self_id(), &name);
  // The empty string padded to twice the depth makes the indent.
  std::printf("%*srole=%d state=%#x", depth * 2, "", int(role.lVal), unsigned(state.lVal));
  const std::string n = bstr_text(name);
  if (!n.empty()) std::printf(" name=\"%s\"", n.c_str());
  std::printf("\n");
  int count = 1;
  LONG children = 0;
  // Without a child count the object is treated as a leaf and still counts as one.
  if (object->get_accChildCount(&children) != S_OK) return count;
  // Child ids start at 1, because 0 stands for the object itself.
  for (LONG i = 1; i <= children; ++i) {
    VARIANT id{};
    id.vt = VT_I4;
    id.lVal = i;
    IDispatch* d = nullptr;
    // A child that has no object of its own is skipped and not counted.
    if (object->get_accChild(id, &d) != S_OK || !d) continue;
    IAccessible* child = nullptr;
    // A successful query adds a second reference, so child and d are released separately; d is
    // released even when the query fails.
    if (d->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child)) == S_OK && child) {
      count += walk_msaa(child, depth + 1);
      child->Release();
    }
    d->Release();
  }
  return count;
}

// Reads a text property. A failed call or a value that is not a BSTR gives an empty string;
// otherwise the string passes to bstr_text, which frees it.
std::string uia_text(IRawElementProviderSimple* p, int property) {
  VARIANT v{};
  if (p->GetPropertyValue(property, &v) != S_OK || v.vt != VT_BSTR) return std::string();
  return bstr_text(v.bstrVal);
}

// The automation walk: control type, name and id of each element provider,
// children through first child and next sibling.
int walk_uia(IRawElementProviderFragment* fragment, int depth) {
  IRawElementProviderSimple* simple = nullptr;
  // A fragment without this interface yields 0, and its children are not visited either.
  if (fragment->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(&simple)) != S_OK) return 0;
  VARIANT type{};
  (void)simple->GetPropertyValue(30003, &type);
  std::printf("%*stype=%d", depth * 2, "", int(type.lVal));
  const std::string name = uia_text(simple, 30005), id = uia_text(simple, 30011);
  if (!name.empty()) std::printf(" name=\"%s\"", name.c_str());
  if (!id.empty()) std::printf(" id=\"%s\"", id.c_str());
  std::printf("\n");
  // Everything needed from simple has been printed, so it is not held during the recursion.
  simple->Release();
  int count = 1;
  IRawElementProviderFragment* child = nullptr;
  (void)fragment->Navigate(NavigateDirection_FirstChild, &child);
  // Each provider that Navigate hands out carries a reference owned by this loop.
  while (child) {
    count += walk_uia(child, depth + 1);
    // The sibling is asked for while child is still held, and only then is child released. A
    // failed call leaves next null, which ends the loop.
    IRawElementProviderFragment* next = nullptr;
    (void)child->Navigate(NavigateDirection_NextSibling, &next);
    child->Release();
    child = next;
  }
  return count;
}

// The page in a headless engine window, walked as a client of the kind.
int client_walk(const char* page, bool uia) {
  // Declared before the window handle, so it is destroyed after it and can still serve the
  // window's teardown.
  platform::testing::test_driver driver;
  (void)vorlix::set_engine_option_value(vorlix::OPTION_UI_AUTOMATION, 1);
  (void)OleInitialize(nullptr);
  d2d::application::install();
  mswin::app();
  mswin::window_params params(mswin::window_params::FRAME_WINDOW);
  params.url = tool::string(vorlix_dev::file_url(page).c_str());
  params.x = params.y = 0;
  params.width = 800;
  params.height = 600;
  tool::handle<mswin::window> w = mswin::window::create(params);
  if (!w->create_native(params)) {
    std::fprintf(stderr, "a11y: no native window\n");
    return 1;
  }
  w->setup(params);
  (void)w->show_normal();
  // Lets the queued messages run, after which a missing root means that the page did not load.
  driver.pump();
  if (!w->root) {
    std::fprintf(stderr, "a11y: page not loaded: %s\n", page);
    return 1;
  }
  int count = 0;
  if (uia) {
    // The provider does not come from the message's result here; it is fetched from the platform
    // layer by window handle just below.
    SendMessageW(w->handle(), WM_GETOBJECT, 0, LPARAM(UiaRootObjectId));
    IRawElementProviderSimple* root = platform::take_uia_provider(w->handle());
    IRawElementProviderFragment* fragment = nullptr;
    // If there is no root or it is not a fragment, count stays 0 and the function reports failure.
    if (root && root->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(&fragment)) == S_OK) {
      count = walk_uia(fragment, 0);
      fragment->Release();
    }
    if (root) root->Release();
  } else {
    // The answer is not a pointer but a token, which ObjectFromLresult turns into an interface
    // with its own reference.
    const LRESULT answer = SendMessageW(w->handle(), WM_GETOBJECT, 0, LPARAM(OBJID_CLIENT));
    IAccessible* root = nullptr;
    if (ObjectFromLresult(answer, IID_IAccessible, 0, reinterpret_cast<void**>(&root)) == S_OK && root) {
      count = walk_msaa(root, 0);
      root->Release();
    }
  }
  std::printf("%d object(s)\n", count);
  // Destroying the window can queue further messages, so the queue is pumped once more before OLE
  // is shut down.
  DestroyWindow(w->handle());
  driver.pump();
  OleUninitialize();
  // Succeeds only when at least one object was visited.
  return count > 0 ? 0 : 1;
}

}  // namespace

// Has two routes. With --msaa or --uia the page is opened in a window and walked from outside;
// otherwise it is parsed without a view and the elements are asked directly. argv[0] is the page,
// since the command's own name is already removed. The exit code is 2 for missing arguments, 1
// when the page cannot be read or walked, and 0 otherwise.
VORLIX_DEV_COMMAND(a11y, "a11y FILE [--msaa|--uia]: print each element's control type, name, description, value and live setting") {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev a11y FILE [--msaa|--uia]\n");
    return 2;
  }
  // Another second argument is not rejected; it falls through to the plain listing.
  if (argc >= 2 && (std::strcmp(argv[1], "--msaa") == 0 || std::strcmp(argv[1], "--uia") == 0))
    return client_walk(argv[0], std::strcmp(argv[1], "--uia") == 0);
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }
  std::string name(argv[0]);
  const std::string page_url = vorlix_dev::file_url(argv[0]);
  tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(name.c_str()));
  html::parse_result result;
  // No view and no sheet host are passed, so the queries below pass a null view as well.
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);

  // Tree order, children pushed in reverse onto an explicit stack.
  struct item {
    html::element* el;
    int depth;
  };
  // The document is the starting item at depth 0, so its child elements print at depth 1, indented
  // by two blanks.
  std::vector<item> stack{{doc.ptr(), 0}};
  int count = 0;
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    html::element* el = it.el;
    // For children A and B, B is pushed first and A last. A is then popped first, and its whole
    // subtree is printed before B. Text nodes are left out.
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push_back({static_cast<html::element*>(el->children[i].ptr()), it.depth + 1});
    // The document itself is neither printed nor counted, but this test has to follow the pushes
    // above or nothing would be visited.
    if (el == doc.ptr()) continue;
    ++count;
    // One buffer serves the three queries below; it is printed only when the query before it
    // answers true.
    tool::ustring text;
    std::printf("%*s%s type=%d", it.depth * 2, "", utf8(el->short_debug_name()).c_str(), el->control_type_for_view(nullptr));
    if (el->accessible_name(nullptr, text)) std::printf(" name=\"%s\"", utf8(text).c_str());
    if (el->accessible_description(nullptr, text)) std::printf(" description=\"%s\"", utf8(text).c_str());
    if (el->accessible_value(nullptr, text)) std::printf(" value=\"%s\"", utf8(text).c_str());
    static const char* const live[] = {"off", "polite", "assertive"};
    // 0, 1 and 2 pick their word, and the remainder brings a larger setting back into the table: 3
    // gives off.
    std::printf(" live=%s\n", live[el->accessible_live_setting(nullptr) % 3]);
  }
  std::printf("%d element(s)\n", count);
  return 0;
}
