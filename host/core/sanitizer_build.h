#pragma once
// Whether this program is built with AddressSanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang through __has_feature): the sanitizer owns
// malloc, and CPU times under it mean nothing.
#if defined(__SANITIZE_ADDRESS__)
#define QSM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QSM_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef QSM_ADDRESS_SANITIZER
#define QSM_ADDRESS_SANITIZER 0
#endif
