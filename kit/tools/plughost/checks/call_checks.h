// check's steps that call the exports one at a time and read the replies:
// the description, the reply, the orders hosts call in, and the requests a
// plugin must answer, edge, hostile and its own. A call's reply must be a
// well-formed packed list, in well under a limit of processor time.
#pragma once

#include "tools/plughost/run/step_context.h"

namespace plughost {

// Info's items: seven, the codes and version in their shapes, the version
// the version resource's.
void CheckDescription(const Subject& subject, Reporter& report);
// Action answers a request, twice.
void CheckReply(const Subject& subject, Reporter& report);
// Window, OnLoad, Action, OnUnload, as a host calls them; each returns 0.
void CheckHostOrder(const Subject& subject, Reporter& report);
// Orders a host should survive, then orders made from the seed.
void CheckCallOrders(const Subject& subject, Reporter& report);
void CheckEdgeRequests(const Subject& subject, Reporter& report);
// The kit's hostile requests, then some made from the seed.
void CheckHostileRequests(const Subject& subject, Reporter& report);
// The plugin's own requests (the folder's *.request files), each twice.
void CheckOwnRequests(const Subject& subject, Reporter& report);
// Requests of many sizes and item counts, up to tens of thousands of items
// and megabytes, each answered well-formed in time.
void CheckRequestSizes(const Subject& subject, Reporter& report);
// A long run of calls spread over request shapes, as a host's session
// makes them: each reply the one the same request got first.
void CheckLongRun(const Subject& subject, Reporter& report);
// Info answers alike on 100 calls.
void CheckSameDescription(const Subject& subject, Reporter& report);

}  // namespace plughost
