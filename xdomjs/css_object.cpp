/*
 * Builds CSS text out of script arguments and gives it to the CSS parser, either to evaluate a
 * condition against the context's document or to make a style set that goes back to the script as
 * a wrapped object. Both functions convert their arguments to wide strings first and keep no state
 * between calls. They reach scripts through one member table, which register_css_object installs
 * on a global object.
 */
#include "xdomjs/css_object.h"

#include <iterator>

#include "html/css/css_parser.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/array_items.h"
#include "xdomjs/asset_class.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

tool::ustring text_arg(xcontext& c, int argc, script_value* argv, int i) {
  if (i >= argc || value_is_undefined(argv[i])) return tool::ustring();
  return js_to_wstring(c.ctx, argv[i]);
}

script_value supports(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring property = text_arg(c, argc, argv, 0);
  const tool::ustring value = text_arg(c, argc, argv, 1);
  tool::ustring condition;
  // With two arguments the condition becomes a declaration in parentheses: supports("display",
  // "flex") evaluates "(display:flex)". With an empty or missing second argument the first is used
  // whole, so it must carry its own parentheses.
  if (value.length()) {
    condition = u"(";
    condition += property.chars();
    condition += u':';
    condition += value.chars();
    condition += u')';
  } else {
    condition = property;
  }
  html::document* d = c.get_document();
  const tool::string url = d ? tool::to_utf8(d->url().chars()) : tool::string();
  html::css_parser parser(tool::string(" "), d, url, 1, condition.c_str(), condition.length());
  bool holds = false;
  // A condition the parser cannot evaluate and one that does not hold both answer false; the
  // script cannot tell them apart.
  return value_from_bool(parser.eval_supports(holds) && holds);
}

// The file of the script that called: the source of the set's rules.
tool::string calling_file(JSContext* ctx) {
  const atom name = script_or_module_name(ctx, 1);
  if (!name) return tool::string();
  hvalue text = hvalue::adopt(atom_to_string(ctx, name));
  return value_is_string(text.get()) ? js_to_string(ctx, text.get()) : tool::string();
}

script_value style_set(xcontext& c, script_value, int argc, script_value* argv) {
  tool::ustring text;
  // Argument 0 is the array of literal pieces, so the values start at 1. Pieces ["a", "b"] with
  // the value x give "a", x, "b"; values left over after the last piece are ignored.
  int next_value = 1;
  read_array_items(c.ctx, arg(argc, argv, 0), [&](script_value piece) {
    text += js_to_wstring(c.ctx, piece).chars();
    if (next_value < argc) text += js_to_wstring(c.ctx, argv[next_value++]).chars();
  });
  tool::handle<html::style_bag> bag = html::parse_style_set_text(text.chars(), calling_file(c.ctx));
  if (!bag) return value_null;
  const script_value asset = wrap_asset(c.ctx, bag.ptr());
  if (value_is_exception(asset)) throw exec_exception();
  return asset;
}

const function_list_entry css_members[] = {
    list_entry_function("supports", native_entry<supports>, 2),
    list_entry_function("set", native_entry<style_set>, 2),
};

}  // namespace

void register_css_object(xcontext& c) {
  define_global_object(c, "CSS", css_members, int(std::size(css_members)));
}

}  // namespace vjs
