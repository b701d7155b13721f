/*
 * Exercises the archive reader on an embedded sample and then the codecs beside it. Items are
 * fetched by path, by number and by app URL, and pointer comparisons show when two lookups reach
 * the same bytes. LZF, MD5, base64 and gzip follow with small inputs whose results are known, the
 * gzip step reusing the page fetched from the archive.
 */
#include <cerrno>
#include <cstring>
#include <vector>

#include "tool/base64.h"
#include "tool/gzip.h"
#include "tool/kar.h"
#include "tool/lzf.h"
#include "tool/md5.h"
#include "tools/vorlix-dev/self_check.h"

// The sample application archive, packed at build time from sample-app/.
extern const unsigned char sample_archive[];
extern const size_t sample_archive_size;

VORLIX_SELF_CHECK(archive) {
  tool::handle<tool::kar> archive = new tool::kar(sample_archive, int32_t(sample_archive_size));
  check.expect(archive->item_count() == 4, "sample archive has its four items");
  tool::bytes page = archive->get(u"Main.HTM");
  check.expect(page.size() > 0 && !std::memcmp(page.start, "<html>", 6), "main.htm found by path, any case");
  // Numbers after `#` count from zero: with four items `#3` is the last one and `#4`, tried
  // further down, is already past the end.
  tool::bytes by_number = archive->get(u"#3");
  check.expect(by_number.start == page.start && by_number.size() == page.size(), "\"#3\" is main.htm");
  // The `..` has to be folded away, since this path must reach the same item as the plain
  // `js/main.js` below.
  tool::bytes script = archive->get(u"css/../js/main.js");
  tool::kar::item record = archive->item_at(2);
  check.expect(record.unpacked_size > 0 && uint32_t(script.size()) == record.unpacked_size,
               "packed script unpacks to its recorded size");
  check.expect(archive->get(u"js/main.js").start == script.start, "packed item unpacked once");
  check.expect(archive->get_app_url(u"this://app///css/main.css").size() > 0, "this://app/ URL served");
  check.expect(archive->get(u"missing.htm").empty() && archive->get(u"#4").empty(), "missing items are empty");

  const uint8_t hundred[100] = {};
  uint8_t packed[160];
  uint8_t back[100];
  uint32_t n = tool::lzf_compress(hundred, 100, packed, sizeof packed);
  check.expect(n > 0 && tool::lzf_decompress(packed, n, back, 100) == 100 && !std::memcmp(back, hundred, 100),
               "LZF round trip");
  const uint8_t reference[2] = {0x20, 0x00};
  // Cleared first, because a stale EINVAL from an earlier call would otherwise satisfy the test.
  errno = 0;
  check.expect(tool::lzf_decompress(reference, 2, back, 100) == 0 && errno == EINVAL, "LZF reference before start");

  uint8_t digest[16];
  tool::md5_digest("abc", 3, digest);
  check.expect(tool::md5_to_hex(digest) == "900150983cd24fb0d6963f7d28e17f72", "MD5 of \"abc\"");
  char text[8];
  size_t length = tool::base64_encode_to(reinterpret_cast<const uint8_t*>("foo"), 3, text);
  check.expect(length == 4 && !std::memcmp(text, "Zm9v", 4), "base64 of \"foo\"");

  tool::array<uint8_t> gz, plain;
  // `ok` is tested before gunzip runs, so a failed compression is never fed to the decoder.
  bool ok = tool::zlib_code(tool::zlib_coding::compress, gz, page.start, size_t(page.size()), tool::zlib_wrapper::gzip);
  check.expect(ok && tool::gunzip(plain, gz.begin(), size_t(gz.length())) && plain.length() == page.size(),
               "gzip round trip");
}
