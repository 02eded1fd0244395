#pragma once
// The crypto library's random-number interface over the program's random source, so that key
// generation and blinding draw from getrandom and a failing source surfaces as its own text.

#include <optional>
#include <string>

#include <botan/rng.h>

#include "util/random.hpp"

namespace tarnwick::passkey {

class BotanRandom final : public Botan::RandomNumberGenerator {
public:
    explicit BotanRandom(kdbxmill::RandomSource& source) : source_(source) {}

    void randomize(std::uint8_t output[], std::size_t length) override;
    bool accepts_input() const override { return false; }
    void add_entropy(const std::uint8_t[], std::size_t) override {}
    std::string name() const override { return "getrandom"; }
    void clear() override {}
    bool is_seeded() const override { return true; }

    // The source's error text once a draw failed (the draw itself throws to unwind the library).
    const std::optional<std::string>& failure() const { return failure_; }

private:
    kdbxmill::RandomSource& source_;
    std::optional<std::string> failure_;
};

}  // namespace tarnwick::passkey
