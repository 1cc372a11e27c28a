// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's batch run on worker threads. Photos are read, dated, decoded, stamped and encoded
// into memory ahead of time, several at once, and handed back strictly in list order; the caller
// writes each one and shows its frame-sized copy. What is prepared belongs to one place in the
// list and one set of settings: when either changes, the work is done again. Uses QtGui (through
// the stamp drawing and the frame copy) but no widgets.

#include "datetext/datetext.h"
#include "datetext/photodate.h"
#include "fileio/fileidentity.h"
#include "draw/drawstamp.h"
#include "pipeline/pipeline.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace stampora {

// Everything a photo is stamped with, read afresh from the settings for every photo.
struct PhotoRunSettings {
    DateChoice date;
    StampStyle style;
    std::uint8_t quality = 100;
    int pixelsPerInch = 96;
    bool keepExif = false;  // a photo whose output replaces it keeps its metadata regardless
    bool lossless = false;
    std::string outDir;  // the output folder, with its trailing separator
    bool operator==(const PhotoRunSettings&) const = default;
};

// One photo as far as its preparation got: the steps of PhotoJob up to the encoded bytes.
struct PreparedPhoto {
    enum class Stage {
        None,     // not even read
        Loaded,   // read, the header's size known
        Dated,    // the date text made, the size upright
        Stamped,  // the stamp drawn: the info line and the frame copy are there
        Encoded,  // the output's bytes are there
    };

    std::string path;
    Stage reached = Stage::None;
    int imageWidth = 0, imageHeight = 0, stampMargin = 0;
    std::string dateText;
    DateSource dateSource = DateSource::None;
    QImage frameCopy;  // the stamped photo at the size the preview frame shows it
    std::vector<std::uint8_t> bytes;
    fileio::FileIdentity source;  // the file that was read
    std::exception_ptr error;     // what stopped the preparation before Encoded

    // Creates `outDir` with every missing parent (an uncreatable folder fails on the write) and
    // safely replaces outDir + OutputName(path) by the bytes, as PhotoJob::Save does: not when the
    // photo's file has changed since it was read.
    void Save(const std::string& outDir) const;
};

class MemoryBudget;

// Runs the pipeline's steps on one photo, as StampPhoto does up to the write; never throws (a
// failure is kept in `error`). With a `budget`, the photo reserves what it needs from it once its
// header is known and holds it until its raster is gone (PhotoMemoryNeed), waiting while the other
// workers' photos leave too little room; a photo that needs more than the whole budget fails.
PreparedPhoto PreparePhoto(const std::string& path, const PhotoRunSettings& settings,
                           DateTextContext& context, MemoryBudget* budget = nullptr);

class PhotoRun {
public:
    // `workers` threads (at least one), started when first needed, whose photos share a memory
    // budget of `memoryBudget` bytes (see PreparePhoto). `ready` is called from a worker thread
    // whenever a worker is done with a photo, prepared or dropped meanwhile; it must not throw.
    PhotoRun(int workers, std::function<void()> ready, std::uint64_t memoryBudget);
    ~PhotoRun();  // waits for the photos being prepared, which are dropped
    PhotoRun(const PhotoRun&) = delete;
    PhotoRun& operator=(const PhotoRun&) = delete;

    int Workers() const { return workers_; }

    // `ahead`: the paths of the photos to come, in list order, the first being the one to write
    // now; at most Workers() + 1 are looked at. Work already given for the same path at the same
    // place with the same settings goes on; anything else is dropped and given anew. Returns the
    // first photo once it is prepared, and then sets the next Workers() photos going, so that at
    // most Workers() photos are in hand besides the one returned. Call it on one thread only.
    std::optional<PreparedPhoto> Next(const std::vector<std::string>& ahead, const PhotoRunSettings& settings,
                                      const DateTextContext& context);

    // Drops every photo given: none of them is handed back.
    void Clear();

    // Whether no worker is preparing a photo now (one dropped included).
    bool Quiet() const;

    // Once every worker is quiet, each one hands the free memory of its own malloc arena back to the
    // system (see GiveBackFreedMemory); a worker busy meanwhile does so when its photo is done.
    void GiveBackMemory();

private:
    struct Slot;
    void Match(const std::vector<std::string>& ahead, std::size_t first, const PhotoRunSettings& settings,
               const DateTextContext& context);
    void Work();

    const int workers_;
    const std::function<void()> ready_;
    std::unique_ptr<MemoryBudget> budget_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Slot>> slots_;  // in list order
    bool stopping_ = false;
    int working_ = 0;             // workers preparing a photo
    unsigned giveBackRound_ = 0;  // raised by GiveBackMemory; each worker follows it once
    std::vector<std::thread> threads_;
};

}  // namespace stampora
