// Any bytes as a TOML document: the reader must give a table or an error, never crash; a table it
// gives must be written out, and the text written must read back to the same table.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/toml/reader.hpp"
#include "text/toml/writer.hpp"

namespace {

[[noreturn]] void broken(const char* what)
{
    __builtin_fprintf(stderr, "%s\n", what);
    __builtin_abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tarnwick::toml;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = parse(text);
    if (!doc) {
        (void)doc.error().message();
        return 0;
    }
    const auto written = write(doc->root);
    if (!written)
        broken("a table the reader gave cannot be written");
    const auto again = parse(*written);
    if (!again)
        broken("a written table does not read back");
    if (!(again->root == doc->root))
        broken("a written table reads back different");
    return 0;
}
