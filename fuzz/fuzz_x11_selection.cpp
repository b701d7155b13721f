// Fuzz target of the clipboard selection reader: the bytes are the owner's
// answers in turn. Each answer is a kind byte (refused, no answer, or a
// property), then for a property its type (TARGETS' atom type, INCR, STRING,
// the target asked for, None or another atom), its format and a length byte
// with that many bytes of items. A transfer in pieces takes its pieces from
// the bytes that follow, and ends when they do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/selection_reader.h"

namespace {

// Small enough that pieces reach it.
constexpr size_t piece_limit = 4096;

class scripted_owner final : public platform::selection_owner {
 public:
  scripted_owner(const uint8_t* data, size_t size, const platform::selection_atoms& atoms)
      : at_(data), end_(data + size), atoms_(atoms) {}

  answer convert(platform::selection_atom target, platform::selection_property& out) override {
    if (at_ == end_) return answer::no_answer;
    const uint8_t kind = *at_++;
    if (kind % 8 == 0) return answer::refused;
    if (kind % 8 == 1) return answer::no_answer;
    return property(target, out) ? answer::property : answer::no_answer;
  }
  bool next_piece(platform::selection_property& out) override { return property(atoms_.utf8_string, out); }
  void report(const char*) override {}

 private:
  bool property(platform::selection_atom target, platform::selection_property& out) {
    if (end_ - at_ < 3) return false;
    const platform::selection_atom types[] = {atoms_.atom, atoms_.incr, atoms_.string, target, 0, 999};
    out.type = types[at_[0] % 6];
    const int formats[] = {8, 16, 32, 0};
    out.format = formats[at_[1] % 4];
    size_t length = at_[2];
    at_ += 3;
    // 32-bit items come as longs, as Xlib hands them over.
    if (out.format == 32) length *= sizeof(long) / 4;
    if (length > size_t(end_ - at_)) length = size_t(end_ - at_);
    out.bytes.assign(reinterpret_cast<const char*>(at_), length);
    at_ += length;
    return true;
  }

  const uint8_t* at_;
  const uint8_t* end_;
  const platform::selection_atoms& atoms_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  platform::selection_atoms atoms;
  atoms.atom = 4;
  atoms.string = 31;
  atoms.targets = 300;
  atoms.utf8_string = 301;
  atoms.text_plain_utf8 = 302;
  atoms.text_html = 303;
  atoms.incr = 304;
  scripted_owner owner(data, size, atoms);
  platform::foreign_clipboard out;
  platform::read_selection(owner, atoms, piece_limit, out);
  if (out.text.size() > piece_limit * 3 + size * 3 || out.html.size() > piece_limit * 3 + size * 3) std::abort();
  return 0;
}
