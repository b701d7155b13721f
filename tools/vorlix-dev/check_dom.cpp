/*
 * Pins a few numeric ids of the name tables, then drives a small document through its edits. The
 * names are registered first, since the lookups by text follow. One paragraph with one text node
 * is then split, merged, looked up by id and read back, so each step relies on the tree the
 * previous one left.
 */
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(dom) {
  html::register_names(true);
  check.expect(html::tag_id(tool::string("BODY"), false) == html::TAG_BODY, "tag BODY has id 67");
  check.expect(html::attribute_id("value") == html::ATTR_VALUE, "attribute value has id 31");
  check.expect(html::css_property_find(tool::chars("width", 5)) == 44, "property width has id 44");
  // The update lookup is indexed by the property id plus one.
  check.expect(html::css_property_update_kind(html::css_property_find(tool::chars("border-bottom-width", 19)) + 1) == 5,
               "border-bottom-width re-measures");

  // A small tree: build, split, merge, find by id.
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"this://app/check.htm", 20));
  html::element* body = doc->body_element();
  tool::handle<html::element> p = html::element::create(html::TAG_P);
  p->attributes.set(html::ATTR_ID, tool::wchars(u"p", 1));
  body->append_child(p.ptr(), nullptr);
  tool::handle<html::text> t = html::text::create(tool::wchars(u"hello", 5));
  p->append_child(t.ptr(), nullptr);
  // Splitting at 2 leaves "he" in t and puts "llo" in a new sibling.
  tool::handle<html::node> tail = t->split_at(nullptr, 2, false);
  check.expect(tail && p->children.length() == 2, "a text splits in two");
  // The merge answers 2, the length of "he", where the halves meet.
  check.expect(t->merge_with_next(nullptr) == 2 && p->children.length() == 1, "and merges back");
  check.expect(doc->get_element_by_id(tool::wchars(u"p", 1)) == p.ptr(), "the id cache finds the paragraph");
  check.expect(doc->text_content() == tool::ustring(u"hello"), "the document text is the text node's");
}
