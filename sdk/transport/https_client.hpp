#pragma once
// The process-wide HTTPS client of the SDK and the shell: GET requests through libcurl.
//
// Requests are HTTPS only, follow redirects only to HTTPS, verify the peer and its host name, and
// are bounded in time and in body size. Test programs can add certificate authorities of their own
// (trustExtraCertificateAuthorities), so they can talk to servers on 127.0.0.1; nothing from outside
// the process can.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle {

// Settings of every request. The process-wide client is made by ensureCurlGlobalInit; a caller that
// needs other bounds, and tests, build their own (httpRequest makes sure libcurl is initialised first).
struct HttpClient {
    std::chrono::milliseconds timeout{5000};         // whole request
    std::chrono::milliseconds connectTimeout{3000};  // TCP and TLS handshake, never above timeout
    std::size_t maxBodyBytes = 1024 * 1024;          // a longer body fails the transfer
};

struct HttpResponse {
    std::int32_t statusCode = 0;  // 0 when no answer was received
    std::string body;             // as received; empty for a failed transfer
    std::string error;            // libcurl's description of a failed transfer, empty otherwise
};

// The process-wide client. The first call, even from several threads at once, runs libcurl's
// global initialisation and registers its clean-up for process exit.
const HttpClient& ensureCurlGlobalInit();

// From the next request on, also trusts the certificate authorities in the PEM file at path; an empty
// path trusts the system's store alone again. Safe from any thread. Only test programs call it
// (ostrelle-test and the suites that run HTTPS servers of their own).
void trustExtraCertificateAuthorities(std::string path);

// One GET request. A transfer that completes answers its status, whatever the status is.
HttpResponse httpRequest(const HttpClient& client, const std::string& url);

// Takes a body piece by piece as it arrives, on the thread that called httpStream.
class HttpBodyReceiver {
public:
    virtual ~HttpBodyReceiver() = default;
    // Once, before the first piece (after the transfer for an empty body): the final answer's status
    // and the length its headers announce (none when they announce none). false stops the transfer.
    virtual bool begin(std::int32_t statusCode, std::optional<std::uint64_t> contentLength) = 0;
    // The next piece; false stops the transfer.
    virtual bool receive(std::string_view piece) = 0;
};

struct HttpStreamResult {
    std::int32_t statusCode = 0;  // 0 when the transfer failed
    std::string error;            // why it failed (also when the receiver stopped it), empty otherwise
};

// One GET request whose body goes to the receiver instead of into memory. The client's bounds hold
// for the whole body, and a body longer than its announced length fails the transfer.
HttpStreamResult httpStream(const HttpClient& client, const std::string& url, HttpBodyReceiver& receiver);
// httpRequest with no request headers of our own.
HttpResponse httpGet(const HttpClient& client, const std::string& url);

}  // namespace ostrelle
