// The runtime is built with hidden visibility; this marks what it exports.
#ifndef VELDSPAR_EXPORT_H
#define VELDSPAR_EXPORT_H

#define VELDSPAR_EXPORT __attribute__((visibility("default")))

#endif
