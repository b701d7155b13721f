/*
 * Evaluates a compiled style expression for one element and supplies the objects it can reach
 * while it runs. eval_style_expression() enters a per-thread guard, builds a calc_env holding the
 * element, the view and the axis, runs the virtual machine against it, and turns the result into a
 * pixel length or an integer. The relatives an expression asks for come back as element_1 objects,
 * which read and change attributes, runtime styles and states. Names that are not built in fall
 * through to style constants and media variables, and unknown method calls go to the element's
 * behaviors and then the view's. The constants finder is process-wide and has to be installed
 * before constants resolve.
 */
#include "html/css/css_script_env.h"

#include <atomic>
#include <cmath>

#include "html/css/element_measures.h"
#include "html/css/element_style.h"
#include "html/css/style_prop_list.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/media.h"
#include "html/dom/names.h"
#include "html/dom/state_names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/eval_vm.h"
#include "html/values/length_spec.h"
#include "html/values/pixels.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

// Of the second state word only these bits take part in state tests.
constexpr uint32_t word1_state_mask = 0x0000000Fu | 0x07000000u;
constexpr uint32_t focus_bit = 0x8;
constexpr int32_t max_call_name = 63;
// call_method() copies a name of up to max_call_name units into the fixed name array of a
// media_var_query, so this bound keeps that copy inside the array.
static_assert(max_call_name <= media_var_query::max_name);

tool::string narrow(tool::wchars w) { return tool::to_utf8(w); }

// One shared bit is enough, so a name that maps to several bits tests true when any of them is on.
// The mask applies to the high word only: a name whose sole bit is high 0x10 always reads false.
bool state_bits_set(const ui_state& state, const ui_state& bits) {
  return (state.low & bits.low) != 0 || (state.high & bits.high & word1_state_mask) != 0;
}

// A missing relative becomes a null value rather than an element_1 around nothing, so an
// expression can test for it.
tool::value element_value(view* v, element* el) {
  if (!el) return tool::value::make_null();
  tool::handle<cssx::element_1> e(new cssx::element_1(v, el));
  return e->to_value();
}

// The stored value, index and state names shared by both objects.
bool common_state(view* v, element* el, const ui_state& state, tool::wchars name, tool::value& out) {
  if (name.equals(u"value")) {
    out.clear();
    // Without behaviors the value stays undefined, yet the name still counts as found.
    if (el->behaviors) (void)el->behaviors->get_value(v, el, out);
    return true;
  }
  if (name.equals(u"index")) {
    // Counted from one, to agree with child(n): an element_index() of 0 reads as 1, and child(1)
    // asks for nth_element_child(0).
    out = tool::value::from_int(el->element_index() + 1);
    return true;
  }
  ui_state bits;
  tool::string n = narrow(name);
  if (!state_flag_by_name(n.chars(), bits)) return false;
  out = tool::value::from_bool(state_bits_set(state, bits));
  return true;
}

std::atomic<style_constants_finder> constants_finder{nullptr};

// Evaluations in progress on this thread: an (element, expression) pair
// that is already running is refused, so an expression that needs its own
// value cannot recurse.
struct evaluation_guard {
  struct pair {
    const element* el;
    const tool::eval::conduit* expression;
  };
  static thread_local tool::array<pair> running;
  bool entered = false;
  evaluation_guard(const element* el, const tool::eval::conduit* expression) {
    // Both halves must match. With (A, x) running, (B, x) may enter, but a nested (A, x) is
    // refused even when B stands between them.
    for (const pair& p : running)
      if (p.el == el && p.expression == expression) return;
    running.push(pair{el, expression});
    entered = true;
  }
  ~evaluation_guard() {
    // A refused guard pushed nothing, so popping here would drop the pair of an outer evaluation.
    // Guards are locals, so they unwind in reverse order, also when an exception passes, and the
    // last pair is the guard's own.
    if (entered) running.pop();
  }
};
thread_local tool::array<evaluation_guard::pair> evaluation_guard::running;

}  // namespace

void set_style_constants_finder(style_constants_finder finder) {
  // Release here pairs with the acquire in get_named_value(): a thread that sees the finder also
  // sees what was written before it was installed.
  constants_finder.store(finder, std::memory_order_release);
}

namespace cssx {

exec_env::exec_env(view* v, element* el) : view_(v), element_(el) {}
exec_env::~exec_env() = default;

// The order gives precedence: a style constant hides a media variable of the same name. An element
// without a document skips straight to the evaluating view.
bool exec_env::get_named_value(tool::wchars name, tool::value& out) {
  document* doc = element_ ? element_->get_document() : nullptr;
  style_constants_finder finder = constants_finder.load(std::memory_order_acquire);
  if (doc && finder) {
    tool::eval::const_resolver* constants = finder(doc);
    if (constants && constants->resolve(name.start, name.size(), out)) return true;
  }
  // Then the media variables, as sheets read them: the document's own, its
  // view's, and last the view evaluating (a frame's document may sit in an
  // outer view).
  if (doc && doc->get_media_var(name, out)) return true;
  return view_ && view_->media_vars.get(tool::ustring(name), out);
}

calc_env::calc_env(view* v, element* el, bool horizontal, pixels& converter)
    : exec_env(v, el), horizontal_(horizontal), converter_(converter) {}
calc_env::~calc_env() = default;

bool calc_env::get_prop(tool::wchars name, tool::value& out) { return get_named_value(name, out); }

bool calc_env::get_attr(tool::wchars name, tool::value& out) {
  out.clear();
  tool::ustring text;
  tool::string n = narrow(name);
  // A missing attribute is an undefined value, not a failure.
  if (!element_ || !element_->attributes.try_get(attribute_id(n.c_str()), text)) return true;
  length_spec l;
  // Length syntax is tried first, and only text that does not read as a length goes to the general
  // value parser. element_1::get_attr() instead hands out the raw string.
  out = l.parse(text.chars(), bare_number::number) ? l.to_value() : tool::value::parse(text);
  return true;
}

bool calc_env::get_state(tool::wchars name, tool::value& out) {
  if (!element_) return false;
  // Tests the element's own state word, where element_1::get_state() asks for effective_state().
  return common_state(view_, element_.ptr(), element_->state, name, out);
}

bool calc_env::call_method(tool::wchars name, int32_t argc, const tool::value* argv, tool::value& out) {
  element* el = element_.ptr();
  if (!el) return false;
  if (name.equals(u"var")) {
    out.clear();
    if (argc < 1) return true;
    tool::ustring var = argv[0].to_string();
    tool::wchars n = var.chars();
    // The variable may be named with or without its dashes: "--gap" and "gap" both look up the id
    // of "gap".
    if (n.size() >= 2 && n[0] == u'-' && n[1] == u'-') n = n.substr(2);
    tool::string id_name = narrow(n);
    style* current = el->current_style.ptr();
    bool found = current && current->css_variables.try_get(attribute_id(id_name.c_str()), out);
    // The second argument is the fallback. It also serves when the element has no current style
    // yet, and without it the result stays undefined.
    if (!found && argc > 1) out = argv[1];
    return true;
  }
  if (name.equals(u"child")) {
    // No argument, zero or a negative number ends as null, because only n >= 1 reaches the child
    // lookup.
    int32_t n = argc > 0 ? argv[0].get_int(0) : 0;
    out = element_value(view_, n >= 1 ? el->nth_element_child(n - 1) : nullptr);
    return true;
  }
  if (name.equals(u"parent")) {
    out = element_value(view_, el->parent_element());
    return true;
  }
  if (name.equals(u"next")) {
    out = element_value(view_, el->parent_element() ? el->next_element_sibling() : nullptr);
    return true;
  }
  if (name.equals(u"previous") || name.equals(u"prev")) {
    out = element_value(view_, el->parent_element() ? el->prev_element_sibling() : nullptr);
    return true;
  }
  if (name.equals(u"children")) {
    out = tool::value::from_int(el->element_child_count());
    return true;
  }
  // "intrinsic-height" is a second name for the minimum height. With no element measures
  // installed, each of these calls answers 0.
  static const struct {
    const char16_t* name;
    intrinsic_dimension which;
  } intrinsic_calls[] = {{u"min-intrinsic-width", intrinsic_dimension::min_width},
                         {u"max-intrinsic-width", intrinsic_dimension::max_width},
                         {u"min-intrinsic-height", intrinsic_dimension::min_height},
                         {u"intrinsic-height", intrinsic_dimension::min_height},
                         {u"max-intrinsic-height", intrinsic_dimension::max_height}};
  for (const auto& call : intrinsic_calls) {
    if (!name.equals(tool::wchars::from_cstr(call.name))) continue;
    element_measures* measures = installed_element_measures();
    out = tool::value::from_int(measures ? measures->intrinsic_size(view_, el, call.which) : 0);
    return true;
  }
  bool foreground = name.equals(u"foreground-image-width") || name.equals(u"foreground-image-height");
  if (foreground || name.equals(u"background-image-width") || name.equals(u"background-image-height")) {
    // Stays undefined when there are no measures or no image size, so an absent image differs from
    // one of zero width.
    out.clear();
    element_measures* measures = installed_element_measures();
    gool::size size;
    if (measures && measures->image_size(view_, el, foreground, size)) {
      bool width = name.equals(u"foreground-image-width") || name.equals(u"background-image-width");
      out = tool::value::from_length(width ? size.width : size.height, tool::value::unit_ppx);
    }
    return true;
  }
  if (name.equals(u"text-width")) {
    out = tool::value::make_null();
    return true;
  }
  // Other names are a script call offered to the element's behaviors.
  method_params call;
  call.id = method_params::script_call;
  tool::string full = narrow(name);
  // A longer name is cut, not refused: one of 70 bytes reaches the behaviors as its first 63. The
  // same cut name is used for the element's behaviors and for the view query below.
  call.name = tool::string(full.c_str(), full.length() < max_call_name ? full.length() : max_call_name);
  for (int32_t i = 0; i < argc; ++i) call.arguments.push(argv[i]);
  if (el->behaviors && el->behaviors->dispatch_method(view_, el, call)) {
    out = call.result;
    return true;
  }
  // Then the view-level behaviors.
  if (!view_) return false;
  media_var_query query;
  for (int32_t i = 0; i < call.name.length(); ++i) query.name[i] = call.name.c_str()[i];
  query.argc = argc;
  // The query borrows the caller's arguments, which stay valid for this synchronous call.
  query.argv = argv;
  if (!view_->behaviors_media_var(query)) return false;
  out = query.result;
  return true;
}

bool calc_env::to_pixels(const tool::value& v, int32_t& out) {
  if (!v.is_length() && !v.is_length_function()) return false;
  length_spec l;
  if (!l.parse_value(v, bare_number::pixels)) return false;
  // Only the length is new. View, element and base sizes come from the caller's converter, so
  // relative units resolve against the same bases as the value being computed.
  pixels conversion(converter_.view(), converter_.element(), l, converter_.base_width(), converter_.base_height());
  double px = horizontal_ ? conversion.width() : conversion.height();
  // Casting a NaN or an out-of-range double to int32_t is undefined behaviour, so NaN becomes 0
  // and large magnitudes stop at the integer limits. Other values truncate toward zero: 12.9 gives
  // 12 and -12.9 gives -12.
  out = std::isnan(px) ? 0 : px >= 2147483647.0 ? 2147483647 : px <= -2147483648.0 ? INT32_MIN : int32_t(px);
  return true;
}

bool calc_env::truthy() { return element_ && element_->get_document(); }

element_1::element_1(view* v, element* el) : view_(v), element_(el) {}
element_1::~element_1() = default;

bool element_1::get_attr(tool::wchars name, tool::value& out) {
  out.clear();
  element* el = element_.ptr();
  if (!el) return true;
  tool::ustring text;
  tool::string n = narrow(name);
  if (el->attributes.try_get(attribute_id(n.c_str()), text)) out = tool::value::from_string(text);
  return true;
}

bool element_1::set_attr(tool::wchars name, const tool::value& v) {
  element* el = element_.ptr();
  if (!el) return true;
  tool::string n = narrow(name);
  int32_t id = attribute_id(n.c_str());
  tool::ustring current;
  bool present = el->attributes.try_get(id, current);
  // Assigning undefined removes the attribute; other values are stored as their text.
  if (v.is_undefined()) {
    if (present) (void)el->remove_attribute(id, view_);
    return true;
  }
  tool::ustring text = v.to_string();
  // Equal text is not written again, so repeating an assignment causes no attribute change.
  if (!present || current != text) (void)el->set_attribute(id, text.chars(), view_);
  return true;
}

bool element_1::get_style(tool::wchars name, tool::value& out) {
  out.clear();
  element* el = element_.ptr();
  if (!el) return true;
  tool::string n = narrow(name);
  if (style* current = el->current_style.ptr()) current->get_property_value_by_name(out, n.chars());
  return true;
}

bool element_1::set_style(tool::wchars name, const tool::value& v) {
  element* el = element_.ptr();
  if (!el) return true;
  tool::string n = narrow(name);
  int32_t id = css_property_find(n.chars());
  if (id < 0) return false;
  tool::resource* runtime = el->rare().runtime_style.ptr();
  if (runtime && !dynamic_cast<style_prop_map*>(runtime)) return false;  // another kind of runtime style
  // As every runtime style edit: a changed measure lays the box out again,
  // not only restyles it.
  (void)modify_runtime_style(*el, view_, el->get_document(),
                             [&](style_prop_map& map) { return map.set_value(id, v); }, false);
  return true;
}

bool element_1::get_state(tool::wchars name, tool::value& out) {
  element* el = element_.ptr();
  if (!el) return true;
  return common_state(view_, el, el->effective_state(), name, out);
}

bool element_1::set_state(tool::wchars name, const tool::value& v) {
  element* el = element_.ptr();
  if (!el) return true;
  if (name.equals(u"value")) {
    if (el->behaviors) (void)el->behaviors->set_value(view_, el, v);
    return true;
  }
  // The index follows from the element's position, so an assignment is accepted and ignored.
  if (name.equals(u"index")) return true;
  ui_state bits;
  tool::string n = narrow(name);
  if (!state_flag_by_name(n.chars(), bits)) return false;
  bool on = tool::eval::is_true(v);
  // Only switching focus on takes this detour. Switching it off clears the bit directly below, and
  // other bits of the same name are still set at once.
  if (on && (bits.low & focus_bit)) {
    // The focus moves through the view: an internal event posted to the
    // element's focus handling, once the script returns.
    bits.low &= ~focus_bit;
    if (view_) {
      internal_event_behavior focus_request(el, el, 2, 0);
      focus_request.target_only = true;
      view_->post_event(focus_request, true);
    }
  }
  el->state.set(on, bits.low, bits.high);
  if (view_) view_->queue_restyle(el);
  return true;
}

// Relatives cannot be chained through methods: on the object that parent() returned, a further
// child(1) gives null.
bool element_1::call_method(tool::wchars, int32_t, const tool::value*, tool::value& out) {
  out = tool::value::make_null();
  return true;
}

void element_1::enumerate(item_visitor& visitor) {
  // Visits a single item, the element itself, or nothing once it is gone.
  if (element_.ptr()) (void)visitor.visit(to_value());
}

bool element_1::truthy() { return element_.ptr() != nullptr; }

bool element_1::get_element(tool::resource*& out) {
  out = element_.ptr();
  return out != nullptr;
}

}  // namespace cssx

tool::value eval_style_expression(element* el, tool::eval::conduit* expression, bool horizontal,
                                  pixels& converter) {
  if (!el || !expression || !el->get_document()) return tool::value();
  view* v = el->get_view();
  if (!v) return tool::value();
  evaluation_guard guard(el, expression);
  // A refused re-entry gives undefined, which a caller can tell from the 0 that a failed run
  // gives.
  if (!guard.entered) return tool::value();
  tool::handle<cssx::calc_env> env(new cssx::calc_env(v, el, horizontal, converter));
  try {
    tool::eval::vm machine(expression, env.ptr(), env.ptr());
    if (!machine.run()) return tool::value::from_int(0);
    const tool::value& result = machine.result();
    if (result.is_length() || result.is_length_function()) {
      int32_t px = 0;
      // The unit is ppx because to_pixels() has already converted the length; a length it cannot
      // read counts as 0.
      if (!env->to_pixels(result, px)) return tool::value::from_int(0);
      return tool::value::from_length(px, tool::value::unit_ppx);
    }
    return tool::value::from_int(result.get_int(0));
  } catch (const tool::eval::eval_runtime_error& e) {
    tool::debug_printf(1, 2, "%s at (%s(%d))\n", e.message.c_str(), e.url.c_str(), e.line);
  } catch (const tool::eval::parse_error& e) {
    tool::debug_printf(1, 2, "%s at (%s(%d))\n", e.message.c_str(), e.url.c_str(), e.line);
  }
  // Reached only after one of the handlers above has logged the error. The guard has its pair
  // removed on this path too, so the expression can be evaluated again later.
  return tool::value::from_int(0);
}

}  // namespace html
