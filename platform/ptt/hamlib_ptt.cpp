// The push-to-talk methods: none, and through hamlib a serial line, a CM108 GPIO, a rig's CAT or rigctld. Hamlib is
// loaded on the first keying that needs it: the other commands neither load nor relocate its several megabytes.
#include "message_language.hpp"
#include "ptt.hpp"
#include "shared_library.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <hamlib/rig.h>
#include <linux/hidraw.h>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace velmar {

namespace {

constexpr int kConnectTimeout = 3000; // ms for rigctld to accept the connection
constexpr int kRigctldTimeout = 1000; // ms for rigctld to answer a command

// The functions of hamlib that keying calls, as its header declares them.
struct HamlibCalls {
    decltype(&rig_init) init;
    decltype(&rig_token_lookup) tokenLookup;
    decltype(&rig_set_conf) setConf;
    decltype(&rig_open) open;
    decltype(&rig_set_ptt) setPtt;
    decltype(&rig_close) close;
    decltype(&rig_cleanup) cleanup;
};

// Loaded once, quiet; throws MissingLibrary (and tries again on the next call).
const HamlibCalls& Hamlib() {
    static const HamlibCalls calls = [] {
        const SharedLibrary library("libhamlib.so.4", "VELMAR_HAMLIB_LIBRARY", "libhamlib4");
        library.Find<decltype(rig_set_debug)>("rig_set_debug")(RIG_DEBUG_NONE);
        return HamlibCalls{
            library.Find<decltype(rig_init)>("rig_init"),
            library.Find<decltype(rig_token_lookup)>("rig_token_lookup"),
            library.Find<decltype(rig_set_conf)>("rig_set_conf"),
            library.Find<decltype(rig_open)>("rig_open"),
            library.Find<decltype(rig_set_ptt)>("rig_set_ptt"),
            library.Find<decltype(rig_close)>("rig_close"),
            library.Find<decltype(rig_cleanup)>("rig_cleanup"),
        };
    }();
    return calls;
}

std::string SystemReason(int error) {
    switch (error) {
    case ENOENT:
        return Tr("no such device");
    case EACCES:
    case EPERM:
        return Tr("permission denied (a serial port needs the group dialout, a hidraw device a udev rule)");
    case EBUSY:
        return Tr("the device is busy with another program");
    case ENODEV:
    case ENXIO:
        return Tr("the device is disconnected");
    case ENOTTY:
        return Tr("this is not a serial port");
    case ECONNREFUSED:
        return Tr("connection refused: rigctld is not running on this port");
    case ETIMEDOUT:
        return Tr("no answer");
    case EHOSTUNREACH:
    case ENETUNREACH:
        return Tr("the host is unreachable");
    default:
        return Fill(Tr("system error {1} ({2})"), {std::to_string(error), SystemReason(error)});
    }
}

std::string RigReason(int code) {
    switch (-code) {
    case RIG_ETIMEOUT:
        return Tr("the rig does not answer");
    case RIG_EIO:
        return Tr("input/output error: the device is disconnected or the connection broken");
    case RIG_EPROTO:
        return Tr("the rig does not answer in this model's protocol");
    case RIG_ERJCTED:
        return Tr("the rig rejected the command");
    case RIG_ENAVAIL:
    case RIG_ENIMPL:
    case RIG_EINVAL:
        return Tr("this rig cannot be keyed by a command");
    case RIG_ECONF:
        return Tr("wrong port settings");
    case RIG_EPOWER:
        return Tr("the rig is switched off");
    default:
        return Fill(Tr("hamlib error {1}"), {std::to_string(-code)});
    }
}

// A file descriptor closed on every path.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Hamlib reports a missing or forbidden device only as an I/O error; opening it first gives the system's reason.
void CheckDevice(const PttSettings& settings, const std::string& description) {
    if (settings.device.empty() || settings.device.front() != '/') {
        return; // a rig on the network: hamlib connects to it
    }
    const Descriptor device(::open(settings.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (device.get() < 0) {
        throw PttError(Tr("Cannot connect to the transmitter"), description, SystemReason(errno));
    }
    if (settings.method == PttMethod::Cm108) {
        hidraw_devinfo info{};
        if (::ioctl(device.get(), HIDIOCGRAWINFO, &info) != 0) {
            throw PttError(Tr("Cannot connect to the transmitter"), description,
                           Tr("this is not the hidraw device of a sound card"));
        }
        return;
    }
    termios attributes{};
    if (::tcgetattr(device.get(), &attributes) != 0) {
        throw PttError(Tr("Cannot connect to the transmitter"), description, SystemReason(ENOTTY));
    }
}

// rigctld's host and port: connecting tells a refused connection from an unknown host or a silent one.
void CheckRigctld(const std::string& where, const std::string& description) {
    const std::size_t colon = where.rfind(':');
    std::string host = where.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string port = where.substr(colon + 1);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        throw PttError(Tr("Cannot connect to the transmitter"), description, Fill(Tr("host {1} not found"), {host}));
    }
    int error = ECONNREFUSED;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const Descriptor socket(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
        if (socket.get() < 0) {
            error = errno;
            continue;
        }
        if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) == 0) {
            error = 0;
            break;
        }
        if (errno != EINPROGRESS) {
            error = errno;
            continue;
        }
        pollfd waiting{socket.get(), POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, kConnectTimeout);
        if (ready == 0) {
            error = ETIMEDOUT;
            continue;
        }
        socklen_t length = sizeof error;
        if (ready < 0 || ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error == 0) {
            break;
        }
    }
    ::freeaddrinfo(found);
    if (error != 0) {
        throw PttError(Tr("Cannot connect to the transmitter"), description, SystemReason(error));
    }
}

class NoPtt : public Ptt {
public:
    void SetKeyed(bool) override {}
    bool KeysTransmitter() const override { return false; }
    const std::string& Description() const override { return description_; }

private:
    std::string description_ = DescribePtt({});
};

class HamlibPtt : public Ptt {
public:
    explicit HamlibPtt(const PttSettings& settings);
    ~HamlibPtt() override;
    HamlibPtt(const HamlibPtt&) = delete;
    HamlibPtt& operator=(const HamlibPtt&) = delete;

    void SetKeyed(bool keyed) override;
    bool KeysTransmitter() const override { return true; }
    const std::string& Description() const override { return description_; }

private:
    void SetConf(const char* name, const std::string& value);

    const HamlibCalls& hamlib_;
    std::string description_;
    std::mutex mutex_; // hamlib's rig handle is not made for calls from several threads at once
    RIG* rig_ = nullptr;
    bool open_ = false;
};

HamlibPtt::HamlibPtt(const PttSettings& settings) : hamlib_(Hamlib()), description_(DescribePtt(settings)) {
    if (settings.method != PttMethod::Rigctld) {
        CheckDevice(settings, description_);
    }

    rig_model_t model = RIG_MODEL_DUMMY;
    if (settings.method == PttMethod::Rig) {
        model = settings.rigModel;
    } else if (settings.method == PttMethod::Rigctld) {
        model = RIG_MODEL_NETRIGCTL;
    }
    rig_ = hamlib_.init(model);
    if (rig_ == nullptr) {
        throw PttError(Tr("Cannot connect to the transmitter"), description_,
                       Fill(Tr("hamlib has no rig model {1} (list: rigctl -l)"), {std::to_string(settings.rigModel)}));
    }
    try {
        switch (settings.method) {
        case PttMethod::Rts:
        case PttMethod::Dtr:
            SetConf("ptt_type", settings.method == PttMethod::Rts ? "RTS" : "DTR");
            SetConf("ptt_pathname", settings.device);
            break;
        case PttMethod::Cm108:
            SetConf("ptt_type", "CM108");
            SetConf("ptt_pathname", settings.device);
            SetConf("ptt_bitnum", std::to_string(settings.gpio - 1)); // GPIO 1 is bit 0
            break;
        case PttMethod::Rig:
            SetConf("rig_pathname", settings.device);
            if (settings.speed > 0) {
                SetConf("serial_speed", std::to_string(settings.speed));
            }
            SetConf("ptt_type", "RIG"); // CAT, whatever line the model keys by default
            break;
        case PttMethod::Rigctld:
            SetConf("rig_pathname", settings.device);
            // Every command bounded: a rigctld that stopped answering fails the call within a second instead of
            // holding it through hamlib's retries.
            SetConf("timeout", std::to_string(kRigctldTimeout));
            SetConf("retry", "0");
            break;
        case PttMethod::None:
            break;
        }
        const int opened = hamlib_.open(rig_);
        if (opened != RIG_OK && settings.method == PttMethod::Rigctld) {
            // Connecting anew tells a refused connection from an unknown host or a silent one. Only now: rigctld
            // 4.5 can lose a client that connects while another one's connection closes.
            CheckRigctld(settings.device, description_);
        }
        if (opened != RIG_OK) {
            throw PttError(Tr("Cannot connect to the transmitter"), description_, RigReason(opened));
        }
        open_ = true;
        // Released from the start; this also shows that the interface answers before anything plays.
        const int released = hamlib_.setPtt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
        if (released != RIG_OK) {
            throw PttError(Tr("Cannot connect to the transmitter"), description_, RigReason(released));
        }
    } catch (...) {
        if (open_) {
            hamlib_.close(rig_);
        }
        hamlib_.cleanup(rig_);
        throw;
    }
}

HamlibPtt::~HamlibPtt() {
    const std::lock_guard lock(mutex_);
    hamlib_.setPtt(rig_, RIG_VFO_CURR, RIG_PTT_OFF);
    hamlib_.close(rig_);
    hamlib_.cleanup(rig_);
}

void HamlibPtt::SetConf(const char* name, const std::string& value) {
    const int result = hamlib_.setConf(rig_, hamlib_.tokenLookup(rig_, name), value.c_str());
    if (result != RIG_OK) {
        throw PttError(Tr("Cannot connect to the transmitter"), description_,
                       Fill(Tr("hamlib does not accept {1} = {2}"), {name, value}));
    }
}

void HamlibPtt::SetKeyed(bool keyed) {
    const std::lock_guard lock(mutex_);
    const int result = hamlib_.setPtt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
    if (result != RIG_OK) {
        throw PttError(keyed ? Tr("Cannot key the transmitter") : Tr("Cannot release the transmitter"), description_,
                       RigReason(result));
    }
}

} // namespace

PttError::PttError(const std::string& action, std::string device, std::string reason)
    : std::runtime_error(action + " (" + device + "): " + reason), device_(std::move(device)),
      reason_(std::move(reason)) {}

std::unique_ptr<Ptt> OpenPtt(const PttSettings& settings) {
    if (settings.method == PttMethod::None) {
        return std::make_unique<NoPtt>();
    }
    try {
        return std::make_unique<HamlibPtt>(settings);
    } catch (const MissingLibrary& missing) {
        throw PttError(Tr("Cannot connect to the transmitter"), DescribePtt(settings), missing.what());
    }
}

} // namespace velmar
