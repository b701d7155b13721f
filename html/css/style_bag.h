#pragma once
// The rules of one style set and the pool that lets elements with equal
// computed styles share one record.
//
// FIXME: the rules, named sets, constants and keyframes arrive with the
// style-set loader; this holds the style pool and the sharing decision.

#include "html/dom/style.h"
#include "tool/array.h"
#include "tool/pool.h"
#include "tool/string.h"
#include "tool/resource.h"

namespace html {

class cascade_list;
class style_prop_list;
class document;
class request;
class element;

class style_bag : public tool::resource, public tool::weakable {
 public:
  static constexpr int32_t style_pool_buckets = 128;

  // A sheet applied to the bag: its name (URL, or document URL + "#line")
  // and the key its rules carry.
  struct loaded_sheet {
    tool::string name;
    tool::string key;
  };
  // Whether the bag's selectors use one state or attribute code, and
  // whether a change of it needs a re-layout.
  struct state_use {
    int32_t code = 0;
    uint8_t relayout = 0;
  };

  static tool::handle<style_bag> create() { return tool::handle<style_bag>(new style_bag()); }

  // Loaded sheets.
  bool has_sheet(tool::chars name) const;
  void add_sheet(tool::chars name, tool::chars key);
  // Drops the sheet records of `key` (their rules go with remove_sheet).
  void forget_sheets(tool::chars key);
  // The state table: the bag's own entry, else the included bags' from
  // the last to the first. False when none knows the code.
  bool state_used(int32_t code, bool& relayout) const;
  void set_state_used(int32_t code, bool relayout);

  // The sheet side: rule collection, named sets and removal.
  // The rules of this bag matching `el` join `list` in order; answers how
  // many matched.
  int32_t collect_for_element(element* el, element* scope, cascade_list& list);
  // The rules of the named sets of the element and its enclosing sets.
  void collect_from_style_set_names(element* el, cascade_list& list);
  // The named child set of this bag only; null when absent.
  style_bag* find_child_set(tool::chars name);
  // Drops every rule of the sheet `style_element` provided, and its record.
  void remove_sheet(element* style_element);

  // The record an element should use for the freshly built `record`: a
  // private copy when it has attribute assignments or transitions, else
  // the pooled record equal to it (a copy joins the pool on a miss).
  tool::handle<style> share_style(const cascade_list* list, style* record);

  tool::handle_pool<style, style_pool_buckets> styles;
  tool::array<loaded_sheet> loaded_sheets;
  tool::array<state_use> states;
  tool::array<tool::handle<style_bag>> included;

 protected:
  ~style_bag() override = default;
};

// Loads the request's data synchronously through the engine's loader;
// false when no data arrived.
bool load_engine_resource(request* rq);
// The engine's master style bag (read once, on first use).
style_bag* master_style_bag();
// Parses a style sheet into the owner document's bag; its rules carry
// `order_key`, the whole sheet is guarded by `media_text` when not empty.
bool parse_style_sheet(document* owner, tool::chars order_key, tool::wchars url, tool::wchars text,
                       tool::wchars media_text);
// Reads the declarations of a "style" attribute into `list`.
void parse_style_attribute(style_prop_list* list, document* owner, tool::wchars text);

}  // namespace html
