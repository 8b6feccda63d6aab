// Calls from the host into a loaded image made on a stack of a chosen
// alignment. This host's code keeps its stack 16-byte aligned at every call;
// a Windows host may call a DLL with it only 4-byte aligned (the Windows ABI
// promises no more), and a DLL must work so. With a misalignment set
// (setCallMisalignment, or the environment variable below when a program
// starts), each image loaded from then on is entered through frames of the
// loader's own: its entry point and TLS callbacks (which the loader calls, and
// through which every static initialiser of the image runs), every export and
// every function a table in the image's read-only data points at (the
// methods of its interfaces, which the host calls through those tables) get
// an entry that moves the stack so that at the call the stack pointer lies
// the chosen number of bytes past a 16-byte boundary, copies the arguments
// (up to 16 words) there, calls the function and gives the caller back the
// stack the function left it (a stdcall function removes its arguments, a
// cdecl one does not). ECX passes through (thiscall); the results (EAX, EDX,
// the x87 stack) come back untouched.
//
// Calls that come from inside the image (their return address lies in it)
// jump on to the function unchanged: the image's own calls, and its unwinding
// of a C++ exception, see no frame of ours.
//
// The entries read the misalignment at every call, so a test may change it
// between calls; 0 calls on a 16-byte boundary, as the host itself does.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pe {

constexpr const char* kCallMisalignmentVariable = "QSM_WIN32_CALL_MISALIGNMENT";

// 0, 4, 8 or 12 (other values are refused: false). Starts as the
// environment variable gives it (0 when unset or not one of these).
bool setCallMisalignment(uint32_t bytes);
uint32_t callMisalignment();

// The entries of one image: built while it loads, freed with it.
class CallFrames {
public:
    CallFrames() = default;
    ~CallFrames();
    CallFrames(const CallFrames&) = delete;
    CallFrames& operator=(const CallFrames&) = delete;

    // Builds one entry per function (absolute addresses) for an image
    // occupying [imageStart, imageEnd); false, with the reason, when the
    // system gives no executable memory.
    bool build(const std::vector<uint32_t>& functions, uint32_t imageStart, uint32_t imageEnd, std::string* error);
    // The entry of `function`, or 0 when it has none.
    uint32_t entryOf(uint32_t function) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<uint32_t, uint32_t> entries_;
    void* code_ = nullptr;
    size_t codeSize_ = 0;
};

// The start addresses of the functions an image's unwind table (.eh_frame,
// `length` bytes at `table`, as mapped) describes; those whose start cannot be
// read are left out.
std::vector<uint32_t> functionStartsOfUnwindTable(const uint8_t* table, uint32_t length);

}  // namespace pe
