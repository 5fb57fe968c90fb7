#pragma once
// A test certificate authority that the HTTPS client trusts while this object lives: its certificate
// in a scratch file handed to trustExtraCertificateAuthorities.
#include <fstream>
#include <memory>
#include <string>

#include "ostrelle_test/loopback_https_server.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "transport/https_client.hpp"

namespace ostrelle_test {

class TrustedTestAuthority {
public:
    TrustedTestAuthority() {
        const auto file = folder_.path() / "ca.pem";
        std::ofstream(file) << authority_.certificatePem();
        ostrelle::trustExtraCertificateAuthorities(file.string());
    }
    ~TrustedTestAuthority() { ostrelle::trustExtraCertificateAuthorities({}); }
    TrustedTestAuthority(const TrustedTestAuthority&) = delete;
    TrustedTestAuthority& operator=(const TrustedTestAuthority&) = delete;

    const TestCertificateAuthority& authority() const { return authority_; }

    // A server on 127.0.0.1 with a certificate of this authority that answers from the script.
    std::unique_ptr<LoopbackServer> serve(LoopbackServer::Script script) const {
        return std::make_unique<LoopbackServer>(authority_.issue("IP:127.0.0.1"), std::move(script));
    }

private:
    TempDir folder_;
    TestCertificateAuthority authority_;
};

}  // namespace ostrelle_test
