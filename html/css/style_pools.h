#pragma once
// Interning pools of the cascade: equal content values and content
// transition effects share one stored copy (the name pools are the
// document's, html/dom/name_pools.h).

#include <cstdint>

#include "html/css/style_objects.h"
#include "html/dom/name_pools.h"
#include "html/values/style_value_context.h"
#include "tool/pool.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

// The process-wide pool of content values (the content property).
tool::value intern_content_value(const tool::value& v);

// The process-wide pool of content transition effects. It has no lock of
// its own: users hold names_lock() around every use.
tool::handle_pool<animated_effect>& content_effect_pool();
// Interns under names_lock() (a caller may hold it already).
tool::handle<animated_effect> intern_content_effect(const transition_item& definition, int32_t parameter);

// Names the property handlers store (font families, behaviors, style-set
// names, animation names) interned so that equal texts share one block: in
// the document's pools, which the context reaches, so they go with the
// document; without a context in small bounded process-wide pools.
tool::ustring intern_wide_name(const tool::ustring& s, style_value_context* context = nullptr);
tool::string intern_narrow_name(const tool::string& s, style_value_context* context = nullptr);
// The process-wide pool of role texts.
tool::ustring intern_role(const tool::ustring& s);

}  // namespace html
