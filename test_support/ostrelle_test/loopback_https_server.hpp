#pragma once
// Test doubles for HTTPS fetches: a certificate authority made at test time, and a small HTTPS (or
// plain HTTP) server on 127.0.0.1 that answers every request from a script.
//
// The server has one thread of its own, which accepts, serves one connection at a time and calls
// the script; the test thread only reads what it recorded (under mutex_). Every socket wait is
// bounded (poll with a wake descriptor, send and receive time-outs), and the destructor stops,
// wakes, joins and then closes, so a test never hangs on it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrelle_test {

// A certificate and its private key, both PEM text.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

// A certificate authority of its own (P-256 keys, one-day certificates).
class TestCertificateAuthority {
public:
    TestCertificateAuthority();
    const std::string& certificatePem() const { return ca_.certificatePem; }
    // A server certificate for the given subjectAltName (e.g. "IP:127.0.0.1"), signed by this CA.
    TestCertificate issue(const std::string& subjectAltName) const;
    // A server certificate for subjectAltName that signs itself, trusted by nobody.
    static TestCertificate selfSigned(const std::string& subjectAltName);

private:
    TestCertificate ca_;
};

struct SeenRequest {
    std::string target;  // the request line's path, e.g. "/bucket/file.json"
    std::string head;    // request line and headers as received
};

struct ScriptedReply {
    std::string bytes;    // status line, headers and body, sent as they are
    bool silent = false;  // read the request, then keep the connection open and say nothing
};

// A reply with the status line, Content-Length and "Connection: close".
ScriptedReply httpReply(int status, const std::string& reason, const std::string& body,
                        const std::string& extraHeaders = "");

class LoopbackServer {
public:
    using Script = std::function<ScriptedReply(const SeenRequest&)>;
    enum class Behaviour {
        Answer,        // TLS handshake (when TLS), read the request, send the script's reply
        SilentAccept,  // accept the connection and never read or write on it
    };

    // TLS with certificate when given, plain HTTP otherwise.
    LoopbackServer(std::optional<TestCertificate> certificate, Script script, Behaviour behaviour = Behaviour::Answer);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" + path ("http://" for a plain server).
    std::string url(const std::string& path) const;
    std::size_t connectionsAccepted() const;
    std::vector<SeenRequest> requests() const;

private:
    struct Tls;
    void run();
    void serve(int fd);

    std::unique_ptr<Tls> tls_;
    Script script_;
    Behaviour behaviour_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<int> heldFds_;  // server thread only; closed after the join

    mutable std::mutex mutex_;  // connections_, requests_
    std::size_t connections_ = 0;
    std::vector<SeenRequest> requests_;

    std::thread thread_;  // last: starts once everything above is set
};

}  // namespace ostrelle_test
