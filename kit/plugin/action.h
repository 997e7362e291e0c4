// What Action does with a request, apart from the host boundary.
#pragma once

#include "plugin/reply.h"
#include "plugin/request.h"
#include "text/narrow_string.h"

namespace packplug {

// The plugin's behaviour, which each plugin writes (its behaviour.cpp): the
// reply's items for a request. It runs inside the host's process on any of
// its threads, with exceptions switched off: it must be quick, since the
// host waits, and must not throw. Add the reply's items in order; an empty
// item ends the packed reply, as the format cannot carry one.
Reply Answer(const Request& request);

// The packed reply to a packed request, as Action gives it but in narrow
// text: Answer's items packed, up to the first empty one; a failed value when
// the reply failed. The DLL's Action, the tests and the fuzz targets all
// answer through it.
NarrowString ActionReply(NarrowString request, Request::AdministratorCheck administratorCheck);
// The same with a fixed administrator flag, for tests.
NarrowString ActionReply(NarrowString request, bool userIsAdministrator);

}  // namespace packplug
