// How the transmitter is keyed: the push-to-talk method with its device, the lead and tail times, and the
// METHOD:WHERE text that names them on the command line and in the window's settings.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmar {

enum class PttMethod {
    None,    // the operator keys by hand
    Rts,     // the RTS line of a serial port
    Dtr,     // the DTR line of a serial port
    Cm108,   // a GPIO pin of a CM108/CM119 USB sound card (hidraw device)
    Rig,     // a rig model's CAT command over its serial port
    Rigctld, // hamlib's rigctld over the network
};

struct PttSettings {
    PttMethod method = PttMethod::None;
    std::string device; // serial port, hidraw device, the rig's port, or rigctld's host:port
    int gpio = 3;       // CM108 GPIO pin 1..8; 3 is the one the common interfaces wire to PTT
    int rigModel = 0;   // hamlib's model number (rigctl -l lists them)
    int speed = 0;      // the rig's serial speed; 0 keeps the model's default
    bool operator==(const PttSettings&) const = default;
};

inline constexpr int kDefaultRigctldPort = 4532;

// Lead: from keying to the first sample, for the transmitter to come up. Tail: after the last sample, so the
// end of the sound is not cut. The watchdog margin is added to the longest the output can take.
struct KeyingTimes {
    std::chrono::milliseconds lead{300};
    std::chrono::milliseconds tail{100};
    std::chrono::milliseconds watchdogMargin{3000};
    bool operator==(const KeyingTimes&) const = default;
};

inline constexpr int kLongestKeyingTime = 10000; // ms, for lead and tail

// A METHOD:WHERE text that names no method or lacks its device; the message says what is accepted.
class PttOptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// "none", "rts:/dev/ttyUSB0", "dtr:/dev/ttyS0", "cm108:/dev/hidraw0[:GPIO]", "rig:MODEL:/dev/ttyUSB0[:SPEED]",
// "rigctld:HOST[:PORT]" (PORT 4532 when left out). Throws PttOptionError.
PttSettings ParsePttOption(std::string_view option);
// The text ParsePttOption reads back into the same settings.
std::string PttOptionText(const PttSettings& settings);
// The method and device in Russian words, for messages: "RTS порта /dev/ttyUSB0".
std::string DescribePtt(const PttSettings& settings);

} // namespace velmar
