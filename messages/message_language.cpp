// The translation hook and the system's reasons in the program's language.
#include "message_language.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace velmar {

namespace {

// Holds the translator Tr uses. It stays null until SetTranslator is called, so texts stay in
// English; relaxed order is enough because it is set once before any thread runs.
std::atomic<Translator> chosen{nullptr};

// One errno value with its English reason, which is the text the catalogue looks up.
struct CommonReason {
    int error;
    const char* english; // the C library's text, word for word
};

// The reasons files, devices and connections give most; the catalogue carries them in the C library's translation,
// so a program that must speak Russian does so even where the C library has no catalogue or the locale is C.
constexpr CommonReason kCommonReasons[] = {
    {EPERM, TrLater("Operation not permitted")},
    {ENOENT, TrLater("No such file or directory")},
    {EINTR, TrLater("Interrupted system call")},
    {EIO, TrLater("Input/output error")},
    {ENXIO, TrLater("No such device or address")},
    {EBADF, TrLater("Bad file descriptor")},
    {EAGAIN, TrLater("Resource temporarily unavailable")},
    {ENOMEM, TrLater("Cannot allocate memory")},
    {EACCES, TrLater("Permission denied")},
    {EBUSY, TrLater("Device or resource busy")},
    {EEXIST, TrLater("File exists")},
    {ENODEV, TrLater("No such device")},
    {ENOTDIR, TrLater("Not a directory")},
    {EISDIR, TrLater("Is a directory")},
    {EINVAL, TrLater("Invalid argument")},
    {ENFILE, TrLater("Too many open files in system")},
    {EMFILE, TrLater("Too many open files")},
    {ENOTTY, TrLater("Inappropriate ioctl for device")},
    {ETXTBSY, TrLater("Text file busy")},
    {EFBIG, TrLater("File too large")},
    {ENOSPC, TrLater("No space left on device")},
    {EROFS, TrLater("Read-only file system")},
    {EPIPE, TrLater("Broken pipe")},
    {ENAMETOOLONG, TrLater("File name too long")},
    {ENOTEMPTY, TrLater("Directory not empty")},
    {ELOOP, TrLater("Too many levels of symbolic links")},
    {EOPNOTSUPP, TrLater("Operation not supported")},
    {ENETUNREACH, TrLater("Network is unreachable")},
    {ECONNRESET, TrLater("Connection reset by peer")},
    {ETIMEDOUT, TrLater("Connection timed out")},
    {ECONNREFUSED, TrLater("Connection refused")},
    {EHOSTUNREACH, TrLater("No route to host")},
    {ESTALE, TrLater("Stale file handle")},
    {EDQUOT, TrLater("Disk quota exceeded")},
};

} // namespace

// Loads the translator once, so the null check and the call always use the same value.
const char* Tr(const char* english) {
    const Translator translator = chosen.load(std::memory_order_relaxed);
    return translator == nullptr ? english : translator(english);
}

void SetTranslator(Translator translator) {
    chosen.store(translator, std::memory_order_relaxed);
}

// Copies the message, putting in the value for each {1} to {9}. With {"a.wav", "Permission
// denied"}, "cannot open {1}: {2}" becomes "cannot open a.wav: Permission denied". A placeholder
// with no value, such as {3} given two values, stays as written, and so do {0} and {10}.
std::string Fill(std::string_view message, std::initializer_list<std::string_view> values) {
    std::string filled;
    filled.reserve(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) {
        const bool placeholder = message[i] == '{' && i + 2 < message.size() && message[i + 1] >= '1' &&
                                 message[i + 1] <= '9' && message[i + 2] == '}';
        // Anything that is not a placeholder gets index values.size(), which sends it to the plain
        // copy below.
        const auto index = placeholder ? static_cast<std::size_t>(message[i + 1] - '1') : values.size();
        if (index < values.size()) {
            filled += *(values.begin() + index);
            // Skips the digit and the closing brace; the loop's own step passes the opening one.
            i += 2;
        } else {
            filled += message[i];
        }
    }
    return filled;
}

// Formats with snprintf, then puts the translated mark in place of the first '.'.
// DecimalText(6.94, 1) gives "6.9", or "6,9" when the translation of "." is ",".
std::string DecimalText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result(text);
    // TRANSLATORS: the decimal mark of numbers in messages.
    const std::string mark = Tr(".");
    if (const std::size_t at = result.find('.'); at != std::string::npos) {
        result.replace(at, 1, mark);
    }
    return result;
}

// Falls back to the C library's text in the current locale when the errno is not in the table. It
// also falls back when the translator hands back the same pointer, which is how an unknown text is
// told apart.
std::string SystemReason(int error) {
    for (const CommonReason& reason : kCommonReasons) {
        if (reason.error == error) {
            const char* translated = Tr(reason.english);
            if (translated != reason.english) {
                return translated;
            }
            break;
        }
    }
    return std::error_code(error, std::generic_category()).message();
}

} // namespace velmar
