// The plugin's face toward its host.
//
// Five exports, undecorated, cdecl (the caller removes the arguments), with
// ordinals in alphabetical order of their names. Every argument is a machine
// word: 32 bits in the shipped plugin.
//
// Text comes in as zero-terminated UTF-16 and is not kept after the call.
// Text goes out as a new BSTR stored through the slot pointer; it belongs to
// the host from then on, and whatever the slot held before is neither read nor
// freed. Lists of text travel in the packed-list format. No export lets an
// error or exception out: every export that returns a value returns 0 (Info
// returns nothing), and failures give an empty text, an empty list or a null
// BSTR. The plugin's own build checks each export against these types.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include <cstdint>

extern "C" {

// Answers a packed request with a packed reply in the slot, as the plugin's
// behaviour decides; a failed reply leaves a null BSTR. The first two values
// are not read.
using ActionFunction = int(__cdecl*)(std::intptr_t first, std::intptr_t second,
                                     const wchar_t* request, BSTR* reply);

// Fills the slot with the packed description: name, second name, version,
// maker, description and two codes. The host must not rely on a result.
using InfoFunction = void(__cdecl*)(BSTR* slot);

// Records the host's window the first time a non-zero handle arrives.
using WindowFunction = int(__cdecl*)(HWND window);

// OnLoad and OnUnload: one routine under two names; the text is not read.
using NotificationFunction = int(__cdecl*)(const wchar_t* text);

}  // extern "C"
