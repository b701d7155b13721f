#pragma once
// The root element of a loaded page: its URL, entities, id cache,
// detached roots and its link to the view that shows it.

#include <cstdint>

#include "html/dom/block.h"
#include "html/dom/context.h"
#include "html/dom/image_map.h"
#include "html/dom/name_pools.h"
#include "tool/dictionary.h"
#include "tool/hash_table.h"
#include "tool/url.h"

namespace tool {
class cabinet;
}

namespace html {

class media_vars_source;
class request;

class document : public block_vertical {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  static constexpr int32_t initial_sheet_counter = 64;
  static constexpr int32_t ready_state_initial = 255;
  // A BODY with more children than this makes a large document.
  static constexpr int32_t large_body_children = 64;

  static tool::handle<document> create(tool::wchars url, int32_t tag = TAG_HTML);

  int32_t node_type() const override { return NODE_DOCUMENT; }
  tool::ustring debug_name() const override;
  bool is_document() const override { return true; }
  view* get_view() const override;
  document* get_document() const override { return const_cast<document*>(this); }
  bool is_attached() const override;
  tool::handle<node> clone() const override;
  void unload(view* v) override;
  document* outer_document() const override;
  // Where a followed link goes, decided from the URL and the "target" text.
  struct navigation {
    enum class kind : uint8_t {
      none,            // nothing to do (empty URL, "#", a "_" target, no view)
      fragment,        // scroll `element` into view
      frame,           // load `url` into the frame `element`
      system,          // open `url` with the desktop's program
      system_refused,  // the system target is not allowed for this URL here
      view_document,   // load `url` as the view's new document
      parent_frame,    // load `url` into the frame `element` that holds us
    };
    kind what = kind::none;
    element* target = nullptr;  // borrowed: valid while the tree stands
    tool::ustring url;
  };
  // Ids, names and targets compare literally: quotes in them are text.
  navigation plan_navigation(view* v, tool::wchars url, tool::wchars target);
  // Carries out the plan; true when something was done.
  bool navigate(view* v, tool::wchars url, tool::wchars target);
  // Whether this document may hand `url` to the desktop: http, https and
  // mailto from any document; files only from local documents.
  bool may_open_externally(tool::wchars url) const;
  // Whether the document came from the network: its URL has a host and a
  // port, the document that navigated to it came from the network, or it
  // lies in a frame of such a document. The loader's file access, the
  // desktop hand-off and the script features all ask this one test, so a
  // network page gains nothing by moving to a data: or local-looking URL.
  bool from_network() const;
  void mark_from_network() { from_network_ = true; }
  // The document's defaults, after the element's: followed links navigate,
  // "command" attributes run commands, close and unload requests are
  // re-sent under the document's own codes.
  bool on_behavior_event_default(view* v, event_behavior& evt) override;
  // Unhandled arrow, page, Home and End keys scroll the focus element (the
  // document without one); only a document without a parent element.
  bool on_key_default(view* v, event_key& evt) override;
  // A resting mouse shows the tooltip of the element under it; leaving the
  // tooltip's anchor closes it.
  bool on_mouse_default(view* v, event_mouse& evt) override;
  // Tooltip kinds: 0 the element of that id, 1 plain text, 2 markup,
  // 3 the anchor's own text (it overflows its box).
  enum tooltip_kind : int32_t { tooltip_by_id = 0, tooltip_text = 1, tooltip_markup = 2, tooltip_overflow = 3 };
  // The tooltip element (role "tooltip"): new ones are detached roots owned
  // by `anchor`. Null for an unknown id, empty text or another kind.
  tool::handle<element> make_tooltip(view* v, tool::wchars text, int32_t kind, element* anchor);
  // The document's own resources arrive here on the way up from the
  // requesting element.
  void data_arrived_step(view* v, request* rq) override;
  using element::on_data_arrived;

  // The scroll command and axis of an unhandled key: arrows step, pages
  // page, Home and End go to the ends. False for other keys.
  static bool scroll_command_for_key(int32_t key_code, int32_t& command, bool& vertical);

  // A document is the origin of its own content; a nested one sits where
  // its outer document places it.
  gool::point pos_in_parent(view* v) override;
  gool::point view_pos(view* v) override;

  void attach_view(view* v);
  // Replaces the document's script context, shutting the old one down
  // first; null when the document is unloaded or loses its view.
  void set_script_context(context* c);
  context* script_context() const { return script_context_.ptr(); }
  bool is_sandboxed() const;
  const tool::ustring& url() const { return url_; }
  // Gives the document another URL (the parsed record follows).
  void set_url(tool::wchars u);
  // The document URL parsed once; requests and keys resolve through it.
  const tool::url& parsed_url() const { return parsed_url_; }
  // `relative` resolved against the base URL (UTF-8).
  tool::string resolve_url(tool::chars relative) const;
  // The base URL when set, else the document URL.
  const tool::ustring& base_url() const { return base_url_.is_empty() ? url_ : base_url_; }
  void set_base_url(tool::wchars u) { base_url_ = tool::ustring(u); }
  bool is_large();
  bool is_top_document() const;
  bool is_detached_root() const;
  bool is_debug_mode() const;
  int32_t nesting_offset() const;

  // A media variable: the document's own source first, then (unless the
  // document is a clone) its view's variables. False when unknown.
  bool get_media_var(tool::wchars name, tool::value& out) const;
  // The document's media generation: its own count of media changes plus
  // that of every enclosing document, so a change above reaches the frames
  // inside. Media conditions evaluate again when it moves.
  int32_t media_generation() const { return nesting_offset(); }
  void raise_media_generation() { ++level; }

  // The BODY / HEAD child, created and appended when missing.
  element* body_element();
  element* head_element();

  // The entity's text, from this document or the documents that hold it;
  // false (out unchanged) when no document declares it.
  bool entity_text(tool::ustring& out, tool::chars name) const;
  // A name already present keeps its first text.
  void set_entity(tool::chars name, tool::wchars text);

  void adopt_detached_root(element* el);
  // Takes the element off the detached roots; false when it is not one.
  bool drop_detached_root(element* el);
  const tool::array<tool::handle<element>>& detached_roots() const { return detached_roots_; }

  // The first element of the document, in tree order, with this id; never
  // one that has left the document.
  element* get_element_by_id(tool::wchars id);
  void register_id(element* el, tool::wchars id);
  void unregister_id(element* el, tool::wchars id);
  // Called when elements enter a tree or ids change: cached ids may now
  // have an earlier namesake. One counter per thread, so an insertion does
  // not have to find its document.
  static void tree_changed() { ++tree_generation_; }
  static uint32_t tree_generation() { return tree_generation_; }

  // Rebuilds the flow list: block-level children directly, runs of inline
  // children wrapped in anonymous TEXT elements.
  void update_layout(view* v);
  // Lays the document out at a view size through the installed layout
  // engine; a size below 1 only sets the layout up. With no engine installed
  // (`html::init_engine` not called) nothing is laid out: it writes an error
  // to the debug output and answers false.
  bool layout_to_size(view* v, int32_t width, int32_t height);
  // A request of the document completed: an undelivered one goes to its
  // handler by type (1 image, 2 data, 3 cursor), is marked delivered and
  // counted off; the view hears when none is left pending.
  void on_request_complete(request* r);
  // Counts a request the document waits for (an unset count starts at 0):
  // style sheets (type 2) count as sheets and as resources, images,
  // cursors and scripts (1, 3, 4) as resources; other kinds are not
  // counted. Only a counted request counts off when it completes.
  void count_pending_request(request* r);

  // Archives mounted on the document (a "/" ends each prefix).
  void mount(tool::wchars prefix, tool::cabinet* archive);
  // As the view's: the first prefix of this document's table, then of the
  // enclosing documents', that starts `url` serves it; true with the
  // file's bytes (empty when the archive lacks it), false without a match.
  bool serve_mounted(tool::wchars url, tool::array<uint8_t>& out) const;
  tool::dictionary<tool::ustring, tool::handle<tool::cabinet>> mounts;
  // The handlers of arrived resources (image, data and cursor records).
  virtual void on_image_arrived(request* r);
  virtual void on_data_arrived(request*) {}
  virtual void define_cursor(request* r);

  // Image records and cursors, shared by the users of one absolute URL.
  using image_table_type = tool::dictionary<tool::string, tool::handle<image_rec>, 11>;
  // The record of a URL resolved against the document URL (not the base);
  // a frame finds the top document's records first but makes its own.
  // Making a record requests nothing. An empty text gives the empty reference.
  image_ref get_image_rec(tool::wchars url);
  // The record of a vector path image made from path data.
  image_ref get_path_image(tool::wchars path);
  // Drops the reference; the record leaves the table when no other user
  // holds it (and only when the table still holds this very record).
  void release_image_rec(image_ref& ref);
  // Stores a new record holding `img` under `url` in `table`; a URL with a
  // fragment also gets (or finds) the record of the whole image before '#'.
  static image_ref add_image_rec(const tool::string& url, gool::image* img, image_table_type& table);
  // Stores an image made elsewhere under its own URL.
  void bind_image(view* v, gool::image* img);
  // The cursor of a URL, loaded at once and cached (a failure as null).
  // With a hot spot the data is an image; without, a cursor file.
  tool::handle<gool::cursor> load_cursor(tool::wchars url, const gool::point* hot_spot);

  // An image map from an @image-map statement; false (nothing stored) when
  // an item is malformed.
  struct image_map_source {
    tool::ustring url;
    int32_t threshold = 0;
  };
  [[nodiscard]] bool define_image_map(tool::wchars name, tool::slice<image_map_source> sources, int32_t columns,
                                      int32_t rows, const tool::value& items);
  // The record of "map(cell)": a fragment of this document's map, else of
  // the master style document's; empty when neither defines the map.
  image_ref image_map_fragment(tool::wchars map_name, tool::wchars cell_name);

  image_table_type image_table;
  tool::hash_table<tool::ustring, tool::handle<image_map>> image_maps{32};
  tool::hash_table<tool::string, tool::handle<gool::cursor>> cursor_table{32};
  // Asks the view to refresh the document when its layout was valid, then
  // resets the layout record.
  void drop_layout(view* v = nullptr) override;
  // The block's flow elements, then the detached roots of this document.
  void collect_element_children(tool::array<tool::handle<element>>& out);

  // The next style-sheet key. Keys order sheets and a removal drops every
  // rule whose key starts with the sheet's, so they stay positive and
  // prefix-free: "A".."~" without "z" (the key of sheets the view loads),
  // then "\x7F" and ten decimal digits.
  tool::string next_sheet_key();

  // The document's style bag (html/css makes it on first use).
  tool::handle<tool::resource> styles;
  uint8_t inline_styles_enabled = 1;
  uint8_t scripts_enabled = 1;
  uint8_t styles_enabled = 1;
  uint8_t bind_prototypes = 1;
  uint8_t debug_mode = 0;
  uint8_t clone_mark = 0;
  // The document that holds the master style sheet (the CSS code sets it).
  uint8_t master_document = 0;
  // The document's own count of media changes (its step in the nesting sum).
  int32_t level = 0;
  // Not owned; copied by clones.
  media_vars_source* media_source = nullptr;
  int32_t pending_requests = unset;
  int32_t pending_sheets = unset;
  int32_t second_int = unset;
  int32_t sheet_counter = initial_sheet_counter;
  int32_t ready_state = ready_state_initial;

  // Names the document's styles intern (fill references, family names);
  // each pool locks itself for one lookup-and-insert. A clone starts with
  // empty pools.
  narrow_name_pool narrow_names;
  wide_name_pool_nocase names_nocase;
  wide_name_pool wide_names;

  tool::chars class_name() const override { return tool::chars("document"); }

 protected:
  document(tool::wchars url, int32_t tag);
  document(const document& source);
  ~document() override;
  tool::handle<context> script_context_;

 private:
  struct cached_id {
    tool::weak_handle<element> el;
    uint32_t generation = 0;
  };
  bool cached_entry_valid(const cached_id& entry, tool::wchars id) const;

  tool::ustring url_;
  tool::url parsed_url_;
  tool::ustring base_url_;
  bool from_network_ = false;
  tool::weak_handle<view> view_;
  tool::hash_table<tool::string, tool::ustring> entities_{32};
  tool::hash_table<tool::ustring, cached_id> id_cache_{32};
  static thread_local uint32_t tree_generation_;
  tool::weak_handle<element> body_;
  tool::weak_handle<element> head_;
  tool::array<tool::handle<element>> detached_roots_;
};

}  // namespace html
