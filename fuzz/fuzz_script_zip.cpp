// Fuzz target: any bytes through Zip.openData from a script (without and
// with a password, by the input's first byte), every item's path and data
// read, the archive mounted on the document and its first file looked up
// by URL. Any input ends in a Zip or a TypeError: never a crash, a leak or
// a sanitizer report.
#include <cstddef>
#include <cstdint>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/property.h"
#include "tool/format.h"
#include "xdomjs/host/context.h"
#include "xdomjs/js_bytes.h"

namespace {

constexpr const char* round_script =
    "var n = 0, first = '';"
    "try {"
    "  const z = Zip.openData(bytes, password);"
    "  for (const item of z) { n += item.path.length + item.data.byteLength; if (!first && item.isFile) first = item.path; }"
    "  for (let i = 0; i < z.length; ++i) n += z.item(i).isDir ? 1 : 0;"
    "  z.mountTo('zip://fuzz/');"
    "  if (first) n += fetch('zip://fuzz/' + first, {sync: true}).status;"
    "} catch (e) { if (!(e instanceof TypeError)) throw e; }"
    "n";

// A document with a body and its script context, made for each input so
// that nothing one archive mounted reaches the next.
struct fuzz_page {
  tool::handle<html::test_view> view;
  tool::handle<html::document> doc;
  tool::handle<vjs::context> context;
  fuzz_page() {
    tool::set_debug_output({});
    html::init_engine();
    view = html::test_view::create();
    doc = html::document::create(tool::wchars(u"file:///fuzz/page.htm"));
    view->set_document(doc.ptr());
    doc->append_child(html::element::create(html::TAG_BODY).ptr(), view.ptr());
    context = vjs::context::set_up_for_document(view.ptr(), doc.ptr());
    doc->set_script_context(context.ptr());
  }
  ~fuzz_page() {
    context = nullptr;
    doc->unload(view.ptr());
    view->set_document(nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  fuzz_page page;
  vjs::xcontext c(page.context->ctx);
  vjs::JSContext* ctx = page.context->ctx;
  const vjs::script_value buffer = vjs::bytes_to_js(ctx, tool::bytes(data + 1, int32_t(size - 1)));
  if (vjs::value_is_exception(buffer)) return 0;
  (void)vjs::set_property_named(ctx, ctx->global_object, "bytes", buffer);
  const vjs::script_value password =
      data[0] & 1 ? vjs::string_to_js(ctx, tool::chars("secret")) : vjs::value_undefined;
  (void)vjs::set_property_named(ctx, ctx->global_object, "password", password);
  vjs::hvalue r = c.eval(vjs::value_undefined, tool::chars::from_cstr(round_script), "<fuzz>");
  (void)r;
  return 0;
}
