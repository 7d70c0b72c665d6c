// DOS files on Linux. DOS names map to host paths: '\' and '/' both separate,
// doubled separators count as one, "X:" selects VORLITH_DRIVE_X, and each
// component is looked up case-insensitively (a new file takes its name as
// written). Every operation returns 0 or a DOS error number:
//   2 file not found (3 when a directory on the way is missing), 4 too many open
//   files, 5 access denied, 100 short read of a record, 101 write failure,
//   102 file not assigned, 103 file not open, 104 not open for input,
//   105 not open for output.
// IoCheck turns a failure into the runtime's I/O error stop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The host path for a DOS name, resolved against the current machine's
// directory and drive settings. For a name that does not exist yet the last
// component is taken as written. Returns 0 or 2/3.
int MapDosName(std::string_view dosName, std::string& hostPath);

// True when a file of exactly that name can be found (not a directory).
bool FindFile(std::string_view dosName);

// DIR/name as the door finds `name` in the host directory `dir`: the exact
// name, else the first of its case-blind matches in byte order; DIR/name as
// given when there is none. For the tools that reach the door's files from
// the host (the bridge's checks, the sync).
std::string FindInHostDirectory(const std::string& dir, const std::string& name);

// Ends the program with the I/O error stop when err is not 0.
void IoCheck(int err, std::string_view what, std::string_view file);

// --- Text files, with a 128-byte buffer.
struct TextFile {
  std::string name;      // the DOS name it is bound to
  std::string hostPath;  // resolved at open
  std::string tempPath;  // while a rewrite is written beside the old file
  int fd = -1;
  enum class Mode { Closed, Input, Output } mode = Mode::Closed;
  std::array<char, 128> buffer{};
  size_t used = 0;  // bytes in buffer (output) or bytes read into it (input)
  size_t pos = 0;   // next byte to hand out (input)
  bool atEnd = false;  // end of file or Ctrl-Z seen
  bool failed = false; // a write failed: Close reports it and never completes a rewrite
  // Reading counts the file as ended after this many bytes, so a huge file
  // (hand-made, or a disk full of NULs) costs a bounded read. Kept across opens.
  uint64_t inputLimit = UINT64_MAX;
  uint64_t inputRead = 0;  // bytes read since the file was opened for input
  bool lineCut = false;    // the last ReadLn's line was longer than 255 characters
};

void Assign(TextFile& f, std::string_view dosName);
int Reset(TextFile& f);    // open for reading
// Create anew. The new text is written beside the old file and renamed over it
// (after fsync) at Close, so a crash leaves the old file or the new one. See
// "Files written beside" below for the temporary file.
int Rewrite(TextFile& f);
int Append(TextFile& f);   // open for writing at the end (created when absent)
// Reads one line of up to 255 characters (the rest of a longer line is skipped).
// Past the end (or a Ctrl-Z) the line is empty and the result is 0.
int ReadLn(TextFile& f, std::string& line);
bool Eof(TextFile& f);
int Write(TextFile& f, std::string_view s);
int WriteLn(TextFile& f, std::string_view s);  // s, then CR LF
int Flush(TextFile& f);
int Close(TextFile& f);  // flushes; completes a rewrite
// Lets go of an open file without writing anything more: a rewrite is dropped
// and the old file stays. For a file left open by a run that stopped.
void Discard(TextFile& f);

// --- Record files with a fixed record size.
enum class Sharing { Compatibility, DenyAll, DenyWrite, DenyRead, DenyNone };

struct RecordFile {
  std::string name;
  std::string hostPath;
  std::string tempPath;  // while a created file is written beside the old one
  int fd = -1;
  size_t recordSize = 0;
  bool failed = false;  // a write failed: CloseRecords reports it and keeps the old file
};

// Open an existing file for reading and writing, positioned at record 0; a
// file the host lets us only read is access denied (5), as a read-only file is
// on DOS. With `readIfWriteDenied` such a file is opened for reading instead
// (for a record that is only ever read).
int OpenRecords(RecordFile& f, std::string_view dosName, size_t recordSize, Sharing sharing,
                bool readIfWriteDenied = false);
// Create anew (written beside the old file, renamed over it at close).
int CreateRecords(RecordFile& f, std::string_view dosName, size_t recordSize);
// The same for a file named by its host path, taken as it is (no DOS name
// lookup, no machine needed): for the programs beside the door, so that their
// rewrites and the door's clear each other's leftovers. Without `followLink` a
// symbolic link at hostPath is refused (5), as text files refuse one.
int CreateRecordsAtHostPath(RecordFile& f, const std::string& hostPath, size_t recordSize,
                            bool followLink = true);
// Reads the next record; 100 when fewer than recordSize bytes are left.
int ReadRecord(RecordFile& f, void* record);
int WriteRecord(RecordFile& f, const void* record);
int CloseRecords(RecordFile& f);
// Gives up a file being created: its temporary file goes, the old file stays.
void DiscardRecords(RecordFile& f);

// --- Files written beside.
// The temporary file ".NAME.XXXXXX" beside NAME carries an exclusive POSIX
// record lock for as long as it is being written, up to and including the
// rename; a temporary file nobody holds locked is a dead writer's leftover.
// Each new rewrite of NAME first removes those leftovers of NAME: a live
// writer's file, on this host or another sharing the directory, keeps its lock
// and is left alone.
//
// A signal that ends the process removes the temporaries it was writing.
// Async-signal-safe.
void RemoveUnfinishedTemps();

// --- An exclusive advisory lock (POSIX record lock) on a companion file, for a
// file that several nodes rewrite. Waits up to `maxTicks` ticks, trying again after
// short idle waits of random length. The lock file is a plain file, as the
// text files' are (made when missing).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  int Acquire(std::string_view dosName, uint32_t maxTicks = 364);  // 0, or a DOS error
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
