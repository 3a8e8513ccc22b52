#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own interface (sanitizer/allocator_interface.h, not installed with every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <malloc.h>
#endif

// Bytes of heap in use by the whole process right now: memory freed and held back by AddressSanitizer's quarantine
// does not count. For checks that something stays bounded, with margins of megabytes.
inline std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    // Windows has no count of the heap's bytes in use; the process's private bytes grow with them, and a heap that
    // keeps what was freed only makes the figure higher, never lower, than the bytes in use.
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters), sizeof(counters));
    return counters.PrivateUsage;
#else
    return mallinfo2().uordblks;
#endif
}
