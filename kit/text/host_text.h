// Conversions between the host's UTF-16 text and NarrowString.
//
// Text from the host is decoded in the ConversionCodePage, which follows the
// calling thread's ANSI code page on NT-family systems of version 5 or later.
// Text for the host is always encoded from the process's ANSI code page.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include "text/narrow_string.h"

namespace packplug {

// The host's zero-terminated UTF-16 text as narrow text; null, or a text that
// cannot be converted, gives the empty text.
NarrowString NarrowFromWide(const wchar_t* hostText);

// A new BSTR holding the text, owned by the receiver; null when it cannot be
// allocated or the text itself failed to allocate.
BSTR ToHostString(const NarrowString& text);
BSTR ToHostString(ByteView bytes);

// ToHostString of PackList of the items, without building the packed text
// where the process's code page allows: in a single-byte code page each byte
// makes one unit, so each piece converts straight into the BSTR.
BSTR PackedHostString(const ByteView* items, std::size_t count);

// The code page used to decode host text, chosen at the first use.
UINT ConversionCodePage();
// The next use chooses again, as the first did. For tests.
void ForgetConversionCodePageForTesting();

// The two ways of finding that code page, and the choice between them.
using CodePageRoutine = UINT (*)();
UINT ThreadAnsiCodePage();  // CP_THREAD_ACP: the conversion asks the thread
UINT LocaleAnsiCodePage();  // works it out from the thread's locale each time
CodePageRoutine ChooseCodePageRoutine();

}  // namespace packplug
