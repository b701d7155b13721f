#include "platform/selection_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/utf.h"

namespace platform {

namespace {

enum class reply { data, refused, no_answer };

// Drops a leading charset declaration: the markup is UTF-8 by now.
std::string without_charset(std::string markup) {
  if (markup.starts_with("<meta charset")) {
    const size_t end = markup.find('>');
    if (end != std::string::npos) markup.erase(0, end + 1);
  }
  return markup;
}

// The pieces that follow an announcement, appended to `bytes` (which the
// announcement's size estimate does not go into).
bool read_pieces(selection_owner& owner, size_t limit, std::string& bytes) {
  bytes.clear();
  for (;;) {
    selection_property piece;
    if (!owner.next_piece(piece)) {
      owner.report("the owner stopped sending its content in pieces");
      return false;
    }
    // Text comes in 8-bit items; pieces of other formats bring nothing.
    const size_t size = piece.format == 8 ? piece.bytes.size() : 0;
    if (bytes.size() + size > limit) {
      owner.report("the content sent in pieces passes the size limit");
      return false;
    }
    bytes.append(piece.bytes, 0, size);
    if (piece.bytes.empty()) return true;
  }
}

reply convert(selection_owner& owner, const selection_atoms& atoms, size_t limit, selection_atom target,
              selection_atom& type, std::string& bytes) {
  selection_property p;
  switch (owner.convert(target, p)) {
    case selection_owner::answer::no_answer: return reply::no_answer;
    case selection_owner::answer::refused: return reply::refused;
    case selection_owner::answer::property: break;
  }
  type = p.type;
  bytes = std::move(p.bytes);
  if (type == atoms.incr) {
    if (!read_pieces(owner, limit, bytes)) return reply::refused;
    type = target;
  }
  return type != 0 ? reply::data : reply::refused;
}

}  // namespace

void selection_owner::report(const char* what) { std::fprintf(stderr, "clipboard: %s\n", what); }

std::string utf8_of_latin1(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide += char16_t(uint8_t(c));
  return to_utf8(wide);
}

// UTF-16 with a byte-order mark: some browsers write markup so.
std::string utf8_of_selection(std::string_view bytes) {
  const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
  if (little || big) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = uint8_t(bytes[i + (little ? 0 : 1)]), hi = uint8_t(bytes[i + (little ? 1 : 0)]);
      wide += char16_t(lo | (hi << 8));
    }
    return to_utf8(wide);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return is_valid_utf8(bytes) ? std::string(bytes) : to_utf8(from_utf8(bytes));
}

void read_selection(selection_owner& owner, const selection_atoms& atoms, size_t limit, foreign_clipboard& out) {
  selection_atom type = 0;
  std::string bytes;
  // An owner that does not answer is not asked again: each question
  // would wait as long.
  reply r = convert(owner, atoms, limit, atoms.targets, type, bytes);
  if (r == reply::no_answer) return;
  // Without a list (older owners refuse TARGETS) every target is tried.
  std::vector<selection_atom> offered;
  if (r == reply::data && type == atoms.atom && bytes.size() % sizeof(long) == 0) {
    offered.resize(bytes.size() / sizeof(long));
    for (size_t i = 0; i < offered.size(); ++i) {
      long item = 0;
      std::memcpy(&item, bytes.data() + i * sizeof(long), sizeof item);
      offered[i] = selection_atom(item);
    }
  }
  auto offers = [&](selection_atom a) {
    return offered.empty() || std::find(offered.begin(), offered.end(), a) != offered.end();
  };
  for (selection_atom text_target : {atoms.utf8_string, atoms.text_plain_utf8, atoms.string}) {
    if (!offers(text_target)) continue;
    r = convert(owner, atoms, limit, text_target, type, bytes);
    if (r == reply::no_answer) return;
    if (r != reply::data) continue;
    out.text = text_target == atoms.string ? utf8_of_latin1(bytes) : utf8_of_selection(bytes);
    out.has_text = true;
    break;
  }
  if (offers(atoms.text_html) && convert(owner, atoms, limit, atoms.text_html, type, bytes) == reply::data) {
    out.html = without_charset(utf8_of_selection(bytes));
    out.has_html = true;
  }
}

}  // namespace platform
