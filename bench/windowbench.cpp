// SPDX-License-Identifier: GPL-3.0-or-later
// stampora-windowbench: the real main window (offscreen) against stampora-cli on the same photos.
//
//   stampora-windowbench [--photos N] [--runs N] [--megapixels N] [--lossless] [--no-batch]
//
// Makes N photos (20 of 12 MP by default) and reports, each as the median of the runs (5):
//   the window's run with one and with two workers, from "GO!" to the end of the run, and
//   stampora-cli stamp -j 1 and -j 2 on the same photos (the program next to this one);
// and the idle window's resident memory before and after those runs (--no-batch leaves all this
// out); then the preview of a 12 MP and a 24 MP photo, baseline and progressive: from the click
// to the frame painted with the photo (the time the window is blocked, and the time until the
// photo's own copy is in the frame), next to libjpeg's own decode of the same file at the scale
// the preview picks (read from the disk cache, header, scale, RGB rows: the floor of any preview
// of it) and the ratio of the two; then "Выход": from the action to the end of the event loop,
// the settings saved and the window gone, as main() ends the program, in a window of its own,
// and a whole `stampora --quit-after-start` (start and exit) for comparison. With --lossless both
// stamp losslessly.

#include "app/application.h"
#include "app/framecopy.h"
#include "app/mainwindow.h"
#include "app/widgets.h"
#include "jpeg/scaleddecode.h"
#include "photofixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace stampora;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's resident memory now, in megabytes (VmRSS of /proc/self/status).
double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Window {
    explicit Window(const std::string& ini) : window(QString::fromStdString(ini), 96) {
        window.show();
        list = window.findChild<PhotoListBox*>("photoList");
        outDir = window.findChild<QLineEdit*>("outputFolderEdit");
        picture = window.findChild<PictureBox*>("previewPicture");
    }
    MainWindow window;
    PhotoListBox* list;
    QLineEdit* outDir;
    PictureBox* picture;
};

double WindowRun(Window& w, int workers, const std::vector<std::string>& photos, const std::string& out) {
    std::filesystem::remove_all(out);
    w.window.setRunWorkers(workers);
    for (const std::string& photo : photos) w.list->addItem(QString::fromStdString(photo));
    w.outDir->setText(QString::fromStdString(out));
    const Clock::time_point start = Clock::now();
    w.window.startOrStopRun();
    while (w.window.runState() != RunState::Idle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = Since(start);
    if (w.list->count() != 0)
        throw std::runtime_error("the window's run did not finish");
    return seconds;
}

double CliRun(const QString& cli, int jobs, const std::string& ini, const std::vector<std::string>& photos,
              const std::string& out) {
    std::filesystem::remove_all(out);
    QStringList args = {"stamp",
                        "-j",
                        QString::number(jobs),
                        "--settings",
                        QString::fromStdString(ini),
                        "--out",
                        QString::fromStdString(out)};
    for (const std::string& photo : photos) args << QString::fromStdString(photo);
    QProcess process;
    const Clock::time_point start = Clock::now();
    process.start(cli, args);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        throw std::runtime_error("stampora-cli failed: " + process.readAllStandardError().toStdString());
    return Since(start);
}

// {blocked, painted}: the click's own time and the time until the photo's copy is in the frame,
// painted.
std::pair<double, double> PreviewTimes(Window& w, const std::string& photo) {
    w.list->clear();
    w.list->addItem(QString::fromStdString(photo));
    w.list->setCurrentRow(0);
    w.picture->clear();
    QCoreApplication::processEvents();
    const Clock::time_point start = Clock::now();
    w.window.previewSelectedPhoto();
    const double blocked = Since(start);
    // The copy comes from the preview's thread (the photos here have no EXIF thumbnail to stand in).
    while (w.picture->picture().isNull()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {blocked, Since(start)};
}

// libjpeg's own decode of the file at `scale`/8, as a viewer would make it with nothing around:
// the whole file read (from the disk cache), the header, the scale, RGB output, every row. The
// seconds it took.
struct ReferenceErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

bool ReferenceDecode(jpeg_decompress_struct& info, const std::vector<std::uint8_t>& bytes, int scale,
                     std::vector<std::uint8_t>& rows) {
    auto* errors = reinterpret_cast<ReferenceErrors*>(info.err);
    if (setjmp(errors->jump))
        return false;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned>(scale);
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t stride = std::size_t{info.output_width} * 3;
    rows.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

double LibjpegScaledDecode(const std::string& photo, int scale) {
    const Clock::time_point start = Clock::now();
    std::ifstream file(photo, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.tellg()));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    jpeg_decompress_struct info{};
    ReferenceErrors errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<ReferenceErrors*>(common->err)->jump, 1);
    };
    jpeg_create_decompress(&info);
    std::vector<std::uint8_t> rows;
    const bool decoded = ReferenceDecode(info, bytes, scale, rows);
    jpeg_destroy_decompress(&info);
    if (!decoded)
        throw std::runtime_error("libjpeg could not decode " + photo);
    return Since(start);
}

// "Выход" in a window of its own on `ini`: from the action to the end of the event loop, then the
// settings saved and the window destroyed as main() does before the process ends.
double ExitTime(const std::string& ini) {
    auto window = std::make_unique<MainWindow>(QString::fromStdString(ini), 96);
    window->show();
    QAction* exitAction = nullptr;
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Выход"))
            exitAction = action;
    }
    if (!exitAction)
        throw std::runtime_error("no \"Выход\" action");
    QCoreApplication::processEvents();
    Clock::time_point start;
    QTimer::singleShot(0, exitAction, [&] {
        start = Clock::now();
        exitAction->trigger();
    });
    QCoreApplication::exec();
    window->saveSettings();
    window.reset();
    return Since(start);
}

// A whole `stampora --quit-after-start` on `ini`, offscreen: start, window, exit, process end.
double QuitAfterStart(const QString& program, const std::string& ini) {
    QProcess process;
    const Clock::time_point start = Clock::now();
    process.start(program, {"--quit-after-start", "--settings", QString::fromStdString(ini)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        throw std::runtime_error("stampora failed: " + process.readAllStandardError().toStdString());
    return Since(start);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 20, runs = 5;
    double megapixels = 12;
    bool lossless = false, batch = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lossless") {
            lossless = true;
            continue;
        }
        if (arg == "--no-batch") {
            batch = false;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (arg == "--photos")
            count = std::max(2, std::atoi(argv[i + 1]));
        else if (arg == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (arg == "--megapixels")
            megapixels = std::max(0.1, std::atof(argv[i + 1]));
        ++i;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    StamporaApplication app(argc, argv);
    const QString cli = QCoreApplication::applicationDirPath() + "/stampora-cli";
    const std::string folder = testing::MakeTempFolder("stampora-windowbench");
    const std::string ini = folder + "/date.ini";
    const std::string options = lossless ? "[options]\nLossless=1\n" : "";
    testing::WriteFile(ini, std::vector<std::uint8_t>(options.begin(), options.end()));
    int status = 0;
    try {
        const auto size = [](double mp) {
            const int width = static_cast<int>(std::sqrt(mp * 1e6 * 4 / 3) / 16) * 16;
            return std::pair{width, width * 3 / 4 / 16 * 16};
        };
        const auto [width, height] = size(megapixels);
        std::vector<std::string> photos;
        for (int i = 0; i < (batch ? count : 0); ++i) {
            photos.push_back(folder + "/in/p" + std::to_string(i) + ".jpg");
            std::filesystem::create_directories(folder + "/in");
            testing::WriteFile(photos.back(), testing::MakePhoto(testing::PhotoSpec{
                                                  .width = width,
                                                  .height = height,
                                                  .quality = 92,
                                                  .dateTimeOriginal = "2023:07:14 18:42:05"}));
        }
        Window w(ini);
        QCoreApplication::processEvents();
        const double idleBefore = ResidentMegabytes();
        std::vector<double> window1, window2, cli1, cli2;
        for (int run = 0; batch && run < runs; ++run) {
            window1.push_back(WindowRun(w, 1, photos, folder + "/w1"));
            window2.push_back(WindowRun(w, 2, photos, folder + "/w2"));
            cli1.push_back(CliRun(cli, 1, ini, photos, folder + "/c1"));
            cli2.push_back(CliRun(cli, 2, ini, photos, folder + "/c2"));
        }
        if (batch) {
            const double w1 = Median(window1), w2 = Median(window2), c1 = Median(cli1), c2 = Median(cli2);
            std::printf("%d photos of %dx%d%s, median of %d runs\n", count, width, height,
                        lossless ? ", lossless" : "", runs);
            std::printf("window 1 worker  %6.2f s %6.2f photos/s\n", w1, count / w1);
            std::printf("window 2 workers %6.2f s %6.2f photos/s\n", w2, count / w2);
            std::printf("cli -j 1         %6.2f s %6.2f photos/s\n", c1, count / c1);
            std::printf("cli -j 2         %6.2f s %6.2f photos/s\n", c2, count / c2);
            std::printf(
                "speed-up: window %.2f, cli %.2f (window/cli %.2f); window 2 workers / cli -j 2 time %.2f\n",
                w1 / w2, c1 / c2, (w1 / w2) / (c1 / c2), w2 / c2);
            QCoreApplication::processEvents();
            std::printf("idle window's resident memory: %.0f MB before the runs, %.0f MB after them\n",
                        idleBefore, ResidentMegabytes());
        }

        for (const double mp : {12.0, 24.0}) {
            for (const bool progressive : {false, true}) {
                const auto [pw, ph] = size(mp);
                const std::string photo = folder + "/preview.jpg";
                testing::WriteFile(
                    photo, testing::MakePhoto(testing::PhotoSpec{
                               .width = pw, .height = ph, .progressive = progressive, .quality = 92}));
                // The scale the preview picks for the photo, upright as made.
                const QSize frame = FrameRect(pw, ph).size();
                const int scale = jpegcodec::ScaleEighths(pw, ph, frame.width(), frame.height());
                std::vector<double> blocked, painted, reference;
                for (int run = 0; run < runs; ++run) {
                    // One after the other, so that a busy moment of the machine meets both.
                    reference.push_back(LibjpegScaledDecode(photo, scale));
                    const auto [b, p] = PreviewTimes(w, photo);
                    blocked.push_back(b);
                    painted.push_back(p);
                }
                std::printf(
                    "preview %2.0f MP %-11s window blocked %6.1f ms, photo in the frame %6.1f ms; "
                    "libjpeg at %d/8 %6.1f ms, ratio %.2f\n",
                    mp, progressive ? "progressive" : "baseline", Median(blocked) * 1e3,
                    Median(painted) * 1e3, scale, Median(reference) * 1e3,
                    Median(painted) / Median(reference));
            }
        }
        std::vector<double> exits, whole;
        for (int run = 0; run < runs; ++run) {
            exits.push_back(ExitTime(ini));
            whole.push_back(QuitAfterStart(QCoreApplication::applicationDirPath() + "/stampora", ini));
        }
        std::printf(
            "exit (\"Выход\" to the event loop's end, settings saved, window gone) %6.1f ms; "
            "stampora --quit-after-start, start to end %6.1f ms\n",
            Median(exits) * 1e3, Median(whole) * 1e3);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stampora-windowbench: %s\n", e.what());
        status = 1;
    }
    testing::RemoveTree(folder);
    return status;
}
