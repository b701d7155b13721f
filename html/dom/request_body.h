#pragma once
// Receiving a response body straight into request::data, so a large
// download is not copied through a staging buffer on its way in. For the
// network clients' worker threads; the request is theirs while they read.

#include <cstddef>
#include <cstdint>

namespace html {

class request;

// The allocated room after the body (request::data's capacity past its
// length): its first byte, with `room` set to its size; null when there is
// none (append_data grows the body). The length stays.
[[nodiscard]] uint8_t* body_spare_room(request* rq, size_t& room);
// Makes free room after the body when it has none, for an answer that
// announced `announced` bytes (0: no length): a body without a block gets
// the announced length at once (its pages committed as bytes are written;
// the end of the body gives back room a lying length left unfilled);
// otherwise the room grows with what arrived (doubling, from a first step),
// never past the announced length nor the body limit. Asks for large pages
// under big room. Leaves the body as
// it is when there is room already, when the end is reached, or when the
// room cannot be had.
void grow_body_room(request* rq, size_t announced);
// Counts `count` bytes written at the last body_spare_room pointer as part
// of the body, then posts progress as request::append_data does.
void commit_body_bytes(request* rq, size_t count);

}  // namespace html
