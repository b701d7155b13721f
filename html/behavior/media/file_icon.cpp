/*
 * Finds an element's picture from its "filename" and "icon-size" attributes and keeps it until one
 * of them changes. An image request compares both with the cached name and size, and runs the
 * virtual load step on the first request or on a difference. Icons are there when that step
 * returns. Thumbnails go to the installed maker, whose result comes back through a functor posted
 * to the view, is stored and refreshes the element. The maker is process-wide and guarded by a
 * lock.
 */
#include "html/behavior/media/file_icon.h"

#include "gool/file_icon_list.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "tool/functor.h"
#include "tool/mutex.h"

namespace html::behavior {

namespace {

tool::mutex maker_lock;
thumbnail_maker& maker_slot() {
  static thumbnail_maker maker;
  return maker;
}

}  // namespace

void set_thumbnail_maker(thumbnail_maker maker) {
  tool::cs_guard g(maker_lock);
  maker_slot() = std::move(maker);
}

int32_t fileicon_ctl::size_code_of(tool::wchars value) {
  if (value.equals(tool::wchars(u"small", 5))) return 1;
  if (value.equals(tool::wchars(u"large", 5))) return 2;
  if (value.equals(tool::wchars(u"x-large", 7))) return 3;
  if (value.equals(tool::wchars(u"xx-large", 8))) return 4;
  return 0;
}

// Code 2 ("large") reads lists[2] and gives list 0. Codes outside 0 to 4, size_unset among them,
// give 3 like code 0.
int32_t fileicon_ctl::list_code_of(int32_t code) {
  static const int32_t lists[5] = {3, 1, 0, 2, 4};
  return code >= 0 && code < 5 ? lists[code] : 3;
}

gool::image* fileicon_ctl::image(element* el) {
  if (!el) return nullptr;
  view* v = el->get_view();
  tool::ustring name = element::attr_text(el, attribute_id("filename"));
  if (name == tool::ustring(u" ")) {
    // One space: no picture and no lookup.
    picture = nullptr;
    // Remembering the space makes the next real name compare unequal, so it is looked up although
    // state is left alone here.
    file_name = name;
    return nullptr;
  }
  if (name.length() == 0) {
    const int32_t tag = el->tag_id();
    if (tag == TAG_TEXT || tag == TAG_ICON)
      if (element* parent = el->layout_parent()) name = element::attr_text(parent, attribute_id("filename"));
    if (name.length() == 0) el->append_text(name);
  }
  const int32_t size = size_code_of(element::attr_text(el, attribute_id("icon-size")).chars());
  if (!(name == file_name)) {
    state = 0;
  } else if ((size_code == size_unset ? 0 : size_code) == size) {
    if (state == 1) return picture.ptr();
  } else {
    state = 0;
  }
  file_name = name;
  size_code = size;
  // Set before the load, so a null outcome is cached too: the same name and size is not tried
  // again on the next request.
  state = 1;
  if (name.length() == 0) {
    picture = nullptr;
    return nullptr;
  }
  ++lookups;
  load_picture(v, el);
  // A first thumbnail is still null here, so the element carries the no-picture bit until
  // take_thumbnail() clears it.
  if (picture) {
    if (el->state.has_high(STATE_EXT_NO_PICTURE)) (void)el->clear_state(v, 0, STATE_EXT_NO_PICTURE);
  } else if (!el->state.has_high(STATE_EXT_NO_PICTURE)) {
    (void)el->set_state(v, 0, STATE_EXT_NO_PICTURE);
  }
  return picture.ptr();
}

void fileicon_ctl::load_picture(view*, element*) {
  gool::icon::file_icon_list* list = gool::icon::file_icon_list::shared(list_code_of(size_code));
  picture = list ? list->get(file_name, looks_up_files()) : nullptr;
}

bool fileicon_ctl::set_value(view* v, element* el, const tool::value& value) {
  if (!el) return false;
  const tool::ustring text = value.is_string() ? value.get_string() : value.print();
  (void)el->set_attribute(attribute_id("filename"), text.chars(), v);
  if (v) v->refresh_element(el);
  return true;
}

// Reads the element's own attribute, not file_name, so a name borrowed from the layout parent is
// not reported.
bool fileicon_ctl::get_value(view*, element* el, tool::value& out) {
  out = tool::value::from_string(el ? element::attr_text(el, attribute_id("filename")) : tool::ustring());
  return true;
}

// ---- thumbnails ----

int32_t filethumbnail_ctl::thumbnail_pixels(int32_t code) {
  switch (code) {
    case 1: return 16;
    case 2: return 32;
    case 3: return 48;
    case 4: return 256;
    default: return 0;
  }
}

bool filethumbnail_ctl::attach(view* v, element* el) {
  view_ = v;
  element_ = el;
  return true;
}

void filethumbnail_ctl::detach(view*, element*) { element_ = nullptr; }

void filethumbnail_ctl::load_picture(view* v, element* el) {
  thumbnail_maker maker;
  {
    // The maker is copied under the lock and called after it is released, so a slow maker does not
    // hold up set_thumbnail_maker().
    tool::cs_guard g(maker_lock);
    maker = maker_slot();
  }
  if (!maker || !v || !el) return;
  // The task holds this behavior and the view; the worker only posts them
  // on (keeping nothing), and the UI thread checks that the element is
  // still there.
  tool::handle<filethumbnail_ctl> self(this);
  tool::handle<view> target(v);
  (void)el->set_state(v, STATE_MAKING_THUMBNAIL, 0);
  maker(file_name, thumbnail_pixels(size_code), [self, target](tool::handle<gool::bitmap> result) mutable {
    if (!target) return;
    // Fetched first, because the functor's captures below move target away.
    view* to = target.ptr();
    to->post_functor(tool::handle<tool::functor>(new tool::function_functor(
                         [self = std::move(self), target = std::move(target), result = std::move(result)] {
                           self->take_thumbnail(result);
                           return true;
                         })),
                     false);
  });
}

void filethumbnail_ctl::take_thumbnail(tool::handle<gool::bitmap> result) {
  // Stored even when the element is gone. A null result ends the making state but leaves the
  // no-picture bit set.
  picture = result;
  view* v = view_.ptr();
  element* el = element_.ptr();
  if (!v || !el) return;
  (void)el->clear_state(v, STATE_MAKING_THUMBNAIL, picture ? STATE_EXT_NO_PICTURE : 0);
  v->refresh_element(el);
}

void register_file_icon_behaviors() {
  register_one<fileicon_ctl>("file-icon");
  register_one<shellicon_ctl>("shell-icon");
  register_one<filethumbnail_ctl>("file-thumbnail");
}

}  // namespace html::behavior
