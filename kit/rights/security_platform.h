// The Windows security calls behind the administrator check.
//
// Every such call goes through the table that CurrentSecurityPlatform()
// returns, so a test can make any one of them fail, throw or record what is
// released. The plugin only ever uses the real table: one indirect call per
// system call, next to the kernel's own work.
#pragma once

#include <windows.h>

namespace packplug {

struct SecurityPlatform {
  HANDLE(WINAPI* getCurrentThread)();
  HANDLE(WINAPI* getCurrentProcess)();
  BOOL(WINAPI* openThreadToken)(HANDLE thread, DWORD access, BOOL openAsSelf, PHANDLE token);
  BOOL(WINAPI* openProcessToken)(HANDLE process, DWORD access, PHANDLE token);
  DWORD(WINAPI* getLastError)();
  BOOL(WINAPI* duplicateToken)(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE copy);
  BOOL(WINAPI* allocateAndInitializeSid)
  (PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2, DWORD s3,
   DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
  PVOID(WINAPI* freeSid)(PSID sid);
  DWORD(WINAPI* getLengthSid)(PSID sid);
  HLOCAL(WINAPI* localAlloc)(UINT flags, SIZE_T bytes);
  HLOCAL(WINAPI* localFree)(HLOCAL memory);
  BOOL(WINAPI* initializeSecurityDescriptor)(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
  BOOL(WINAPI* initializeAcl)(PACL acl, DWORD length, DWORD revision);
  BOOL(WINAPI* addAccessAllowedAce)(PACL acl, DWORD revision, DWORD mask, PSID sid);
  BOOL(WINAPI* setSecurityDescriptorDacl)
  (PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL acl, BOOL defaulted);
  BOOL(WINAPI* setSecurityDescriptorGroup)
  (PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted);
  BOOL(WINAPI* setSecurityDescriptorOwner)
  (PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
  BOOL(WINAPI* isValidSecurityDescriptor)(PSECURITY_DESCRIPTOR descriptor);
  BOOL(WINAPI* accessCheck)
  (PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired, PGENERIC_MAPPING mapping,
   PPRIVILEGE_SET privileges, LPDWORD privilegesLength, LPDWORD granted, LPBOOL status);
  BOOL(WINAPI* closeHandle)(HANDLE handle);
};

// The system's own calls.
const SecurityPlatform& RealSecurityPlatform();

// The calls in use now: the real ones unless a test installed others.
const SecurityPlatform& CurrentSecurityPlatform();

// Installs a table for tests; null restores the real one.
void SetSecurityPlatformForTesting(const SecurityPlatform* platform);

}  // namespace packplug
