#pragma once
// Writes a multipart/form-data body into a request's data and sets the
// request's MIME type with the boundary.

#include "tool/slice.h"
#include "tool/string.h"

namespace html {

class request;

class multipart_writer {
 public:
  // Empties the request's data and starts a body with a fresh boundary.
  explicit multipart_writer(request* rq);

  void text_part(tool::wchars name, tool::wchars value);
  // An empty MIME type is sent as "application/octet-stream".
  void file_part(tool::wchars name, tool::bytes content, tool::wchars file_name, tool::chars mime_type);
  // The closing boundary; the body is complete after it.
  void finish();

  const tool::string& boundary() const { return boundary_; }

 private:
  void open_part(tool::wchars name);
  void write(tool::chars text);

  request* rq_;
  tool::string boundary_;
};

// A field or file name as it goes between double quotes: '"', CR and LF
// escaped as %22, %0D and %0A, so a name cannot end its header line.
tool::string quoted_part_name(tool::wchars name);

}  // namespace html
