/*
 * Keeps a process-wide list of registered Image pointers and answers lookups by file name, base or
 * contained address by linear scan, returning the first match or null; pointers are not owned, so
 * an image must be unregistered before it is destroyed.
 */
#include "host/pe/loaded_images.h"

#include <strings.h>

#include <vector>

#include "host/pe/pe_image.h"

namespace pe {
namespace {
// A function-local static, so the list exists before any registration whatever the static
// initialization order.
std::vector<Image*>& images() {
    static std::vector<Image*> list;
    return list;
}
}  // namespace

void registerImage(Image* image) { images().push_back(image); }

// Removes only the first matching entry; a pointer never registered is ignored.
void unregisterImage(Image* image) {
    auto& list = images();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == image) { list.erase(it); return; }
}

Image* loadedImageNamed(const std::string& fileName) {
    for (Image* image : images())
        if (strcasecmp(image->fileName().c_str(), fileName.c_str()) == 0) return image;
    return nullptr;
}

Image* loadedImageAt(uintptr_t base) {
    for (Image* image : images())
        if (image->base() == base) return image;
    return nullptr;
}

// Subtracting the base before comparing with the size avoids overflow in base + size: with base
// 0x1000 and size 0x200, 0x11FF matches but 0x1200 does not.
Image* loadedImageContaining(uintptr_t address) {
    for (Image* image : images())
        if (address >= image->base() && address - image->base() < image->size()) return image;
    return nullptr;
}

}  // namespace pe
