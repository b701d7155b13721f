#pragma once
// A style set: the rules of one document or one @set block in cascade
// order, with its constants, mixins, keyframes and named child sets, and the
// pool that lets elements with equal computed styles share one record.

#include <cstdint>
#include <memory>

#include "html/css/style_def.h"
#include "html/dom/style.h"
#include "html/values/eval_object.h"
#include "tool/array.h"
#include "tool/hash_table.h"
#include "tool/om_asset.h"
#include "tool/pool.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::eval {
class conduit;
}

namespace html {

class cascade_list;
class document;
class element;
class request;
class style_bag;
class view;

// A reusable group of declarations with named parameters (@mixin).
class mixin : public tool::resource {
 public:
  struct declaration {
    tool::string name;  // the property name as written
    tool::array<tool::value> values;
  };
  tool::ustring name;
  tool::array<tool::string> parameters;
  tool::array<declaration> declarations;

 protected:
  ~mixin() override = default;
};

// The key frames of one @keyframes rule, in source order.
class keyframes : public tool::resource {
 public:
  struct declaration {
    int32_t id = 0;
    tool::array<tool::value> values;
  };
  struct frame {
    float position = 0;  // 0..1
    tool::array<declaration> declarations;
  };
  tool::ustring name;
  tool::array<frame> frames;

 protected:
  ~keyframes() override = default;
};

// Where an element finds a style set that a sheet defines: the set name, the
// URL of that sheet and, once looked up, the set itself (null when missing).
// FIXME: the element's own style-set holder records take these fields over
// once the element keeps them; the walk then reads those.
class style_set_link : public tool::resource {
 public:
  tool::string name;
  tool::string url;
  tool::handle<style_bag> bag;
  bool looked_up = false;

  tool::chars class_name() const override { return tool::chars("html::style_set_link"); }

 protected:
  ~style_set_link() override = default;
};

struct rule_index;

class style_bag : public tool::resource,
                  public vorlix::om::asset<style_bag>,
                  public tool::eval::const_resolver,
                  public tool::weakable {
 public:
  static constexpr int32_t style_pool_buckets = 128;
  static constexpr int32_t name_buckets = 32;

  // A named constant (@const): several values are kept as one array value.
  class const_def : public tool::resource {
   public:
    tool::ustring name;
    tool::value value;
    tool::string order_key;

   protected:
    ~const_def() override = default;
  };

  static tool::handle<style_bag> create();

  // One count for both the engine's handles and the host's asset records.
  int32_t add_ref() override { return tool::resource::add_ref(); }
  int32_t release() override { return tool::resource::release(); }
  // The script class name: the "StyleSet" atom.
  const vom_passport_t* om_describe() const override;
  // The asset's seventh operation: a named child set, as scripts reach it.
  virtual style_bag* om_find_child_set(const char* name) { return find_child_set(tool::string(name)); }

  // The record an element should use for the freshly built `record`: a
  // private copy when it has attribute assignments or transitions, else
  // the pooled record equal to it (a copy joins the pool on a miss).
  tool::handle<style> share_style(const cascade_list* list, style* record);

  // Stamps `rule` (sequence, order key, declarations, level) and appends it;
  // the attribute ids its selector tests join the bag's set.
  void add_rule(const tool::string& order_key, style_def* rule, style_prop_list* declarations);
  // The same taking the caller's references (a sheet reader's rules need
  // no second count).
  void add_rule(const tool::string& order_key, tool::handle<style_def>&& rule,
                tool::handle<style_prop_list>&& declarations);
  // Sorts the rules into cascade order (see style_def::order_before).
  void sort_rules();

  // A named child set of this bag only (no parent fallback).
  style_bag* find_child_set(const tool::string& name) const;
  style_bag* find_child_set(tool::chars name) const { return find_child_set(tool::string(name)); }
  // Stores `set` under `name`, replacing an older one; its parent becomes
  // this bag.
  void add_child_set(const tool::string& name, style_bag* set);

  // The first definition of a name in a bag wins: a later one does nothing.
  void add_const(const tool::ustring& name, const tool::value& value, const tool::string& order_key);
  // This bag's constant, then its parents'; undefined when none has it.
  tool::value resolve_const(tool::wchars name) const;
  // tool::eval::const_resolver
  bool resolve(const char16_t* name, int32_t length, tool::value& out) override;
  int32_t const_count() const { return constants.length(); }

  // This bag's mixin, then its parents'; null when none has it.
  mixin* find_mixin(tool::wchars name) const;
  // Replaces a mixin of the same name.
  void add_mixin(mixin* m);
  // Replaces keyframes of the same name.
  void add_keyframes(keyframes* k);
  // This bag's keyframes of that name, or null.
  keyframes* find_keyframes(tool::wchars name) const;

  // Rules, child sets, constants and the rule counter of `other` (rules
  // shared); the level becomes other's plus one.
  void copy_from(const style_bag& other);
  // Rules, child sets, the counter and the style pool go; constants,
  // mixins and keyframes stay.
  void clear();

  // Adds the rules that match `e` (with `scope` as :root) to `list` and
  // answers how many matched. A pseudo-element rule that matches the
  // element itself only ORs its bit into the list's mask; mark rules go to
  // the list's second array.
  int32_t collect_for_element(element* e, element* scope, cascade_list& list);
  // The same with the element's document and view already known: finding
  // them walks the element's ancestors.
  int32_t collect_for_element(element* e, element* scope, cascade_list& list, document* doc, view* v);
  // The rules of the element's own style set `name`, then those of every
  // enclosing element's set, each scoped at the topmost element of its run.
  // An element without a parent gets nothing.
  int32_t collect_from_style_set_names(element* e, const tool::string& name, cascade_list& list);
  // The same with the style-set name the list gathered for the element.
  void collect_from_style_set_names(element* e, cascade_list& list);
  // The same walk over the elements' style-set holders (see
  // style_set_link); the holders cache what they found.
  int32_t collect_from_style_set_links(element* e, cascade_list& list);

  // Evaluates the media conditions of the rules, then of the child sets, in
  // order; true at the first whose result changed.
  bool media_changed(view* v, element* owner);
  // Removes the rules and constants that the sheet with this order key
  // (and the sheets it imported) added.
  void remove_sheet(const tool::string& sheet_key);
  // The same by the element's style-sheet key, which the document side
  // keeps (it also forgets the element's sheet records).
  void remove_sheet(element* style_element);
  // The computed style of a named part (scrollbar parts) in the given
  // states, pooled; null when no rule styles it.
  tool::handle<style> part_style(tool::wchars part_name, uint32_t w0, uint32_t w1);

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

  // Loaded sheets.
  bool has_sheet(tool::chars name) const;
  void add_sheet(tool::chars name, tool::chars key);
  // Drops the sheet records of `key` (their rules go with remove_sheet).
  void forget_sheets(tool::chars key);
  // The state table: the bag's own entry, else the included bags' from
  // the last to the first. False when none knows the code.
  bool state_used(int32_t code, bool& relayout) const;
  void set_state_used(int32_t code, bool relayout);
  bool tests_attribute(int32_t attribute_id) const { return attribute_ids.exists(attribute_id); }

  tool::handle_pool<style, style_pool_buckets> styles;
  int32_t rule_counter = 0;
  tool::array<tool::handle<style_def>> rules;
  uint32_t level = 0;
  tool::hash_table<tool::string, int32_t> child_set_names{name_buckets};
  tool::array<tool::handle<style_bag>> child_sets;
  tool::weak_handle<style_bag> parent;
  tool::hash_table<tool::ustring, int32_t> constant_names{name_buckets};
  tool::array<tool::handle<const_def>> constants;
  tool::hash_table<tool::ustring, tool::handle<mixin>> mixins{name_buckets};
  tool::hash_table<tool::ustring, tool::handle<keyframes>> keyframe_sets{name_buckets};
  tool::hash_table<int32_t, bool> attribute_ids{name_buckets};
  tool::array<loaded_sheet> loaded_sheets;
  tool::array<state_use> states;
  tool::array<tool::handle<style_bag>> included;

  tool::chars class_name() const override { return tool::chars("html::style_bag"); }

 protected:
  style_bag();
  ~style_bag() override;
  // Releases the rules ahead of the other fields, with their memory
  // loaded ahead.
  void finalize() override;

 private:
  // The attribute add_rule recorded last: a repeat skips the set, which
  // never forgets a code.
  int32_t last_recorded_attribute_ = INT32_MIN;
  int32_t collect_set_run(element* e, element*& p, element*& scope, tool::string& name, cascade_list& list);
  // The rules' candidate lists by id, class and tag, made on the first
  // match after the rules changed; every change of `rules` drops it.
  const rule_index* index_for_matching();
  void rules_changed();
  std::unique_ptr<rule_index> index_;
};

// A document's bag: no parent, and one flag byte of its own.
class doc_style_bag : public style_bag {
 public:
  static tool::handle<doc_style_bag> create();
  uint8_t flag = 0;

 protected:
  doc_style_bag() = default;
  ~doc_style_bag() override = default;
};

// The document's bag, made on first use.
style_bag* document_style_bag(document* doc);
// A named style set of the document's bag, else of the master bag; "none"
// names no set.
style_bag* find_style_set(document* doc, tool::chars name);

// Forms of the sheet entry points that the document side calls.
// Synchronous load through the owner's view (or the engine and host
// loaders without one); false when no data arrived.
[[nodiscard]] bool load_engine_resource(request* rq);
// Parses a sheet into the owner document's bag (line 1).
bool parse_style_sheet(document* owner, tool::chars order_key, tool::wchars url, tool::wchars text,
                       tool::wchars media_text);

}  // namespace html
