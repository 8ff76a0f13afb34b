#pragma once

// Writing a picture as SVG for kavus-cli timeline and chart.

#include <CLI/CLI.hpp>
#include <string>

#include "pictures/Picture.h"

namespace kavus::cli {

// The width of a picture, in pixels, that a command accepts.
inline constexpr long long kMinPictureWidth = 480;
inline constexpr long long kMaxPictureWidth = 10000;

// Reads --width; false (and the problem) when it is no width.
bool ParsePictureWidth(const std::string& text, double& width, std::string& problem);

// The SVG to the file at out ("-": standard output); the exit code.
int WritePictureSvg(const CLI::App& app, const Picture& picture, const std::string& out);

}  // namespace kavus::cli
