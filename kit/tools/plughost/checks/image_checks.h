// Checks of what a plugin's DLL file says about itself (its export and import
// tables, ASLR and DEP, its version resource), read from the file without
// running any of its code, and a check of how its exports return.
#pragma once

#include <windows.h>

#include <string>

#include "tools/plughost/reports/report.h"

namespace plughost {

// The export table (exactly the five exports, undecorated, ordinals 1-5 in
// alphabetical order), OnLoad and OnUnload at one address, imports only from
// system DLLs, and ASLR and DEP. A file too damaged to read gives one failing
// line saying why.
void CheckImage(const std::wstring& path, Reporter& report);

// Whether the version resource's file version is the version item Info
// answered ("01.00.0000" for 1.0.0.x); a warning when there is no resource.
void CheckVersionResource(const std::wstring& path, const std::wstring& infoVersion,
                          Reporter& report);

// At 32 bits: calls each export with valid arguments and checks that the
// caller's stack pointer is where it was (cdecl, not stdcall). Elsewhere
// there is one convention and it reports nothing.
void CheckCallingConvention(HMODULE module, Reporter& report);

}  // namespace plughost
