// URLs, dates, JSON, system information and mapped files, once each.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tool/date_time.h"
#include "tool/locale_numbers.h"
#include "tool/mm_file.h"
#include "tool/system_info.h"
#include "tool/url.h"
#include "tool/utf8.h"
#include "tool/value.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(formats) {
  // The base loses page.htm, then ../ climbs out of doc, which leaves /img/a.png on the same host.
  tool::string resolved = tool::combine_url(tool::chars("http://h/doc/page.htm"), tool::chars("../img/a.png"));
  check.expect(resolved == "http://h/img/a.png", "a relative URL resolves against its base");
  // %41 is the byte 0x41, 'A'; zz is not hexadecimal, so that escape is copied as it stands.
  check.expect(tool::url::unescape_bytes(tool::chars("%41%zz")) == "A%zz", "escapes decode, bad ones stay");

  int32_t flags = 0;
  tool::date_time dt = tool::date_time::parse_iso(tool::chars("2021-03-04T10:20:30.5+02:00"), flags);
  // 10:20 at two hours ahead of UTC is 08:20 UTC, and split() answers in UTC.
  check.expect(flags == 0x17 && dt.split().hour == 8, "ISO-8601 text reads with its zone");
  check.expect(tool::value::print_date(tool::date_time(1601, 1, 1), 1) == "1601-01-01", "the epoch prints");

  // The notation is loose on purpose of the test: no comma stands before c, and a blank alone
  // separates 1 from 2. Four keys must still come out.
  tool::ustring text(u"{a:1, b:'x' c:[1 2,3], d:#f00}");
  tool::value v = tool::value::parse_json(text.chars());
  check.expect(v.is_map() && v.size() == 4, "value notation reads into a map");
  tool::value back = tool::value::parse_json(v.to_json(tool::value::value_notation).chars());
  check.expect(back.equals(v), "value notation round-trips");
  tool::value bad = tool::value::parse_json(tool::wchars(u"[1,2"));
  // Parse errors come back as a string value whose units mark it as an error.
  check.expect(bad.is_string() && bad.units() == tool::value::string_error, "a cut array reports an error");

  check.expect(tool::os_version_code() > 304, "the version code is of a current system");
  check.expect(tool::mime_type_of("page.htm") == "text/html", "file types by extension");
  tool::number_format grouping;
  grouping.grouping = 32;
  grouping.digits = 0;
  // This locale groups the last three digits, then pairs: 1234567 becomes 12,34,567.
  check.expect(tool::format_number(tool::wchars(u"en-US"), tool::wchars(u"1234567"), grouping) == u"12,34,567",
               "numbers group by the locale's rules");

  // mkstemp writes the final name over the X's, so this must be a writable array.
  char path[] = "/tmp/vorlix-self-check-XXXXXX";
  int fd = mkstemp(path);
  bool mapped = false;
  if (fd >= 0) {
    bool written = write(fd, "mapped", 6) == 6;
    close(fd);
    tool::mm_file file;
    // The size is tested before memcmp, so the comparison stays within the mapping.
    mapped = written && file.open(tool::chars::from_cstr(path)) && file.size == 6 &&
             std::memcmp(file.data, "mapped", 6) == 0;
    unlink(path);
  }
  check.expect(mapped, "a file maps read-only");
}
