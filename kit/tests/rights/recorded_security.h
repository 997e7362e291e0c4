// A security platform that records every call the administrator check makes,
// for the tests of the check's steps and releases. Included by one test file
// of each test program.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "rights/administrator.h"
#include "rights/security_platform.h"

namespace packplug {
namespace {

// A security platform that records every call, can make step N fail, or
// throw from it. Steps are numbered as the test takes them:
//   1 OpenThreadToken      5 LocalAlloc (descriptor)         9 AddAccessAllowedAce
//   2 OpenProcessToken     6 InitializeSecurityDescriptor   10 SetSecurityDescriptorDacl
//   3 DuplicateToken       7 LocalAlloc (ACL)               11 IsValidSecurityDescriptor
//   4 AllocateAndInitializeSid  8 InitializeAcl             12 AccessCheck
struct Recorder {
  // Steps count from 1, so 0 here and in throwingStep matches none of them.
  int failingStep = 0;
  int throwingStep = 0;
  // Decides both whether FakeOpenThreadToken fails and what FakeGetLastError reports. The default
  // is a thread that impersonates nobody; 0 means the thread has a token of its own.
  DWORD threadTokenError = ERROR_NO_TOKEN;
  BOOL groupAndOwnerResult = TRUE;
  BOOL accessGranted = TRUE;
  // Attempts and releases in one sequence, failed and throwing steps included.
  std::vector<std::string> calls;
  // Set by FakeLocalAlloc and not cleared on release, so a recorder serves one check: a second one
  // needs a new Recorder to have its allocations told apart.
  HLOCAL descriptor = nullptr;
  HLOCAL acl = nullptr;

  // Records the step and says whether it succeeds.
  bool Step(int step, const char* name) {
    // Recorded before the throw or the failure, so the list also shows the step that went wrong.
    calls.push_back(name);
    if (step == throwingStep) throw std::runtime_error(name);
    return step != failingStep;
  }
};
// The fakes are free functions with no context argument, so they reach the running test's recorder
// through this pointer. It is null outside a RecordedSecurity test, and they use it unchecked and
// without a lock.
Recorder* g_recorder = nullptr;

// Made-up values that the fakes only compare and never pass to the system, each distinct so that a
// release can be named.
const HANDLE kThreadToken = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7100));
const HANDLE kProcessToken = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7200));
const HANDLE kImpersonationToken = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7300));

std::string TokenName(HANDLE token) {
  if (token == kThreadToken) return "thread token";
  if (token == kProcessToken) return "process token";
  if (token == kImpersonationToken) return "impersonation token";
  return "unknown token";
}

BOOL WINAPI FakeOpenThreadToken(HANDLE, DWORD access, BOOL openAsSelf, PHANDLE token) {
  if (access != 0x000A || !openAsSelf) return FALSE;
  // The call fails here whatever Step returns, but Step still runs so that the attempt is recorded
  // and can throw.
  if (g_recorder->threadTokenError != 0) {
    g_recorder->Step(1, "OpenThreadToken");
    return FALSE;
  }
  if (!g_recorder->Step(1, "OpenThreadToken")) return FALSE;
  *token = kThreadToken;
  return TRUE;
}
DWORD WINAPI FakeGetLastError() { return g_recorder->threadTokenError; }
BOOL WINAPI FakeOpenProcessToken(HANDLE, DWORD access, PHANDLE token) {
  if (access != 0x000A || !g_recorder->Step(2, "OpenProcessToken")) return FALSE;
  *token = kProcessToken;
  return TRUE;
}
BOOL WINAPI FakeDuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE copy) {
  if (level != SecurityImpersonation || !g_recorder->Step(3, "DuplicateToken")) return FALSE;
  // Checked after the step is recorded: a wrong source token shows as a DuplicateToken call that
  // failed.
  if (token != kThreadToken && token != kProcessToken) return FALSE;
  *copy = kImpersonationToken;
  return TRUE;
}
BOOL WINAPI FakeAllocateSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1,
                            DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  if (!g_recorder->Step(4, "AllocateAndInitializeSid")) return FALSE;
  // A real SID is made, because the real AddAccessAllowedAce later receives it; FakeFreeSid
  // therefore frees it for real.
  return AllocateAndInitializeSid(authority, count, s0, s1, s2, s3, s4, s5, s6, s7, sid);
}
PVOID WINAPI FakeFreeSid(PSID sid) {
  // Releases are recorded directly, not through Step, so they have no step number and can neither
  // fail nor throw.
  g_recorder->calls.push_back("FreeSid");
  return FreeSid(sid);
}
HLOCAL WINAPI FakeLocalAlloc(UINT flags, SIZE_T bytes) {
  // The two allocations are told apart by order alone: the first is the descriptor, the next the
  // ACL. A check that allocated the ACL first would have both recorded under the wrong names.
  const bool forAcl = g_recorder->descriptor != nullptr;
  if (!g_recorder->Step(forAcl ? 7 : 5, forAcl ? "LocalAlloc ACL" : "LocalAlloc descriptor")) {
    return nullptr;
  }
  HLOCAL memory = LocalAlloc(flags, bytes);
  (forAcl ? g_recorder->acl : g_recorder->descriptor) = memory;
  return memory;
}
HLOCAL WINAPI FakeLocalFree(HLOCAL memory) {
  // The ACL is compared first, and its pointer is null until it is allocated. Freeing a null
  // pointer before then would be recorded as "LocalFree ACL" and upset the expected releases.
  g_recorder->calls.push_back(memory == g_recorder->acl          ? "LocalFree ACL"
                              : memory == g_recorder->descriptor ? "LocalFree descriptor"
                                                                 : "LocalFree unknown");
  return LocalFree(memory);
}
BOOL WINAPI FakeInitializeDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  // A failing step stops at the && and leaves the memory untouched; otherwise the real function
  // does the work, so later steps act on a real descriptor.
  return g_recorder->Step(6, "InitializeSecurityDescriptor") &&
         InitializeSecurityDescriptor(descriptor, revision);
}
BOOL WINAPI FakeInitializeAcl(PACL acl, DWORD length, DWORD revision) {
  return g_recorder->Step(8, "InitializeAcl") && InitializeAcl(acl, length, revision);
}
BOOL WINAPI FakeAddAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  return g_recorder->Step(9, "AddAccessAllowedAce") &&
         AddAccessAllowedAce(acl, revision, mask, sid);
}
BOOL WINAPI FakeSetDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL acl, BOOL defaulted) {
  return g_recorder->Step(10, "SetSecurityDescriptorDacl") &&
         SetSecurityDescriptorDacl(descriptor, present, acl, defaulted);
}
BOOL WINAPI FakeSetGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  g_recorder->calls.push_back("SetSecurityDescriptorGroup");
  // The real call is made and its result dropped, so only the reported result changes with
  // groupAndOwnerResult, not the descriptor.
  SetSecurityDescriptorGroup(descriptor, group, defaulted);
  return g_recorder->groupAndOwnerResult;
}
BOOL WINAPI FakeSetOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  g_recorder->calls.push_back("SetSecurityDescriptorOwner");
  SetSecurityDescriptorOwner(descriptor, owner, defaulted);
  return g_recorder->groupAndOwnerResult;
}
BOOL WINAPI FakeIsValid(PSECURITY_DESCRIPTOR descriptor) {
  return g_recorder->Step(11, "IsValidSecurityDescriptor") && IsValidSecurityDescriptor(descriptor);
}
BOOL WINAPI FakeAccessCheck(PSECURITY_DESCRIPTOR, HANDLE token, DWORD desired,
                            PGENERIC_MAPPING mapping, PPRIVILEGE_SET, LPDWORD privilegesLength,
                            LPDWORD granted, LPBOOL status) {
  // FALSE from the function means the check itself failed; a denied user is TRUE with a zero
  // status.
  if (!g_recorder->Step(12, "AccessCheck")) return FALSE;
  // Arguments other than these give a denial, not a failed call, so a test that expects access to
  // be granted catches them.
  const bool asSpecified = token == kImpersonationToken && desired == 1 &&
                           mapping->GenericRead == 1 && mapping->GenericWrite == 2 &&
                           mapping->GenericExecute == 0 && mapping->GenericAll == 3 &&
                           *privilegesLength == 20;
  *granted = asSpecified && g_recorder->accessGranted ? 1 : 0;
  *status = asSpecified && g_recorder->accessGranted;
  return TRUE;
}
BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  // Nothing is closed, as the handles are not real. A handle the fakes did not give out is
  // recorded as "unknown token".
  g_recorder->calls.push_back("CloseHandle " + TokenName(handle));
  return TRUE;
}

class RecordedSecurity : public testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder_;
    // Starting from the real platform keeps a working function in any entry not replaced below.
    SecurityPlatform fake = RealSecurityPlatform();
    fake.openThreadToken = FakeOpenThreadToken;
    fake.openProcessToken = FakeOpenProcessToken;
    fake.getLastError = FakeGetLastError;
    fake.duplicateToken = FakeDuplicateToken;
    fake.allocateAndInitializeSid = FakeAllocateSid;
    fake.freeSid = FakeFreeSid;
    fake.localAlloc = FakeLocalAlloc;
    fake.localFree = FakeLocalFree;
    fake.initializeSecurityDescriptor = FakeInitializeDescriptor;
    fake.initializeAcl = FakeInitializeAcl;
    fake.addAccessAllowedAce = FakeAddAce;
    fake.setSecurityDescriptorDacl = FakeSetDacl;
    fake.setSecurityDescriptorGroup = FakeSetGroup;
    fake.setSecurityDescriptorOwner = FakeSetOwner;
    fake.isValidSecurityDescriptor = FakeIsValid;
    fake.accessCheck = FakeAccessCheck;
    fake.closeHandle = FakeCloseHandle;
    platform_ = fake;
    SetSecurityPlatformForTesting(&platform_);
  }
  void TearDown() override {
    // The fakes are withdrawn before g_recorder is cleared, since they would dereference a null
    // recorder.
    SetSecurityPlatformForTesting(nullptr);
    g_recorder = nullptr;
  }

  // The releases among the recorded calls, in order.
  std::vector<std::string> Releases() const {
    std::vector<std::string> releases;
    for (const std::string& call : recorder_.calls) {
      // rfind from position 0 matches only at the start, so it accepts these names whatever handle
      // or block follows.
      if (call.rfind("CloseHandle", 0) == 0 || call.rfind("LocalFree", 0) == 0 ||
          call == "FreeSid") {
        releases.push_back(call);
      }
    }
    return releases;
  }

  // Tests reset this by assignment, which keeps its address and so keeps g_recorder valid.
  Recorder recorder_;
  SecurityPlatform platform_{};
};

// The reverse of the order in which a check without a thread token obtains them. A check stopped
// after obtaining N resources should therefore release exactly the last N: after two, the
// impersonation token and then the process token.
const std::vector<std::string> kAllReleases = {
    "LocalFree ACL",
    "LocalFree descriptor",
    "FreeSid",
    "CloseHandle impersonation token",
    "CloseHandle process token",
};

}  // namespace
}  // namespace packplug
