// The push-to-talk interface: keys and releases the transmitter by the method of the settings.
#pragma once

#include "ptt_settings.hpp"
#include "transmitter_key.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace velmar {

// The transmitter cannot be keyed or released; the message, in the program's language, names the device and the
// reason.
class PttError : public std::runtime_error {
public:
    PttError(const std::string& action, std::string device, std::string reason);
    const std::string& device() const { return device_; }
    const std::string& reason() const { return reason_; }

private:
    std::string device_;
    std::string reason_;
};

// Every call may come from any thread: the output's watchdog and a signal handler's thread release the
// transmitter while the output holds it.
class Ptt : public TransmitterKey {
public:
    // False for the method "none": nothing is keyed, and an output plays as it is, without lead, tail or watchdog.
    virtual bool KeysTransmitter() const = 0;
    // The method and device in words, as messages name it.
    virtual const std::string& Description() const = 0;
};

// Opens the interface and releases the transmitter through it, so that a missing port, a device without
// permission or a rig that does not answer is reported before anything plays. Throws PttError.
std::unique_ptr<Ptt> OpenPtt(const PttSettings& settings);

} // namespace velmar
