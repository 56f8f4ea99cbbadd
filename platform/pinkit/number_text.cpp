/*
 * Turns integers into text by writing digits backwards from the end of a stack buffer, then
 * filling on the left; width is a minimum, so longer text is never cut.
 */
#include "number_text.h"

namespace LEVEL_BASE {

namespace {

std::string padded(std::string digits, uint32_t width, char fill) {
    if (digits.size() < width) digits.insert(0, width - digits.size(), fill);
    return digits;
}

std::string decimalDigits(uint64_t value) {
    // Exactly enough for the largest uint64_t, 18446744073709551615, which has 20 digits.
    char buffer[20];
    char* end = buffer + sizeof buffer;
    char* begin = end;
    // Testing after the first digit makes zero give "0", not empty text.
    do {
        *--begin = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string(begin, end);
}

}  // namespace

std::string StringDec(uint64_t value, uint32_t width, char fill) {
    return padded(decimalDigits(value), width, fill);
}

std::string StringDecSigned(int64_t value, uint32_t width, char fill) {
    // The magnitude of INT64_MIN does not fit in int64_t; compute it unsigned.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = decimalDigits(magnitude);
    // The sign goes in before padding and so counts towards width: -5 at width 4 gets two fill
    // characters.
    if (value < 0) digits.insert(0, 1, '-');
    return padded(digits, width, fill);
}

std::string StringHex32(uint32_t value, uint32_t width, bool prefix) {
    static const char kDigits[] = "0123456789abcdef";
    char buffer[8];
    char* end = buffer + sizeof buffer;
    char* begin = end;
    do {
        *--begin = kDigits[value & 0xf];
        value >>= 4;
    } while (value != 0);
    // Width covers the digits alone: 0x1f at width 4 gives "0x001f".
    std::string text = padded(std::string(begin, end), width, '0');
    return prefix ? "0x" + text : text;
}

}  // namespace LEVEL_BASE
