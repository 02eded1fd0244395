#pragma once
// Where Database::save puts the file it writes, when that is not a byte vector: a file being
// written, say, so that the file's bytes never lie in memory whole. The save appends the file
// from its start to its end, but for the data block's tag and length, which it writes over bytes
// appended earlier once the data is all there; to make that tag it reads the data back.
//
// A failure of the output stops the save, which answers it as DatabaseSaveError::Io with the
// output's own error; what the output holds by then is no file.

#include <cstdint>
#include <functional>
#include <span>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace kdbxmill {

class SaveOutput {
public:
    virtual ~SaveOutput() = default;

    virtual Result<void, IoError> append(std::span<const std::uint8_t> bytes) = 0;
    // Over bytes appended before, at that offset from the first byte the save appended.
    virtual Result<void, IoError> overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    // The bytes appended before, from the offset on, handed to `each` in order, in pieces of the
    // output's choosing. Never asked for bytes that are written over later.
    virtual Result<void, IoError> read_back(std::uint64_t offset, std::uint64_t length,
                                            const std::function<void(std::span<const std::uint8_t>)>& each) = 0;
    // A hint: about how many bytes the whole file will take.
    virtual void expect(std::uint64_t size) { (void)size; }
    // A report, for a caller that watches the save's memory: how many bytes of the compressed
    // payload the save holds because the key is not derived yet, each time that grows, and 0
    // once they are sealed into the output. Never more than most_held.
    virtual void holding(std::uint64_t bytes) { (void)bytes; }

    // The most of the compressed payload a save holds while the key is derived. Past it the
    // writer waits for the key instead: a slow derivation then costs the save time, never memory
    // that grows with the attachments (a large import into a vault with Argon2 would otherwise
    // hold about its whole payload until the key came).
    static constexpr std::uint64_t most_held = std::uint64_t{4} << 20;
};

}  // namespace kdbxmill
