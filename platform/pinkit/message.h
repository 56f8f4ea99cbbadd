// The kit's message channels. console_noprefix writes each text unchanged to
// standard output, or to the descriptor the framework gave the kit (see
// console_descriptor.h): no prefix, time stamp or line end is added.
#pragma once

#include <cstdint>
#include <string>

namespace LEVEL_BASE {

class MESSAGE_TYPE {
  public:
    MESSAGE_TYPE(const char* name, const char* prefix, bool enabled);

    bool on() const { return enabled_; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }

    // Writes the text whole, as one unit with respect to other emissions of
    // any channel. printPrefix asks for the channel's prefix, which
    // console_noprefix does not have.
    void Message(const std::string& text, bool printPrefix = true, int32_t code = 0) const;

    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::string prefix_;
    bool enabled_;
};

}  // namespace LEVEL_BASE

extern LEVEL_BASE::MESSAGE_TYPE MessageTypeConsoleNoPrefix;
