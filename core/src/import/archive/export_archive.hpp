#pragma once
// A 1Password export archive (.1pux): a ZIP file whose member "export.data" describes the items
// and whose members under "files/" hold their files. Opened for one command and closed with it;
// a member's bytes are read under a limit into a wiping buffer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

class ExportArchive {
public:
    ExportArchive(ExportArchive&&) noexcept;
    ExportArchive& operator=(ExportArchive&&) noexcept;
    ~ExportArchive();

    // The member names in archive order, as text (member_name_text).
    const std::vector<std::string>& member_names() const;

    // The open file, libzip's archive on it and the names; complete only in the source file.
    struct Parts;

private:
    explicit ExportArchive(std::unique_ptr<Parts> parts);
    friend kdbxmill::Result<ExportArchive, std::string> open_export_archive(const std::filesystem::path& path);
    friend kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_member(const ExportArchive& archive,
                                                                                  std::string_view name,
                                                                                  std::uint64_t limit);

    std::unique_ptr<Parts> parts_;
};

// The file opened read-only ("{path}: {system error}") and its ZIP directory read ("{path} is
// not a 1PUX archive: {ZIP error}").
kdbxmill::Result<ExportArchive, std::string> open_export_archive(const std::filesystem::path& path);

// The first member of exactly this name, when its declared size is at most `limit` bytes: "{name}:
// {ZIP error}" when absent or unreadable (encrypted, another compression than stored or deflate,
// a CRC or size that does not match), "{name} is {size} bytes, more than {limit} bytes" before
// anything is read, "{name} inflates past {limit} bytes" when more arrives. The bytes read are
// zeroed on every failure.
kdbxmill::Result<kdbxmill::SecretBytes, std::string> read_export_member(const ExportArchive& archive,
                                                                       std::string_view name, std::uint64_t limit);

}  // namespace tarnwick::imports
