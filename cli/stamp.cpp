// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-cli stamp: the window's batch run without a window, on several photos at a time.
// Every photo goes through the same one-photo pipeline as the window's run, so the same settings
// and pixels per inch give the same output bytes.

#include "cli/stamp.h"

#include "cli/stampbatch.h"
#include "cli/stampoptions.h"
#include "datetext/timeshift.h"

#include "fileio/fileio.h"
#include "settings/settings.h"
#include "draw/stampface.h"
#include "raster/memorybudget.h"
#include "pipeline/pipeline.h"
#include "pipeline/runphotos.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stampora::cli {

namespace {

// Runs the stamping batch from the command line. RunStamp first settles what can be refused:
// options, settings with their overrides, the list of photos, then the output paths and their
// conflicts. Only after that does it catch signals and give RunBatch a callback that handles one
// photo. The callback's outcome, or the failure, reaches a BatchObserver: StampReporter in a real
// run, DryRunPrinter in a dry one. Photos, outputs and observer calls are tied together by one
// index, so the lists must not be reordered once the outputs are worked out.
constexpr const char* kPrefix = "stampora-cli stamp: ";
// The note of a photo written without a date.
constexpr const char* kUndatedNote = "no shooting date; written without a date";

// Wraps the names by counting the characters already on the line. An item of 7 characters, comma
// included, opens a line at 2 + 7 = 9, and a second one brings it to 17.
std::string ColorNameList() {
    std::string list;
    std::size_t lineLength = 0;
    for (std::size_t i = 0; i < StampColorList().size(); ++i) {
        std::string item = StampColorList()[i].name;
        item += i + 1 < StampColorList().size() ? "," : ".";
        // The 1 is the blank in front of the item. With 68 characters on the line an item of 7
        // just fits (76); with 69 it starts a new line.
        if (lineLength + item.size() + 1 > 76) {
            list += "\n";
            lineLength = 0;
        }
        list += lineLength == 0 ? "  " : " ";
        list += item;
        lineLength += item.size() + (lineLength == 0 ? 2 : 1);
    }
    return list + "\n";
}

// Put together at run time because the colour names come from StampColorList, so the help follows
// that table without being edited.
std::string UsageText() {
    std::ostringstream text;
    text << "Usage: stampora-cli stamp [OPTIONS] PATH...\n"
            "\n"
            "Prints each photo's shooting date onto it, as the window's \"GO!\" does, and writes the\n"
            "result into the output folder under the photo's own file name (or with --suffix).\n"
            "Each PATH is a photo, or a folder whose *.jpg, *.jpeg, *.heic, *.heif and *.avif files\n"
            "(any letter case) are taken. A HEIF photo (HEIC, HEIF, AVIF) is written as a JPEG file\n"
            "named .jpg (IMG_0001.HEIC gives IMG_0001.JPG).\n"
            "\n"
            "Before anything is written, every output path is worked out. When two photos would\n"
            "write the same output (letter case does not count), the command refuses: --relative-to\n"
            "keeps their folders apart. When an output is one of the photos themselves (however it\n"
            "is named: ./, .. and links count), it refuses unless --in-place is given; when one is\n"
            "an existing file that is no photo of the run, it refuses unless --overwrite or\n"
            "--skip-existing is given. A file that appears at an output's place while the run goes\n"
            "on (another run writing the same folder) is never replaced without --overwrite: that\n"
            "photo fails. A photo replaced in place is replaced safely, never left half written,\n"
            "and keeps its EXIF, XMP and IPTC data whatever --no-keep-exif says.\n"
            "\n"
            "The settings are the window's: date.ini beside the program when there is one, else\n"
            "$XDG_CONFIG_HOME/stampora/date.ini (~/.config/stampora/date.ini), read as the window\n"
            "reads them.\n"
            "Each option below overrides one setting (its date.ini key in brackets) for this run only;\n"
            "nothing is saved.\n"
            "\n"
            "Options:\n"
            "  --settings FILE    read the settings from FILE instead\n"
            "  --out DIR          output folder, made with every missing parent [OutDir]\n"
            "  --quality N        JPEG quality, 0 to 100 [Compression]\n"
            "  --corner CORNER    lefttop, righttop, leftbottom or rightbottom [DatePos]\n"
            "  --color COLOR      a colour name of the list below (letter case and blanks do not\n"
            "                     count), #RRGGBB, or the number as date.ini stores it (decimal, or\n"
            "                     hexadecimal after 0x) [ColorDate]\n"
            "  --font FACE        font face of the date [font]\n"
            "  --date-format FMT  date format, such as dd.mm.yyyy [DateFormat]\n"
            "  --time-format FMT  time format, such as hh:nn [TimeFormat]\n"
            "  --no-date          leave the date out [ShowDate]\n"
            "  --no-time          leave the time of day out [ShowTime]\n"
            "  --fixed-date DATE  stamp DATE, written dd.mm.yyyy, on every photo in place of the\n"
            "                     camera's date [useOtherDate, OtherDate]\n"
            "  --date-fallback none|name|mtime\n"
            "                     what to stamp on a photo without a shooting date: nothing (none);\n"
            "                     the EXIF block's digitized or modified date, else a date in the\n"
            "                     file name (name); as name, else the file's modification time\n"
            "                     (mtime). A day found without its time is stamped without the\n"
            "                     time part [DateFallback]\n"
            "  --time-shift SHIFT move every date from the camera's clock (EXIF, XMP, file\n"
            "                     name, file time) by SHIFT, written [+|-]Y:M:D H:M:S as\n"
            "                     exiftool takes it, or short: +1:30 (hours:minutes), +2d,\n"
            "                     -1d 3:00, +1y; 0 for none. A fixed date and a sidecar's\n"
            "                     correction stay; kept EXIF and XMP dates move alike, GPS\n"
            "                     and IPTC dates do not [TimeShift]\n"
            "  --edge none|outline|shadow\n"
            "                     what sets the date off from the picture: nothing, an outline\n"
            "                     all round it, or a soft shadow down and to the right, in black\n"
            "                     for a light date colour and white for a dark one [StampEdge]\n"
            "  --keep-exif, --no-keep-exif\n"
            "                     keep (the default), or leave out, the photo's EXIF, XMP, IPTC,\n"
            "                     comments and other application data: kept, EXIF says the picture\n"
            "                     is upright and gives its size, and the EXIF thumbnail goes\n"
            "                     [KeepExif]. A colour profile is always kept\n"
            "  --lossless, --no-lossless\n"
            "                     change only the picture's blocks under the date, keeping the\n"
            "                     photo's own quality, sampling and orientation (--quality does\n"
            "                     not apply); a photo that cannot be done so is encoded anew and\n"
            "                     named on stderr [Lossless]\n"
            "  --dpi N            pixels per inch of the screen the date's size is reckoned for:\n"
            "                     the window uses its screen's, this command 96 unless told\n"
            "  -r, --recursive    also take the photos of every sub-folder of a folder PATH\n"
            "                     (sub-folders in name order; links and the output folder are\n"
            "                     skipped); their outputs keep the sub-folder tree under the output\n"
            "                     folder (OUT/100CANON/IMG_0001.JPG)\n"
            "  -j, --jobs N       stamp N photos at a time (default: one per core)\n"
            "  --max-memory MB    the memory that the photos being stamped may take together\n"
            "                     (default: three quarters of the machine's memory); a photo that\n"
            "                     needs more fails, others wait for room\n"
            "  --relative-to DIR  write each photo under the output folder at its path relative to\n"
            "                     DIR (DIR/100CANON/IMG_0001.JPG to OUT/100CANON/IMG_0001.JPG),\n"
            "                     for photos from arguments, folders, -r and --files-from alike; a\n"
            "                     photo outside DIR is a usage error\n"
            "  --skip-existing    skip a photo whose output is there already, and a photo stamped\n"
            "                     in place by an earlier run (it carries our mark): a stopped run\n"
            "                     run again finishes the rest, and no photo gets a second date\n"
            "  --in-place         allow an output to replace one of the photos themselves\n"
            "  --overwrite        allow an output to replace an existing file that is no photo of\n"
            "                     the run\n"
            "  --suffix TEXT      write NAME + TEXT + extension, e.g. IMG_0001_dated.JPG with\n"
            "                     --suffix _dated, so that the photos can be stamped beside the\n"
            "                     originals\n"
            "  --files-from FILE  also take the PATHs listed in FILE (- for standard input), one per\n"
            "                     line, after those given as arguments\n"
            "  -0, --null         the names in the --files-from list end with NUL, not a line break\n"
            "  -q, --quiet        print only the failures, the warnings and the summary line\n"
            "  --dry-run          write nothing; print one line per photo: its path, the date text\n"
            "                     it would get, the path it would write and where the date comes\n"
            "                     from (exif, xmp, sidecar, name, mtime, fixed, or none for no\n"
            "                     date), separated by tabs\n"
            "  -h, --help         show this text\n"
            "\n"
            "Options take their value as the next argument or after '=' (--quality=90, -j4);\n"
            "'--' ends the options.\n"
            "\n"
            "Colour names:\n"
         << ColorNameList()
         << "\n"
            "The output is the same whatever the number of jobs. An output never replaces another\n"
            "photo of the run that is not stamped yet, nor one stamped in place: that photo fails\n"
            "instead. A photo that changes while it is stamped (still being copied in) fails and is\n"
            "left as it is.\n"
            "\n"
            "A photo that fails is reported as 'PATH: message' on standard error and the others go\n"
            "on. A photo without a shooting date (and no date from --date-fallback) is stamped\n"
            "without one and reported as 'PATH: no shooting date; written without a date', unless a\n"
            "fixed date or --no-date --no-time was asked for. A block of a photo's metadata that\n"
            "cannot be kept safely is left out and reported as 'PATH: warning: message', and so is\n"
            "a photo that --lossless had to encode anew; the photo is still written. A summary line\n"
            "follows: the photos stamped (and of those, the ones without a date, encoded anew or\n"
            "with metadata left out), skipped, failed and not done, and the output folder. When standard\n"
            "error is a terminal, a progress line shows the photos done, their total and the rate.\n"
            "Ctrl+C (or SIGTERM, or SIGHUP when the terminal closes) lets the photos in progress\n"
            "finish and stops; a second one ends at once. Names in these lines are escaped as in\n"
            "--dry-run's.\n"
            "\n"
            "Exit status: 0 when every photo was stamped, 1 when some photo failed, 2 for a usage\n"
            "error, an unreadable --settings file or a refused output (found before any photo is\n"
            "touched), 128 + the signal's number when stopped by one (130 for Ctrl+C).\n"
            "\n"
            "Example:\n"
            "  stampora-cli stamp -r --out ~/Stamped --corner rightbottom --color yellow ~/Photos/2024\n"
            "  find /card/DCIM -iname '*.jpg' -print0 |\n"
            "    stampora-cli stamp -0 --files-from - --relative-to /card/DCIM --skip-existing --out "
            "~/Stamped\n";
    return text.str();
}

// These two are all that the signal handler touches. They are atomics because the handler may
// interrupt any thread while others read them; a lock or an allocation in the handler could
// deadlock.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};

extern "C" void OnInterrupt(int signal) {
    int none = 0;
    // Only the first signal is recorded, as the exchange succeeds just while the value is still 0.
    // The number is stored before the flag is raised, so whoever sees stopRequested set also finds
    // a signal number for the exit status.
    stopSignal.compare_exchange_strong(none, signal);
    stopRequested.store(true);
}

// The first Ctrl+C, SIGTERM or SIGHUP asks for a stop between photos; the handler then resets
// itself, so a second one of the same kind ends the process at once. A signal that the caller
// ignores stays ignored (nohup, a background job). A write over the file size limit fails with
// EFBIG and is reported like any failed write, rather than ending the process.
void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // The current action is only queried first, with a null new action, since installing the
        // handler straight away would already have replaced an ignored signal.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

// Failures as "PATH: message"; photos written without a date (unless quiet), encoded anew or with
// a block of metadata left out (always: the user's data is at stake) as "PATH: note"; skipped
// photos (unless quiet) as "PATH: skipped: why"; and the progress line when standard error is a
// terminal. Counts what the summary line adds up.
class StampReporter : public BatchObserver {
public:
    // Keeps a reference to `photos`, so the list must outlive the reporter. The counters have no
    // lock, so calls to the observer must not overlap.
    StampReporter(const std::vector<std::string>& photos, bool showProgress, bool quiet,
                  ReasonLanguage language)
        : photos_(photos),
          showProgress_(showProgress),
          quiet_(quiet),
          language_(language),
          start_(Clock::now()) {
        // Shows the bar at 0 before the first photo is finished; the first one may take a while.
        Draw(true);
    }

    // Each value counts photos, not notes, and one photo may be in more than one of them, so the
    // three need not add up to the photos stamped.
    struct Counts {
        std::size_t undated = 0;
        std::size_t encodedAnew = 0;
        std::size_t metadataLeftOut = 0;
    };

    // `notes`: the photo's notes, one a line, each starting with its kind; empty for a photo
    // stamped as wanted.
    void Done(std::size_t index, const std::string& notes) override {
        ++done_;
        std::istringstream lines(notes);
        bool encodedAnew = false, metadataLeftOut = false;
        for (std::string note; std::getline(lines, note);) {
            // Compared as a whole line, so the callback in RunStamp has to write this very
            // constant.
            const bool undated = note == kUndatedNote;
            if (undated)
                ++counts_.undated;
            else if (note.rfind(std::string("warning: ") + kEncodedAnewWarning, 0) == 0)
                encodedAnew = true;
            else
                metadataLeftOut = true;
            // Quiet hides only the missing date; the photo is counted above all the same and shows
            // up in the summary line.
            if (!quiet_ || !undated) {
                Clear();
                std::cerr << Escaped(photos_[index]) << ": " << Escaped(note) << '\n';
            }
        }
        // The flags add at most 1 per photo, so three warnings about left-out metadata on one
        // photo still count as one photo.
        counts_.encodedAnew += encodedAnew;
        counts_.metadataLeftOut += metadataLeftOut;
        // Redraws may be held back by the time limit in Draw, but the last photo forces one so
        // that the bar ends at the full count.
        Draw(Finished() == photos_.size());
    }

    void Skipped(std::size_t index, const std::string& why) override {
        ++skipped_;
        if (!quiet_) {
            Clear();
            std::cerr << Escaped(photos_[index]) << ": skipped: " << Escaped(why) << '\n';
        }
        Draw(Finished() == photos_.size());
    }

    const Counts& Noted() const { return counts_; }

    // Printed even when quiet. The bar is wiped before the message and forced back after it, so
    // that the message does not run into the bar's text.
    void Failed(std::size_t index, const std::string& message) override {
        ++failed_;
        Clear();
        std::cerr << Escaped(photos_[index]) << ": " << Escaped(WithJpegReason(message, language_)) << '\n';
        Draw(true);
    }

    void Clear() {
        // Returns to the start of the line and erases to its end. Without a progress line nothing
        // is sent, which keeps the escape sequence out of a log file.
        if (showProgress_)
            std::cerr << "\r\033[K" << std::flush;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Skipped and failed photos count as finished too; otherwise the bar could not reach its
    // total.
    std::size_t Finished() const { return done_ + skipped_ + failed_; }

    void Draw(bool now) {
        if (!showProgress_)
            return;
        const Clock::time_point time = Clock::now();
        // At most one unforced redraw in 100 ms, so that a run of quickly skipped photos does not
        // spend its time on the terminal.
        if (!now && time - lastDraw_ < std::chrono::milliseconds(100))
            return;
        lastDraw_ = time;
        const std::size_t finished = Finished();
        const std::size_t total = photos_.size();
        constexpr std::size_t kWidth = 30;
        // Multiplied before dividing, as this is integer arithmetic: 50 of 200 photos give 50 * 30
        // / 200 = 7 marks and 23 dashes. An empty list shows a full bar instead of dividing by
        // zero. The result must not exceed kWidth, or the count of dashes below would wrap around.
        const std::size_t filled = total ? finished * kWidth / total : kWidth;
        const double seconds = std::chrono::duration<double>(time - start_).count();
        char rate[32];
        // The average since the start, skipped and failed photos included, not the current speed.
        std::snprintf(rate, sizeof rate, "%.2f", seconds > 0 ? static_cast<double>(finished) / seconds : 0.0);
        std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '-') << "] "
                  << finished << '/' << total << "  " << rate << " photos/s";
        if (failed_)
            std::cerr << "  " << failed_ << " failed";
        // Erases what a longer earlier line left to the right of this one.
        std::cerr << "\033[K" << std::flush;
    }

    const std::vector<std::string>& photos_;
    const bool showProgress_;
    const bool quiet_;
    const ReasonLanguage language_;
    const Clock::time_point start_;
    Clock::time_point lastDraw_{};
    std::size_t done_ = 0;
    std::size_t skipped_ = 0;
    std::size_t failed_ = 0;
    Counts counts_;
};

// Where a date came from, as the dry run names it.
const char* SourceName(DateSource source) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when DateSource gains one. Until it is handled, such a source is printed as "none".
    switch (source) {
    case DateSource::Exif:
    case DateSource::ExifDigitized:
    case DateSource::ExifDateTime:
        return "exif";
    case DateSource::Xmp:
        return "xmp";
    case DateSource::Sidecar:
        return "sidecar";
    case DateSource::FileName:
        return "name";
    case DateSource::FileTime:
        return "mtime";
    case DateSource::Fixed:
        return "fixed";
    case DateSource::None:
        break;
    }
    return "none";
}

// The dry run's lines, printed in list order whatever order the workers finish in. Each worker
// makes its photo's whole line.
class DryRunPrinter : public BatchObserver {
public:
    DryRunPrinter(const std::vector<std::string>& photos, ReasonLanguage language)
        : photos_(photos), language_(language) {}

    // The line is held back until all photos before it are settled. It arrives complete, escaped
    // and with its line break, so nothing is added here.
    void Done(std::size_t index, const std::string& line) override {
        lines_[index] = line;
        Flush();
    }

    void Failed(std::size_t index, const std::string& message) override {
        std::cerr << Escaped(photos_[index]) << ": " << Escaped(WithJpegReason(message, language_)) << '\n';
        // An empty line stands in for the failed photo. Without it Flush would wait at this index
        // for good and print none of the lines after it. The message itself goes to standard error
        // at once, out of list order.
        lines_[index] = std::string();
        Flush();
    }

    void Skipped(std::size_t index, const std::string& why) override {
        std::cerr << Escaped(photos_[index]) << ": skipped: " << Escaped(why) << '\n';
        lines_[index] = std::string();
        Flush();
    }

private:
    void Flush() {
        // Prints the unbroken stretch that starts at next_. When photos 2 and 1 finish before
        // photo 0, both wait in the map; once 0 comes in, all three are printed in order and next_
        // becomes 3.
        for (auto line = lines_.find(next_); line != lines_.end(); line = lines_.find(next_)) {
            std::cout << line->second;
            lines_.erase(line);
            ++next_;
        }
        std::cout.flush();
    }

    const std::vector<std::string>& photos_;
    const ReasonLanguage language_;
    std::map<std::size_t, std::string> lines_;
    std::size_t next_ = 0;
};

// The refusal of two photos that would write one output file.
int RefusedSharedOutput(const std::vector<std::string>& photos, const std::vector<std::string>& outputs,
                        const SharedOutput& shared) {
    std::cerr << kPrefix << Escaped(photos[shared.first]) << " and " << Escaped(photos[shared.second])
              << " would both write " << Escaped(outputs[shared.second]);
    if (shared.more)
        std::cerr << " (and " << shared.more << " more photos share an output with another)";
    // IMG_0001.HEIC and IMG_0001.JPG in one folder both give IMG_0001.JPG. Keeping folders apart
    // does not help there, so the advice for HEIF photos is a different one.
    if (HasHeifExtension(photos[shared.first]) || HasHeifExtension(photos[shared.second]))
        std::cerr << "; a HEIF photo's output is named .jpg: stamp the HEIF photos in a run of their own "
                     "with --suffix TEXT, or into an --out of their own\n";
    else
        std::cerr << "; --relative-to DIR keeps each photo's folder under the output folder, or stamp "
                     "each folder into an --out of its own\n";
    std::cerr << kPrefix << "nothing was written\n";
    return kExitUsage;
}

// Tells once when the stamp's face is neither the one the settings name nor a documented
// stand-in for it: the photos would look other than the settings say. When there is no face at
// all, each photo tells so as it fails.
void WarnOfSubstitutedFace(const std::string& font) {
    try {
        const StampFace face = FindStampFace(font);
        if (face.substituted)
            std::cerr << kPrefix << "warning: font \"" << Escaped(face.requested) << "\" not found; using \""
                      << Escaped(face.family) << "\"\n";
    } catch (const std::exception&) {}
}

// `message` may hold names and values from the command line: it is printed escaped.
int HelpfulUsageError(const std::string& message) {
    // The whole message is escaped, so a line break put into it on purpose would come out as \x0A.
    std::cerr << kPrefix << Escaped(message) << "\nRun 'stampora-cli stamp --help' for the options.\n";
    return kExitUsage;
}

// The refusal of an output that the run was not told it may write.
int RefusedOutput(const OutputConflict& conflict) {
    // The kind decides which path is named: the photo that would be lost, or the existing file
    // that is in the way.
    if (conflict.kind == OutputConflict::Kind::InputPhoto) {
        std::cerr << kPrefix << Escaped(conflict.photo)
                  << " would be written over by a stamped photo (it is one of the photos to stamp); "
                     "--in-place allows it, --suffix TEXT or another --out avoids it\n";
    } else {
        std::cerr << kPrefix << Escaped(conflict.output)
                  << " exists already and is no photo of this run; "
                     "--overwrite allows replacing it, --suffix TEXT or another --out avoids it\n";
    }
    std::cerr << kPrefix << "nothing was written\n";
    return kExitUsage;
}

// The names of every --files-from list, in order; false (with the message said) when one cannot
// be read.
bool ReadPathLists(const StampOptions& options, std::vector<std::string>& paths) {
    // Names are appended list by list behind the arguments, which gives the order the usage text
    // promises. One unreadable list ends the run before any photo is touched.
    for (const std::string& list : options.listFiles) {
        std::string text;
        int error = 0;
        if (list == "-") {
            error = fileio::ReadToEnd(STDIN_FILENO, text);
        } else {
            fileio::FileDescriptor file(::open(list.c_str(), O_RDONLY | O_CLOEXEC));
            error = file.IsOpen() ? fileio::ReadToEnd(file.Get(), text) : errno;
        }
        if (error != 0) {
            // The returned status is dropped here, as RunStamp itself returns kExitUsage when this
            // function gives false.
            HelpfulUsageError("cannot read the list '" + list + "': " + std::strerror(error));
            return false;
        }
        const std::vector<std::string> names = SplitPathList(text, options.nulSeparated);
        paths.insert(paths.end(), names.begin(), names.end());
    }
    return true;
}

// Whether the settings file can be read: 0, ENOENT when there is none, else why it cannot (a
// folder or other non-file counts as EISDIR or EINVAL). Reading it, not asking access(), is what
// tells for root and for damaged media too.
int SettingsFileError(const std::string& path) {
    const fileio::OpenedFile opened = fileio::OpenRegularFile(path);
    if (opened.notRegular)
        return EINVAL;
    if (opened.error != 0)
        return opened.error;
    // The text is read only to see whether reading works, and is thrown away; LoadINI opens the
    // file again by itself.
    std::string text;
    return fileio::ReadToEnd(opened.file.Get(), text);
}

}  // namespace

const char* StampUsage() {
    // Built on the first call and kept until the program ends, so the returned pointer stays
    // valid.
    static const std::string text = UsageText();
    return text.c_str();
}

int RunStamp(const std::vector<std::string>& args) {
    StampOptions options;
    try {
        options = ParseStampOptions(args);
    } catch (const UsageError& e) {
        return HelpfulUsageError(e.what());
    }
    if (options.help) {
        std::cout << StampUsage();
        return kExitOk;
    }

    const std::string iniPath = options.settingsFile.value_or(SettingsFilePath());
    const int iniError = SettingsFileError(iniPath);
    // A file named with --settings must be readable, and a missing one is refused too. The default
    // file may be missing without a word, while any other error on it gives a warning and the run
    // goes on.
    if (options.settingsFile && iniError != 0)
        return HelpfulUsageError("cannot read the settings file '" + iniPath +
                                 "': " + fileio::SystemErrorText(iniError));
    if (iniError != 0 && iniError != ENOENT) {
        std::cerr << kPrefix << "warning: cannot read the settings file '" << Escaped(iniPath)
                  << "': " << fileio::SystemErrorText(iniError) << "; the defaults are used\n";
    }
    StampSettings settings;
    LoadINI(iniPath, settings);
    if (options.dryRun) {
        std::cerr << kPrefix << "settings from " << Escaped(iniPath)
                  << (iniError == 0 ? "" : " (missing or unreadable: the defaults)") << '\n';
    }
    // Has to follow LoadINI, or the file would win over the command line.
    ApplyOverrides(options, settings);
    // Checked after the overrides, so that the shift tested is the one the run will use: a bad
    // value in the file does no harm when --time-shift replaces it.
    if (!ParseTimeShift(settings.TimeShift))
        return HelpfulUsageError(
            TimeShiftError("the setting TimeShift of '" + iniPath + "'", settings.TimeShift));
    StampJobSettings job = JobSettingsFrom(settings, options.pixelsPerInch);
    job.nameSuffix = options.nameSuffix;
    // A date was asked for: a photo that gets none is told about.
    const bool dateWanted = !job.date.useOtherDate && !job.date.dateTimeFormat.empty();
    // hardware_concurrency() may return 0 when the number of cores is unknown; the clamp turns
    // that into one worker. A number given with --jobs is taken as it is, without the clamp.
    const int workers = options.jobs > 0
                            ? options.jobs
                            : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxJobs);

    std::vector<std::string> paths = options.paths;
    if (!ReadPathLists(options, paths))
        return kExitUsage;
    // The listing gets the output folder as well, because a recursive search has to pass over it:
    // photos stamped by an earlier run would otherwise be taken as new input.
    PhotoListing listing = ListPhotos(paths, options.recursive, job.outDir);
    if (options.relativeTo) {
        try {
            // Comes before OutputPaths, since the outputs are worked out from the listing that
            // this call places. It gives back a photo that lies outside the folder, if there is
            // one.
            if (const auto outside = PlaceRelativeTo(listing, *options.relativeTo)) {
                return HelpfulUsageError("'" + *outside + "' is not under the --relative-to folder '" +
                                         *options.relativeTo + "'");
            }
        } catch (const std::runtime_error& e) {
            return HelpfulUsageError(std::string("option '--relative-to' needs a folder: ") + e.what());
        }
    }
    // A reference into `listing`, used by the workers and the observers until the batch ends, so
    // the listing must not be changed from here on.
    const std::vector<std::string>& photos = listing.photos;
    // outputs[i] belongs to photos[i]; the checks below and both callbacks rely on the shared
    // index.
    const std::vector<std::string> outputs = OutputPaths(listing, job.outDir, job.nameSuffix);
    if (const auto shared = FindSharedOutput(outputs))
        return RefusedSharedOutput(photos, outputs, *shared);
    if (const auto conflict =
            FindOutputConflict(photos, outputs, options.inPlace, options.overwrite, options.skipExisting))
        return RefusedOutput(*conflict);
    // Paths that could not be listed are reported only once the run is sure to go ahead. They do
    // not stop it, but they are added to the failures at the end.
    for (const PhotoListing::Failure& failure : listing.failures)
        std::cerr << Escaped(failure.path) << ": " << Escaped(failure.message) << '\n';
    const LocaleInfo locale = LocaleInfo::FromSystem();
    const ReasonLanguage reasonLanguage = MessageLanguage(settings.Language);
    // Installed only now, so that Ctrl+C during the checks, or while a list is read from standard
    // input, ends the program at once. Nothing has been written by then.
    CatchInterrupts();

    // With --skip-existing, why photo `index` needs no stamping: before it is read, an output that
    // is there already; once it is read, our marker in a photo that is its own output (an output
    // that is the photo itself is there in any case), which an earlier in-place run left.
    const auto outputThere = [&](std::size_t index) -> std::optional<std::string> {
        // A photo that is its own output is left out of this test, as its output exists in any
        // case; whether it was stamped before shows only in its content, which stampedAlready
        // looks at.
        if (options.skipExisting && !WritesInPlace(photos[index], outputs[index]) &&
            OutputExists(outputs[index]))
            return "the output exists";
        return std::nullopt;
    };
    const auto stampedAlready = [&](std::size_t index, const PhotoJob& photo) -> std::optional<std::string> {
        if (options.skipExisting && photo.CarriesStampMarker() &&
            WritesInPlace(photos[index], outputs[index]))
            return "stamped already";
        return std::nullopt;
    };

    BatchCounts counts;
    StampReporter::Counts noted;
    if (options.dryRun) {
        DryRunPrinter printer(photos, reasonLanguage);
        counts = RunBatch(
            outputs, workers, locale,
            [&](std::size_t index, DateTextContext& context) {
                // The skip tests come in the same order as in the real run, so the dry run skips
                // for the same reasons. The cheap test comes first and saves loading the photo.
                if (auto why = outputThere(index))
                    return PhotoOutcome{true, *why};
                PhotoJob photo;
                photo.Load(photos[index]);
                if (auto why = stampedAlready(index, photo))
                    return PhotoOutcome{true, *why};
                photo.MakeDateText(job.date, context);
                // Each path and the date text are escaped on their own, so a tab inside a name
                // becomes \x09 and a line has exactly three tabs, between four columns.
                return PhotoOutcome{false, Escaped(photos[index]) + '\t' + Escaped(photo.DateText()) + '\t' +
                                               Escaped(outputs[index]) + '\t' +
                                               SourceName(photo.DateTextSource()) + '\n'};
            },
            printer, &stopRequested);
    } else {
        // Without photos no face is needed, so a warning about it would be noise.
        if (!photos.empty())
            WarnOfSubstitutedFace(job.style.font);
        // The progress line moves the cursor with control sequences, so it is drawn only on a
        // terminal, and not when quiet.
        StampReporter reporter(photos, !options.quiet && ::isatty(STDERR_FILENO) == 1, options.quiet,
                               reasonLanguage);
        // One object for all workers: it is where a worker learns which photos of the run have
        // been stamped by the others.
        RunPhotos runPhotos(photos);
        // Megabytes to bytes: 512 becomes 536870912. The cast comes before the shift, because 4096
        // << 20 no longer fits into 32 bits.
        MemoryBudget budget(options.maxMemoryMegabytes > 0
                                ? static_cast<std::uint64_t>(options.maxMemoryMegabytes) << 20
                                : MemoryBudget::MachineDefault());
        counts = RunBatch(
            outputs, workers, locale,
            [&](std::size_t index, DateTextContext& context) {
                if (auto why = outputThere(index))
                    return PhotoOutcome{true, *why};
                // A copy for each photo, because its output folder and replace flag are set below
                // while other workers read the shared `job`.
                StampJobSettings photoJob = job;
                // The sub-folder is appended as plain text, so the separator between the two has
                // to be part of one of them.
                photoJob.outDir += listing.outputFolders[index];
                // Told to, or the photo itself: anything else that is there now appeared after the
                // check above (another process) and is never replaced.
                photoJob.replaceExisting = options.overwrite;
                // Declared out here and not inside afterLoad, so that the reservation lasts until
                // the photo is finished. As a local of the callback it would be gone before the
                // stamping starts.
                MemoryBudget::Reservation memory;
                StampRunChecks checks;
                checks.afterLoad = [&](const PhotoJob& photo) {
                    // How much a photo needs is known only once it is loaded, hence the
                    // reservation at this point.
                    memory = budget.Reserve(photo.MemoryNeed());
                };
                checks.skipAfterLoad = [&](const PhotoJob& photo) { return stampedAlready(index, photo); };
                // Asked just before the write and not once up front, as the set of photos already
                // stamped changes while other workers go on.
                checks.beforeWrite = [&](const std::string& output) { runPhotos.CheckOutput(index, output); };
                const StampedPhoto stamped = StampPhoto(photos[index], photoJob, context, checks);
                // Returns before MarkStamped, since a skipped photo has no output of its own to
                // record.
                if (stamped.skipped)
                    return PhotoOutcome{true, stamped.skipReason};
                // Records the path that was really written, which later CheckOutput calls of other
                // photos depend on.
                runPhotos.MarkStamped(index, stamped.path);
                std::string notes;
                if (dateWanted && stamped.dateSource == DateSource::None)
                    notes += std::string(kUndatedNote) + '\n';
                // StampReporter::Done tells the notes apart by this prefix and splits them at line
                // breaks, so each warning must stay on one line.
                for (const std::string& warning : stamped.warnings) notes += "warning: " + warning + '\n';
                return PhotoOutcome{false, notes};
            },
            reporter, &stopRequested);
        // Wipes the bar so that the summary starts on an empty line.
        reporter.Clear();
        noted = reporter.Noted();
    }

    // Includes the paths that could not be listed, so the exit status is 1 even when every photo
    // found was stamped.
    const std::size_t failed = counts.failed + listing.failures.size();
    std::cerr << kPrefix << counts.done << (options.dryRun ? " to stamp (dry run)" : " stamped");
    // The parts that are not zero, joined in brackets: 12 photos with 2 undated and 1 encoded anew
    // give "12 stamped (2 without a date, 1 encoded anew), 0 failed". A dry run leaves `noted` at
    // zero and so has no brackets.
    std::vector<std::string> ofThose;
    if (noted.undated)
        ofThose.push_back(std::to_string(noted.undated) + " without a date");
    if (noted.encodedAnew)
        ofThose.push_back(std::to_string(noted.encodedAnew) + " encoded anew");
    if (noted.metadataLeftOut)
        ofThose.push_back(std::to_string(noted.metadataLeftOut) + " with metadata left out");
    for (std::size_t i = 0; i < ofThose.size(); ++i)
        std::cerr << (i == 0 ? " (" : ", ") << ofThose[i] << (i + 1 == ofThose.size() ? ")" : "");
    if (counts.skipped)
        std::cerr << ", " << counts.skipped << " skipped";
    std::cerr << ", " << failed << " failed";
    if (counts.notStarted)
        std::cerr << ", " << counts.notStarted << " not done (interrupted)";
    std::cerr << "; output folder " << Escaped(job.outDir) << '\n';
    std::cout.flush();
    // A stop takes precedence over failures: with photos failed and Ctrl+C pressed, the status is
    // 128 + 2 = 130, not 1.
    if (stopRequested.load())
        return 128 + stopSignal.load();
    return failed ? kExitFailed : kExitOk;
}

}  // namespace stampora::cli
