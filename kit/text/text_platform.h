// The Windows text and locale calls behind the host text conversions.
//
// Every such call goes through the table that CurrentTextPlatform() returns,
// so a test can make a call fail or answer as an older system would. The
// plugin itself only ever uses the real table.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

namespace packplug {

struct TextPlatform {
  BOOL(WINAPI* getVersionExA)(LPOSVERSIONINFOA info);
  LCID(WINAPI* getThreadLocale)();
  int(WINAPI* getLocaleInfoA)(LCID locale, LCTYPE type, LPSTR data, int capacity);
  UINT(WINAPI* getACP)();
  int(WINAPI* wideCharToMultiByte)(UINT codePage, DWORD flags, LPCWCH wide, int wideLength,
                                   LPSTR bytes, int capacity, LPCCH defaultChar,
                                   LPBOOL usedDefault);
  int(WINAPI* multiByteToWideChar)(UINT codePage, DWORD flags, LPCCH bytes, int length, LPWSTR wide,
                                   int capacity);
  BSTR(WINAPI* sysAllocStringLen)(const OLECHAR* source, UINT length);
};

// The system's own calls.
const TextPlatform& RealTextPlatform();

// The calls in use now: the real ones unless a test installed others.
const TextPlatform& CurrentTextPlatform();

// Installs a table for tests; null restores the real one.
void SetTextPlatformForTesting(const TextPlatform* platform);

}  // namespace packplug
