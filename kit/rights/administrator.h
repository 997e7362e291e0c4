// Whether the user for whom the calling thread acts is a local administrator.
#pragma once

namespace packplug {

// Asks the system's access check whether the calling thread's security
// context (its impersonation token, or the process's token when it has none)
// would be granted read access to a descriptor that grants access to the
// Administrators group (S-1-5-32-544) alone. False when any step fails.
// Everything obtained is released on every path.
bool IsUserAdministrator();

}  // namespace packplug
