#pragma once
// The "frame" behavior: the element hosts a second, complete document (its
// only element child), loaded from "src", script calls, links inside it or
// markup held in memory. A replaced document goes to a history keeper when
// one takes it (event 153), else it is unloaded.

#include <cstdint>

#include "html/behavior/behavior.h"
#include "html/dom/document.h"
#include "html/dom/media.h"
#include "html/dom/request.h"

namespace html::behavior {

// Behavior events between frames and their history keeper.
enum : uint32_t {
  EVT_HISTORY_PUSH = 153,
  EVT_HISTORY_DROP = 154,
  EVT_HISTORY_BACK = 155,
  EVT_HISTORY_FORWARD = 156,
  EVT_HISTORY_STATE_CHANGED = 157,
  EVT_NAVIGATE = 127,
  EVT_UNLOAD_DOCUMENT = 200,
};

// The document-exchange method call a history keeper makes on a frame: the
// frame shows `doc` (scrolled, focus restored) and the block receives the
// state that was shown.
struct exchange_params : method_params {
  static constexpr uint32_t exchange_call = 254;
  exchange_params() { id = exchange_call; }
  tool::handle<document> doc;
  tool::handle<element> focus;
  gool::point scroll;
  gool::size size;
};

class frame_ctl : public ctl, public media_vars_source {
 public:
  // Frames nested deeper than this load nothing (a page framing itself).
  static constexpr int32_t max_nesting = 32;

  frame_ctl() : ctl(default_subscription | HANDLE_SIZE) {}

  tool::string name() const override { return tool::string("frame"); }
  int32_t control_type() const override { return 31; }
  bool attach(view* v, element* el) override;
  void detach(view* v, element* el) override;
  bool on_method_call(view* v, element* el, method_params& params) override;
  // Script class "frame": its members run the named calls of the same names.
  const vom_passport_t* om_describe() const override;
  bool on_script_call(view* v, element* el, method_params& params) override;
  bool on_data_arrived(view* v, element* el, request* rq) override;
  bool on_data_request(view* v, element* el, request* rq) override;
  void on_size(view* v, element* el) override;
  void on_attribute_change(view* v, element* el, int32_t attribute) override;
  bool is_focusable(const element* el) const override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool on_behavior_event(view* v, element* el, event& evt) override;
  const media_variables& media_vars() const override { return media_vars_; }

  // The frame element's sub-document, or null.
  static document* content_document(element* el);
  // Loads markup into the frame (with the element's content-change effect
  // when the view animates); true when a document was built or the frame
  // was emptied.
  bool load_with_transition(view* v, element* el, tool::wchars url, tool::chars encoding, tool::bytes data);
  bool load_document(view* v, element* el, tool::wchars url, tool::chars encoding, tool::bytes data);
  // Requests `url` (resolved against the element's document) for the frame.
  bool load_url(view* v, element* el, tool::wchars url);
  // The serialisation of the sub-document: a UTF-8 byte-order mark, then
  // the frame element's children as markup.
  static tool::array<uint8_t> save_bytes(element* el);
  void set_media_vars(view* v, element* el, const tool::value& map, bool reset, bool notify);
  // The "content-style" URL resolved against the element's document.
  virtual tool::ustring content_style_url(element* el) const;
  // Where link targets are looked up: the nearest history, else frame,
  // ancestor-or-self of `el`, else the view's document.
  static element* navigation_scope(view* v, element* el);
  // The first element under `root` (sub-documents included) whose id or
  // name attribute equals `key` as text; with `frames_only`, frame
  // elements alone.
  static element* find_by_id_or_name(element* root, tool::wchars key, bool frames_only);
  static element* find_frame(element* root, tool::wchars key) { return find_by_id_or_name(root, key, true); }

  tool::chars class_name() const override { return tool::chars("html::behavior::frame_ctl"); }

 protected:
  ~frame_ctl() override = default;

 private:
  bool load_src(view* v, element* el);
  void unload_document(view* v, document* doc);
  bool on_navigate(view* v, element* el, event_behavior& evt);
  bool exchange_document(view* v, element* el, exchange_params& block);
  void apply_content_style(view* v, element* el, document* doc);
  tool::value media_vars_map() const;

  media_variables media_vars_;
  tool::handle<request> current_request_;
  tool::handle<request> source_request_;
  bool debug_mode_ = false;
};

void register_frame_behaviors();

}  // namespace html::behavior
