// Little-endian loads and stores of 16-, 32- and 64-bit values, the byte order of every binary file
// and wire field the library reads or writes. The functions take bytes of any one-byte type
// (char, unsigned char), never look at alignment and are usable in constant expressions.
// Internal: not installed.
#ifndef ZELKO_LIB_BYTEORDER_H
#define ZELKO_LIB_BYTEORDER_H

#include <bit>
#include <cstdint>

namespace zelko::byteorder {

template <typename Byte>
constexpr uint8_t byte_value(Byte b) {
  static_assert(sizeof(Byte) == 1, "byte order helpers work on bytes");
  return static_cast<uint8_t>(b);
}

// The 16-bit value stored little-endian at p[0..1].
template <typename Byte>
constexpr uint16_t load_le16(const Byte *p) {
  return static_cast<uint16_t>(byte_value(p[0]) | byte_value(p[1]) << 8);
}

// The 32-bit value stored little-endian at p[0..3].
template <typename Byte>
constexpr uint32_t load_le32(const Byte *p) {
  return static_cast<uint32_t>(load_le16(p)) | static_cast<uint32_t>(load_le16(p + 2)) << 16;
}

// The 64-bit value stored little-endian at p[0..7].
template <typename Byte>
constexpr uint64_t load_le64(const Byte *p) {
  return static_cast<uint64_t>(load_le32(p)) | static_cast<uint64_t>(load_le32(p + 4)) << 32;
}

// Stores v little-endian at p[0..1].
template <typename Byte>
constexpr void store_le16(Byte *p, uint16_t v) {
  p[0] = static_cast<Byte>(v & 0xFF);
  p[1] = static_cast<Byte>(v >> 8);
}

// Stores v little-endian at p[0..3].
template <typename Byte>
constexpr void store_le32(Byte *p, uint32_t v) {
  store_le16(p, static_cast<uint16_t>(v & 0xFFFF));
  store_le16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Stores v little-endian at p[0..7].
template <typename Byte>
constexpr void store_le64(Byte *p, uint64_t v) {
  store_le32(p, static_cast<uint32_t>(v & 0xFFFFFFFFu));
  store_le32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Appends v little-endian to a byte container (std::string, std::vector of bytes).
template <typename Container>
void append_le16(Container &out, uint16_t v) {
  using Byte = typename Container::value_type;
  out.push_back(static_cast<Byte>(v & 0xFF));
  out.push_back(static_cast<Byte>(v >> 8));
}

template <typename Container>
void append_le32(Container &out, uint32_t v) {
  append_le16(out, static_cast<uint16_t>(v & 0xFFFF));
  append_le16(out, static_cast<uint16_t>(v >> 16));
}

// A 16-bit value read as a whole from a little-endian table converted to the host's order, and
// back (the same swap both ways); the identity on little-endian hosts, where tables are copied
// as they stand.
constexpr uint16_t le16_to_host(uint16_t stored) {
  if constexpr (std::endian::native == std::endian::little) {
    return stored;
  } else {
    return static_cast<uint16_t>(stored >> 8 | stored << 8);
  }
}
constexpr uint16_t host_to_le16(uint16_t v) {
  return le16_to_host(v);
}

namespace detail {
constexpr bool round_trips() {
  unsigned char bytes[8] = {};
  store_le32(bytes, 0x12345678u);
  const bool fits32 = bytes[0] == 0x78 && bytes[3] == 0x12 && load_le32(bytes) == 0x12345678u &&
                      load_le16(bytes + 2) == 0x1234;
  store_le64(bytes, 0x0123456789ABCDEFull);
  const bool fits64 = bytes[0] == 0xEF && bytes[7] == 0x01 &&
                      load_le64(bytes) == 0x0123456789ABCDEFull &&
                      load_le32(bytes + 4) == 0x01234567u;
  return fits32 && fits64;
}
static_assert(round_trips());
}  // namespace detail

}  // namespace zelko::byteorder

#endif  // ZELKO_LIB_BYTEORDER_H
