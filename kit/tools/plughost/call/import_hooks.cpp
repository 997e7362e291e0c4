#include "tools/plughost/call/import_hooks.h"

#include <vector>

#include "tools/host/pe_image.h"
#include "tools/host/proc_address.h"

namespace plughost {

int RedirectImports(HMODULE module, const ImportRedirect* redirects, std::size_t count) {
  if (module == nullptr) return 0;
  std::vector<void*> targets(count, nullptr);
  for (std::size_t index = 0; index < count; ++index) {
    const ImportRedirect& redirect = redirects[index];
    targets[index] = packplug::LoadedProcAddress<void*>(redirect.library, redirect.name);
    if (redirect.original != nullptr && targets[index] != nullptr) {
      *redirect.original = targets[index];
    }
  }
  // The loaded image's headers and import table, as the loader left them.
  auto* const base = reinterpret_cast<unsigned char*>(module);
  const IMAGE_DATA_DIRECTORY& imports =
      packplug::LoadedHeaders(module).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int redirected = 0;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
         entry->u1.Function != 0; ++entry) {
      void* const target = reinterpret_cast<void*>(entry->u1.Function);
      void* replacement = nullptr;
      for (std::size_t index = 0; index < count && replacement == nullptr; ++index) {
        if (targets[index] != nullptr && target == targets[index]) {
          replacement = redirects[index].replacement;
        }
      }
      if (replacement == nullptr) continue;
      DWORD old = 0;
      if (VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &old)) {
        entry->u1.Function = reinterpret_cast<decltype(entry->u1.Function)>(replacement);
        VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, old, &old);
        ++redirected;
      }
    }
  }
  return redirected;
}

}  // namespace plughost
