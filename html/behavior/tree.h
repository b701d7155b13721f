#pragma once
// Tree behaviors: select lists over nested options that expand and
// collapse their nodes.

#include "html/behavior/select.h"

namespace html::behavior {

class tree_ctl : public select_ctl {
 public:
  tool::string name() const override { return tool::string("tree"); }
  bool attach(view* v, element* el) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  // Open or close the node of `item`; `select` moves the cursor too.
  virtual void expand(view* v, element* el, element* item, bool select);
  virtual void collapse(view* v, element* el, element* item, bool select);
  void toggle(view* v, element* el, element* node, bool select);

 protected:
  ~tree_ctl() override = default;
};

class tree_view_ctl : public select_ctl {
 public:
  tool::string name() const override { return tool::string("tree-view"); }
  bool attach(view* v, element* el) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  virtual void expand(view* v, element* el, element* item, bool select);
  virtual void collapse(view* v, element* el, element* item, bool select);
  void toggle(view* v, element* el, element* node, bool select);

 protected:
  ~tree_view_ctl() override = default;
};

class tree_checkmarks_ctl : public tree_view_ctl {
 public:
  tool::string name() const override { return tool::string("tree-checkmarks"); }
  int32_t control_type() const override { return 9; }
  bool attach(view* v, element* el) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  // Every node's mark from its items, depth first.
  void aggregate(view* v, element* el);
  // Toggles the option at or above `from`, passes the mark down a node's
  // subtree and recomputes the nodes above; "change" sent, "input" posted.
  void toggle_mark(view* v, element* el, element* from);

 protected:
  ~tree_checkmarks_ctl() override = default;
};

}  // namespace html::behavior
