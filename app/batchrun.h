// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's batch run as an object. start() takes the photos of the list; worker threads
// prepare them ahead (PhotoRun) and a writer thread writes each finished photo, with its fsync
// calls, strictly in list order; the run moves on in advance() when a photo is prepared and when a
// write is done, always from the event loop, and tells the window through signals what to show.
// Nothing here waits: neither on the disk nor in an event loop of its own. No widgets.
//
// One photo at a time is the run's own: it begins (photoStarted), is handed over once prepared
// with the settings as they are then (photoPrepared), is written, and leaves the run
// (photoWritten), or fails (photoFailed). Between two photos the run lets the event loop through
// once, so that a press on "STOP!" or a dialog opened meanwhile is seen before the next photo
// begins; while a window that the user must answer first is open (a modal dialog), no photo
// begins nor is handed over.

#include "app/photorun.h"
#include "datetext/datetext.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stampora {

class RunPhotos;

// None, photos being stamped, or stopped by a photo that failed ("STOP!" ends it).
enum class RunState { Idle, Running, Halted };

class BatchRun : public QObject {
    Q_OBJECT
public:
    // What the run reads from its window, afresh for every photo.
    struct Sources {
        std::function<PhotoRunSettings()> settings;
        std::function<const DateTextContext&()> dateContext;
        // Whether a photo that fails is passed over (read as each photo begins); otherwise the run
        // halts at it.
        std::function<bool()> passOverFailures;
        // A window open now that must be answered before the run goes on (a modal dialog), or none.
        std::function<QObject*()> blockingWindow;
    };

    // `workers`: as many threads prepare photos ahead (at least one).
    BatchRun(Sources sources, int workers, QObject* parent = nullptr);
    ~BatchRun() override;  // waits for a write in progress; the photos being prepared are dropped

    // Takes effect from the next run.
    void setWorkers(int workers);
    int workers() const { return workers_; }

    // Starts a run of `photos` (in list order) when idle. A run of none ends at once.
    void start(const std::vector<std::string>& photos);
    // Running: the photo begun is finished and written, then the run ends. Halted: the run ends.
    void stop();

    RunState state() const { return state_; }
    bool stopRequested() const { return stopRequested_; }
    int count() const { return static_cast<int>(photos_.size()); }
    // Photos written or passed over by this run (or the last one).
    int handled() const { return handled_; }
    // The messages of the photos passed over by this run (or the last one), in the order they
    // failed. Those photos stay at the head of the list, so the photo the run is at is that many
    // rows down.
    const std::vector<std::string>& passedOver() const { return passedOver_; }
    int head() const { return static_cast<int>(passedOver_.size()); }

    // Whether no photo is being prepared or written in the background now (nor dropped work
    // finishing).
    bool quiet() const;

    // Called on the writer thread just before each photo's output is written, with the output's
    // path; for tests (may block, may throw to fail the photo).
    void setBeforeWrite(std::function<void(const std::string& output)> hook);

signals:
    // `ordinal` counts from 1 over the run's photos.
    void photoStarted(int ordinal);
    // The photo as far as its preparation got; an error in it comes next as photoFailed.
    void photoPrepared(const stampora::PreparedPhoto& photo);
    void photoWritten(int ordinal);
    // `passedOver`: the run goes on with the next photo; otherwise it halts once the handlers of
    // this signal are done (it is still running meanwhile: an exit waits for it).
    void photoFailed(int ordinal, std::exception_ptr error, bool passedOver);
    void halted();
    // The run is over (every photo handled, or stopped); idle again.
    void finished();

private:
    // Where the run is with its current photo.
    enum class Phase { Idle, Between, Preparing, Writing, Reporting };

    void advance();
    bool waitForBlockingWindow();
    void beginPhoto();
    void handOver();
    void write(PreparedPhoto photo, const std::string& outDir);
    void written(std::exception_ptr error);
    void fail(std::exception_ptr error);
    void finish();
    void workerDone();
    void giveBackMemoryWhenQuiet();
    std::vector<std::string> ahead() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    Sources sources_;
    int workers_;
    std::unique_ptr<PhotoRun> photoRun_;  // made at the first run
    // What the writer thread keeps for a run (and alone uses): the run's photos, none of which an
    // output replaces before it is stamped, their files noted when the first photo is written.
    struct Writing {
        std::vector<std::string> photos;
        std::unique_ptr<RunPhotos> runPhotos;
    };
    std::shared_ptr<Writing> writing_;
    std::vector<std::string> photos_;
    std::size_t current_ = 0;  // the photo in hand, or the next one to begin
    int handled_ = 0;
    std::vector<std::string> passedOver_;
    RunState state_ = RunState::Idle;
    Phase phase_ = Phase::Idle;
    bool stopRequested_ = false;
    bool passOver_ = false;  // for the photo in hand
    bool giveBackPending_ = false;
    QTimer pause_;  // the pause between two photos
    QPointer<QObject> blocker_;
    std::function<void(const std::string&)> beforeWrite_;
    QThreadPool writer_;  // one thread; last, so that it is the first to go
};

}  // namespace stampora
