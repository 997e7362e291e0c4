/*
 * Keeps one atomic pointer to the table of security calls in use, initially the system's own.
 */
#include "rights/security_platform.h"

#include <atomic>

namespace packplug {
namespace {

// Filled by position, so the order must match the struct's fields; swapping the group and owner
// setters, whose types are equal, would still compile.
const SecurityPlatform kRealSecurityPlatform = {
    GetCurrentThread,
    GetCurrentProcess,
    OpenThreadToken,
    OpenProcessToken,
    GetLastError,
    DuplicateToken,
    AllocateAndInitializeSid,
    FreeSid,
    GetLengthSid,
    LocalAlloc,
    LocalFree,
    InitializeSecurityDescriptor,
    InitializeAcl,
    AddAccessAllowedAce,
    SetSecurityDescriptorDacl,
    SetSecurityDescriptorGroup,
    SetSecurityDescriptorOwner,
    IsValidSecurityDescriptor,
    AccessCheck,
    CloseHandle,
};

std::atomic<const SecurityPlatform*> g_current{&kRealSecurityPlatform};

}  // namespace

const SecurityPlatform& RealSecurityPlatform() { return kRealSecurityPlatform; }

const SecurityPlatform& CurrentSecurityPlatform() {
  return *g_current.load(std::memory_order_acquire);
}

void SetSecurityPlatformForTesting(const SecurityPlatform* platform) {
  // Only the pointer is kept, so a test's table must outlive its use. Release pairs with the
  // acquire load, making the table's earlier writes visible to the reading thread.
  g_current.store(platform != nullptr ? platform : &kRealSecurityPlatform,
                  std::memory_order_release);
}

}  // namespace packplug
