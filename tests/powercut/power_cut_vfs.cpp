// The power-cut file layer (see power_cut_vfs.h).
#include "power_cut_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace dravona::testing {

namespace {

// One unsynced write: the bytes SQLite passed to xWrite and the file offset they belong at, held
// until a sync copies them to the real file or a cut drops them.
struct Pending {
  sqlite3_int64 offset;
  std::string data;
};

// State shared by every open file and by the PowerCut calls, always touched under mu: the per-file
// caches, the countdown set by armCut, whether the cut has happened, and a running count of
// writes, truncates, syncs and deletes.
struct Power {
  std::mutex mu;
  std::map<std::string, std::vector<Pending>> cache;  // unsynced writes per file, in order
  int64_t countdown = 0;                              // 0: no cut armed
  bool cut = false;
  int64_t operations = 0;

  // Counts one operation; true when the power is (now) off.
  bool step() {
    // Counted even after the cut, and never reset by restore(), so operations() keeps growing
    // across rounds.
    ++operations;
    // Example: armCut(3) sets countdown to 3; two steps bring it to 1, the third reaches 0, sets
    // cut and empties every file's cache at once. Later steps see cut already set. A countdown of
    // 0 never cuts.
    if (!cut && countdown > 0 && --countdown == 0) {
      cut = true;
      cache.clear();
    }
    return cut;
  }
};

// A function-local static, so the state exists on first use from any callback regardless of static
// initialization order.
Power& power() {
  static Power p;
  return p;
}

// The default VFS found by install(); every file and VFS call here forwards to it.
sqlite3_vfs* realVfs = nullptr;

// Lives at the start of the szOsFile buffer SQLite allocates; base must be the first member so the
// sqlite3_file* SQLite hands back can be cast to CutFile*. The real VFS's file object sits right
// after this struct, and key names the file's cache entry.
struct CutFile {
  sqlite3_file base;
  sqlite3_file* real;
  std::string key;
};

CutFile* self(sqlite3_file* f) { return reinterpret_cast<CutFile*>(f); }

// The real close runs only if the real open set its pMethods. The destructor is called by hand
// because the CutFile was placement-constructed and SQLite frees the memory itself, which would
// leak key's string.
int cutClose(sqlite3_file* f) {
  CutFile* c = self(f);
  int rc = c->real->pMethods ? c->real->pMethods->xClose(c->real) : SQLITE_OK;
  c->~CutFile();
  return rc;
}

// End of the furthest pending write, 0 for an empty list; writes of 4096 bytes at 0 and at 8192
// give 12288.
sqlite3_int64 pendingEnd(const std::vector<Pending>& list) {
  sqlite3_int64 end = 0;
  for (const auto& p : list) end = std::max<sqlite3_int64>(end, p.offset + p.data.size());
  return end;
}

// Reads the real file, then overlays each pending write in the order made, so a later write to the
// same bytes wins, as a drive cache would show them.
int cutRead(sqlite3_file* f, void* buf, int amt, sqlite3_int64 off) {
  CutFile* c = self(f);
  int rc = c->real->pMethods->xRead(c->real, buf, amt, off);
  // A short read still filled what exists, and cached bytes may cover the rest, so only other
  // errors return at once.
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  sqlite3_int64 realSize = 0;
  c->real->pMethods->xFileSize(c->real, &realSize);
  std::lock_guard lock(power().mu);
  auto it = power().cache.find(c->key);
  if (it == power().cache.end()) return rc;
  char* out = static_cast<char*>(buf);
  for (const auto& p : it->second) {
    // Overlap of the request [off, off+amt) with the write; reading 4096 bytes at 4096 against 100
    // bytes pending at 6000 gives from 6000, to 6100, copied to buf+1904.
    sqlite3_int64 from = std::max(off, p.offset);
    sqlite3_int64 to = std::min<sqlite3_int64>(off + amt, p.offset + p.data.size());
    if (from < to) std::memcpy(out + (from - off), p.data.data() + (from - p.offset), to - from);
  }
  // Short only when the request runs past both the real end and the furthest cached byte.
  return off + amt <= std::max(realSize, pendingEnd(it->second)) ? SQLITE_OK
                                                                 : SQLITE_IOERR_SHORT_READ;
}

int cutWrite(sqlite3_file* f, const void* buf, int amt, sqlite3_int64 off) {
  CutFile* c = self(f);
  std::lock_guard lock(power().mu);
  // The step comes first, so the write that triggers the cut is itself lost and SQLite sees an I/O
  // error.
  if (power().step()) return SQLITE_IOERR_WRITE;
  power().cache[c->key].push_back({off, std::string(static_cast<const char*>(buf), amt)});
  return SQLITE_OK;
}

// Cached writes beyond the new size are emptied or trimmed so a later sync cannot grow the file
// back; 300 bytes pending at 4000 truncated to 4100 keep 100. The truncate then reaches the real
// file at once.
int cutTruncate(sqlite3_file* f, sqlite3_int64 size) {
  CutFile* c = self(f);
  {
    std::lock_guard lock(power().mu);
    if (power().step()) return SQLITE_IOERR_TRUNCATE;
    auto it = power().cache.find(c->key);
    if (it != power().cache.end()) {
      for (auto& p : it->second) {
        if (p.offset >= size)
          p.data.clear();
        else if (p.offset + static_cast<sqlite3_int64>(p.data.size()) > size)
          p.data.resize(size - p.offset);
      }
    }
  }
  return c->real->pMethods->xTruncate(c->real, size);
}

int cutSync(sqlite3_file* f, int) {
  CutFile* c = self(f);
  std::vector<Pending> list;
  {
    std::lock_guard lock(power().mu);
    // A sync that triggers the cut fails, and step has already dropped every cache, this file's
    // included.
    if (power().step()) return SQLITE_IOERR_FSYNC;
    auto it = power().cache.find(c->key);
    if (it == power().cache.end()) return SQLITE_OK;
    // Moved out under the lock, then written without it.
    list = std::move(it->second);
    power().cache.erase(it);
  }
  // The cache reaches the disk; the real fsync adds nothing to what this layer models.
  for (const auto& p : list) {
    // Entries emptied by a truncate.
    if (p.data.empty()) continue;
    int rc = c->real->pMethods->xWrite(c->real, p.data.data(), static_cast<int>(p.data.size()),
                                       p.offset);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// Includes cached bytes past the real end, matching what cutRead returns.
int cutFileSize(sqlite3_file* f, sqlite3_int64* size) {
  CutFile* c = self(f);
  int rc = c->real->pMethods->xFileSize(c->real, size);
  if (rc != SQLITE_OK) return rc;
  std::lock_guard lock(power().mu);
  auto it = power().cache.find(c->key);
  if (it != power().cache.end()) *size = std::max(*size, pendingEnd(it->second));
  return SQLITE_OK;
}

// Locks and shared memory pass straight through and are not counted, so a cut never lands on them.
int cutLock(sqlite3_file* f, int l) { return self(f)->real->pMethods->xLock(self(f)->real, l); }
int cutUnlock(sqlite3_file* f, int l) { return self(f)->real->pMethods->xUnlock(self(f)->real, l); }
int cutCheckReserved(sqlite3_file* f, int* out) {
  return self(f)->real->pMethods->xCheckReservedLock(self(f)->real, out);
}
int cutFileControl(sqlite3_file* f, int op, void* arg) {
  // Refusing the mmap size keeps SQLite from memory-mapping the file, which would bypass xRead and
  // the cache.
  if (op == SQLITE_FCNTL_MMAP_SIZE) return SQLITE_NOTFOUND;
  return self(f)->real->pMethods->xFileControl(self(f)->real, op, arg);
}
int cutSectorSize(sqlite3_file* f) { return self(f)->real->pMethods->xSectorSize(self(f)->real); }
int cutDevice(sqlite3_file* f) {
  return self(f)->real->pMethods->xDeviceCharacteristics(self(f)->real);
}
int cutShmMap(sqlite3_file* f, int pg, int sz, int extend, void volatile** pp) {
  return self(f)->real->pMethods->xShmMap(self(f)->real, pg, sz, extend, pp);
}
int cutShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return self(f)->real->pMethods->xShmLock(self(f)->real, offset, n, flags);
}
void cutShmBarrier(sqlite3_file* f) { self(f)->real->pMethods->xShmBarrier(self(f)->real); }
int cutShmUnmap(sqlite3_file* f, int deleteFlag) {
  return self(f)->real->pMethods->xShmUnmap(self(f)->real, deleteFlag);
}

// Version 2 exposes the xShm methods; the two trailing nulls are the version-3 fetch slots.
const sqlite3_io_methods CUT_METHODS = {
    2,  // shared memory, no memory mapping
    cutClose,  cutRead,    cutWrite,         cutTruncate,    cutSync,       cutFileSize,
    cutLock,   cutUnlock,  cutCheckReserved, cutFileControl, cutSectorSize, cutDevice,
    cutShmMap, cutShmLock, cutShmBarrier,    cutShmUnmap,    nullptr,       nullptr,
};

int cutOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  auto* c = new (file) CutFile{};
  c->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(CutFile));
  // Cleared before the real open so cutClose can tell whether the real file was opened.
  c->real->pMethods = nullptr;
  // A nameless temporary file is keyed by its buffer address, distinct among files open at once.
  c->key = name ? name : "temp:" + std::to_string(reinterpret_cast<uintptr_t>(file));
  int rc = realVfs->xOpen(realVfs, name, c->real, flags, outFlags);
  c->base.pMethods = &CUT_METHODS;  // xClose runs even when the open failed
  return rc;
}

// Counted like a write; the file's pending writes are dropped with it and the real delete happens
// at once.
int cutDelete(sqlite3_vfs*, const char* name, int syncDir) {
  {
    std::lock_guard lock(power().mu);
    if (power().step()) return SQLITE_IOERR_DELETE;
    power().cache.erase(name);
  }
  return realVfs->xDelete(realVfs, name, syncDir);
}

// The remaining VFS calls forward without counting.
int cutAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return realVfs->xAccess(realVfs, name, flags, out);
}
int cutFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return realVfs->xFullPathname(realVfs, name, n, out);
}
int cutRandomness(sqlite3_vfs*, int n, char* out) { return realVfs->xRandomness(realVfs, n, out); }
int cutSleep(sqlite3_vfs*, int us) { return realVfs->xSleep(realVfs, us); }
int cutCurrentTime(sqlite3_vfs*, double* t) { return realVfs->xCurrentTime(realVfs, t); }
int cutLastError(sqlite3_vfs*, int n, char* out) { return realVfs->xGetLastError(realVfs, n, out); }
int cutCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) {
  return realVfs->xCurrentTimeInt64(realVfs, t);
}

// Value-initialized, so every field install() leaves alone is null.
sqlite3_vfs cutVfs{};

}  // namespace

void PowerCut::install() {
  static std::once_flag once;
  // Later calls do nothing, so each test can call install().
  std::call_once(once, [] {
    sqlite3_initialize();
    realVfs = sqlite3_vfs_find(nullptr);
    cutVfs.iVersion = 2;
    // Room for the CutFile followed by the real file object, the layout cutOpen builds.
    cutVfs.szOsFile = static_cast<int>(sizeof(CutFile)) + realVfs->szOsFile;
    cutVfs.mxPathname = realVfs->mxPathname;
    cutVfs.zName = "power-cut";
    cutVfs.xOpen = cutOpen;
    cutVfs.xDelete = cutDelete;
    cutVfs.xAccess = cutAccess;
    cutVfs.xFullPathname = cutFullPathname;
    cutVfs.xRandomness = cutRandomness;
    cutVfs.xSleep = cutSleep;
    cutVfs.xCurrentTime = cutCurrentTime;
    cutVfs.xGetLastError = cutLastError;
    cutVfs.xCurrentTimeInt64 = cutCurrentTimeInt64;
    // The 1 makes this the default VFS, so later opens that name no VFS go through it.
    sqlite3_vfs_register(&cutVfs, 1);
  });
}

// The afterOps-th counted operation from now cuts; 0 disarms. It does not clear an earlier cut:
// only restore() does.
void PowerCut::armCut(int64_t afterOps) {
  std::lock_guard lock(power().mu);
  power().countdown = afterOps;
}

bool PowerCut::isCut() {
  std::lock_guard lock(power().mu);
  return power().cut;
}

// If no cut happened, writes still unsynced are discarded here too.
void PowerCut::restore() {
  std::lock_guard lock(power().mu);
  power().cut = false;
  power().countdown = 0;
  power().cache.clear();
}

int64_t PowerCut::operations() {
  std::lock_guard lock(power().mu);
  return power().operations;
}

}  // namespace dravona::testing
