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

// Action's sequence, stated once: the request unpacked, Answer called on it,
// and the reply packed by `pack(items, count)` (up to the first empty item),
// or `failed` when the reply failed. The DLL's Action packs straight into the
// host's BSTR; ActionReply packs into narrow text for the portable tests and
// fuzz targets, so every lane runs this same sequence up to the packing call.
template <typename Packed, typename Pack>
Packed AnswerAndPack(NarrowString request, Request::AdministratorCheck administratorCheck,
                     Packed failed, Pack pack) {
  const UnpackedList items = UnpackList(static_cast<NarrowString&&>(request));
  const Reply reply = Answer(Request(items, administratorCheck));
  if (reply.Failed()) return failed;
  return pack(reply.Items(), reply.Count());
}

// The packed reply to a packed request, as Action gives it but in narrow
// text; a failed value when the reply failed.
NarrowString ActionReply(NarrowString request, Request::AdministratorCheck administratorCheck);
// The same with a fixed administrator flag, for tests.
NarrowString ActionReply(NarrowString request, bool userIsAdministrator);

}  // namespace packplug
