#pragma once
// The rules of one style set and the pool that lets elements with equal
// computed styles share one record.
//
// FIXME: the rules, named sets, constants and keyframes arrive with the
// style-set loader; this holds the style pool and the sharing decision.

#include "html/dom/style.h"
#include "tool/pool.h"
#include "tool/resource.h"

namespace html {

class cascade_list;

class style_bag : public tool::resource, public tool::weakable {
 public:
  static constexpr int32_t style_pool_buckets = 128;

  // The record an element should use for the freshly built `record`: a
  // private copy when it has attribute assignments or transitions, else
  // the pooled record equal to it (a copy joins the pool on a miss).
  tool::handle<style> share_style(const cascade_list* list, style* record);

  tool::handle_pool<style, style_pool_buckets> styles;

 protected:
  ~style_bag() override = default;
};

}  // namespace html
