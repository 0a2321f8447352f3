// The decode command: reports the frames that recordings of the programming signal carry.
#pragma once

#include "demodulator.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmar::cli {

inline constexpr int kExitCheckBad = 3; // frames found, none with a good check code
inline constexpr int kExitNoFrame = 4;  // no transmission found

// One frame as text (the header names `source`) or as one JSON line; `listen` prints the same.
void PrintFrameText(const std::string& source, int index, const DecodedFrame& frame, std::ostream& out);
void PrintFrameJson(const std::string& source, const DecodedFrame& frame, std::ostream& out);

// Decodes every file and prints its frames to out (text, or one JSON object per line); problems go to err.
// Returns 0 when every file yields a frame with a good check code; otherwise the worst outcome among the files:
// 1 a file cannot be read, 4 a file without a transmission, 3 a file whose frames all fail the check.
// Each readable file's frames (none, where it holds no transmission) are also handed to onFrames, if given.
using DecodedFramesSink = std::function<void(const std::string& file, const std::vector<DecodedFrame>& frames)>;
int RunDecode(const std::vector<std::string>& files, bool json, std::ostream& out, std::ostream& err,
              const DecodedFramesSink& onFrames = {});

} // namespace velmar::cli
