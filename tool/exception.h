#pragma once
// The engine's internal exception: an editing operation found the document
// in a state its consistency checks refuse. It carries a short fixed text
// and is caught only as itself, by the operation that opened the
// transaction (which undoes the partial change) and by the undo history.

namespace tool {

class exception {
 public:
  // `text` is a literal: it is kept, not copied.
  explicit exception(const char* text) : text_(text ? text : "") {}
  const char* what() const noexcept { return text_; }

 private:
  const char* text_;
};

// Raises tool::exception with `text` unless `condition` holds.
inline void check(bool condition, const char* text) {
  if (!condition) throw exception(text);
}

}  // namespace tool
