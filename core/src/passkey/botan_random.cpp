/*
 * Lets the crypto library draw from a RandomSource, and supplies one shared generator over the
 * system's source.
 */
#include "passkey/botan_random.hpp"

#include <stdexcept>

#include "passkey/botan_keys.hpp"
#include "util/panic.hpp"

namespace tarnwick::passkey {

void BotanRandom::randomize(std::uint8_t output[], std::size_t length)
{
    if (const auto filled = source_.fill({output, length}); !filled) {
        // Kept before throwing, so the source's text can still be read after the exception.
        failure_ = filled.error();
        throw std::runtime_error(filled.error());
    }
}

Botan::RandomNumberGenerator& blinding_random()
{
    class SystemSource final : public kdbxmill::RandomSource {
    public:
        kdbxmill::Result<void, std::string> fill(std::span<std::uint8_t> out) override
        {
            if (auto filled = kdbxmill::os_random_fill(out); !filled)
                kdbxmill::panic("Error: " + filled.error());
            return {};
        }
    };
    // Declared before the generator, which keeps a reference to it; statics are destroyed in
    // reverse order.
    static SystemSource source;
    static BotanRandom random(source);
    return random;
}

}  // namespace tarnwick::passkey
