// check's steps over the whole space of requests a host can send: every
// byte value of the code page in every position, lengths at every boundary
// of a buffer or a page, and text that the C and C++ libraries' routines
// treat specially (format specifiers, escapes, whitespace, signs, numbers
// past every width, the list format's own fields inside an item, characters
// the code page lacks, lone surrogates). Each is answered well-formed, and
// one that crashes or hangs is named in printable form.
#pragma once

#include <string>
#include <vector>

#include "tools/plughost/checks/check_requests.h"
#include "tools/plughost/checks/step_context.h"

namespace plughost {

// Level 2's sample: every byte value at the end, start and middle of an
// item and alone, lengths around the boundaries, and the special texts.
std::vector<NamedRequest> InputSpaceRequests();
// Level 3's sweep: every byte value in every position of an item and of
// the fields, and every length of an item up to 300 and around 4 and 64 Ki.
std::vector<NamedRequest> InputSweepRequests();

void CheckInputSpace(const Subject& subject, Reporter& report);
void CheckInputSweep(const Subject& subject, Reporter& report);

}  // namespace plughost
