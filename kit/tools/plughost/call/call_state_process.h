// The process's state rows (state_rows.h), for state_table.cpp alone:
// each one's capture, compare and restore (call_state_process.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "tools/plughost/call/call_state.h"

namespace plughost {
namespace process_state {

std::wstring CrtLocale();
void RestoreCrtLocale(const std::wstring& name);
void CaptureNothing(Snapshot* before);
void CompareFilter(const std::wstring& who, const Snapshot& before);
std::wstring CurrentDirectory();
void CompareDirectory(const std::wstring& who, const Snapshot& before);
std::wstring EnvironmentBlock();
void CompareEnvironment(const std::wstring& who, const Snapshot& before);
void CaptureStandardHandles(Snapshot* before);
void CompareStandardHandles(const std::wstring& who, const Snapshot& before);
std::uintptr_t ErrorMode();
void RestoreErrorMode(std::uintptr_t mode);
std::wstring DllDirectory();
void RestoreDllDirectory(const std::wstring& directory);
void CompareDefaultDirectories(const std::wstring& who, const Snapshot& before);
std::uintptr_t PriorityClass();
void RestorePriorityClass(std::uintptr_t value);
std::uintptr_t PriorityBoostOff();
void RestorePriorityBoost(std::uintptr_t off);
std::wstring BoostShown(std::uintptr_t off);
std::uintptr_t Affinity();
void RestoreAffinity(std::uintptr_t mask);
std::uintptr_t ShutdownParameters();
void RestoreShutdownParameters(std::uintptr_t value);
std::wstring ShutdownShown(std::uintptr_t value);
void CapturePrivileges(Snapshot* before);
void ComparePrivileges(const std::wstring& who, const Snapshot& before);
std::uintptr_t ConsoleInput();
void RestoreConsoleInput(std::uintptr_t page);
std::uintptr_t ConsoleOutput();
void RestoreConsoleOutput(std::uintptr_t page);

}  // namespace process_state

inline constexpr StateWatch kProcessWatches[] = {
    {StateRow::kCrtLocale, &CaptureText<&process_state::CrtLocale>,
     &CompareText<StateRow::kCrtLocale, &process_state::CrtLocale,
                  &process_state::RestoreCrtLocale>},
    {StateRow::kExceptionFilter, &process_state::CaptureNothing, &process_state::CompareFilter},
    {StateRow::kCurrentDirectory, &CaptureText<&process_state::CurrentDirectory>,
     &process_state::CompareDirectory},
    {StateRow::kEnvironment, &CaptureText<&process_state::EnvironmentBlock>,
     &process_state::CompareEnvironment},
    {StateRow::kStandardHandles, &process_state::CaptureStandardHandles,
     &process_state::CompareStandardHandles},
    {StateRow::kErrorMode, &CaptureNumber<&process_state::ErrorMode>,
     &CompareNumber<StateRow::kErrorMode, &process_state::ErrorMode,
                    &process_state::RestoreErrorMode, &HexNumber>},
    {StateRow::kDllDirectory, &CaptureText<&process_state::DllDirectory>,
     &CompareText<StateRow::kDllDirectory, &process_state::DllDirectory,
                  &process_state::RestoreDllDirectory>},
    {StateRow::kDefaultDllDirectories, &CaptureSetters<StateRow::kDefaultDllDirectories>,
     &process_state::CompareDefaultDirectories},
    {StateRow::kPriorityClass, &CaptureNumber<&process_state::PriorityClass>,
     &CompareNumber<StateRow::kPriorityClass, &process_state::PriorityClass,
                    &process_state::RestorePriorityClass, &HexNumber>},
    {StateRow::kProcessPriorityBoost,
     &CaptureKeptOrSet<StateRow::kProcessPriorityBoost, &process_state::PriorityBoostOff>,
     &CompareKeptOrSet<StateRow::kProcessPriorityBoost, &process_state::PriorityBoostOff,
                       &process_state::RestorePriorityBoost, &process_state::BoostShown>},
    {StateRow::kProcessAffinity, &CaptureNumber<&process_state::Affinity>,
     &CompareNumber<StateRow::kProcessAffinity, &process_state::Affinity,
                    &process_state::RestoreAffinity, &HexNumber>},
    {StateRow::kShutdownParameters, &CaptureNumber<&process_state::ShutdownParameters>,
     &CompareNumber<StateRow::kShutdownParameters, &process_state::ShutdownParameters,
                    &process_state::RestoreShutdownParameters, &process_state::ShutdownShown>},
    {StateRow::kTokenPrivileges, &process_state::CapturePrivileges,
     &process_state::ComparePrivileges},
    {StateRow::kConsoleInputCodePage, &CaptureNumber<&process_state::ConsoleInput>,
     &CompareNumber<StateRow::kConsoleInputCodePage, &process_state::ConsoleInput,
                    &process_state::RestoreConsoleInput, &DecimalNumber>},
    {StateRow::kConsoleOutputCodePage, &CaptureNumber<&process_state::ConsoleOutput>,
     &CompareNumber<StateRow::kConsoleOutputCodePage, &process_state::ConsoleOutput,
                    &process_state::RestoreConsoleOutput, &DecimalNumber>},
};

}  // namespace plughost
