#pragma once
// SipHash with c compression and d finalisation rounds over bytes (SipHash-1-3
// names a note's patient key; SipHash-2-4 is the reference the tests check).
#include <cstdint>
#include <string_view>

namespace mivo::emr {

uint64_t siphash(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view bytes);

}  // namespace mivo::emr
