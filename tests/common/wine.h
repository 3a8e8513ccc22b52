#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

// True in a Windows program that Wine runs: a few behaviours of Windows that Wine does not have are not tested there.
inline bool runsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Skips the current test under Wine, giving the Windows behaviour that Wine lacks. A macro: QSKIP only leaves the
// function it is in.
#define SKIP_UNDER_WINE(missing)                                                                                   \
    do {                                                                                                           \
        if (runsUnderWine())                                                                                       \
            QSKIP("not under Wine: " missing);                                                                     \
    } while (false)
