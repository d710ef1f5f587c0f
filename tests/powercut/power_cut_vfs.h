// A SQLite file layer for power-cut tests. Every write stays in a simulated drive cache (kept
// in memory, visible to every later read of the file) until the file is synced; a power cut
// throws away whatever was not synced and fails every later file operation, as a stopped
// machine would. After the cut, close every connection and turn the power back on: the files
// then hold exactly what was synced.
//
//   PowerCut::install();          // the default file layer of this process from now on
//   PowerCut::armCut(37);         // the 37th write, sync, truncate or delete from now cuts
//   ... run the workload until an operation fails ...
//   db.reset();                   // close the connections
//   PowerCut::restore();          // power back on; reopen and check
//
// Simplifications: a truncate or a delete reaches the disk at once (SQLite syncs before both
// where it matters); memory-mapped I/O is off.
#pragma once

#include <cstdint>

namespace dravona::testing {

class PowerCut {
 public:
  static void install();
  static void armCut(int64_t afterOps);
  static bool isCut();
  static void restore();
  // File operations (writes, syncs, truncates, deletes) counted since install().
  static int64_t operations();
};

}  // namespace dravona::testing
