/*
 * Turns a path into a loaded plugin module, or into a failure that carries an exit code and a
 * sentence for the user. LoadPlugin goes through stages that each rule out one cause: the file has
 * to exist, map as a Windows image, be marked as a DLL and match this build's architecture. Only
 * then is it loaded for execution, which is the first point at which its own code can run.
 */
#include "tools/plughost/plugin_loader.h"

// After windows.h, which it needs.
#include <dbghelp.h>

namespace plughost {
namespace {

#if defined(_WIN64)
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr WORD kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

std::wstring MachineName(WORD machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return L"32-bit (x86)";
    case IMAGE_FILE_MACHINE_AMD64:
      return L"64-bit (x64)";
    default:
      // The number is printed in decimal, so an ARM64 DLL, 0xAA64, shows as machine type 43620.
      return L"machine type " + std::to_wstring(machine);
  }
}

LoadedPlugin Failure(ExitCode code, std::wstring problem) {
  LoadedPlugin plugin;
  plugin.failure = code;
  plugin.problem = std::move(problem);
  return plugin;
}

}  // namespace

LoadedPlugin LoadPlugin(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Failure(kFileMissing, path + L": no such file");
  }
  // Read the headers through the loader, as data, whatever the architecture.
  const Module image(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!image) return Failure(kNotADll, path + L": not a DLL (not a Windows program file)");
  // A module loaded as a data file has a handle with its low bits used as a mark. They have to be
  // cleared to get the address where the headers begin, or ImageNtHeader would look in the wrong
  // place.
  const auto base =
      reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(image.get()) & ~std::uintptr_t{3});
  const IMAGE_NT_HEADERS* headers = ImageNtHeader(base);
  if (headers == nullptr || (headers->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0) {
    return Failure(kNotADll, path + L": not a DLL");
  }
  const WORD machine = headers->FileHeader.Machine;
  if (machine != kOwnMachine) {
    const std::wstring advice = machine == IMAGE_FILE_MACHINE_I386
                                    ? L"use the x86 build of plughost, or the plugin's x64 build"
                                    : L"use the x64 build of plughost, or the plugin's x86 build";
    return Failure(kOtherArchitecture, path + L": a " + MachineName(machine) +
                                           L" plugin, and this plughost is " +
                                           MachineName(kOwnMachine) + L"; " + advice);
  }
  LoadedPlugin plugin;
  plugin.module.reset(LoadLibraryW(path.c_str()));
  if (!plugin.module) {
    return Failure(kCannotLoad, path + L": cannot be loaded (Windows error " +
                                    std::to_wstring(GetLastError()) +
                                    L"); a DLL it needs may be missing");
  }
  return plugin;
}

}  // namespace plughost
