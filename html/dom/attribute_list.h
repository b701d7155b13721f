#pragma once
// An element's attributes: {attribute id, text} pairs in insertion order,
// with the parsed class names and a count of names beginning with '@'.
// Ids -1 and -2 compare as 0 throughout.

#include <cstdint>
#include <utility>

#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "tool/array.h"
#include "tool/string.h"

namespace tool {
class value;
}

namespace html {

// Ids from here on name attributes that only a page's markup brought: each
// attribute carrying one holds the name, and the last to go gives it back.
constexpr int32_t ATTR_LEASED_BASE = 1 << 24;
void hold_leased_attribute_name(int32_t id);
void drop_leased_attribute_name(int32_t id);

struct attribute {
  int32_t id = 0;
  tool::ustring value;

  attribute() = default;
  attribute(int32_t name_id, tool::ustring text) : id(name_id), value(std::move(text)) { hold(); }
  attribute(const attribute& other) : id(other.id), value(other.value) { hold(); }
  attribute(attribute&& other) noexcept : id(other.id), value(std::move(other.value)) { other.id = 0; }
  attribute& operator=(const attribute& other) {
    if (this != &other) {
      if (other.id >= ATTR_LEASED_BASE) hold_leased_attribute_name(other.id);
      drop();
      id = other.id;
      value = other.value;
    }
    return *this;
  }
  attribute& operator=(attribute&& other) noexcept {
    if (this != &other) {
      drop();
      id = other.id;
      other.id = 0;
      value = std::move(other.value);
    }
    return *this;
  }
  ~attribute() { drop(); }

 private:
  void hold() const {
    if (id >= ATTR_LEASED_BASE) hold_leased_attribute_name(id);
  }
  void drop() const {
    if (id >= ATTR_LEASED_BASE) drop_leased_attribute_name(id);
  }
};

// Where one class name lies in the "class" text.
struct class_name_span {
  int32_t start;
  int32_t length;
};

// The class names of an attribute list: views into its "class" text, valid
// while the list is unchanged. The names take no memory of their own.
class class_name_list {
 public:
  class iterator {
   public:
    iterator(const char16_t* text, const class_name_span* at) : text_(text), at_(at) {}
    tool::wchars operator*() const { return tool::wchars(text_ + at_->start, at_->length); }
    iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    const char16_t* text_;
    const class_name_span* at_;
  };

  class_name_list() = default;
  class_name_list(const char16_t* text, tool::slice<class_name_span> spans) : text_(text), spans_(spans) {}
  int32_t length() const { return spans_.length; }
  bool is_empty() const { return spans_.length == 0; }
  tool::wchars operator[](int32_t i) const {
    return tool::wchars(text_ + spans_.start[i].start, spans_.start[i].length);
  }
  iterator begin() const { return iterator(text_, spans_.start); }
  iterator end() const { return iterator(text_, spans_.start + spans_.length); }

 private:
  const char16_t* text_ = nullptr;
  tool::slice<class_name_span> spans_;
};

class attribute_list {
 public:
  static constexpr int32_t unset = int32_t(0x80000000);
  static constexpr int32_t absent_size = 0x7FFFFFFF;  // pixel width/height readers
  static constexpr int32_t absent_number = -32768;    // border, cellspacing readers

  attribute_list() = default;
  attribute_list(const attribute_list& other) { *this = other; }
  attribute_list(attribute_list&& other) noexcept { *this = std::move(other); }
  // Copies items, class names and the '@' count; the hash is recomputed.
  attribute_list& operator=(const attribute_list& other);
  // Takes the items and class names over (no string is copied or counted);
  // `other` is left empty.
  attribute_list& operator=(attribute_list&& other) noexcept;

  int32_t size() const { return items.length(); }
  bool is_empty() const { return items.is_empty(); }

  tool::ustring get(int32_t id, tool::wchars default_text = tool::wchars()) const;
  bool try_get(int32_t id, tool::ustring& out) const;
  // The attribute read as a boolean: 1 or 0; 255 when it is missing.
  uint8_t get_bool(int32_t id) const;
  bool contains(int32_t id) const;
  // The attribute-name text of the item at `index`.
  tool::string name_at(int32_t index) const;
  // Stores the value; false when the attribute already had this text.
  bool set(int32_t id, tool::wchars value);
  // Removes the first item with the id; false when absent.
  bool remove(int32_t id);
  // Takes the item at `index` out; id -1 and an empty value for a bad index.
  attribute remove_at(int32_t index);
  // Each item of `other`, last to first: existing ids take its value, new
  // ids are appended.
  void merge(const attribute_list& other);
  bool differs(const attribute_list& other) const;
  uint32_t hash() const;
  // Sets attributes from a script or host value: a string names one empty
  // attribute; a two-item array is a name/value pair; a map gives one
  // attribute per member. False (nothing set) for any other value.
  bool fill_from_value(const tool::value& v);

  // Readers of the presentational attributes.
  int32_t alignment() const;  // "align": keyword code or unset
  int32_t pixel_width() const { return pixel_size(9); }
  int32_t pixel_height() const { return pixel_size(10); }
  length_spec length_width() const { return length_of(9); }
  length_spec length_height() const { return length_of(10); }
  color_value color(int32_t id) const;
  int32_t cell_spacing() const;
  int32_t border() const;
  int32_t integer(int32_t id, int32_t default_value) const;
  // The attribute read as a CSS length, bare numbers by `mode`; the default
  // when the attribute is absent or not a length.
  length_spec get_length(int32_t id, bare_number mode, const length_spec& default_length) const;
  tool::ustring value_text() const { return get(31); }
  tool::ustring lang_text() const { return get(13); }

  // The class names of "class", parsed at the blanks.
  class_name_list class_names() const;
  // Where the class names lie (for loading ahead).
  const class_name_span* class_name_spans() const { return class_names_.begin(); }
  int32_t at_count() const { return at_count_; }

  tool::array<attribute> items;

 private:
  int32_t index_of(int32_t id) const;
  int32_t pixel_size(int32_t id) const;
  length_spec length_of(int32_t id) const;
  void refresh_class_names();
  void count_at_name(int32_t id, int delta);

  tool::array<class_name_span> class_names_;
  int32_t at_count_ = 0;
  mutable uint32_t hash_ = 0;
};

// Alignment keyword codes of "align" and of text-align.
// "inherit" gives 0x80000001; false (out unchanged) for other text.
[[nodiscard]] bool parse_align(tool::wchars text, int32_t& out);

}  // namespace html
