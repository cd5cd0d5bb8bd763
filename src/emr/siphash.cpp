/*
 * Computes a 64-bit keyed hash by mixing eight-byte little-endian words into four state words,
 * then a closing word that holds the leftover bytes and the length.
 */
#include "emr/siphash.h"

namespace mivo::emr {

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The word goes into v3 before the rounds and into v0 after them; both halves are part of the
  // algorithm.
  void compress(uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

uint64_t load_le(std::string_view bytes, size_t at, size_t n) {
  uint64_t m = 0;
  // The cast to unsigned char keeps bytes of 0x80 and up from being sign-extended.
  for (size_t i = 0; i < n; ++i) m |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return m;
}

}  // namespace

uint64_t siphash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes) {
  State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
  const size_t whole = bytes.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.compress(load_le(bytes, i, 8), c_rounds);
  // Ten bytes give whole = 8: two bytes land at the bottom and 10 in the top byte.
  const uint64_t last = (uint64_t{bytes.size() & 0xff} << 56) | load_le(bytes, whole, bytes.size() - whole);
  s.compress(last, c_rounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < d_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace mivo::emr
