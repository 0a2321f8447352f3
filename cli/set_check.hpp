// decode --expect and --save-set: decoded frames compared with a parameter set, or saved as one.
#pragma once

#include "demodulator.hpp"
#include "parameter_set.hpp"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmar::cli {

inline constexpr int kExitDiffers = 5;      // decode --expect: a frame found is not the set's frame
inline constexpr int kExitNotASetFrame = 6; // decode --save-set: the frame's values are no panel's values

// The message of a file that is no parameter set, in the program's language: the file and what is wrong.
std::string ParameterSetMessage(const ParameterSetError& error);

// The frames of the recordings, gathered while decode prints them.
class DecodedRecordings {
public:
    void Add(const std::string& file, const std::vector<DecodedFrame>& frames);

    // Compares every frame with the set's frame; writes to err one line per differing parameter (and one for a
    // bad check code or header). Returns 0 when every frame found carries exactly the set's frame and at least one
    // was found, else kExitDiffers.
    int Compare(const ParameterSet& expected, std::ostream& err) const;

    // Writes the parameters of the first frame with a good check code as a set. Returns 0, or the exit code after
    // a message on err: 1 when no frame is good or the file cannot be written, kExitNotASetFrame when the frame
    // carries values that the panel cannot hold.
    int SaveFirstGood(const std::filesystem::path& path, std::ostream& err) const;

private:
    struct Recording {
        std::string file;
        std::vector<DecodedFrame> frames;
    };
    std::vector<Recording> recordings_;
};

} // namespace velmar::cli
