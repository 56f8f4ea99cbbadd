// The runtime is built with hidden visibility; this marks what it exports.
#pragma once

#define VELDSPAR_EXPORT __attribute__((visibility("default")))
