#pragma once
// UTF-8 <-> UTF-16 for GUI text, code points up to U+10FFFF. Never throws on
// malformed input: each bad sequence (bad lead or continuation byte, overlong
// form, surrogate code point, unpaired surrogate) becomes U+FFFD.
#include <string>

#include "plugin_framework/wire/wide_text.h"

WString16 utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const WString16& text);
