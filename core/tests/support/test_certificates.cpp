/*
 * Makes a throwaway certificate authority and a server certificate by running openssl three times.
 * The order matters: the authority's key and certificate come first, then the server's key and
 * signing request, and the last command signs that request with the first pair. The authority's
 * key, the request and the extension file stay in the directory beside the three files the class
 * names.
 */
#include "support/test_certificates.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::testing {

namespace {

// The first argument is the openssl subcommand, which the error message names; a nonzero exit code
// stops the constructor at that step.
void run_openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = kdbxmill::testing::run_process(argv);
    if (result.exit_code != 0)
        throw std::runtime_error("openssl " + arguments.at(0) + " failed: " + result.err);
}

}  // namespace

TestCertificates::TestCertificates(const std::filesystem::path& directory)
    : ca_file_(directory / "ca.pem"),
      certificate_file_(directory / "server.pem"),
      key_file_(directory / "server.key")
{
    const auto ca_key = directory / "ca.key";
    const auto request = directory / "server.csr";
    const auto extensions = directory / "server.ext";
    // P-256 keys: made in milliseconds, unlike RSA keys.
    run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", ca_key.string(), "-out", ca_file_.string(), "-days", "3",
                 "-subj", "/CN=Tarnwick test authority",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // -nodes leaves the key unencrypted, so neither openssl nor a server loading it asks for a
    // passphrase.
    run_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", key_file_.string(), "-out", request.string(), "-subj", "/CN=localhost"});
    // The signing step takes its extensions from this file. Clients match the host against
    // subjectAltName, so each name or address a test connects to has to be listed there.
    write_file(extensions,
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n");
    // -CAcreateserial lets openssl make the serial number file it needs when none exists yet.
    run_openssl({"x509", "-req", "-in", request.string(), "-CA", ca_file_.string(), "-CAkey",
                 ca_key.string(), "-CAcreateserial", "-days", "3", "-sha256", "-extfile",
                 extensions.string(), "-out", certificate_file_.string()});
}

}  // namespace tarnwick::testing
