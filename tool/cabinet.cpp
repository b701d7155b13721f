#include "tool/cabinet.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "tool/zip_cipher.h"

namespace tool {

namespace {

constexpr uLong read_piece = 64 * 1024;
constexpr int max_entry_name = 260;  // names longer than 259 bytes are cut
// Deflate never packs more than about 1032 bytes into one: a declared size
// beyond that ratio is a lie, and nothing is set aside for it up front.
constexpr uint64_t max_deflate_ratio = 1032;

// The stream the ZIP reader reads through: the archive's bytes, borrowed
// for the mount, and a position.
struct memory_stream {
  bytes archive;
  int64_t position = 0;
};

voidpf stream_open(voidpf opaque, const char*, int) { return opaque; }

uLong stream_read(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* s = static_cast<memory_stream*>(stream);
  int64_t length = s->archive.size();
  int64_t left = length - s->position;
  if (left <= 0) return 0;
  uLong n = uLong(left) < size ? uLong(left) : size;
  std::memcpy(buffer, s->archive.start + s->position, n);
  s->position += int64_t(n);
  return n;
}

uLong stream_write(voidpf, voidpf, const void*, uLong) { return 0; }  // mounting only reads

long stream_tell(voidpf, voidpf stream) { return long(static_cast<memory_stream*>(stream)->position); }

long stream_seek(voidpf, voidpf stream, uLong offset, int origin) {
  auto* s = static_cast<memory_stream*>(stream);
  int64_t length = s->archive.size();
  int64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = length; break;
    default: return -1;
  }
  // The offset is unsigned in this interface; a backward step arrives wrapped.
  int64_t target = base + int64_t(long(offset));
  if (target < 0 || target > length) return -1;
  s->position = target;
  return 0;
}

int stream_close(voidpf, voidpf stream) {
  static_cast<memory_stream*>(stream)->archive = bytes();
  return 0;
}

int stream_error(voidpf, voidpf stream) { return stream ? 0 : -1; }

// Compression methods an encrypted entry may use.
constexpr int method_stored = 0;
constexpr int method_deflated = 8;

// The current entry, encrypted with the traditional ZIP cipher: read raw
// (the reader neither decrypts nor inflates), decrypted, inflated and
// checked against the entry's size and CRC here. `total` counts unpacked
// bytes against `max_total`.
cabinet::walk_end read_encrypted_entry(unzFile zip, const unz_file_info& info, const char* password,
                                       array<uint8_t>& out, size_t& total, size_t max_total) {
  if (!password) return cabinet::walk_end::no_password;
  int method = 0, level = 0;
  if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return cabinet::walk_end::damaged;
  const bool known_method = method == method_stored || method == method_deflated;
  array<uint8_t> raw;
  const uLong raw_size = info.compressed_size;
  const bool sizes_fit = raw_size >= uLong(zip_cipher::header_size) && raw_size <= uLong(INT32_MAX) &&
                         info.uncompressed_size <= uLong(INT32_MAX) &&
                         total + info.uncompressed_size <= max_total;
  bool whole = known_method && sizes_fit && raw.size(int32_t(raw_size));
  if (whole) {
    int32_t at = 0;
    while (at < raw.length()) {
      const unsigned want = unsigned(std::min<int64_t>(raw.length() - at, int64_t(read_piece)));
      const int got = unzReadCurrentFile(zip, raw.begin() + at, want);
      if (got <= 0) break;
      at += got;
    }
    whole = at == raw.length();
  }
  (void)unzCloseCurrentFile(zip);
  if (!whole) return cabinet::walk_end::damaged;

  zip_cipher cipher(chars::from_cstr(password));
  // The header's last byte repeats the CRC's top byte, or the time's when
  // the sizes and CRC follow the data (flag bit 3).
  const uint8_t check = (info.flag & 8) ? uint8_t(info.dosDate >> 8) : uint8_t(info.crc >> 24);
  if (!cipher.accept_header(raw.begin(), check)) return cabinet::walk_end::wrong_password;
  uint8_t* body = raw.begin() + zip_cipher::header_size;
  const int32_t body_size = raw.length() - zip_cipher::header_size;
  cipher.decrypt(body, body_size);

  if (!out.size(int32_t(info.uncompressed_size))) return cabinet::walk_end::damaged;
  if (method == method_stored) {
    if (uLong(body_size) != info.uncompressed_size) return cabinet::walk_end::damaged;
    if (body_size) std::memcpy(out.begin(), body, size_t(body_size));
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return cabinet::walk_end::damaged;
    z.next_in = body;
    z.avail_in = uInt(body_size);
    // One byte of room more than the record says, so that data longer
    // than it claims shows up rather than being cut silently.
    uint8_t spare = 0;
    z.next_out = out.begin() ? out.begin() : &spare;
    z.avail_out = uInt(out.length());
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
      z.next_out = &spare;
      z.avail_out = 1;
      rc = inflate(&z, Z_FINISH);
    }
    const bool ended = rc == Z_STREAM_END && z.total_out == info.uncompressed_size;
    inflateEnd(&z);
    if (!ended) return cabinet::walk_end::damaged;
  }
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), out.begin(), uInt(out.length()));
  // A wrong password that passed the check byte (1 in 256) fails here too.
  if (crc != info.crc) return cabinet::walk_end::damaged;
  total += size_t(out.length());
  return cabinet::walk_end::complete;
}

// Reads the opened, unencrypted current entry into `out`: into room for
// its declared size at once (when that size is plausible for its packed
// bytes and within `max_total`), growing in pieces only past it. False when
// reading fails or the total would pass `max_total`.
bool read_plain_entry(unzFile zip, const unz_file_info& info, array<uint8_t>& out, size_t& total,
                      size_t max_total) {
  const uint64_t left = max_total > total ? uint64_t(max_total - total) : 0;
  // One byte more than may be read, so that an entry over the limit shows.
  const uint64_t limit = std::min<uint64_t>(left + 1, uint64_t(INT32_MAX));
  const uint64_t plausible = std::min(
      {uint64_t(info.uncompressed_size), uint64_t(info.compressed_size) * max_deflate_ratio + read_piece, limit});
  // The spare place lets the end-of-entry read below happen without
  // moving the bytes.
  if (!out.reserve(int32_t(std::min<uint64_t>(plausible + 1, limit))) || !out.size(int32_t(plausible))) return false;
  int32_t at = 0;
  for (;;) {
    if (at == out.length()) {
      const uint64_t room = limit - uint64_t(at);
      if (room == 0 || !out.size(at + int32_t(std::min<uint64_t>(room, read_piece)))) return false;
    }
    const int got = unzReadCurrentFile(zip, out.begin() + at, unsigned(out.length() - at));
    if (got < 0) return false;
    if (got == 0) break;
    at += got;
    if (uint64_t(at) > left) return false;
  }
  out.size(at);
  total += size_t(at);
  return true;
}

}  // namespace

bool cabinet::is_zip(const uint8_t* bytes, int64_t length) {
  return bytes && length > 10 && bytes[0] == 0x50 && bytes[1] == 0x4B && bytes[2] == 0x03 && bytes[3] == 0x04;
}

void cabinet::add_item(const string& item_name, array<uint8_t>&& data, bool is_folder) {
  handle<item> it = new item();
  it->is_folder = is_folder;
  it->name = item_name;
  it->data = std::move(data);
  if (handle<item>* slot = items_.get_ptr(item_name, true)) *slot = it;
}

int32_t cabinet::mount(array<uint8_t>&& archive, const string& prefix, const char* password, size_t max_total) {
  const array<uint8_t> taken = std::move(archive);
  return mount(taken.as_slice(), prefix, password, max_total);
}

int32_t cabinet::mount(bytes archive, const string& prefix, const char* password, size_t max_total) {
  memory_stream stream;
  stream.archive = archive;

  zlib_filefunc_def functions{};
  functions.zopen_file = stream_open;
  functions.zread_file = stream_read;
  functions.zwrite_file = stream_write;
  functions.ztell_file = stream_tell;
  functions.zseek_file = stream_seek;
  functions.zclose_file = stream_close;
  functions.zerror_file = stream_error;
  functions.opaque = &stream;

  walk_end_ = walk_end::complete;
  unzFile zip = unzOpen2("memory", &functions);
  if (!zip) {
    walk_end_ = walk_end::damaged;
    return item_count();
  }
  if (password && !*password) password = nullptr;

  unz_global_info global{};
  size_t total = 0;
  if (unzGetGlobalInfo(zip, &global) == UNZ_OK && unzGoToFirstFile(zip) == UNZ_OK) {
    for (uLong entry = 0; entry < global.number_entry; ++entry) {
      if (entry > 0 && unzGoToNextFile(zip) != UNZ_OK) {
        walk_end_ = walk_end::damaged;
        break;
      }
      char entry_name[max_entry_name];
      unz_file_info info{};
      if (unzGetCurrentFileInfo(zip, &info, entry_name, sizeof entry_name, nullptr, 0, nullptr, 0) != UNZ_OK) {
        walk_end_ = walk_end::damaged;
        break;
      }
      entry_name[max_entry_name - 1] = 0;
      string key = prefix;
      key.append(chars::from_cstr(entry_name));
      if (items_.exists(key)) continue;  // the first entry of a name wins

      size_t name_length = std::strlen(entry_name);
      if (!name_length || entry_name[name_length - 1] == '/' || entry_name[name_length - 1] == '\\') {
        add_item(key, array<uint8_t>(), true);
        continue;
      }
      if (info.flag & 1) {
        // Encrypted (flag bit 0): the system's reader has no decryption.
        array<uint8_t> data;
        walk_end_ = read_encrypted_entry(zip, info, password, data, total, max_total);
        if (walk_end_ != walk_end::complete) break;
        add_item(key, std::move(data), false);
        continue;
      }
      if (unzOpenCurrentFile(zip) != UNZ_OK) {
        walk_end_ = walk_end::damaged;
        break;
      }
      array<uint8_t> data;
      const bool damaged = !read_plain_entry(zip, info, data, total, max_total);
      // Closing checks the CRC once the entry was read to its end.
      if (unzCloseCurrentFile(zip) != UNZ_OK || damaged) {  // a damaged entry is not served as if it were good
        walk_end_ = walk_end::damaged;
        break;
      }
      add_item(key, std::move(data), false);
    }
  }
  unzClose(zip);
  return item_count();
}

bool cabinet::find(chars item_name, bytes& out, bool& is_folder) const {
  handle<item> it;
  if (!items_.get(string(item_name), it) || !it) return false;
  out = it->data.as_slice();
  is_folder = it->is_folder;
  return true;
}

bool cabinet::get(chars item_name, bytes& out) const {
  bytes data;
  bool is_folder = false;
  if (!find(item_name, data, is_folder) || is_folder) return false;
  out = data;
  return true;
}

}  // namespace tool
