// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/batchrun.h"

#include "pipeline/pipeline.h"
#include "pipeline/runphotos.h"
#include "raster/memorybudget.h"

#include <QEvent>

#include <algorithm>

namespace stampora {

BatchRun::BatchRun(Sources sources, int workers, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), workers_(std::max(workers, 1)) {
    pause_.setSingleShot(true);
    pause_.setInterval(0);
    connect(&pause_, &QTimer::timeout, this, &BatchRun::advance);
    writer_.setMaxThreadCount(1);
}

BatchRun::~BatchRun() {
    writer_.waitForDone();
    photoRun_.reset();
}

void BatchRun::setWorkers(int workers) {
    workers_ = std::max(workers, 1);
    if (state_ == RunState::Idle)
        photoRun_.reset();
}

void BatchRun::setBeforeWrite(std::function<void(const std::string& output)> hook) {
    beforeWrite_ = std::move(hook);
}

bool BatchRun::quiet() const { return phase_ != Phase::Writing && (!photoRun_ || photoRun_->Quiet()); }

void BatchRun::start(const std::vector<std::string>& photos) {
    if (state_ != RunState::Idle)
        return;
    photos_ = photos;
    current_ = 0;
    handled_ = 0;
    passedOver_.clear();
    stopRequested_ = false;
    giveBackPending_ = false;
    // The run's photos' files are noted by the first write, on the writer thread: nothing is
    // written before it.
    writing_ = std::make_shared<Writing>();
    writing_->photos = photos_;
    if (!photoRun_) {
        photoRun_ = std::make_unique<PhotoRun>(
            workers_,
            [this] { QMetaObject::invokeMethod(this, &BatchRun::workerDone, Qt::QueuedConnection); },
            MemoryBudget::MachineDefault());
    }
    KeepFreedMemoryForPhotos();
    state_ = RunState::Running;
    if (photos_.empty()) {
        finish();
        return;
    }
    phase_ = Phase::Between;
    pause_.start();
}

void BatchRun::stop() {
    switch (state_) {
    case RunState::Idle:
        return;
    case RunState::Running:
        stopRequested_ = true;  // seen before the next photo begins
        return;
    case RunState::Halted:
        finish();
        return;
    }
}

// Goes as far as it can now; called whenever something the run waits for may have changed. The
// next photo begins only once the pause after the last one is over.
void BatchRun::advance() {
    if (state_ != RunState::Running || (phase_ != Phase::Between && phase_ != Phase::Preparing))
        return;
    if (phase_ == Phase::Between && pause_.isActive())
        return;
    if (waitForBlockingWindow())
        return;
    if (phase_ == Phase::Between)
        beginPhoto();
    else
        handOver();
}

// While a window the user must answer first is open, the run waits until it is hidden.
bool BatchRun::waitForBlockingWindow() {
    QObject* blocker = sources_.blockingWindow ? sources_.blockingWindow() : nullptr;
    if (!blocker)
        return false;
    if (blocker_ != blocker) {
        if (blocker_)
            blocker_->removeEventFilter(this);
        blocker_ = blocker;
        blocker->installEventFilter(this);
        connect(blocker, &QObject::destroyed, this, &BatchRun::advance, Qt::QueuedConnection);
    }
    return true;
}

bool BatchRun::eventFilter(QObject* watched, QEvent* event) {
    if (watched == blocker_ && event->type() == QEvent::Hide) {
        blocker_->removeEventFilter(this);
        disconnect(blocker_, nullptr, this, nullptr);
        blocker_ = nullptr;
        QMetaObject::invokeMethod(this, &BatchRun::advance, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void BatchRun::beginPhoto() {
    if (stopRequested_ || current_ >= photos_.size()) {
        finish();
        return;
    }
    passOver_ = sources_.passOverFailures && sources_.passOverFailures();
    phase_ = Phase::Preparing;
    emit photoStarted(static_cast<int>(current_) + 1);
    advance();
}

// The photo in hand and the next ones, as many as the workers prepare ahead.
std::vector<std::string> BatchRun::ahead() const {
    const std::size_t end =
        std::min(photos_.size(), current_ + static_cast<std::size_t>(photoRun_->Workers()) + 1);
    return std::vector<std::string>(photos_.begin() + static_cast<std::ptrdiff_t>(current_),
                                    photos_.begin() + static_cast<std::ptrdiff_t>(end));
}

// The photo in hand once it is prepared with the settings as they are now (a dialog saved
// meanwhile has it prepared anew).
void BatchRun::handOver() {
    std::optional<PreparedPhoto> photo;
    PhotoRunSettings settings;
    try {
        settings = sources_.settings();
        photo = photoRun_->Next(ahead(), settings, sources_.dateContext());
    } catch (...) {
        fail(std::current_exception());
        return;
    }
    if (!photo)
        return;  // workerDone comes back here
    emit photoPrepared(*photo);
    if (photo->error) {
        fail(photo->error);
        return;
    }
    write(std::move(*photo), settings.outDir);
}

void BatchRun::write(PreparedPhoto photo, const std::string& outDir) {
    phase_ = Phase::Writing;
    photo.frameCopy = QImage();  // shown already; the writer needs the bytes only
    auto job = std::make_shared<PreparedPhoto>(std::move(photo));
    writer_.start([this, job, outDir, index = current_, writing = writing_, hook = beforeWrite_]() mutable {
        std::exception_ptr error;
        try {
            if (!writing->runPhotos)
                writing->runPhotos =
                    std::make_unique<RunPhotos>(writing->photos, RunPhotos::OutputFolders::One);
            const std::string output = outDir + OutputName(job->path);
            writing->runPhotos->CheckOutput(index, output);
            if (hook)
                hook(output);
            job->Save(outDir);
            writing->runPhotos->MarkStamped(index, output);
        } catch (...) {
            error = std::current_exception();
        }
        job.reset();  // the bytes go on this thread
        // The run waits for this thread before it goes, so it is there to take the call.
        QMetaObject::invokeMethod(
            this, [this, error] { written(error); }, Qt::QueuedConnection);
    });
}

void BatchRun::written(std::exception_ptr error) {
    if (phase_ != Phase::Writing)
        return;
    if (error) {
        fail(error);
        return;
    }
    const int ordinal = static_cast<int>(current_) + 1;
    ++current_;
    ++handled_;
    phase_ = Phase::Between;
    emit photoWritten(ordinal);
    pause_.start();
}

void BatchRun::fail(std::exception_ptr error) {
    const int ordinal = static_cast<int>(current_) + 1;
    if (passOver_) {
        std::string message = "Unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {}
        passedOver_.push_back(message);
        ++current_;
        ++handled_;
        phase_ = Phase::Between;
        emit photoFailed(ordinal, error, true);
        pause_.start();
        return;
    }
    // Work done ahead on later photos is never written.
    photoRun_->Clear();
    phase_ = Phase::Reporting;
    emit photoFailed(ordinal, error, false);
    if (phase_ != Phase::Reporting)
        return;  // ended meanwhile
    phase_ = Phase::Idle;
    state_ = RunState::Halted;
    emit halted();
}

void BatchRun::finish() {
    pause_.stop();
    if (photoRun_)
        photoRun_->Clear();  // work done ahead (after a stop) is never written
    state_ = RunState::Idle;
    phase_ = Phase::Idle;
    stopRequested_ = false;
    giveBackPending_ = true;
    giveBackMemoryWhenQuiet();
    emit finished();
}

void BatchRun::workerDone() {
    giveBackMemoryWhenQuiet();
    advance();
}

// The photos' rasters and buffers were kept for the next photo; the idle window needs none. Given
// back once the last worker is done with the work it had in hand.
void BatchRun::giveBackMemoryWhenQuiet() {
    if (!giveBackPending_ || state_ != RunState::Idle || !quiet())
        return;
    giveBackPending_ = false;
    GiveBackFreedMemory();
    if (photoRun_)
        photoRun_->GiveBackMemory();
}

}  // namespace stampora
