// Messages in the program's language: Fill's placeholders, the .mo reader, the system's reasons with and without
// the Russian catalogue.
#include "message_catalogue.hpp"
#include "message_language.hpp"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

namespace {

std::vector<unsigned char> ReadBytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const velmar::MessageCatalogue& Russian() {
    static const std::vector<unsigned char> bytes = ReadBytes(VELMAR_CATALOGUE);
    static const velmar::MessageCatalogue catalogue(bytes);
    return catalogue;
}

// Speaks Russian from the catalogue while it lives.
struct SpeakingRussian {
    SpeakingRussian() {
        velmar::SetTranslator([](const char* english) { return Russian().Find(english); });
    }
    ~SpeakingRussian() { velmar::SetTranslator(nullptr); }
};

TEST(Fill, PutsValuesInTheirPlaces) {
    struct Case {
        const char* message;
        std::string filled;
    };
    const Case cases[] = {
        {"{1} of {2}", "a of b"},
        {"{2} before {1}", "b before a"},
        {"{1}{1}", "aa"},
        {"{3} has no value, {} and {x} are text", "{3} has no value, {} and {x} are text"},
        {"ends with {", "ends with {"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velmar::Fill(c.message, {"a", "b"}), c.filled) << c.message;
    }
}

TEST(MessageCatalogue, FindsTranslationsOfTheBuiltCatalogue) {
    ASSERT_TRUE(Russian().Valid());
    EXPECT_STREQ(Russian().Find("Permission denied"), "Отказано в доступе");
    EXPECT_STREQ(Russian().Find("Cannot connect to the transmitter"), "Не удалось подключиться к передатчику");
    const char* unknown = "not a message of ours";
    EXPECT_EQ(Russian().Find(unknown), unknown); // the same text, untouched
}

TEST(MessageCatalogue, BytesThatAreNoCatalogueTranslateNothing) {
    std::vector<unsigned char> cut = ReadBytes(VELMAR_CATALOGUE);
    ASSERT_GT(cut.size(), 64u);
    cut.resize(cut.size() / 2); // the tables point past the end
    const std::vector<unsigned char> text{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    for (const std::vector<unsigned char>& bytes : {cut, text, std::vector<unsigned char>{}}) {
        const velmar::MessageCatalogue catalogue(bytes);
        EXPECT_FALSE(catalogue.Valid());
        EXPECT_STREQ(catalogue.Find("Permission denied"), "Permission denied");
    }
}

TEST(SystemReason, CommonReasonsInTheProgramsLanguage) {
    velmar::SetTranslator(nullptr);
    // Without a translator, as the C library words them in the C locale of the test.
    EXPECT_EQ(velmar::SystemReason(EACCES), "Permission denied");
    EXPECT_EQ(velmar::SystemReason(ENOSPC), "No space left on device");
    const SpeakingRussian russian;
    EXPECT_EQ(velmar::SystemReason(EACCES), "Отказано в доступе");
    EXPECT_EQ(velmar::SystemReason(ENOSPC), "На устройстве не осталось свободного места");
    EXPECT_EQ(velmar::SystemReason(EROFS), "Файловая система доступна только для чтения");
    // One the catalogue does not carry stays in the C library's words.
    EXPECT_EQ(velmar::SystemReason(EDOM), "Numerical argument out of domain");
}

} // namespace
