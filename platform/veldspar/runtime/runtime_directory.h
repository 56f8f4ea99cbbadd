// Where libveldspar.so lies: the tool and the symbolizer are found beside it.
#pragma once

#include <string>

std::string runtimeDirectory();
