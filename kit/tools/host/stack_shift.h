// How far a call moves its caller's stack pointer, at 32 bits: 0 for a cdecl
// callee (the caller removes the arguments), N for a stdcall one that removed
// N bytes of arguments itself. For plughost's calling-convention check and the
// contract tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tools/host/plugin_exports.h"

namespace packplug {

// One export called by hand: its name and argument words.
struct ExportCall {
  const char* name;
  std::vector<std::uintptr_t> arguments;
};

// Each export's argument words, as plugin/plugin_abi.h declares them, in
// ordinal order: Action gets the request and the slot, Info the slot, the
// others a null word.
inline std::vector<ExportCall> ExportCallsWith(const wchar_t* request, void* slot) {
  static_assert(
      kExports[exported::Action].argumentWords == 4 && kExports[exported::Info].argumentWords == 1,
      "the words below are each export's arguments");
  const auto requestWord = reinterpret_cast<std::uintptr_t>(request);
  const auto slotWord = reinterpret_cast<std::uintptr_t>(slot);
  std::vector<ExportCall> calls;
  for (std::size_t index = 0; index < kExports.size(); ++index) {
    ExportCall call{kExports[index].name, {}};
    if (index == exported::Action) {
      call.arguments = {12, 34, requestWord, slotWord};
    } else if (index == exported::Info) {
      call.arguments = {slotWord};
    } else {
      call.arguments.assign(kExports[index].argumentWords, 0);
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace packplug

#if defined(__i386__)
// Pushes the arguments (last first), calls the function, and gives the shift;
// it puts the stack pointer back either way, so the caller runs on unharmed.
extern "C" std::uint32_t StackShiftOfCall(const void* function, std::uint32_t argumentCount,
                                          const std::uintptr_t* arguments);
#endif
