#pragma once
// Pages whose layout records are set by hand are not the layout engine's:
// while one lives the engine is taken out, so popups and airborne elements
// keep the sizes they were given whatever test ran before.

#include "html/dom/layout_engine.h"

namespace test {

struct no_layout_engine {
  html::layout_engine* previous = html::installed_layout_engine();
  no_layout_engine() { html::set_layout_engine(nullptr); }
  ~no_layout_engine() { html::set_layout_engine(previous); }
  no_layout_engine(const no_layout_engine&) = delete;
  no_layout_engine& operator=(const no_layout_engine&) = delete;
};

}  // namespace test
