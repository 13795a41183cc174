#pragma once
// Win32 keyboard accelerators: one entry a shortcut, the table shared by its
// owner (the frame keeps it for the life of the window).

#include "win/Types.h"

#include <memory>
#include <vector>

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

// One shortcut: the flags above, the virtual-key code and the command.
struct ACCEL {
    BYTE fVirt = 0;
    WORD key = 0;
    WORD cmd = 0;
};
using HACCEL = std::shared_ptr<std::vector<ACCEL>>;
