#pragma once
// The temporary file of an atomic write: ".tmp" and 6 random letters or digits, in the target's
// directory, created new with mode 0600, written and flushed to the disk. Until it is renamed
// into place (and released), dropping it removes it again.
//
// It is also an output for the database's save (kdbxmill::SaveOutput), so that a database file
// goes to the disk as it is made instead of lying in memory whole first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "format/save_output.hpp"
#include "system/file.hpp"
#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

class TempFile final : public kdbxmill::SaveOutput {
public:
    // The bytes in a new temporary file beside the target, flushed. Failures to create or write it
    // read "{} at path {:?}" with the temporary path; a failed flush is answered bare.
    static kdbxmill::Result<TempFile, kdbxmill::IoError> write_beside(const std::filesystem::path& target,
                                                                      std::span<const std::uint8_t> bytes,
                                                                      const system::FileOps& ops);
    // A new, empty temporary file beside the target, for contents written piece by piece and then
    // flushed. Failures read as write_beside's.
    static kdbxmill::Result<TempFile, kdbxmill::IoError> create_beside(const std::filesystem::path& target,
                                                                       const system::FileOps& ops);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() override;

    const std::filesystem::path& path() const { return file_.path(); }
    // How many bytes were appended.
    std::uint64_t size() const { return size_; }

    // Writing and reading back; failures read "{} at path {:?}", and a read that ends early reads
    // as an unexpected end of the file.
    kdbxmill::Result<void, kdbxmill::IoError> append(std::span<const std::uint8_t> bytes) override;
    kdbxmill::Result<void, kdbxmill::IoError> overwrite(std::uint64_t offset,
                                                        std::span<const std::uint8_t> bytes) override;
    // A megabyte at a time.
    kdbxmill::Result<void, kdbxmill::IoError> read_back(
        std::uint64_t offset, std::uint64_t length,
        const std::function<void(std::span<const std::uint8_t>)>& each) override;
    // The contents to the disk; a failure is answered bare.
    kdbxmill::Result<void, kdbxmill::IoError> flush();

    // The file now lives under another name: nothing is to be removed. Closes the descriptor.
    void release();

private:
    TempFile(system::File file, const system::FileOps& ops) : file_(std::move(file)), ops_(&ops) {}

    system::File file_;
    const system::FileOps* ops_;
    std::uint64_t size_ = 0;
    bool owned_ = true;
};

}  // namespace tarnwick::store
