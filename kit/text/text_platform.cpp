#include "text/text_platform.h"

#include <atomic>

namespace packplug {
namespace {

// GetVersionExA is deprecated for applications, but it is the documented way
// to tell an NT-family system of version 5 or later from an older one.
BOOL WINAPI SystemVersion(LPOSVERSIONINFOA info) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return GetVersionExA(info);
#pragma GCC diagnostic pop
}

const TextPlatform kRealTextPlatform = {
    SystemVersion,       GetThreadLocale,     GetLocaleInfoA,    GetACP,
    WideCharToMultiByte, MultiByteToWideChar, SysAllocStringLen,
};

std::atomic<const TextPlatform*> g_current{&kRealTextPlatform};

}  // namespace

const TextPlatform& RealTextPlatform() { return kRealTextPlatform; }

const TextPlatform& CurrentTextPlatform() { return *g_current.load(std::memory_order_acquire); }

void SetTextPlatformForTesting(const TextPlatform* platform) {
  g_current.store(platform != nullptr ? platform : &kRealTextPlatform, std::memory_order_release);
}

}  // namespace packplug
