// Reading and writing the METHOD:WHERE text of a push-to-talk method, and naming it in messages.
#include "ptt_settings.hpp"

#include "message_language.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace velmar {

namespace {

// The accepted forms, quoted in every refusal; Refuse passes them through Tr only when the message
// is built.
constexpr const char* kAccepted = TrLater("none, rts:PORT, dtr:PORT, cm108:HIDRAW[:GPIO], rig:MODEL:PORT[:SPEED] or "
                                          "rigctld:HOST[:PORT]");

// A whole number of digits only within [low, high]; nothing for anything else.
std::optional<int> Number(std::string_view text, int low, int high) {
    // Only digits pass, so a sign, a space or empty text is refused here before from_chars, which
    // would accept a leading '-'.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports a value too big for int as an error, so "99999999999" is refused just
    // like a number outside [low, high].
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// Being [[noreturn]] lets each branch of ParsePttOption end without a return after a refusal; the
// option is quoted as given, before lowercasing.
[[noreturn]] void Refuse(std::string_view option, const std::string& why) {
    throw PttOptionError(Fill(Tr("--ptt expects {1}, not '{2}': {3}"), {Tr(kAccepted), option, why}));
}

// Splits "WHERE:N" where N is a number in range; WHERE stays whole when its last part is not such a number.
std::pair<std::string_view, std::optional<int>> TrailingNumber(std::string_view where, int low, int high) {
    const std::size_t colon = where.rfind(':');
    if (colon == std::string_view::npos) {
        return {where, std::nullopt};
    }
    const std::string_view last = where.substr(colon + 1);
    if (last.empty() || !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {where, std::nullopt};
    }
    // There are three outcomes. A last part that is not digits keeps WHERE whole with nothing, and
    // a number in range is split off, so "/dev/hidraw0:3" gives "/dev/hidraw0" and 3. A number out
    // of range is still split off but gives -1, which callers refuse, so "/dev/hidraw0:12" is
    // never taken as a device name.
    return {where.substr(0, colon), Number(last, low, high).value_or(-1)};
}

} // namespace

PttSettings ParsePttOption(std::string_view option) {
    // Only the method is lowercased, so "RTS:/dev/ttyUSB0" is accepted while the device keeps its
    // case; with no colon the whole option is the method and WHERE is empty.
    const std::size_t colon = option.find(':');
    std::string method(option.substr(0, colon));
    std::transform(method.begin(), method.end(), method.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string_view where = colon == std::string_view::npos ? std::string_view{} : option.substr(colon + 1);

    PttSettings settings;
    // An empty option and "none:" both give the default settings, with method None.
    if (method == "none" || method.empty()) {
        if (!where.empty()) {
            Refuse(option, Tr("none takes no device"));
        }
        return settings;
    }
    if (method == "rts" || method == "dtr") {
        settings.method = method == "rts" ? PttMethod::Rts : PttMethod::Dtr;
        if (where.empty()) {
            Refuse(option, Tr("the serial port is missing"));
        }
        settings.device = where;
        return settings;
    }
    if (method == "cm108") {
        settings.method = PttMethod::Cm108;
        const auto [device, gpio] = TrailingNumber(where, 1, 8);
        if (device.empty()) {
            Refuse(option, Tr("the hidraw device is missing"));
        }
        if (gpio == -1) {
            Refuse(option, Tr("GPIO is a pin from 1 to 8"));
        }
        settings.device = device;
        // Without a trailing pin, PttSettings' default of 3 stays.
        settings.gpio = gpio.value_or(settings.gpio);
        return settings;
    }
    if (method == "rig") {
        settings.method = PttMethod::Rig;
        const std::size_t modelEnd = where.find(':');
        // The model is the text up to the next colon, or all of WHERE; the rest is PORT[:SPEED],
        // so "rig:1234:/dev/ttyUSB0:38400" gives model 1234, port "/dev/ttyUSB0" and speed 38400.
        const std::optional<int> model = Number(where.substr(0, modelEnd), 1, 999999);
        if (!model) {
            Refuse(option, Tr("MODEL is hamlib's model number ('rigctl -l' lists them)"));
        }
        settings.rigModel = *model;
        const std::string_view rest =
            modelEnd == std::string_view::npos ? std::string_view{} : where.substr(modelEnd + 1);
        const auto [device, speed] = TrailingNumber(rest, 50, 10000000);
        if (device.empty()) {
            Refuse(option, Tr("the rig's port is missing"));
        }
        if (speed == -1) {
            Refuse(option, Tr("SPEED is a serial speed from 50 to 10000000"));
        }
        settings.device = device;
        // 0 marks a speed that was left out, and PttOptionText then leaves it out too.
        settings.speed = speed.value_or(0);
        return settings;
    }
    if (method == "rigctld") {
        settings.method = PttMethod::Rigctld;
        // An empty WHERE reads as localhost, so host is never empty and front() below is defined.
        std::string host(where.empty() ? std::string_view("localhost") : where);
        // HOST:PORT, or [IPv6]:PORT; the port is left out when no colon follows the host.
        std::size_t hostEnd = 0;
        if (host.front() == '[') {
            hostEnd = host.find(']');
            if (hostEnd == std::string::npos) {
                Refuse(option, Tr("an IPv6 address ends with ']'"));
            }
            // This steps past the ']', so "[::1]:4532" gives hostEnd 5, which is the colon.
            ++hostEnd;
        } else {
            hostEnd = host.find(':');
            // A second colon means an unbracketed IPv6 address such as "::1", which cannot be told
            // apart from HOST:PORT.
            if (hostEnd != std::string::npos && host.find(':', hostEnd + 1) != std::string::npos) {
                Refuse(option, Tr("write an IPv6 address in brackets: [::1]:4532"));
            }
            // No colon gives npos, which is clamped to the end: the host is the whole text.
            hostEnd = std::min(hostEnd, host.size());
        }
        // hostEnd 0 comes from ":4532", and 2 from "[]".
        if (hostEnd == 0 || (host.front() == '[' && hostEnd == 2)) {
            Refuse(option, Tr("the host is missing"));
        }
        if (hostEnd == host.size()) {
            // The default port is written into device, so "rigctld:radio" stores "radio:4532" and
            // PttOptionText writes it back whole.
            host += ":" + std::to_string(kDefaultRigctldPort);
        } else if (host[hostEnd] != ':' || !Number(std::string_view(host).substr(hostEnd + 1), 1, 65535)) {
            Refuse(option, Tr("PORT is a TCP port from 1 to 65535 after the host"));
        }
        settings.device = host;
        return settings;
    }
    Refuse(option, Fill(Tr("unknown method '{1}'"), {method}));
}

std::string PttOptionText(const PttSettings& settings) {
    switch (settings.method) {
    case PttMethod::None:
        return "none";
    case PttMethod::Rts:
        return "rts:" + settings.device;
    case PttMethod::Dtr:
        return "dtr:" + settings.device;
    case PttMethod::Cm108:
        // The pin is always written, the default included, so the text reads back into equal
        // settings.
        return "cm108:" + settings.device + ":" + std::to_string(settings.gpio);
    case PttMethod::Rig:
        return "rig:" + std::to_string(settings.rigModel) + ":" + settings.device +
               (settings.speed > 0 ? ":" + std::to_string(settings.speed) : std::string());
    case PttMethod::Rigctld:
        return "rigctld:" + settings.device;
    }
    // Reached only for a value outside the enumerators.
    return "none";
}

std::string DescribePtt(const PttSettings& settings) {
    switch (settings.method) {
    case PttMethod::None:
        return Tr("without keying the transmitter");
    case PttMethod::Rts:
        return Fill(Tr("RTS of port {1}"), {settings.device});
    case PttMethod::Dtr:
        return Fill(Tr("DTR of port {1}"), {settings.device});
    case PttMethod::Cm108:
        return Fill(Tr("GPIO {1} of the CM108 sound card {2}"), {std::to_string(settings.gpio), settings.device});
    case PttMethod::Rig:
        return settings.speed > 0
                   ? Fill(Tr("CAT of rig model {1} on {2} ({3} baud)"),
                          {std::to_string(settings.rigModel), settings.device, std::to_string(settings.speed)})
                   : Fill(Tr("CAT of rig model {1} on {2}"), {std::to_string(settings.rigModel), settings.device});
    case PttMethod::Rigctld:
        return "rigctld " + settings.device;
    }
    return {};
}

} // namespace velmar
