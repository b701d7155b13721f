#pragma once
// The process-wide master style sheet (the engine's built-in ux-master.css,
// replaceable and extendable by the host) and the loader that serves the
// CSS code's requests: the view's, the engine archive's, or the host's.

#include <cstdint>
#include <functional>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class document;
class media_vars_source;
class request;
class style_bag;
class view;

// An @image-map: a sprite sheet cut into named cells.
struct image_map_definition {
  struct source {
    tool::string url;
    int32_t resolution = 0;  // given only in the two-value form
  };
  tool::ustring name;
  tool::array<source> sources;
  int32_t columns = 0;
  int32_t rows = 0;
  tool::array<tool::value> items;
};

// How a view serves a request of the CSS code (the view layer installs it;
// tests fake it): true when it was served or started.
class resource_loader {
 public:
  virtual bool load_request(view* v, request* rq, bool asynchronous) = 0;
  // Installs a font from its bytes; false when it is refused.
  virtual bool install_font(view* v, tool::wchars family, int32_t weight, bool italic, tool::bytes data) = 0;
  // Hands a document its image map; false when the items do not fit.
  virtual bool define_image_map(document* doc, const image_map_definition& map) = 0;

 protected:
  ~resource_loader() = default;
};
void set_resource_loader(resource_loader* loader);
resource_loader* installed_resource_loader();

// The host's loader for requests without a view whose URL is not "vorlix:".
using host_load_function = std::function<bool(request*)>;
void set_host_load_callback(host_load_function fn);

// A completion function of a request and the one installed before it.
class request_callback : public tool::resource {
 public:
  std::function<bool(request*)> complete;
  tool::handle<tool::resource> previous;

 protected:
  ~request_callback() override = default;
  friend void add_request_callback(request*, std::function<bool(request*)>);
};
// Installs `fn` as the request's newest callback.
void add_request_callback(request* rq, std::function<bool(request*)> fn);
// Runs the callbacks, newest first; true when one handled the request.
bool run_request_callbacks(request* rq);

// With a view: the view's loader answers. Without one: "vorlix:" URLs from
// the engine archive, others from the host's callback (false without one).
[[nodiscard]] bool load_engine_resource(request* rq, view* v, bool asynchronous);

// An item of the engine's built-in archive; empty when absent.
tool::bytes engine_resource(tool::wchars name);

// The master bag, built once from "ux-master.css" under the names lock; an
// empty bag when the built-in sheet is missing. Never null.
style_bag* master_style_bag();
// The document that holds the master sheet (marked `master_document`); null
// before the master bag is first needed or when the built-in sheet is
// missing.
document* master_document();
// Appends CSS to the master sheet, or replaces the whole sheet (the swap is
// made under the names lock).
void set_master_style_sheet(bool append, const char* utf8, int32_t length);
// Drops the master document (application shutdown; tests).
void release_master_style_sheet();

// The process-wide media variables the master document's conditions read,
// as it has no view. The view layer installs them at its start-up; the
// current master document and every later one take them (null: none).
// `source` outlives every master document.
void set_master_media_source(media_vars_source* source);
media_vars_source* master_media_source();

}  // namespace html
