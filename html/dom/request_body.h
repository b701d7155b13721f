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
// Makes room for an announced body of `announced` bytes, up to the body
// limit (which bounds what any one answer may take, announced or not), and
// asks for large pages under it. Leaves the body as it is when the room
// cannot be had.
void reserve_body_room(request* rq, size_t announced);
// Counts `count` bytes written at the last body_spare_room pointer as part
// of the body, then posts progress as request::append_data does.
void commit_body_bytes(request* rq, size_t count);

}  // namespace html
