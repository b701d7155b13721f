/*
 * Builds a multipart/form-data body in a request's data and announces the boundary in its mime
 * type. The constructor empties the data, the part methods then append in call order, and finish()
 * has to come last, once.
 */
#include "html/dom/multipart_writer.h"

#include <random>

#include "html/dom/request.h"
#include "tool/utf8.h"

namespace html {

namespace {

// A word in base 36, upper case.
void append_base36(tool::string& out, uint32_t word) {
  char digits[8];
  int n = 0;
  // Runs at least once, so 0 gives "0". Digits come out lowest first and are then reversed: 71
  // gives 'Z', then '1', written "1Z". A 32-bit word needs at most 7 digits.
  do {
    uint32_t d = word % 36;
    digits[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
    word /= 36;
  } while (word);
  while (n) out += digits[--n];
}

}  // namespace

tool::string quoted_part_name(tool::wchars name) {
  tool::string utf8 = tool::to_utf8(name);
  tool::string out;
  // A quote or a line break would end the quoted header value early, so a"b becomes a%22b. A '%'
  // is kept as it is.
  for (char c : utf8) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

multipart_writer::multipart_writer(request* rq) : rq_(rq) {
  // The four words of a random (version 4) GUID.
  std::random_device random;
  boundary_ = "----------vorlix-";
  for (int i = 0; i < 4; ++i) {
    uint32_t word = random();
    if (i == 1) word = (word & 0xFFFF0FFFu) | 0x00004000u;
    if (i == 2) word = (word & 0x3FFFFFFFu) | 0x80000000u;
    append_base36(boundary_, word);
  }
  rq_->data.size(0);
  rq_->mime_type = "multipart/form-data; boundary=";
  rq_->mime_type += boundary_;
}

void multipart_writer::write(tool::chars text) { (void)rq_->data.append(reinterpret_cast<const uint8_t*>(text.start), text.size()); }

// Leaves the header line open after the name, so that file_part() can add the file name; the
// caller ends the headers with an empty line.
void multipart_writer::open_part(tool::wchars name) {
  write(tool::chars("--"));
  write(boundary_.chars());
  write(tool::chars("\r\nContent-Disposition: form-data; name=\""));
  write(quoted_part_name(name).chars());
  write(tool::chars("\""));
}

void multipart_writer::text_part(tool::wchars name, tool::wchars value) {
  open_part(name);
  write(tool::chars("\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"));
  write(tool::to_utf8(value).chars());
  write(tool::chars("\r\n"));
}

void multipart_writer::file_part(tool::wchars name, tool::bytes content, tool::wchars file_name, tool::chars mime_type) {
  open_part(name);
  write(tool::chars("; filename=\""));
  write(quoted_part_name(file_name).chars());
  write(tool::chars("\"\r\nContent-Type: "));
  write(mime_type.empty() ? tool::chars("application/octet-stream") : mime_type);
  write(tool::chars("\r\n\r\n"));
  (void)rq_->data.append(content);
  write(tool::chars("\r\n"));
}

void multipart_writer::finish() {
  write(tool::chars("--"));
  write(boundary_.chars());
  // The two hyphens after the boundary mark the end of the body.
  write(tool::chars("--\r\n\r\n"));
}

}  // namespace html
