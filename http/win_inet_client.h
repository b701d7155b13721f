#pragma once
// The default HTTP client of a view: each request runs as one blocking job
// on libuv's thread pool through the Windows Internet calls, and ends
// through the request's succeed or fail.

#include "html/dom/request.h"

namespace html {

class win_inet_client final : public inet_client {
 public:
  // Opens the process-wide internet handle on first use; null when it
  // cannot be opened.
  static tool::handle<win_inet_client> make();

  // Queues the request's job on the pool of the view's dispatch; a request
  // that cannot be queued fails with -1.
  void send(view* v, request* rq) override;
  // Cancels the job serving `rq`: a network call blocked on it returns
  // within a moment. A job not started yet finds the request's view gone.
  void cancel(request* rq) override;

 protected:
  ~win_inet_client() override = default;
};

// Splits raw response header text at CRLF into the request's response
// headers: the last of repeated names wins; lines without ':' (the status
// line) are skipped.
void store_raw_headers(request* rq, tool::chars text);

}  // namespace html
