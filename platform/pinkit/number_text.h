// The kit's number-to-text conversions.
#pragma once

#include <cstdint>
#include <string>

namespace LEVEL_BASE {

// Decimal digits of value, left-filled with fill up to width; "0" for zero.
std::string StringDec(uint64_t value, uint32_t width = 0, char fill = ' ');

// As StringDec, with "-" before the digits of a negative value's magnitude.
std::string StringDecSigned(int64_t value, uint32_t width = 0, char fill = ' ');

// Lower-case hexadecimal digits (at least one), left-filled with "0" up to
// width, with "0x" in front when prefix is set.
std::string StringHex32(uint32_t value, uint32_t width = 0, bool prefix = true);

}  // namespace LEVEL_BASE
