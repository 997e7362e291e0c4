// A token that is not an administrator's, for threads to impersonate.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "tools/host/owned.h"

namespace packplug {

// An impersonation token of the process's user in which the Administrators
// group is deny-only.
inline OwnedHandle RestrictedImpersonationToken() {
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process)) return nullptr;
  const OwnedHandle processToken(process);
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
    return nullptr;
  }
  SID_AND_ATTRIBUTES disable = {administrators, 0};
  HANDLE restricted = nullptr;
  const BOOL made = CreateRestrictedToken(processToken.get(), 0, 1, &disable, 0, nullptr, 0,
                                          nullptr, &restricted);
  FreeSid(administrators);
  if (!made) return nullptr;
  const OwnedHandle restrictedToken(restricted);
  HANDLE impersonation = nullptr;
  if (!DuplicateTokenEx(restrictedToken.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                        TokenImpersonation, &impersonation)) {
    return nullptr;
  }
  return OwnedHandle(impersonation);
}

// Runs `calls(thread, impersonating)` on eight threads at once, the odd ones
// impersonating a restricted token; `calls` returns how many answers were
// wrong. Gives the total, with a failure to impersonate counted as wrong.
template <typename Calls>
int WrongAnswersOnMixedThreads(Calls calls) {
  const OwnedHandle token = RestrictedImpersonationToken();
  if (token == nullptr) return -1;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    const bool impersonating = thread % 2 == 1;
    threads.emplace_back([&wrong, &token, &calls, thread, impersonating] {
      if (impersonating && !SetThreadToken(nullptr, token.get())) ++wrong;
      wrong += calls(thread, impersonating);
      if (impersonating) RevertToSelf();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return wrong.load();
}

}  // namespace packplug
