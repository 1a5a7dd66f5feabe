// The file a task writes, as the muxer sees it: an AVIOContext over a file
// descriptor of the engine's own. A failed write keeps the system's reason
// (ENOSPC, EDQUOT, EIO), what was written reaches the disk about once a second
// (so a power loss costs at most the last seconds), and the room left on the
// filesystem can be watched. A few megabytes are held in reserve beside the
// file (an unnamed file, gone with the process): when the disk fills up
// anyway, the reserve is given back so the file can still get its index.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avio.h>
}

#include "encoder/AvPtr.h"

namespace kav {

class TOutputFile {
public:
    TOutputFile() = default;
    // Closes what is still open, without waiting for the disk.
    ~TOutputFile();
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    // Creates (or empties) the file at path, a plain local path. Returns 0 or
    // a negative error code.
    int Open(const std::string &path);
    bool IsOpen() const { return io_ != nullptr; }
    // The muxer's output; owned here.
    AVIOContext *Io() const { return io_.get(); }

    // Bytes free for this user on the file's filesystem; -1 when unknown.
    int64_t FreeBytes() const;
    // True when the filesystem has less than floorBytes free. Looks once a
    // second and after every 256 KiB written; floorBytes 0 never stops.
    // Writing thread.
    bool BelowFloor(int64_t floorBytes);
    // True once the disk was found full and the reserve was given back to
    // finish the file. Writing thread.
    bool RanOutOfRoom() const { return ranOutOfRoom_; }

    // True when the open file has no name left in any folder (it, or its
    // folder, was deleted while it was written).
    bool NameTakenAway() const;

    // Writes out what is buffered, flushes the file to the disk and closes
    // it. A file whose name was taken away while it was written (its folder
    // deleted, say) is first copied to rescuePath, when one is given: the
    // open file still holds everything written. *rescued tells whether that
    // happened. Returns 0 or the first error of any write, flush or the close.
    int Close(const std::string &rescuePath = {}, bool *rescued = nullptr);

private:
    static int Write(void *opaque, uint8_t *buf, int size);
    static int64_t Seek(void *opaque, int64_t offset, int whence);
    void StopSyncer();

    int fd_ = -1;
    int reserveFd_ = -1;  // the room held back; -1: none (given back)
    bool ranOutOfRoom_ = false;
    IoCtxPtr io_;
    int error_ = 0;  // the first failed write; writing thread
    int64_t lastRoomCheckUs_ = 0;
    int64_t writtenSinceCheck_ = 0;
    bool belowFloor_ = false;

    // The thread that flushes the file to the disk once a second.
    std::thread syncer_;
    std::mutex syncMutex_;
    std::condition_variable syncWake_;
    bool syncStop_ = false;  // guarded by syncMutex_
};

}  // namespace kav
