/*
 * Derives a keystream from three keys, which the password sets up and each recovered plain byte
 * advances. The keys only move forward, so an entry is decrypted once and in order, header first.
 */
#include "tool/zip_cipher.h"

#include <array>

namespace tool {

namespace {

// The CRC-32 table of the reflected polynomial 0xEDB88320.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

uint32_t crc_step(uint32_t crc, uint8_t b) { return crc_table[(crc ^ b) & 0xFF] ^ (crc >> 8); }

}  // namespace

zip_cipher::zip_cipher(chars password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  for (int32_t i = 0; i < password.size(); ++i) update(uint8_t(password[i]));
}

void zip_cipher::update(uint8_t plain) {
  keys_[0] = crc_step(keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = crc_step(keys_[2], uint8_t(keys_[1] >> 24));
}

uint8_t zip_cipher::stream_byte() const {
  // Keeping 16 bits holds the product within 32 bits: at most 65535 * 65534.
  const uint32_t t = (keys_[2] | 2) & 0xFFFF;
  return uint8_t((t * (t ^ 1)) >> 8);
}

void zip_cipher::decrypt(uint8_t* data, int64_t length) {
  for (int64_t i = 0; i < length; ++i) {
    // The keystream byte is taken before update(), which needs the plain byte it uncovers.
    const uint8_t plain = data[i] ^ stream_byte();
    data[i] = plain;
    update(plain);
  }
}

bool zip_cipher::accept_header(uint8_t* data, uint8_t check_byte) {
  // This also moves the keys past the header, ready for the entry's data.
  decrypt(data, header_size);
  return data[header_size - 1] == check_byte;
}

}  // namespace tool
