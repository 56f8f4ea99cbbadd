#pragma once

#include <string>

// `text` as a JSON string literal. A report's texts are whatever bytes the
// program's names and paths hold; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text);
