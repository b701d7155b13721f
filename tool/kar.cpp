#include "tool/kar.h"

#include <cstring>
#include <string>
#include <vector>

#include "tool/lzf.h"
#include "tool/unicode.h"

namespace tool {

namespace {

constexpr uint8_t magic[4] = {'K', 'A', 'r', 0};
constexpr uint64_t max_expansion = 88;  // an LZF long reference: 3 bytes give 264

inline uint16_t load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Calls `emit(index, start, length)` for each segment kept by path normalisation, in
// order, and returns whether a final "/" follows them.
template <typename Emit>
bool normalized_segments(wchars path, Emit emit) {
  struct segment { int32_t start, length; };
  constexpr int32_t inline_segments = 64;
  segment inline_kept[inline_segments];
  std::vector<segment> heap_kept;
  segment* kept = inline_kept;
  int32_t count = 0;
  // Segments never outnumber the path's slashes plus one.
  int32_t most = 1;
  for (char16_t c : path) most += c == u'/';
  if (most > inline_segments) {
    heap_kept.resize(size_t(most));
    kept = heap_kept.data();
  }

  const int32_t n = path.size();
  const bool trailing_slash = n > 0 && path.start[n - 1] == u'/';
  // A final empty segment after a trailing "/" is not a segment.
  const int32_t end = trailing_slash ? n - 1 : n;
  int32_t start = 0;
  while (n > 0 && start <= end) {
    int32_t stop = start;
    while (stop < end && path.start[stop] != u'/') ++stop;
    int32_t length = stop - start;
    const char16_t* s = path.start + start;
    if (length == 1 && s[0] == u'.') {
      // dropped
    } else if (length == 2 && s[0] == u'.' && s[1] == u'.' && count > 0) {
      --count;
    } else {
      kept[count++] = {start, length};
    }
    if (stop >= end) break;
    start = stop + 1;
  }
  for (int32_t i = 0; i < count; ++i) emit(i, kept[i].start, kept[i].length);
  return trailing_slash;
}

// Parses "#" + optional white space + digits (nothing after). Returns false
// when the text is not of that form; huge numbers saturate (out of range anyway).
bool parse_item_number(const char16_t* s, int32_t n, int64_t& out) {
  if (n < 1 || s[0] != u'#') return false;
  int32_t i = 1;
  while (i < n && is_space(s[i])) ++i;
  if (i == n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v > (int64_t(1) << 40) ? v : v * 10 + (s[i] - u'0');
  }
  out = v;
  return true;
}

}  // namespace

char16_t kar::lower_char(char16_t c) {
  // FIXME: ASCII only until the Unicode case mapping lands; then it calls it.
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

ustring normalize_path(wchars path) {
  ustring out;
  bool slash = normalized_segments(path, [&](int32_t i, int32_t start, int32_t length) {
    if (i) out.append(u'/');
    out.append(path.start + start, length);
  });
  if (slash) out.append(u'/');
  return out;
}

kar::kar(const uint8_t* bytes, int32_t size) { (void)parse(bytes, size); }

bool kar::parse(const uint8_t* bytes, int32_t size) {
  nodes_.size(0);
  items_.size(0);
  cache_.size(0);
  failed_.size(0);
  data_ = tool::bytes(bytes, size);
  if (!bytes || size < 12 || std::memcmp(bytes, magic, 4) != 0) return false;

  // Counts that are negative or whose tables do not fit the block give no items.
  const int64_t length = size;
  const int32_t n = int32_t(load32(bytes + 4));
  if (n < 0 || 12 + 8 * int64_t(n) > length) return false;
  const int32_t m = int32_t(load32(bytes + 8 + 8 * size_t(n)));
  if (m < 0 || 12 + 8 * int64_t(n) + 12 * int64_t(m) > length) return false;

  if (!nodes_.size(n) || !items_.size(m) || !cache_.size(m) || !failed_.size(m)) {
    nodes_.size(0);
    items_.size(0);
    cache_.size(0);
    failed_.size(0);
    return false;
  }
  const uint8_t* p = bytes + 8;
  for (node& nd : nodes_) {
    nd = {load16(p), load16(p + 2), load16(p + 4), load16(p + 6)};
    p += 8;
  }
  p += 4;
  for (item& it : items_) {
    it = {load32(p), load32(p + 4), load32(p + 8)};
    p += 12;
  }
  return true;
}

kar::item kar::item_at(int32_t n) const {
  if (n < 0 || n >= item_count()) return {0, 0, 0};
  return items_[n];
}

bytes kar::get_item(int64_t n) {
  if (n < 0 || n >= item_count()) return {};
  return fetch(uint32_t(n));
}

bytes kar::fetch(uint32_t index) {
  const item& it = items_[int32_t(index)];
  // Both bounds clamped to the block; computed in 64 bits so nothing wraps.
  const uint64_t length = uint64_t(data_.size());
  const uint64_t start = it.offset < length ? it.offset : length;
  uint64_t end = uint64_t(it.offset) + it.stored_size;
  if (end > length) end = length;
  tool::bytes stored(data_.start + start, int32_t(end - start));
  if (it.unpacked_size == 0) return stored;

  array<uint8_t>& entry = cache_[int32_t(index)];
  if (!entry.is_empty()) return entry.as_slice();
  // Three stream bytes unpack to at most 264: a larger claim cannot be met, so
  // nothing is allocated for it.
  if (failed_[int32_t(index)] || it.unpacked_size > max_unpacked_size ||
      it.unpacked_size > uint64_t(stored.size()) * max_expansion)
    return {};
  if (!entry.size(int32_t(it.unpacked_size))) return {};
  // A stream that does not unpack to exactly the recorded size is damaged:
  // give nothing rather than bytes padded with zeros.
  uint32_t got = lzf_decompress(stored.start, uint32_t(stored.size()), entry.begin(), it.unpacked_size);
  if (got != it.unpacked_size) {
    entry.release();
    failed_[int32_t(index)] = 1;
    return {};
  }
  return entry.as_slice();
}

bytes kar::get(wchars name) {
  if (items_.is_empty()) return {};
  // The normalised name, on the stack for usual lengths.
  constexpr int32_t inline_length = 256;
  char16_t inline_buffer[inline_length];
  std::vector<char16_t> heap_buffer;
  char16_t* buffer = inline_buffer;
  if (name.size() > inline_length) {
    heap_buffer.resize(size_t(name.size()));
    buffer = heap_buffer.data();
  }
  int32_t length = 0;  // never exceeds the name's length
  bool slash = normalized_segments(name, [&](int32_t i, int32_t start, int32_t count) {
    if (i) buffer[length++] = u'/';
    std::memcpy(buffer + length, name.start + start, size_t(count) * sizeof(char16_t));
    length += count;
  });
  if (slash) buffer[length++] = u'/';

  int64_t number;
  if (parse_item_number(buffer, length, number)) return get_item(number);

  // Ternary search over the characters and a final 0. A valid search path
  // visits each node at most once, so a damaged tree with a cycle stops too.
  const uint32_t n = uint32_t(nodes_.length());
  uint32_t i = 0;
  int32_t k = 0;
  char16_t c = length ? lower_char(buffer[0]) : 0;
  for (uint32_t steps = 0; steps <= n; ++steps) {
    if (i >= n) return {};
    const node& nd = nodes_[int32_t(i)];
    if (c < nd.ch) {
      i = nd.lo;
    } else if (c > nd.ch) {
      i = nd.hi;
    } else if (c == 0) {
      if (nd.eq == 0) return {};
      return get_item(int64_t(nd.eq) - 1);
    } else {
      ++k;
      c = k < length ? lower_char(buffer[k]) : 0;
      i = nd.eq;
    }
  }
  return {};
}

bytes kar::get_app_url(wchars url) {
  static constexpr char16_t prefix[] = u"this://app/";
  constexpr int32_t prefix_length = int32_t(sizeof prefix / sizeof *prefix) - 1;
  if (!url.starts_with(wchars(prefix, prefix_length))) return {};
  wchars rest = url.substr(prefix_length);
  if (rest.size() >= 2 && rest.start[0] == u'/' && rest.start[1] == u'/') rest = rest.substr(2);
  return get(rest);
}

array<ustring> kar::item_names() const {
  array<ustring> names(items_.length());
  struct step { uint32_t node; std::u16string prefix; };
  std::vector<step> stack;
  std::vector<uint8_t> visited(size_t(nodes_.length()));
  if (!nodes_.is_empty()) stack.push_back({0, {}});
  while (!stack.empty()) {
    step s = std::move(stack.back());
    stack.pop_back();
    if (s.node >= uint32_t(nodes_.length()) || visited[s.node]) continue;
    visited[s.node] = 1;
    const node& nd = nodes_[int32_t(s.node)];
    stack.push_back({nd.lo, s.prefix});
    stack.push_back({nd.hi, s.prefix});
    if (nd.ch == 0) {
      if (nd.eq >= 1 && nd.eq <= items_.length() && names[nd.eq - 1].is_empty())
        names[nd.eq - 1] = ustring(s.prefix.data(), int32_t(s.prefix.size()));
    } else {
      s.prefix.push_back(char16_t(nd.ch));
      stack.push_back({nd.eq, std::move(s.prefix)});
    }
  }
  return names;
}

}  // namespace tool
