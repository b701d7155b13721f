#pragma once
// The traditional ZIP encryption: a byte stream cipher of three 32-bit
// keys stirred by the password and by every plain byte through CRC-32 and a
// linear congruence. An encrypted entry starts with a 12-byte header whose
// last plain byte must match a check byte from the entry's record, which
// tells a wrong password (1 in 256 wrong ones pass it; the CRC of the
// unpacked data catches those). It is weak protection, read only for
// archives made that way.

#include <cstdint>

#include "tool/slice.h"

namespace tool {

class zip_cipher {
 public:
  static constexpr int32_t header_size = 12;

  explicit zip_cipher(chars password);

  // Decrypts `data` in place, key state carried from call to call.
  void decrypt(uint8_t* data, int64_t length);
  // Decrypts the 12-byte header at `data` in place; true when its last
  // byte is `check_byte`.
  bool accept_header(uint8_t* data, uint8_t check_byte);

 private:
  void update(uint8_t plain);
  uint8_t stream_byte() const;

  uint32_t keys_[3];
};

}  // namespace tool
