// What a system DLL is, once for the kit: a DLL every Windows has, so a
// plugin may import it. An API set ("api-ms-win-...", "ext-ms-..."), or a
// file of that name in the system folder (the loader adds ".dll" to a name
// without an extension); a name with a path in it is none.
#pragma once

#include <functional>
#include <string>

namespace packplug {

// `inSystemFolder` says whether a file of the name given is in the system
// folder (of this Windows, or of a Wine prefix's).
bool IsSystemDll(const std::wstring& name,
                 const std::function<bool(const std::wstring& file)>& inSystemFolder);

#ifdef _WIN32
// Against this process's system folder.
bool IsSystemDll(const std::wstring& name);
#endif

}  // namespace packplug
