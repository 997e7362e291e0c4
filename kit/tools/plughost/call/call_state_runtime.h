// The C runtime's process-wide state rows (state_rows.h), for
// state_table.cpp alone: the settings of the C runtime DLL plughost and a
// plugin built as it is share (msvcrt.dll), each one's capture, compare
// and restore (call_state_runtime.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/call/call_state.h"

namespace plughost {
namespace runtime_state {

void CaptureSignals(Snapshot* before);
void CompareSignals(const std::wstring& who, const Snapshot& before);
std::uintptr_t ErrorMode();
void RestoreErrorMode(std::uintptr_t mode);
std::wstring ErrorModeShown(std::uintptr_t mode);
void CaptureNewHandler(Snapshot* before);
void CompareNewHandler(const std::wstring& who, const Snapshot& before);
std::uintptr_t FileMode();
void RestoreFileMode(std::uintptr_t mode);
std::wstring ModeShown(std::uintptr_t mode);
std::uintptr_t MultibyteCodePage();
void RestoreMultibyteCodePage(std::uintptr_t page);
std::uintptr_t Umask();
void RestoreUmask(std::uintptr_t mask);
void CaptureStreamModes(Snapshot* before);
void CompareStreamModes(const std::wstring& who, const Snapshot& before);

}  // namespace runtime_state

inline constexpr StateWatch kRuntimeWatches[] = {
    {StateRow::kCrtSignalHandlers, &runtime_state::CaptureSignals, &runtime_state::CompareSignals},
    {StateRow::kCrtErrorMode, &CaptureNumber<&runtime_state::ErrorMode>,
     &CompareNumber<StateRow::kCrtErrorMode, &runtime_state::ErrorMode,
                    &runtime_state::RestoreErrorMode, &runtime_state::ErrorModeShown>},
    {StateRow::kCrtNewHandler, &runtime_state::CaptureNewHandler,
     &runtime_state::CompareNewHandler},
    {StateRow::kCrtFileMode, &CaptureNumber<&runtime_state::FileMode>,
     &CompareNumber<StateRow::kCrtFileMode, &runtime_state::FileMode,
                    &runtime_state::RestoreFileMode, &runtime_state::ModeShown>},
    {StateRow::kCrtMultibyteCodePage, &CaptureNumber<&runtime_state::MultibyteCodePage>,
     &CompareNumber<StateRow::kCrtMultibyteCodePage, &runtime_state::MultibyteCodePage,
                    &runtime_state::RestoreMultibyteCodePage, &DecimalNumber>},
    {StateRow::kCrtUmask, &CaptureNumber<&runtime_state::Umask>,
     &CompareNumber<StateRow::kCrtUmask, &runtime_state::Umask, &runtime_state::RestoreUmask,
                    &HexNumber>},
    {StateRow::kCrtStandardStreamModes, &runtime_state::CaptureStreamModes,
     &runtime_state::CompareStreamModes},
};

// The C runtime's handlers that point into [start, end), each as "the C
// runtime's handler of SIGINT (signal)" with its address: for the unload
// step, which names those an unloaded plugin left.
struct RuntimeHandler {
  std::wstring what;
  std::uintptr_t address;
};
std::vector<RuntimeHandler> RuntimeHandlersIn(std::uintptr_t start, std::uintptr_t end);

}  // namespace plughost
