// A test-only Windows DLL that saves as the deliverables do: the file
// layer's FileReplacement (displays/files/), built by the mingw-w64
// compiler with the deliverables' flags, so that the PE loader's tests drive
// a DLL's save through the kernel32 file stand-ins.
#include <string>

#include "displays/files/file_path.h"
#include "displays/files/file_replacement.h"

// Saves `count` bytes to the UTF-8 path `path`: 1 when the target holds
// them, 0 when the save failed.
extern "C" __declspec(dllexport) int __stdcall saver_save(const char* path, const char* bytes, int count) {
    FileReplacement save(FilePath::fromNative(path));
    save.write(bytes, static_cast<size_t>(count));
    return save.replaceTarget() ? 1 : 0;
}
