#include "tools/kar-pack/kar_packer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tool/kar.h"
#include "tool/lzf.h"
#include "tool/unicode.h"

namespace kar_pack {

namespace {

constexpr uint16_t no_link = 0xFFFF;
constexpr size_t max_nodes = 65535;  // indices 0..65534; 0xFFFF is "no link"

struct node {
  uint16_t ch = 0, lo = no_link, eq = no_link, hi = no_link;
};

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The reader takes "#", optional white space and digits only as an item number.
bool reads_as_item_number(const std::u16string& name) {
  if (name.empty() || name[0] != u'#') return false;
  size_t i = 1;
  while (i < name.size() && tool::is_space(name[i])) ++i;
  if (i == name.size()) return false;
  for (; i < name.size(); ++i)
    if (name[i] < u'0' || name[i] > u'9') return false;
  return true;
}

// Empty string when the name is acceptable, else the reason it is refused.
std::string check_name(const std::u16string& name) {
  if (name.find(char16_t(0)) != std::u16string::npos) return "contains NUL";
  if (reads_as_item_number(name)) return "reads as an item number";
  size_t start = 0;
  for (;;) {
    size_t slash = name.find(u'/', start);
    std::u16string segment = name.substr(start, slash == std::u16string::npos ? std::u16string::npos : slash - start);
    if (segment.empty()) return "has an empty segment";
    if (segment == u"." || segment == u"..") return "has a \".\" or \"..\" segment";
    if (slash == std::u16string::npos) break;
    start = slash + 1;
  }
  return {};
}

// Ternary search tree over the names, each followed by a 0; nodes numbered in
// creation order. Returns false when the tree would exceed 65535 nodes.
bool insert_name(std::vector<node>& nodes, const std::u16string& name, uint16_t item) {
  std::u16string key = name;
  key.push_back(0);
  // Appends nodes for key[k..] and returns the first one's index.
  auto add_chain = [&](size_t k, uint16_t& link) -> bool {
    if (nodes.size() + (key.size() - k) > max_nodes) return false;
    link = uint16_t(nodes.size());
    for (; k < key.size(); ++k) {
      node n;
      n.ch = key[k];
      n.eq = key[k] ? uint16_t(nodes.size() + 1) : uint16_t(item + 1);
      nodes.push_back(n);
    }
    return true;
  };
  if (nodes.empty()) {
    uint16_t root;
    return add_chain(0, root);
  }
  size_t i = 0, k = 0;
  for (;;) {
    char16_t c = key[k];
    uint16_t node::*link;
    if (c < nodes[i].ch) {
      link = &node::lo;
    } else if (c > nodes[i].ch) {
      link = &node::hi;
    } else {
      if (c == 0) return false;  // the same name twice
      ++k;
      link = &node::eq;
    }
    uint16_t next = nodes[i].*link;
    if (next == no_link) {
      uint16_t first;
      if (!add_chain(k, first)) return false;
      nodes[i].*link = first;  // add_chain may have moved the nodes: index again
      return true;
    }
    i = next;
  }
}

}  // namespace

std::string to_utf8(const std::u16string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    uint32_t cp = name[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (name[++i] - 0xDC00);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool collect_folder(const std::filesystem::path& dir, std::vector<entry>& out, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = "not a folder: " + dir.string();
    return false;
  }
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) {
      error = "cannot read " + it->path().string();
      return false;
    }
    entry e;
    e.name = it->path().lexically_relative(dir).generic_u16string();
    e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.push_back(std::move(e));
  }
  if (ec) {
    error = "cannot read " + dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

result pack(std::vector<entry> entries) {
  result r;
  for (entry& e : entries) {
    std::string why = check_name(e.name);
    if (!why.empty()) {
      r.error = "name \"" + to_utf8(e.name) + "\" " + why;
      return r;
    }
    for (char16_t& c : e.name) c = tool::kar::lower_char(c);
    if (e.data.size() > UINT32_MAX) {
      r.error = "file \"" + to_utf8(e.name) + "\" is too large";
      return r;
    }
  }
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].name == entries[i - 1].name) {
      r.error = "names equal after lower-casing: \"" + to_utf8(entries[i].name) + "\"";
      return r;
    }
  }
  if (entries.empty()) r.warnings.push_back("no files: the archive has no items and opens as empty");

  std::vector<node> nodes;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i >= max_nodes || !insert_name(nodes, entries[i].name, uint16_t(i))) {
      r.error = "too many names: the tree needs more than 65535 nodes";
      return r;
    }
  }

  // Pack each item; one that does not shrink is stored as it is.
  struct stored { std::vector<uint8_t> bytes; uint32_t unpacked; };
  std::vector<stored> items;
  uint64_t header = 12 + 8 * uint64_t(nodes.size()) + 12 * uint64_t(entries.size());
  uint64_t total = header;
  for (const entry& e : entries) {
    stored s{{}, 0};
    uint32_t size = uint32_t(e.data.size());
    if (size == 0) r.warnings.push_back("empty file \"" + to_utf8(e.name) + "\": the reader reports it as missing");
    if (size > 0 && size <= tool::kar::max_unpacked_size) {
      s.bytes.resize(size_t(size) * 3 / 2 + 4);
      uint32_t n = tool::lzf_compress(e.data.data(), size, s.bytes.data(), uint32_t(s.bytes.size()));
      if (n > 0 && n < size) {
        s.bytes.resize(n);
        s.unpacked = size;
      } else {
        s.bytes.clear();
      }
    }
    if (!s.unpacked) s.bytes = e.data;
    total += s.bytes.size();
    items.push_back(std::move(s));
  }
  if (total > uint64_t(INT32_MAX)) {
    r.error = "the archive would exceed 2 GiB";
    return r;
  }

  std::vector<uint8_t>& out = r.archive;
  out.reserve(size_t(total));
  out.insert(out.end(), {'K', 'A', 'r', 0});
  put32(out, uint32_t(nodes.size()));
  for (const node& n : nodes) {
    put16(out, n.ch);
    put16(out, n.lo);
    put16(out, n.eq);
    put16(out, n.hi);
  }
  put32(out, uint32_t(items.size()));
  uint32_t offset = uint32_t(header);
  for (const stored& s : items) {
    put32(out, offset);
    put32(out, uint32_t(s.bytes.size()));
    put32(out, s.unpacked);
    offset += uint32_t(s.bytes.size());
  }
  for (const stored& s : items) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  r.ok = true;
  return r;
}

std::string to_cpp_source(const std::vector<uint8_t>& archive, const std::string& symbol) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(archive.size() * 5 + 512);
  s += "// Generated by kar-pack: a resource archive compiled into the program. Do not edit.\n";
  s += "#include <cstddef>\n\n";
  s += "extern const unsigned char " + symbol + "[];\n";
  s += "extern const size_t " + symbol + "_size;\n\n";
  s += "alignas(8) const unsigned char " + symbol + "[] = {";
  for (size_t i = 0; i < archive.size(); ++i) {
    s += i % 16 ? " " : "\n  ";
    s += "0x";
    s += digits[archive[i] >> 4];
    s += digits[archive[i] & 15];
    s += ',';
  }
  if (archive.empty()) s += "0";
  s += "\n};\n";
  s += "const size_t " + symbol + "_size = " + std::to_string(archive.size()) + ";\n";
  return s;
}

}  // namespace kar_pack
