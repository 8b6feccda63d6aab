// The PE images loaded in this process, so that the stand-in kernel32 can
// answer GetModuleHandle, GetProcAddress, LoadLibrary and VirtualQuery about
// them.
#pragma once

#include <cstdint>
#include <string>

namespace pe {

class Image;

void registerImage(Image* image);
void unregisterImage(Image* image);
// By file name without folder, compared without case ("libgcc_s_dw2-1.dll").
Image* loadedImageNamed(const std::string& fileName);
Image* loadedImageAt(uintptr_t base);
Image* loadedImageContaining(uintptr_t address);

}  // namespace pe
