/*
 * Checks the width asked for a picture and writes a finished picture as SVG to standard output or
 * a file. The whole SVG is built in memory before the target is opened. A bad file name is
 * reported as a usage error, while failed creation or writing gives kExitFailed.
 */
#include "cli/PictureOutput.h"

#include <cerrno>
#include <cstdio>

#include "cli/CliSupport.h"
#include "cli/Command.h"
#include "pictures/SvgWriter.h"
#include "reports/ReportRun.h"

namespace kavus::cli {

bool ParsePictureWidth(const std::string& text, double& width, std::string& problem) {
    long long value = 0;
    if (!ParseInteger(text, value) || value < kMinPictureWidth || value > kMaxPictureWidth) {
        problem = "--width: нужна ширина в пикселях от " + std::to_string(kMinPictureWidth) + " до " +
                  std::to_string(kMaxPictureWidth) + ", а не '" + text + "'";
        return false;
    }
    width = static_cast<double>(value);
    return true;
}

int WritePictureSvg(const CLI::App& app, const Picture& picture, const std::string& out) {
    const std::string svg = WriteSvg(picture);
    if (out == "-") {
        return PutBytes(stdout, svg) && FlushStream(stdout) ? kExitOk : kExitFailed;
    }
    if (const std::string problem = OutputNameProblem(out); !problem.empty())
        return UsageError(app, "--out: " + problem);
    // The same creation as a report file's: emptied if it exists, not
    // writable by others while it is written.
    errno = 0;
    // With errno cleared beforehand, the message cannot blame an error left by an earlier call.
    std::unique_ptr<ReportFile> file = OpenReportFile(out);
    if (!file) {
        PrintError(app, CreateFailureText(out, errno));
        return kExitFailed;
    }
    // Close is tested too, since a write error may appear only then.
    if (!file->Write(svg) || !file->Close()) {
        PrintError(app, "не удалось записать файл '" + out + "'");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace kavus::cli
