/*
 * Lets libavformat write through a buffered, seekable context onto a file descriptor held here.
 * Open creates the file, tries to set disk space aside and starts a thread that syncs the
 * descriptor while writing goes on. Buffered output reaches the file through Write and Seek; Write
 * gives up the reserve when the disk is full and remembers the first error it cannot get past,
 * which Close later returns. The sync thread uses fd_ without a lock, so it is joined before the
 * descriptor is closed.
 */
#include "encoder/OutputFile.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

#include "encoder/AvPtr.h"

namespace kav {

namespace {
constexpr int kBufferSize = 64 * 1024;
// The room is looked at once a second, and after every 256 KiB written.
constexpr int64_t kRoomCheckUs = 1000000;
constexpr int64_t kRoomCheckBytes = 256 * 1024;
constexpr auto kSyncInterval = std::chrono::seconds(1);
// Enough for the index of hours of recording in any of the containers.
constexpr off_t kReserveBytes = 8 << 20;

// "/v/a.mkv" gives "/v", "/a.mkv" gives "/" and a bare "a.mkv" gives ".", so the result is never
// empty for a path with or without a slash.
std::string FolderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

TOutputFile::~TOutputFile()
{
    StopSyncer();
    io_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    if (reserveFd_ >= 0)
        ::close(reserveFd_);
}

int TOutputFile::Open(const std::string &path)
{
    if (fd_ >= 0)
        return AVERROR(EINVAL);
    // Readable too: a file taken away while it is written is copied out of it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return AVERROR(errno);
    // The reserve, where the filesystem can hold one; without it a full disk
    // ends the file where the write failed.
    reserveFd_ = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Mode 0 allocates real blocks; merely setting a size would leave a sparse file that holds no
    // room back.
    if (reserveFd_ >= 0 && ::fallocate(reserveFd_, 0, 0, kReserveBytes) != 0) {
        ::close(reserveFd_);
        reserveFd_ = -1;
    }
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBufferSize));
    if (buffer)
        io_.reset(avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, Write, Seek));
    // The buffer belongs to the context only once that exists, so here it is still ours to free;
    // av_free accepts null.
    if (!io_) {
        av_free(buffer);
        ::close(fd_);
        fd_ = -1;
        return AVERROR(ENOMEM);
    }
    // Started last, so no failure return above has a running thread to join.
    syncer_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(syncMutex_);
        while (!syncWake_.wait_for(lock, kSyncInterval, [this] { return syncStop_; })) {
            // Unlocked during the sync, so StopSyncer can set the flag meanwhile; its join still
            // waits for a sync under way.
            lock.unlock();
            ::fdatasync(fd_);
            lock.lock();
        }
    });
    return 0;
}

int TOutputFile::Write(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<TOutputFile *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, buf + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Giving up the reserve sets reserveFd_ to -1, so this branch runs once per reserve; the
        // next full-disk error is a real failure.
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT) && self->reserveFd_ >= 0) {
            // The disk is full: the reserve goes back to the filesystem, the
            // write is tried again, and the task ends while it can still
            // finish the file.
            ::close(self->reserveFd_);
            self->reserveFd_ = -1;
            self->ranOutOfRoom_ = true;
            continue;
        }
        if (n <= 0) {
            const int err = n < 0 ? AVERROR(errno) : AVERROR(EIO);
            if (!self->error_)
                self->error_ = err;
            return err;
        }
        done += int(n);
    }
    self->writtenSinceCheck_ += size;
    return size;
}

int64_t TOutputFile::Seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<TOutputFile *>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        return ::fstat(self->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked off.
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

int64_t TOutputFile::FreeBytes() const
{
    struct statvfs st;
    if (fd_ < 0 || ::fstatvfs(fd_, &st) != 0)
        return -1;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000.
    return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

bool TOutputFile::BelowFloor(int64_t floorBytes)
{
    if (floorBytes <= 0)
        return false;
    const int64_t now = av_gettime_relative();
    if (now - lastRoomCheckUs_ >= kRoomCheckUs || writtenSinceCheck_ >= kRoomCheckBytes) {
        lastRoomCheckUs_ = now;
        writtenSinceCheck_ = 0;
        const int64_t free = FreeBytes();
        // Kept as the answer until the next look; an unknown amount (-1) does not count as below
        // the floor.
        belowFloor_ = free >= 0 && free < floorBytes;
    }
    return belowFloor_;
}

void TOutputFile::StopSyncer()
{
    {
        std::lock_guard<std::mutex> lock(syncMutex_);
        syncStop_ = true;
    }
    syncWake_.notify_all();
    // Not joinable when never started or already joined, so the destructor may call this after
    // Close.
    if (syncer_.joinable())
        syncer_.join();
}

namespace {

// Copies the whole content of the open file fd to a new file at path.
int CopyOut(int fd, const std::string &path)
{
    // O_EXCL refuses an existing file, so the unlink after a failed copy removes only what was
    // created here.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0)
        return AVERROR(errno);
    int ret = 0;
    std::vector<char> buf(1 << 20);
    for (off_t at = 0;;) {
        // Reads at its own position, leaving the descriptor's offset alone.
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ret = AVERROR(errno);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                ret = AVERROR(errno);
                break;
            }
            done += w;
        }
        if (ret < 0)
            break;
        at += n;
    }
    if (ret >= 0 && ::fsync(out) != 0)
        ret = AVERROR(errno);
    if (::close(out) != 0 && ret >= 0)
        ret = AVERROR(errno);
    if (ret < 0)
        ::unlink(path.c_str());
    return ret;
}

}  // namespace

bool TOutputFile::NameTakenAway() const
{
    struct stat st;
    // A renamed file still has a link and does not count.
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

int TOutputFile::Close(const std::string &rescuePath, bool *rescued)
{
    if (rescued)
        *rescued = false;
    if (fd_ < 0)
        return 0;
    StopSyncer();
    int ret = 0;
    if (io_) {
        avio_flush(io_.get());
        // Read before the reset, which frees the context.
        ret = io_->error < 0 ? io_->error : 0;
        io_.reset();
    }
    if (error_ < 0)
        ret = error_;
    // After the flush, so the copy includes the last buffered bytes, and before the close, which
    // would discard a nameless file's content.
    if (!rescuePath.empty() && NameTakenAway()) {
        const int copied = CopyOut(fd_, rescuePath);
        if (copied < 0)
            av_log(nullptr, AV_LOG_ERROR, "The file was taken away while it was written, and it cannot be kept as '%s': %s\n",
                   rescuePath.c_str(), ErrText(copied).c_str());
        else if (rescued)
            *rescued = true;
    }
    if (::fsync(fd_) != 0 && ret >= 0)
        ret = AVERROR(errno);
    if (::close(fd_) != 0 && ret >= 0)
        ret = AVERROR(errno);
    // Makes a second Close return 0 and keeps the destructor from closing a reused descriptor
    // number.
    fd_ = -1;
    if (reserveFd_ >= 0)
        ::close(reserveFd_);
    reserveFd_ = -1;
    return ret;
}

}  // namespace kav
