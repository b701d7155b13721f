// vorlix-dev events: lay a page out in the test view, replay a script of
// engine-coded input calls and print what each caused. Beside the view's
// calls it knows the widgets' own:
//   rows ID TOTAL  the virtual list ID gets its items from TOTAL numbered
//                  rows (as a page script would serve them) and starts
//   menu ID        the window's menu bar chooses its item ID
//   menus          the native menus the bar mirrors
//   highlight ID   the view's highlight moves to ID ("-" removes it)
//   paint          the page is painted (into memory), as a window does
//                  before input reaches it; what starts on painting starts
//   progress ID N TOTAL  the installer's step on a bar: min and value N,
//                  max TOTAL; without numbers the three are removed (busy)
//   states ID      the widget states of ID and of every element below it
//                  that carries one, with a bar's "progress-percent"
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "d2d/offscreen_graphics.h"
#include "gool/bitmap.h"
#include "html/behavior/behavior.h"
#include "html/behavior/highlighter.h"
#include "html/behavior/sys_menu.h"
#include "html/behavior/vlist.h"
#include "html/dom/document.h"
#include "html/css/element_style.h"
#include "html/dom/names.h"
#include "html/view/behavior_calls.h"
#include "html/view/init_engine.h"
#include "tool/truth.h"
#include "html/view/input_script.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// Replays a script of input calls against a page laid out in a test view and prints what happened.
// The command loads the page, sizes the view and pumps it, then gives the script to
// replay_input_script along with widget_verb, which handles the verbs aimed at widgets. That
// function looks its target up by id under the view's root, acts on it and writes its findings to
// the stream it is given. For virtual lists it attaches a row_source, which later answers the
// list's requests for content. The paint verb leaves a surface on the view, which the command
// drops once the replay is over.
std::string narrow(tool::wchars text) {
  const tool::string s = tool::to_utf8(text);
  return std::string(s.c_str(), size_t(s.length()));
}

// Serves "contentrequired" from `total` rows whose text is their index.
class row_source : public html::ctl {
 public:
  explicit row_source(int64_t total) : html::ctl(HANDLE_BEHAVIOR_EVENT), total_(total) {}
  bool keep() const override { return true; }
  bool on_behavior_event(html::view* v, html::element* el, html::event& evt) override {
    // Other behaviour events and the sinking pass are declined, so a request is served once it is
    // past sinking and rows are not inserted twice for it.
    if (evt.cmd() != html::behavior::vlist_ctl::content_required || evt.is_sinking()) return false;
    const tool::value& d = evt.data;
    // A negative length counts as zero, which yields an empty range instead of a reversed one.
    const int64_t length = std::max(0, d.get_item(tool::chars("length")).get_int());
    const int32_t where = d.get_item(tool::chars("where")).get_int();
    const tool::value start_value = d.get_item(tool::chars("start"));
    int64_t first = 0, last = 0;
    // Rows are wanted before what the list holds, and "start" is the last index to include, hence
    // the + 1 for an exclusive end. With 100 rows, start 19 and length 10, last is 20 and first is
    // 10, giving rows 10 to 19. An undefined start means the tail of the whole set.
    if (where < 0) {
      last = start_value.is_undefined() ? total_ : std::min<int64_t>(total_, int64_t(start_value.get_int()) + 1);
      first = std::max<int64_t>(0, last - length);
      // Counting down while inserting at the front leaves the children in ascending order: 19 goes
      // in first, then 18 before it.
      for (int64_t i = last - 1; i >= first; --i) el->insert_child(0, row(v, i).ptr(), v);
    } else {
      first = std::max<int64_t>(0, start_value.get_int());
      // The end is cut at the total, so start 95 and length 10 out of 100 rows yield the five rows
      // 95 to 99.
      last = std::min<int64_t>(total_, first + length);
      // Zero replaces the present children, while a positive value appends after them.
      if (where == 0) el->remove_children(0, el->children.length(), v);
      for (int64_t i = first; i < last; ++i) el->append_child(row(v, i).ptr(), v);
    }
    const int64_t count = el->children.length();
    // Index of the row the first child shows. After an append it is counted back from the end,
    // which relies on the children being consecutive rows: with last 30 and 20 children, the first
    // is row 10. In the other cases the first row just inserted is at the front.
    const int64_t first_child = where > 0 ? last - count : first;
    tool::value data = d;
    // The list learns from these counts whether it can scroll further. With first child 10, 20
    // children and 100 rows in total, 10 remain before and 70 after.
    data.set_item_by_name(tool::chars("morebefore"), tool::value::from_int(int32_t(std::max<int64_t>(0, first_child))));
    data.set_item_by_name(tool::chars("moreafter"),
                          tool::value::from_int(int32_t(std::max<int64_t>(0, total_ - first_child - count))));
    return true;
  }

 private:
  static tool::handle<html::element> row(html::view* v, int64_t index) {
    tool::handle<html::element> r = html::element::create(html::TAG_DIV);
    const std::string text = std::to_string(index);
    const tool::ustring wide = tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
    r->set_text(v, wide.chars());
    return r;
  }
  int64_t total_;
};

void show_menu(intptr_t menu, int32_t depth, std::ostringstream& out) {
  tool::array<html::behavior::native_menus::item> items;
  // Bounds the recursion at nine levels, 0 to 8, and prints nothing for a handle that yields no
  // items.
  if (depth > 8 || !html::behavior::model_menu_items(menu, items)) return;
  for (const auto& it : items) {
    out << std::string(size_t(4 + 2 * depth), ' ') << "item " << it.id << " flags 0x" << std::hex << it.flags << std::dec
        << " \"" << narrow(it.text.chars()) << "\"\n";
    if (it.submenu) show_menu(it.submenu, depth + 1, out);
  }
}

// The widget states an element carries, as pseudo-classes.
std::string widget_states(html::element* el) {
  // States are printed in the order of this table, so moving entries changes the trace.
  static const struct {
    uint32_t bit;
    const char* name;
  } bits[] = {{html::STATE_CHECKED, ":checked"},     {html::STATE_UNCHECKED, ":unchecked"},
              {html::STATE_EMPTY, ":empty"},         {html::STATE_INCOMPLETE, ":incomplete"},
              {html::STATE_CURRENT, ":current"},     {html::STATE_ANCHOR, ":anchor"},
              {html::STATE_EXPANDED, ":expanded"},   {html::STATE_COLLAPSED, ":collapsed"},
              {html::STATE_PRESSED, ":pressed"},     {html::STATE_BUSY, ":busy"},
              {html::STATE_POPUP, ":popup"},         {html::STATE_OWNS_POPUP, ":owns-popup"}};
  std::string out;
  for (const auto& b : bits)
    if (el->state.has_low(b.bit)) out += b.name;
  return out;
}

std::string element_name(html::element* el) {
  const tool::ustring id = el->get_id();
  if (!id.is_empty()) return "#" + narrow(id.chars());
  std::string text = narrow(html::behavior::trimmed_text(nullptr, el).chars());
  // The text is already UTF-8 here, so the limit counts bytes and not characters.
  if (text.size() > 16) text = text.substr(0, 16);
  return std::string(html::tag_name(el->tag_id()).c_str()) + " \"" + text + "\"";
}

void show_states(html::view& v, html::element* root, std::ostringstream& out) {
  // An explicit stack gives a depth-first walk without recursion.
  std::vector<html::element*> stack{root};
  while (!stack.empty()) {
    html::element* e = stack.back();
    stack.pop_back();
    std::string line = widget_states(e);
    if (e == root) {
      tool::value percent;
      if (html::get_css_variable(*e, &v, html::attribute_id("progress-percent"), percent, nullptr))
        line += " progress-percent " + narrow(percent.to_string().chars());
    }
    // The root gets a line even with no states, so the trace shows that the element was found;
    // descendants without states are left out.
    if (!line.empty() || e == root) out << "  states " << element_name(e) << " " << line << "\n";
    // Children are pushed last to first, so the first one is popped next and the output follows
    // document order.
    for (int32_t i = e->element_child_count() - 1; i >= 0; --i)
      if (html::element* c = e->nth_element_child(i)) stack.push_back(c);
  }
}

// Returns false just for a verb it does not know; a known verb with a missing target still counts
// as handled. The verb's outcome goes to answer, which keeps the caller's value in branches that
// do not assign it.
bool widget_verb(html::test_view& v, const std::string& verb, const tool::ustring& word, const std::vector<long>& n,
                 bool& answer, std::ostringstream& shown) {
  namespace b = html::behavior;
  // Null when there is no document, no word or no element with that id, so the branches below have
  // to allow for it.
  html::element* el = v.root && !word.is_empty() ? v.root->get_element_by_id(word.chars()) : nullptr;
  if (verb == "rows") {
    if (!el) return true;
    // Clamped to the int32 range because row indices and the remaining counts are passed on as
    // 32-bit values; without a number the list is empty.
    const int64_t total = std::clamp<int64_t>(n.empty() ? 0 : n[0], 0, INT32_MAX);
    tool::handle<row_source> source(new row_source(total));
    (void)el->append_behavior(&v, source.ptr());
    // The row source has to be attached before this call, since a request for content raised while
    // the list starts would otherwise find nobody to answer it.
    tool::value start = tool::value::from_string(tool::ustring(u"start"));
    tool::value result;
    answer = html::call_behavior_method(&v, el, tool::chars("navigate"), tool::slice<tool::value>(&start, 1), result) &&
             tool::get_bool(result, false);
  } else if (verb == "menu") {
    html::element* bar = b::menu_bar_element(&v);
    b::sys_menu_ctl* menu = nullptr;
    for (html::ctl* c = bar ? bar->behaviors.ptr() : nullptr; c && !menu; c = c->next.ptr())
      menu = dynamic_cast<b::sys_menu_ctl*>(c);
    // Without a menu bar behaviour or a matching element the id stays 0, and that 0 is both
    // printed and sent as the command.
    const uint32_t id = menu && el ? menu->command_id(el) : 0;
    shown << "  menu " << narrow(word.chars()) << " command " << id << "\n";
    answer = b::sys_menu_command(&v, id, 0);
  } else if (verb == "menus") {
    html::element* bar = b::menu_bar_element(&v);
    for (html::ctl* c = bar ? bar->behaviors.ptr() : nullptr; c; c = c->next.ptr())
      if (auto* menu = dynamic_cast<b::sys_menu_ctl*>(c)) {
        shown << "  menu bar\n";
        show_menu(menu->handle(), 0, shown);
        break;
      }
  } else if (verb == "paint") {
    // The surface is made on the first paint and reused by later ones. Each side is at least one
    // pixel, so a view of zero size still gets a bitmap.
    if (!v.surface) {
      tool::handle<gool::bitmap> pixels(new gool::bitmap(std::max(1, v.client_width), std::max(1, v.client_height), true));
      v.surface = new d2d::bitmap_bits_graphics(pixels.ptr(), gool::argb(255, 255, 255));
    }
    v.render_document(nullptr, false);
  } else if (verb == "progress") {
    if (!el) return true;
    static const int32_t min_id = html::attribute_id("min"), max_id = html::attribute_id("max");
    // The first number serves as both min and value: 30 and 100 give min 30, value 30 and max 100.
    // Fewer than two numbers lead to the removal branch.
    if (n.size() >= 2) {
      auto wide = [](long number) {
        const std::string text = std::to_string(number);
        return tool::from_utf8(tool::chars(text.data(), int32_t(text.size())));
      };
      const tool::ustring received = wide(n[0]), total = wide(n[1]);
      (void)el->set_attribute(min_id, received.chars(), &v);
      (void)el->set_attribute(max_id, total.chars(), &v);
      (void)el->set_attribute(html::ATTR_VALUE, received.chars(), &v);
    } else {
      for (int32_t id : {min_id, max_id, int32_t(html::ATTR_VALUE)}) (void)el->remove_attribute(id, &v);
    }
  } else if (verb == "states") {
    if (el) show_states(v, el, shown);
  } else if (verb == "highlight") {
    answer = b::highlight_element(&v, el);
    // The highlight is read back from the view, so the trace shows what is really marked and not
    // what was asked for.
    html::element* marked = b::get_highlighted(&v);
    shown << "  highlighted " << (marked ? "#" + narrow(marked->get_id().chars()) : std::string("-")) << "\n";
  } else {
    return false;
  }
  return true;
}

}  // namespace

VORLIX_DEV_COMMAND(events, "PAGE WIDTH SCRIPT: replay input calls on a laid-out page, print the event trace") {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vorlix-dev events PAGE WIDTH SCRIPT\n");
    return 2;
  }
  int32_t width = 0;
  if (!vorlix_dev::read_int(argv[1], 1, 100000, width)) {
    std::fprintf(stderr, "events: bad width \"%s\"\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> page, script;
  if (!vorlix_dev::read_file(argv[0], page) || !vorlix_dev::read_file(argv[2], script)) {
    std::fprintf(stderr, "events: cannot read the page or the script\n");
    return 1;
  }
  // Engine and behaviours are set up before the view is created and the page loaded into it.
  html::init_engine();
  html::behavior::install_behaviors();
  tool::handle<html::test_view> v = html::test_view::create();
  const int32_t height = 400;
  v->client_width = width;
  v->client_height = height;
  const std::string url = vorlix_dev::file_url(argv[0]);
  const tool::ustring wide = tool::from_utf8(tool::chars(url.data(), int32_t(url.size())));
  if (!v->load_pushed(wide.chars(), tool::bytes(page.data(), int32_t(page.size())))) {
    std::fprintf(stderr, "events: the page did not load\n");
    return 1;
  }
  // Gives the page its layout size and runs pending work, so the script starts on a laid-out page.
  v->on_size(width, height);
  (void)v->pump();
  html::extra_verb widgets;
  // Lists the verbs followed by an element id. It must agree with the branches of widget_verb that
  // use the word; "menus" and "paint" take none.
  widgets.takes_word = [](const std::string& verb) { 
    return verb == "rows" || verb == "menu" || verb == "highlight" || verb == "progress" || verb == "states";
  };
  widgets.run = widget_verb;
  const std::string out = html::replay_input_script(*v, std::string(script.begin(), script.end()), widgets);
  // Releases the surface a paint verb may have left, while the view still exists.
  v->surface = nullptr;
  vorlix_dev::write_bytes(stdout, out.data(), out.size());
  return 0;
}
