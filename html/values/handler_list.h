#pragma once

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

// The value of the `aspect` property: the named script handlers an
// element's style attaches. Styles copied from one another share the items
// array until one of them changes it.
class handler_list_v {
 public:
  // One handler: its name, the URL of its script and its parameters (a map).
  // Both are freed through their counts only.
  struct item : tool::resource {
    tool::string name;
    tool::string url;
    tool::value params;

    static const void* type_tag() { return &tag_; }
    const void* type_id() const override { return &tag_; }
    bool is_of_type(const void* t) const override { return t == &tag_; }

   protected:
    ~item() override = default;

   private:
    static inline const char tag_ = 0;
  };
  struct items : tool::resource {
    tool::array<tool::handle<item>> list;

   protected:
    ~items() override = default;
  };

  handler_list_v() = default;
  // A copy shares the items and owns no private copy of them.
  handler_list_v(const handler_list_v& other) : items_(other.items_) {}
  handler_list_v& operator=(const handler_list_v& other) {
    items_ = other.items_;
    owns_copy_ = false;
    return *this;
  }

  // Adds a handler, or replaces the one of the same name when its
  // parameters differ; an equal handler changes nothing.
  void add_item(const tool::string& name, const tool::string& url, const tool::value& params);

  int32_t size() const { return items_ ? items_->list.length() : 0; }
  const item* at(int32_t i) const { return items_ && i >= 0 && i < size() ? items_->list[i].ptr() : nullptr; }
  const items* shared_items() const { return items_.ptr(); }

  // A list with one [name symbol, url string] pair per handler.
  tool::value to_value() const;
  bool operator==(const handler_list_v& other) const;

 private:
  void make_private();

  tool::handle<items> items_;
  bool owns_copy_ = false;
};

}  // namespace html
