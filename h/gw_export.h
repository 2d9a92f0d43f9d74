// What a module of gatewright offers the others. Everything is compiled with hidden symbols; the
// optimisation library exports what the host program calls (GW_LIB_API), the stand-in host what
// the library and the host program call (GW_HOST_API).
// On Windows the library and the host are DLLs: a module exports what it defines (GW_LIB_BUILD,
// GW_HOST_BUILD); its callers reach functions through its import library and data through the
// linker's automatic import, so the same object files also link directly into the tests.
#pragma once

#if defined(_WIN32)
#if defined(GW_LIB_BUILD)
#define GW_LIB_API __declspec(dllexport)
#else
#define GW_LIB_API
#endif
#if defined(GW_HOST_BUILD)
#define GW_HOST_API __declspec(dllexport)
#else
#define GW_HOST_API
#endif
#else
#define GW_LIB_API __attribute__((visibility("default")))
#define GW_HOST_API __attribute__((visibility("default")))
#endif

// printf-style argument checking. GCC is told the C library's format (gnu_printf), which on
// Windows differs from the runtime's own; clang knows only printf, which it checks the same way.
#if defined(__clang__)
#define GW_PRINTF_FORMAT(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define GW_PRINTF_FORMAT(format_index, first_arg) __attribute__((format(gnu_printf, format_index, first_arg)))
#endif
