#pragma once
// The script transaction of a rich-text editor: the object its "update"
// method hands to a script function. Every edit made through it joins one
// range action, which is committed as one undo step when the function
// answers true and rolled back otherwise.

#include <cstdint>

#include "html/behavior/richtext/actions.h"
#include "html/dom/bookmark.h"
#include "tool/resource.h"
#include "tool/value.h"

namespace html {
class element;
class view;
}  // namespace html

namespace html::behavior {

class richtext_ctl;

class transact_ctx : public tool::resource {
 public:
  // Opens the transaction on the element's editor; an element without a
  // view or a rich-text editor gives an object that changes nothing.
  transact_ctx(html::element* el, tool::wchars name);

  // Records the step (nothing when it holds no change).
  void commit();
  // Undoes every change and the selection.
  void rollback();
  bool is_open() const { return bool(action); }

  // Runs a method by its script name; failures come back as error texts.
  tool::value call(tool::chars method, tool::slice<tool::value> args);
  // The script face: a map of the methods as native functions.
  tool::value script_object();

  tool::handle<html::view> view;
  tool::handle<html::element> element;
  tool::handle<richtext_ctl> editor;
  tool::handle<range_action> action;
  bookmark last_position;
  bool caret_was_shown = false;

 protected:
  ~transact_ctx() override;

 private:
  tool::value run(tool::chars method, tool::slice<tool::value> args);
};

// The methods a transaction offers to scripts.
extern const char* const transaction_methods[];
extern const int32_t transaction_method_count;

}  // namespace html::behavior
