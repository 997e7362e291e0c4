// What Action does with a request, apart from the host boundary.
#pragma once

#include "plugin/reply.h"
#include "text/narrow_string.h"
#include "text/packed_list.h"

namespace pellomark {

// The plugin's behaviour (plugin/behaviour.cpp): the reply's items for the
// request's items and the calling thread's administrator flag. The DLL's
// Action, the portable tests and the fuzz target all answer through it.
Reply Answer(const UnpackedList& request, bool userIsAdministrator);

// The packed reply to a packed request, as Action gives it but in narrow
// text: Answer's items packed, up to the first empty one; a failed value when
// the reply failed. For Pellomark, the request's first item and the flag, or
// the empty list when that item is empty or missing.
NarrowString ActionReply(NarrowString request, bool userIsAdministrator);

}  // namespace pellomark
