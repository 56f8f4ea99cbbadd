// What the guest library takes from the environment QEMU gave the program.
#pragma once

#include "qemu_command.h"

// The QEMU, plug-in and guest library to run the program's children with;
// null when the program was not started as qemu_command.h starts it.
const QemuFiles_s* qemuFiles();
