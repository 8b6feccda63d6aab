#pragma once
// Wide text on the host's wire is UTF-16 on every platform: module ids and
// text pins are 16-bit code units. On Windows that is wchar_t; elsewhere
// wchar_t is 32 bits wide, so char16_t is used instead.
#include <string>

#if defined(_WIN32)
using WChar16 = wchar_t;
#define W16(text) L##text
#else
using WChar16 = char16_t;
#define W16(text) u##text
#endif

using WString16 = std::basic_string<WChar16>;

static_assert(sizeof(WChar16) == 2, "wide text on the wire is UTF-16");
