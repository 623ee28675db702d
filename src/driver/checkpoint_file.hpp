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
//  - `can_open(path)`: whether an input file stream on `path` opens (the file is closed again).
//  - `read_checkpoint(path, mera, iteration)` reads "/State" into the network and "/iteration"
//    into `iteration`; `read_start_file(path, mera)` reads "/State" only. Errors of the archive
//    and of the network's reader pass through.
#ifndef MERA_DRIVER_CHECKPOINT_FILE_HPP
#define MERA_DRIVER_CHECKPOINT_FILE_HPP

#include <string>

#include "network/ternary_structure.hpp"

void write_checkpoint(std::string const& path, TernaryStructure const& mera, int iteration);
void write_checkpoint_content(std::string const& file, TernaryStructure const& mera, int iteration);
void publish_checkpoint(std::string const& fresh, std::string const& path);

bool can_open(std::string const& path);

void read_checkpoint(std::string const& path, TernaryStructure& mera, int& iteration);

void read_start_file(std::string const& path, TernaryStructure& mera);

#endif  // MERA_DRIVER_CHECKPOINT_FILE_HPP
