// plughost's exit codes: what a person (or a script) can act on. A worker
// ends with the same codes, so the parent can pass them on.
#pragma once

namespace plughost {

enum ExitCode {
  kOk = 0,
  kCheckFailed = 1,
  kUsage = 2,
  kFileMissing = 3,
  kNotADll = 4,
  kOtherArchitecture = 5,
  kCannotLoad = 6,
  kMissingExport = 7,
  kMalformedReply = 8,
  kFault = 9,   // a call into the plugin crashed
  kHang = 10,   // a call into the plugin did not return in time
  kEnded = 11,  // the plugin ended the worker process or its calling thread
};

}  // namespace plughost
