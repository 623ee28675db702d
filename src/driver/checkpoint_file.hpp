// The checkpoint files of a run: "checkpoint.h5" (written after every sweep, read at start)
// and "start.h5" (read at start only when there is no checkpoint).
//
// Layout of both: the network under the group "/State" (its own serialize members) and, in a
// checkpoint, the number of the sweep whose state the file holds as the scalar native int
// dataset "/iteration".
//
// Contract:
//  - `write_checkpoint(path, mera, iteration)` writes the whole file anew into `path` + ".tmp"
//    in the same directory, closes it, flushes it to disk (fsync), renames it over `path` and
//    flushes the directory. A process killed at any moment leaves either the previous
//    checkpoint or the new one at `path`, never a partial file (a partial ".tmp" may remain;
//    the next write replaces it). Failures throw std::runtime_error (HDF5 errors as the
//    archive reports them) and leave `path` as it was.
//  - `write_checkpoint_content(file, mera, iteration)` and `publish_checkpoint(fresh, path)`
//    are the two steps of `write_checkpoint`, for callers that time them apart: the content
//    built in memory and written into a file made anew with one write (replacing one there),
//    not yet flushed; then the flush of `fresh`, its rename over `path` and the flush of the
//    directory.
//  - `PendingCheckpoint(path, mera, iteration)` is `write_checkpoint` in two halves, for a
//    caller with other work meanwhile (the driver's density matrices and measurements of the
//    same sweep): the constructor copies the network (copy_of, driver/mera_factory.hpp) and,
//    on a thread of its own, writes the copy's content into `path` + ".tmp" and flushes that
//    file; `publish()` waits for it, renames the file over `path` and flushes the directory.
//    Until publish() returns `path` holds the previous checkpoint, so a sweep whose results
//    are refused, or a process killed meanwhile, never replaces it. An error of the writing
//    thread is thrown by publish(), which may be called once. Destroyed unpublished, it waits
//    for the thread and leaves `path` as it was. The thread's own copy is what it writes, so
//    the caller may go on with the network; the caller must not use HDF5 until publish()
//    (the library is not built for several threads at once). A network of a class copy_of
//    does not know, or a write for which no thread can be started, is written on the calling
//    thread by the constructor instead. While the thread builds the file it holds a CoreLoan
//    (tensor/thread_team.hpp), so the sweep's teams leave it a core; not while it waits for
//    the rest or for the flush.
//  - `PendingCheckpoint(path, mera, iteration, layers_first)` begins earlier, once the
//    network's tensor layers are final but the rest is not (optimize's `layers_made`): it
//    copies the network and its thread writes the layers (serialize_layers) at once; the
//    caller then calls `rest_made(mera)` when the rest is made, which copies the network again
//    for the rest (serialize_rest), and publish() as above. The file holds what
//    write_checkpoint would have written at rest_made. Destroyed before rest_made, the thread
//    gives up without writing anything; publish() before rest_made is a std::logic_error. Where
//    no copy or thread is to be had, the whole write begins at rest_made, as above.
//  - A `CheckpointImage` keeps the in-memory file of the last checkpoint written through it
//    open, for a caller that writes checkpoints of one network again and again (the driver,
//    once a sweep). Given to a PendingCheckpoint (the last argument of either constructor),
//    the next file is made by writing the new values over those of the kept one, and is taken
//    only when that wrote every group, dataset and attribute of it again (a network of the
//    same shape); otherwise, or when anything on the way fails, the kept file is dropped and
//    the file is built anew as without it. Either way the file written holds the same objects
//    with the same values. It is used by one PendingCheckpoint at a time, on that one's
//    writing thread, and must outlive it; it closes its file when destroyed.
//    On a local disk file system (ext2/3/4, XFS, Btrfs) the image also keeps the checkpoint
//    that a publish() through it replaced open until the next PendingCheckpoint's thread
//    begins to write (or the image is destroyed): the system then frees that file's blocks
//    when the thread closes it, and not inside the rename, on the sweep's own thread. No
//    name is left for it. Elsewhere the rename frees it as before: NFS would keep an open
//    file under a name of its own, and other systems may refuse to replace one.
//  - `can_open(path)`: whether an input file stream on `path` opens (the file is closed again).
//  - `opens_if_present(path)`: true when `path` opens as `can_open` says, false when nothing
//    by that name exists; anything else by that name (a file that cannot be read, a link
//    that leads nowhere) is a std::runtime_error naming the path and the system's reason, so
//    that a run never starts afresh, and later writes over, a checkpoint it could not open.
//  - `read_checkpoint(path, mera, iteration)` reads "/State" into the network and "/iteration"
//    into `iteration` (a sweep number below 0 or at the largest int is refused, `iteration`
//    then unchanged); `read_start_file(path, mera)` reads "/State" only. Errors of the archive
//    and of the network's reader pass through.
#ifndef MERA_DRIVER_CHECKPOINT_FILE_HPP
#define MERA_DRIVER_CHECKPOINT_FILE_HPP

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "alps/hdf5/archive_fwd.hpp"
#include "network/ternary_structure.hpp"

void write_checkpoint(std::string const& path, TernaryStructure const& mera, int iteration);
void write_checkpoint_content(std::string const& file, TernaryStructure const& mera, int iteration);
void publish_checkpoint(std::string const& fresh, std::string const& path);

class CheckpointImage {
public:
    CheckpointImage();
    ~CheckpointImage();
    CheckpointImage(CheckpointImage const&) = delete;
    CheckpointImage& operator=(CheckpointImage const&) = delete;

private:
    friend class PendingCheckpoint;
    // A file descriptor that closes itself; -1 holds nothing.
    class HeldFile {
    public:
        HeldFile() = default;
        ~HeldFile() { reset(); }
        HeldFile(HeldFile const&) = delete;
        HeldFile& operator=(HeldFile const&) = delete;
        void reset(int fd = -1);
        int release() { return std::exchange(fd_, -1); }

    private:
        int fd_ = -1;
    };
    std::unique_ptr<alps::hdf5::oarchive> kept_;
    HeldFile replaced_;  // the checkpoint the last publish replaced, closed by the next writer
};

class PendingCheckpoint {
public:
    struct LayersFirst {};
    static constexpr LayersFirst layers_first{};

    PendingCheckpoint(std::string path, TernaryStructure const& mera, int iteration, CheckpointImage* image = nullptr);
    PendingCheckpoint(std::string path, TernaryStructure const& mera, int iteration, LayersFirst,
                      CheckpointImage* image = nullptr);
    ~PendingCheckpoint();
    PendingCheckpoint(PendingCheckpoint const&) = delete;
    PendingCheckpoint& operator=(PendingCheckpoint const&) = delete;

    void rest_made(TernaryStructure const& mera);
    void publish();

private:
    void begin_whole(TernaryStructure const& mera);
    std::unique_ptr<alps::hdf5::oarchive>* kept_file() const;  // the image's file, or none
    // Closes the checkpoint that the image's last publish replaced, which frees it.
    void close_replaced() const;
    // Runs write() and then the flush on a thread of its own; false when no thread is to be had.
    template <class Write>
    bool start(Write write);

    std::string path_;
    std::string fresh_;
    int iteration_;
    CheckpointImage* image_;
    std::unique_ptr<TernaryStructure> layers_;     // the copy written (its layers only, first)
    std::unique_ptr<TernaryStructure> rest_copy_;  // the later copy, for a layers-first write
    std::promise<bool> rest_given_;                // true once rest_copy_ is made, false to give up
    bool rest_pending_ = false;                    // a layers-first thread waits for the rest
    bool begun_ = false;                           // written, or being written on the thread
    std::future<void> written_;
};

bool can_open(std::string const& path);
bool opens_if_present(std::string const& path);

void read_checkpoint(std::string const& path, TernaryStructure& mera, int& iteration);

void read_start_file(std::string const& path, TernaryStructure& mera);

#endif  // MERA_DRIVER_CHECKPOINT_FILE_HPP
