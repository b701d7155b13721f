#pragma once
// The "history" behavior: the navigation history of the frames inside its
// element. It keeps the documents frames replace, alive and detached, with
// the view state each had, and swaps them back into their frames on back
// and forward without reloading. It is also the scope in which link targets
// find frames.

#include <cstdint>

#include "html/behavior/behavior.h"
#include "html/dom/document.h"

namespace html::behavior {

class history_ctl : public ctl {
 public:
  // One state of a frame: copied as a unit, handles counted.
  struct entry {
    tool::handle<element> frame;
    tool::handle<document> doc;
    gool::point scroll;
    gool::size size;
    tool::handle<element> focus;
  };

  tool::string name() const override { return tool::string("history"); }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  // Script class "history": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;

  // Steps one state back or forward; true when a frame took the exchange.
  bool back(view* v, element* el);
  bool forward(view* v, element* el);
  // Moves to position + n (clamped); true when the position changed.
  bool go(view* v, element* el, int32_t n);
  int32_t length() const { return position_; }
  int32_t forward_length() const { return entries_.length() - position_; }
  // The documents the history keeps alive (those out of every tree),
  // newest entry first.
  void collect_documents(const std::function<void(document*)>& visitor) const override;

  tool::chars class_name() const override { return tool::chars("html::behavior::history_ctl"); }

 protected:
  ~history_ctl() override = default;

 private:
  void push(view* v, element* el, event_behavior& evt);
  bool drop(view* v, element* el);
  // Exchanges the shown state of the entry's frame with the entry.
  bool exchange(view* v, entry& e);

  tool::weak_handle<element> element_;
  tool::array<entry> entries_;
  int32_t position_ = 0;
};

void register_history_behavior();

}  // namespace html::behavior
