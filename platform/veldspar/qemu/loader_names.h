// The names the guest's dynamic loader found its libraries by
// ("libstdc++.so.6"), for frames the symbolizer can only name by module and
// offset: it reads the host's maps, which give the file a link resolves to
// ("libstdc++.so.6.0.30"), while the runtime's frames show the loader's
// name. The guest's link map is read in place: guest addresses are host
// addresses, and the executable's DT_DEBUG entry leads to it.
#pragma once

#include <string>

// `description` ("0x... in libstdc++.so.6.0.30+0xd44a3") with the module
// named as the guest's loader names it; other descriptions unchanged.
std::string withLoaderName(const std::string& description);
