// A check's outcome: what a line of check says, ok, warn or FAIL.
#pragma once

namespace plughost {

enum class Outcome { kOk, kWarn, kFail };

}  // namespace plughost
