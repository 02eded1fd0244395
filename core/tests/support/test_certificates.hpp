#pragma once
// A certificate authority of its own for one test and a server certificate it signed for
// localhost, 127.0.0.1 and ::1, made by the openssl command as PEM files.

#include <filesystem>

namespace tarnwick::testing {

class TestCertificates {
public:
    // Writes ca.pem, server.pem and server.key into the directory, which must exist; throws
    // std::runtime_error with openssl's output when it fails.
    explicit TestCertificates(const std::filesystem::path& directory);

    // The authority's certificate: the one file a client needs to trust the server.
    const std::filesystem::path& ca_file() const { return ca_file_; }
    const std::filesystem::path& certificate_file() const { return certificate_file_; }
    const std::filesystem::path& key_file() const { return key_file_; }

private:
    std::filesystem::path ca_file_;
    std::filesystem::path certificate_file_;
    std::filesystem::path key_file_;
};

}  // namespace tarnwick::testing
