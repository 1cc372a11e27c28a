// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/photorun.h"

#include "app/framecopy.h"
#include "jpeg/jpegfileio.h"
#include "raster/memorybudget.h"
#include "app/previewcopy.h"

#include <algorithm>
#include <memory>

namespace stampora {

// The run itself does not call this: the caller does, on a photo that Next handed back, which
// keeps the writes in list order although the preparation is parallel.
void PreparedPhoto::Save(const std::string& outDir) const {
    CreateFolderPath(outDir);
    jpegfileio::ReplaceFile(outDir + OutputName(path), bytes.data(), bytes.size(),
                            [this] { CheckSourceUnchanged(path, source); });
}

PreparedPhoto PreparePhoto(const std::string& path, const PhotoRunSettings& settings,
                           DateTextContext& context, MemoryBudget* budget) {
    using Stage = PreparedPhoto::Stage;
    PreparedPhoto photo;
    photo.path = path;
    try {
        // Declared before the job, so it is destroyed after it: the budget gets the room back only
        // when the memory it stands for is free.
        MemoryBudget::Reservation memory;  // given back after the job's raster and buffers
        PhotoJob job;
        // Called after Load and again after MakeDateText, because the size turns upright only with
        // the second step.
        const auto takeSize = [&] {
            photo.imageWidth = job.ImageWidth();
            photo.imageHeight = job.ImageHeight();
            photo.stampMargin = job.StampMargin();
        };
        job.Load(path);
        if (budget) {
            const JpegPicture& picture = job.Picture();
            // The need depends on the picture's size and kind, so it can be reserved only after
            // Load. This may block until other photos give their share back.
            memory = budget->Reserve(PhotoMemoryNeed(picture.Width(), picture.Height(), picture.Progressive(),
                                                     picture.Bytes().size()));
        }
        photo.source = job.SourceIdentity();
        takeSize();
        // `reached` is raised only after the fields of its stage are filled, so after a failure it
        // tells the caller which of them can be used.
        photo.reached = Stage::Loaded;
        job.MakeDateText(settings.date, context);
        takeSize();
        photo.dateText = job.DateText();
        photo.dateSource = job.DateTextSource();
        photo.reached = Stage::Dated;
        job.PrepareStamp(settings.style, settings.pixelsPerInch);
        const bool keepExif = settings.keepExif || WritesInPlace(path, settings.outDir + OutputName(path));
        if (settings.lossless) {
            // Only the blocks under the date are decoded: the frame's copy comes from the
            // output, decoded at the size the frame needs, unless the photo was encoded anew.
            if (job.EncodeLossless(settings.quality, keepExif)) {
                // The frame copy is decoded from the finished output, which nothing has checked
                // yet: `checked` keeps its default of false, so the decoder runs its precheck.
                const auto output = std::make_shared<const std::vector<std::uint8_t>>(job.Picture().Bytes());
                photo.frameCopy = PreviewCopy({output, job.Orientation(),
                                               FrameRect(job.ImageWidth(), job.ImageHeight()).size(),
                                               job.Picture().MaxPixels()});
            } else {
                photo.frameCopy = FrameCopy(job.Bitmap());
            }
            photo.reached = Stage::Stamped;
        } else {
            job.Decode();
            job.DrawStamp();
            // Copied before encoding, so a photo whose encoding fails can still be shown with its
            // stamp.
            photo.frameCopy = FrameCopy(job.Bitmap());
            photo.reached = Stage::Stamped;
            job.Encode(settings.quality, keepExif);
        }
        photo.bytes = job.Picture().Bytes();
        photo.reached = Stage::Encoded;
    } catch (...) {
        photo.error = std::current_exception();
    }
    return photo;
}

// One place in the list. The deque and the worker share ownership, so a slot can leave the deque
// while its photo is still being prepared. The worker reads path, settings and context without the
// lock.
struct PhotoRun::Slot {
    Slot(std::string p, const PhotoRunSettings& s, const DateTextContext& c)
        : path(std::move(p)), settings(s), context(c) {}
    enum class State { Queued, Working, Ready };
    const std::string path;
    const PhotoRunSettings settings;
    // A copy for this photo alone, because making the date text takes the context by non-const
    // reference and several workers do so at once.
    DateTextContext context;
    // Under the run's mutex:
    State state = State::Queued;
    bool dropped = false;
    PreparedPhoto photo;
};

PhotoRun::PhotoRun(int workers, std::function<void()> ready, std::uint64_t memoryBudget)
    : workers_(std::max(workers, 1)),
      ready_(std::move(ready)),
      budget_(std::make_unique<MemoryBudget>(memoryBudget)) {}

// Photos in work cannot be interrupted: they are marked as dropped and the join waits for them.
// `ready_` may therefore still be called while this runs.
PhotoRun::~PhotoRun() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& slot : slots_) slot->dropped = true;
        slots_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Brings the slots in line with ahead[first] onwards; the caller must hold the mutex. With 3
// workers, 5 paths and first = 1, 3 slots are wanted; with first = 4, only 1. A `first` past the
// end gives 0 instead of letting the unsigned subtraction wrap.
void PhotoRun::Match(const std::vector<std::string>& ahead, std::size_t first,
                     const PhotoRunSettings& settings, const DateTextContext& context) {
    const std::size_t wanted =
        first < ahead.size() ? std::min(ahead.size() - first, static_cast<std::size_t>(workers_)) : 0;
    bool queued = false;
    for (std::size_t i = 0; i < wanted; ++i) {
        const std::string& path = ahead[first + i];
        // The context is not compared, so a new context alone does not cause the work to be done
        // again.
        if (i < slots_.size() && slots_[i]->path == path && slots_[i]->settings == settings)
            continue;
        auto slot = std::make_shared<Slot>(path, settings, context);
        if (i < slots_.size()) {
            // A worker may still hold the old slot; the mark tells it to discard the result.
            slots_[i]->dropped = true;
            slots_[i] = std::move(slot);
        } else {
            slots_.push_back(std::move(slot));
        }
        queued = true;
    }
    while (slots_.size() > wanted) {
        slots_.back()->dropped = true;
        slots_.pop_back();
    }
    if (queued) {
        // The threads start with the first queued photo. They block on the mutex, held here, until
        // the caller lets go of it.
        while (threads_.size() < static_cast<std::size_t>(workers_))
            threads_.emplace_back([this] { Work(); });
        wake_.notify_all();
    }
}

std::optional<PreparedPhoto> PhotoRun::Next(const std::vector<std::string>& ahead,
                                            const PhotoRunSettings& settings,
                                            const DateTextContext& context) {
    std::lock_guard lock(mutex_);
    // Matching first makes sure that a result for an old path or old settings is not the one
    // returned.
    Match(ahead, 0, settings, context);
    if (slots_.empty() || slots_.front()->state != Slot::State::Ready)
        return std::nullopt;
    PreparedPhoto photo = std::move(slots_.front()->photo);
    slots_.pop_front();
    // The list still begins with the photo just taken, hence 1. With 2 workers and A, B, C: A is
    // returned, B stays, C is queued. The next call's list has to begin with B, or the slots no
    // longer line up and are prepared anew.
    Match(ahead, 1, settings, context);
    return photo;
}

void PhotoRun::Clear() {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) slot->dropped = true;
    slots_.clear();
}

bool PhotoRun::Quiet() const {
    std::lock_guard lock(mutex_);
    // Queued photos that no worker has picked up yet do not count.
    return working_ == 0;
}

void PhotoRun::GiveBackMemory() {
    {
        std::lock_guard lock(mutex_);
        ++giveBackRound_;
    }
    wake_.notify_all();
}

void PhotoRun::Work() {
    std::unique_lock lock(mutex_);
    // A new thread starts at the current round, so it does not answer requests made before it
    // existed.
    unsigned givenBack = giveBackRound_;
    for (;;) {
        std::shared_ptr<Slot> slot;
        wake_.wait(lock, [&] {
            // A request to give memory back goes before a queued photo; `slot` stays empty then,
            // and the photo is found on the next pass.
            if (stopping_ || givenBack != giveBackRound_)
                return true;
            // The first photo in list order that nobody works on yet.
            const auto found = std::find_if(slots_.begin(), slots_.end(),
                                            [](const auto& s) { return s->state == Slot::State::Queued; });
            if (found == slots_.end())
                return false;
            slot = *found;
            return true;
        });
        if (stopping_)
            return;
        if (givenBack != giveBackRound_) {
            givenBack = giveBackRound_;
            lock.unlock();
            GiveBackThreadArena();
            lock.lock();
            continue;
        }
        // The lock has been held since the slot was found, so two workers cannot take the same
        // photo.
        slot->state = Slot::State::Working;
        ++working_;
        lock.unlock();
        PreparedPhoto photo = PreparePhoto(slot->path, slot->settings, slot->context, budget_.get());
        lock.lock();
        --working_;
        if (!slot->dropped) {
            slot->photo = std::move(photo);
            slot->state = Slot::State::Ready;
        }
        lock.unlock();
        // A dropped photo's bytes go here (the raster went with the job).
        photo = PreparedPhoto();
        // Called without the mutex, so the callback may use the run's methods without a deadlock.
        // The worker no longer counts as working by now.
        ready_();
        lock.lock();
    }
}

}  // namespace stampora
