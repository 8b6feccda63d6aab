// Our start-up object for the Windows DLLs, linked in place of the
// toolchain's crtbegin.o (the deliverables link with -B pointing at it).
//
// It marks the start of the image's unwind tables (.eh_frame; the toolchain's
// crtend.o ends them with a zero word) and hands them to the unwinder linked
// into the image, always. The toolchain's own start-up object hands them to
// the shared unwinder libgcc_s_dw2-1.dll instead whenever another module of
// the host process has loaded that DLL; a throw inside our DLL then finds no
// unwind table in its own unwinder and the process aborts, even where our
// catch-all would have handled it.
//
// Built without unwind tables of its own, so that the marker is this
// object's first contribution to .eh_frame.
#include <stdlib.h>

void __register_frame_info(const void* begin, void* object);
void* __deregister_frame_info(const void* begin);

// The unwinder's bookkeeping record for one image (six or seven words on
// 32-bit x86; room for more).
static void* g_unwindObject[16];

__attribute__((section(".eh_frame"), aligned(4), used)) static const int g_ehFrameBegin[] = {};

// The toolchain's runtime calls these two by name: the first from its
// constructor list, the second at unload.
void __gcc_deregister_frame(void) { __deregister_frame_info(g_ehFrameBegin); }

void __gcc_register_frame(void) {
    __register_frame_info(g_ehFrameBegin, g_unwindObject);
    atexit(__gcc_deregister_frame);
}
