#pragma once
// What a document realm keeps for the web's navigation and storage objects:
// each made on first use, held in the realm's held list, so it goes when
// the realm shuts down and before its script context.

#include <vector>

#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"
#include "xdomjs/host/hvalue.h"

namespace vjs {

class context;

class web_realm_state : public tool::resource {
 public:
  // The entries of moves within the document; `index` is the current one.
  struct history_entry {
    tool::ustring url;
    tool::value state;  // null when the move carried none
  };
  std::vector<history_entry> history;
  size_t history_index = 0;

  hvalue location_object;
  hvalue history_object;
  hvalue local_storage_object;
  hvalue session_storage_object;
  // The script function that turns a reported change into the observers'
  // records; set when the realm first observes a node.
  hvalue mutation_recorder;

  tool::chars class_name() const override { return tool::chars("web_realm_state"); }

 protected:
  // Ends the realm's watching of nodes for its mutation observers.
  ~web_realm_state() override;
};

// The realm's state, made on first use.
web_realm_state& web_state_of(context& c);
// The realm's state when one was made; null otherwise.
web_realm_state* existing_web_state(context& c);

}  // namespace vjs
