/*
 * Turns scanner tokens into element-level ones, which next() leaves in the public fields. A start
 * tag collects its attribute tokens in pending_, where duplicates are merged, before
 * finish_attributes() builds the final list. What a start tag implies, an end tag or raw content
 * followed by one, is remembered in resume_ and served by the following calls before the scanner
 * is asked again.
 */
#include "html/dom/markup_tokenizer.h"

#include "html/dom/markup_diagnostics.h"
#include "html/dom/markup_scanner.h"
#include "html/dom/names.h"
#include "html/dom/istream.h"

namespace html {

bool markup_tokenizer::next() {
  start_flag = end_flag = false;
  start_offset = end_offset = markup_scanner::no_marker;
  switch (resume_) {
    case resume::end_tag:
      // tag still holds the id set by the start tag, so "<br>" yields a start and an end token for
      // the same element.
      resume_ = resume::none;
      kind = END_TAG;
      return true;
    case resume::raw_text:
      if (scanner_->read_raw_text(raw_tag_name_.chars())) {
        // read_raw_text() has consumed the written end tag, so its token has to come from the next
        // call. Empty content still gives a text token.
        resume_ = resume::end_tag;
        kind = TEXT;
        text = scanner_->value();
        return true;
      }
      // No end tag before the end of input: the content is dropped and
      // the element closed.
      resume_ = resume::none;
      kind = END_TAG;
      return true;
    case resume::none:
      break;
  }
  for (;;) {
    // The scanner's word_mode has to be off: TT_WORD and TT_SPACE have no case here and would be
    // skipped.
    switch (scanner_->get_token()) {
      case markup_scanner::TT_EOF:
        return false;
      case markup_scanner::TT_TAG_START:
        if (!read_start_tag()) return false;
        return true;
      case markup_scanner::TT_TAG_END: {
        tool::chars name = scanner_->tag_name();
        tag = tag_id(name.start, name.size());
        kind = END_TAG;
        start_flag = scanner_->take_start_flag();
        end_flag = scanner_->take_end_flag();
        return true;
      }
      case markup_scanner::TT_TEXT:
        kind = TEXT;
        text = scanner_->value();
        start_offset = scanner_->take_start_offset();
        end_offset = scanner_->take_end_offset();
        return true;
      case markup_scanner::TT_COMMENT:
        kind = COMMENT;
        text = scanner_->value();
        return true;
      default:
        break;  // CDATA outside raw text, instructions, doctypes, errors
    }
  }
}

bool markup_tokenizer::read_start_tag() {
  tool::chars name = scanner_->tag_name();
  tag = tag_id(name.start, name.size());
  if (tag == TAG_UNKNOWN)
    markup_warning(debug_channel_dom, "unrecognized tag <%s> at (%s(%d))\n", tool::string(name).c_str(),
                   in_->url().c_str(), in_->line());
  // Taken before the attributes are read, so a marker inside the tag head is left for a later
  // token.
  start_flag = scanner_->take_start_flag();
  end_flag = scanner_->take_end_flag();
  pending_.size(0);
  class_slot_ = -1;
  // A new stamp makes the slots of earlier tags stale without clearing the tables. Zero means
  // never seen, so when the counter wraps the stamps are wiped and counting restarts at 1.
  ++stamp_;
  if (stamp_ == 0) {
    std::fill(seen_stamp_.begin(), seen_stamp_.end(), 0u);
    std::fill(seen_leased_stamp_.begin(), seen_leased_stamp_.end(), 0u);
    stamp_ = 1;
  }
  for (;;) {
    int t = scanner_->get_token();
    // Input that ends inside a tag head yields no token for that tag. Error tokens, in contrast,
    // match no branch of this loop, so a bad attribute does not cost the tag its other ones.
    if (t == markup_scanner::TT_EOF) return false;
    if (t == markup_scanner::TT_ATTRIBUTE) {
      add_attribute(scanner_->attribute_name(), scanner_->value());
      continue;
    }
    if (t == markup_scanner::TT_TAG_HEAD_END || t == markup_scanner::TT_EMPTY_TAG_END) {
      empty = t == markup_scanner::TT_EMPTY_TAG_END;
      line = in_->line();
      break;
    }
  }
  finish_attributes();
  kind = START_TAG;
  // The "/>" test comes first, so a raw-text element closed that way does not go looking for
  // content.
  if (empty || tag == TAG_BR || tag_content_model(tag) == 1) {
    resume_ = resume::end_tag;
  } else if (tag_content_model(tag) == 2) {
    raw_tag_name_ = tag_name(tag);
    resume_ = resume::raw_text;
  }
  return true;
}

void markup_tokenizer::add_attribute(tool::chars name, tool::wchars value) {
  if (name.equals(tool::chars("class", 5))) {
    if (class_slot_ >= 0) {
      // Several class attributes and chained .a.b shorthands accumulate.
      pending_[class_slot_].value.append(u' ');
      pending_[class_slot_].value.append(value);
    } else {
      class_slot_ = pending_.length();
      pending_.push(pending{ATTR_CLASS, tool::ustring(value)});
    }
    return;
  }
  bool added = false;
  // Once 65536 names have been added, new ones are no longer permitted and an unknown name yields
  // a negative id. reset() does not restart this count.
  const int32_t id = attribute_id_for_markup(name, names_added_ < new_name_quota, &added);
  if (added) ++names_added_;
  // The pending attribute below holds a leased name itself.
  struct lookup_hold {
    int32_t id;
    ~lookup_hold() {
      if (id >= ATTR_LEASED_BASE) drop_leased_attribute_name(id);
    }
  } hold{id};
  // Another spelling that resolves to the class id replaces the value instead of adding to it.
  if (id == ATTR_CLASS) {
    if (class_slot_ >= 0) {
      pending_[class_slot_].value = tool::ustring(value);
    } else {
      class_slot_ = pending_.length();
      pending_.push(pending{ATTR_CLASS, tool::ustring(value)});
    }
    return;
  }
  if (id < 0) {
    markup_warning(debug_channel_dom, "attribute \"%s\" dropped: too many distinct attribute names at (%s(%d))\n",
                   tool::string(name).c_str(), in_->url().c_str(), in_->line());
    return;
  }
  // Leased ids are looked up in tables of their own, indexed from 0.
  const bool leased = id >= ATTR_LEASED_BASE;
  std::vector<uint32_t>& seen_stamp = leased ? seen_leased_stamp_ : seen_stamp_;
  std::vector<int32_t>& seen_slot = leased ? seen_leased_slot_ : seen_slot_;
  size_t at = size_t(leased ? id - ATTR_LEASED_BASE : id);
  // Both tables grow together, so one size check covers them. The new stamps are 0, which never
  // equals stamp_.
  if (at >= seen_stamp.size()) {
    seen_stamp.resize(at + 64, 0u);
    seen_slot.resize(at + 64, -1);
  }
  if (seen_stamp[at] == stamp_) {
    // The last value wins but keeps the first position: a=1 b=2 a=3 gives a=3, b=2.
    pending_[seen_slot[at]].value = tool::ustring(value);
    return;
  }
  seen_stamp[at] = stamp_;
  // Recorded before the push, while the length is still the index of the new entry.
  seen_slot[at] = pending_.length();
  pending_.push(pending{id, tool::ustring(value)});
}

void markup_tokenizer::finish_attributes() {
  attributes = attribute_list();
  for (const pending& p : pending_) {
    tool::string name = attribute_name(p.id);
    bool at_name = name.length() && name.c_str()[0] == '@';
    if (p.id == ATTR_CLASS || at_name) {
      // Through the list's setter: it keeps the class names and the
      // count of '@' names.
      (void)attributes.set(p.id, p.value.chars());
    } else {
      // The ids are distinct already; appending directly keeps a tag
      // with very many attributes linear.
      attributes.items.push(p);
    }
  }
}

}  // namespace html
