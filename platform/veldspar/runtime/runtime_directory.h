// Where libveldspar.so lies: the tool and the symbolizer are found beside it.
#ifndef VELDSPAR_RUNTIME_DIRECTORY_H
#define VELDSPAR_RUNTIME_DIRECTORY_H

#include <string>

std::string runtimeDirectory();

#endif
