// libFuzzer target over the parameter set reader: any bytes are refused with ParameterSetError or read as a set
// whose text reads back to the same set.
#include "parameter_set.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmar;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ParameterSet set = ParseParameterSet(text, "fuzz.json");
        if (ParseParameterSet(ParameterSetText(set), "again.json") != set) {
            std::abort();
        }
    } catch (const ParameterSetError&) {
    }
    return 0;
}
