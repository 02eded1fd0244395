#pragma once
// The temporary file of an atomic write: ".tmp" and 6 random letters or digits, in the target's
// directory, created new with mode 0600, written and flushed to the disk. Until it is renamed
// into place (and released), dropping it removes it again.

#include <cstdint>
#include <filesystem>
#include <span>

#include "system/file.hpp"
#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

class TempFile {
public:
    // The bytes in a new temporary file beside the target, flushed. Failures to create or write it
    // read "{} at path {:?}" with the temporary path; a failed flush is answered bare.
    static kdbxmill::Result<TempFile, kdbxmill::IoError> write_beside(const std::filesystem::path& target,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const system::FileOps& ops);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return file_.path(); }
    // The file now lives under another name: nothing is to be removed. Closes the descriptor.
    void release();

private:
    TempFile(system::File file, const system::FileOps& ops) : file_(std::move(file)), ops_(&ops) {}

    system::File file_;
    const system::FileOps* ops_;
    bool owned_ = true;
};

}  // namespace tarnwick::store
