// What a process holds, every kind the system can count, for the leak and
// load-unload checks: one table of kinds, each with its name, how it is
// counted and the growth a call (or a load-unload cycle) that makes it a
// leak.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace plughost {

enum Resource : std::size_t {
  kHeapBytes,      // the busy blocks of every heap, counted to the byte
  kPrivateBytes,   // committed private memory
  kHandles,        // open kernel handles
  kTlsSlots,       // thread-local storage slots taken (TlsAlloc)
  kFlsSlots,       // fiber-local storage slots taken (FlsAlloc)
  kThreads,        // the process's threads
  kReservedBytes,  // address space reserved or committed
  kWindows,        // windows of the process's threads, message-only ones too
  kAtoms,          // global and local atoms
  kGdiObjects,     // GDI objects, where the system counts them
  kUserObjects,    // USER objects, where the system counts them
  kResourceKinds
};

struct ResourceKind {
  const wchar_t* name;  // "TLS slots": the line's words for them
  double leakPerCall;   // a call's growth, in both phases, that is a leak
  double leakPerCycle;  // a load-unload cycle's growth that is a leak
  int decimals;         // how a rate of them is printed
};

// The table, in Resource's order.
const ResourceKind& KindOf(std::size_t resource);

// A count of each kind; -1 for one the system does not count here.
using Holding = std::array<long long, kResourceKinds>;
Holding Held();

// Whether the system counts the kind here (GDI and USER objects under Wine
// it does not: GetGuiResources is not implemented there).
bool Counted(std::size_t resource);
// The kinds counted, and those not, in words for a step's first line.
std::wstring CountedKinds();

}  // namespace plughost
