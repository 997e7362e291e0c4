#include "rights/administrator.h"

#include <windows.h>

#include "rights/security_platform.h"
#include "tools/host/owned.h"

namespace packplug {
namespace {

// Each owner releases through the security platform when its scope ends,
// on every path, including an exception passing through.
void CloseToken(HANDLE token) { CurrentSecurityPlatform().closeHandle(token); }
void ReleaseSid(PSID sid) { CurrentSecurityPlatform().freeSid(sid); }
void ReleaseLocal(HLOCAL memory) { CurrentSecurityPlatform().localFree(memory); }

using OwnedToken = Owned<HANDLE, CloseToken>;
using OwnedSid = Owned<PSID, ReleaseSid>;
using OwnedPlatformLocal = Owned<HLOCAL, ReleaseLocal>;

// The check's own access bits, not the system's standard rights.
constexpr DWORD kRead = 1;
constexpr DWORD kWrite = 2;

static_assert(sizeof(PRIVILEGE_SET) == 20, "one privilege fits");

}  // namespace

// Why a descriptor and an access check, not a one-call membership test: the
// one-call test (CheckTokenMembership) does not exist on the oldest systems
// the host runs on, while AccessCheck against a descriptor granting access
// to Administrators alone answers the same question on all of them, deny-only
// and impersonated tokens included.
bool IsUserAdministrator() {
  const SecurityPlatform& api = CurrentSecurityPlatform();
  // Declared in the order obtained, so released in the reverse: the ACL, the
  // descriptor, the SID, the impersonation token, the token.
  OwnedToken token;
  OwnedToken impersonationToken;
  OwnedSid administrators;
  OwnedPlatformLocal descriptor;
  OwnedPlatformLocal acl;

  // The thread's token when it impersonates; the process's only when the
  // thread has none.
  constexpr DWORD kTokenAccess = TOKEN_DUPLICATE | TOKEN_QUERY;
  if (!api.openThreadToken(api.getCurrentThread(), kTokenAccess, TRUE, token.Put())) {
    if (api.getLastError() != ERROR_NO_TOKEN) return false;
    if (!api.openProcessToken(api.getCurrentProcess(), kTokenAccess, token.Put())) return false;
  }
  if (!api.duplicateToken(token.get(), SecurityImpersonation, impersonationToken.Put())) {
    return false;
  }

  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  if (!api.allocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                    DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    administrators.Put())) {
    return false;
  }

  descriptor.reset(api.localAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
  if (!descriptor) return false;
  if (!api.initializeSecurityDescriptor(descriptor.get(), SECURITY_DESCRIPTOR_REVISION)) {
    return false;
  }

  // The ACL header and one access-allowed entry, whose first SID field the
  // SID itself occupies.
  const DWORD aclSize = api.getLengthSid(administrators.get()) + sizeof(ACL) +
                        sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
  acl.reset(api.localAlloc(LPTR, aclSize));
  if (!acl) return false;
  const auto accessList = static_cast<PACL>(acl.get());
  if (!api.initializeAcl(accessList, aclSize, ACL_REVISION2)) return false;
  if (!api.addAccessAllowedAce(accessList, ACL_REVISION2, kRead | kWrite, administrators.get())) {
    return false;
  }
  if (!api.setSecurityDescriptorDacl(descriptor.get(), TRUE, accessList, FALSE)) return false;
  // The access check wants an owner and a group; their results are not used.
  api.setSecurityDescriptorGroup(descriptor.get(), administrators.get(), FALSE);
  api.setSecurityDescriptorOwner(descriptor.get(), administrators.get(), FALSE);
  if (!api.isValidSecurityDescriptor(descriptor.get())) return false;

  GENERIC_MAPPING mapping = {kRead, kWrite, 0, kRead | kWrite};
  PRIVILEGE_SET privileges{};
  DWORD privilegesLength = sizeof privileges;
  DWORD granted = 0;
  BOOL accessGranted = FALSE;
  if (!api.accessCheck(descriptor.get(), impersonationToken.get(), kRead, &mapping, &privileges,
                       &privilegesLength, &granted, &accessGranted)) {
    return false;
  }
  return accessGranted != FALSE;
}

}  // namespace packplug
