/*
 * Issues short-lived certificates and runs a small HTTP or HTTPS server on the loopback address
 * for tests. Certificates and keys travel as PEM text and are parsed again where they are used.
 * The server's constructor opens the listening socket and starts one thread, which accepts a
 * connection, reads the request head, records it and sends what the script returns, one connection
 * at a time. The counters and recorded requests are shared with the test under a mutex, while held
 * connections belong to the server thread until the destructor has joined it.
 */
#include "ostrelle_test/loopback_https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ostrelle_test {
namespace {

// The free function is part of the type, so the pointers need no stored deleter. It must return
// void, which is why the BIO pointer uses BIO_free_all and not BIO_free, which returns int.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

// Socket waits of the server thread; a client that stalls mid-handshake costs at most this.
constexpr int kSocketWaitSeconds = 3;

void check(bool ok, const char* what) {
    if (!ok) {
        // OpenSSL keeps errors in a queue per thread; emptying it keeps this failure from being
        // taken for the result of a later call.
        ERR_clear_error();
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
    }
}

std::string toPem(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, so the text is copied before the BIO is freed on
    // return.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string toPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key is written unencrypted and readKey() can
    // load it without a prompt.
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

CertPtr readCertificate(const std::string& pem) {
    // The BIO reads straight from the string without copying it, so the string must stay alive
    // until parsing is done.
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    CertPtr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(certificate != nullptr, "PEM_read_bio_X509");
    return certificate;
}

KeyPtr readKey(const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(key != nullptr, "PEM_read_bio_PrivateKey");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // The certificate takes its own copy of the extension, so the local one is still freed here.
    // Position -1 appends it.
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, "X509_add_ext");
}

// A certificate for key, named commonName; signed by issuer/issuerKey, or by itself when
// issuer is null.
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, bool authority,
                        const std::string& subjectAltName) {
    // Shared by all certificates of the process and atomic, so two certificates from the same
    // authority do not get the same serial number.
    static std::atomic<long> serial{1};
    CertPtr certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    check(X509_set_version(cert, 2) == 1, "X509_set_version");  // v3
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++) == 1, "serial");
    // Starts an hour in the past, so that a small clock difference does not make a fresh
    // certificate not yet valid.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600) != nullptr, "notAfter");
    check(X509_set_pubkey(cert, key) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "subject name");
    // A self-signed certificate takes its own subject as issuer, so the subject name must be set
    // before this point.
    X509* signer = issuer ? issuer : cert;
    check(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "issuer name");
    // The hash is computed from the public key, so the key must already be set. The authority key
    // identifier of an issued certificate is taken from this extension in the issuer.
    addExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        if (issuer) addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, subjectAltName);
    }
    // Signing comes last because the signature covers all the fields and extensions set above. The
    // call returns the signature's length, hence the comparison with zero.
    check(X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    return key;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Resetting the descriptor makes a second call do nothing, instead of closing a number the
    // system may have reused.
    fd = -1;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority() {
    KeyPtr key = newKey();
    CertPtr certificate = makeCertificate(key.get(), "Ostrelle Test CA", nullptr, nullptr, true, "");
    ca_ = {toPem(certificate.get()), toPem(key.get())};
}

TestCertificate TestCertificateAuthority::issue(const std::string& subjectAltName) const {
    CertPtr caCertificate = readCertificate(ca_.certificatePem);
    KeyPtr caKey = readKey(ca_.keyPem);
    KeyPtr key = newKey();
    CertPtr certificate =
        makeCertificate(key.get(), "Ostrelle test server", caCertificate.get(), caKey.get(), false, subjectAltName);
    return {toPem(certificate.get()), toPem(key.get())};
}

// Signed with its own key and marked as no authority, so it does not chain to the test authority.
TestCertificate TestCertificateAuthority::selfSigned(const std::string& subjectAltName) {
    KeyPtr key = newKey();
    CertPtr certificate =
        makeCertificate(key.get(), "Ostrelle self-signed server", nullptr, nullptr, false, subjectAltName);
    return {toPem(certificate.get()), toPem(key.get())};
}

// Content-Length is the body's size in bytes. Each extra header must bring its own line end, as in
// "X-Test: 1\r\n", because the next thing appended is the blank line that ends the head.
ScriptedReply httpReply(int status, const std::string& reason, const std::string& body,
                        const std::string& extraHeaders) {
    return {"HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
            false};
}

struct LoopbackServer::Tls {
    SSL_CTX* context = nullptr;
    std::vector<SSL*> held;  // connections kept open in silence; server thread only
    ~Tls() {
        // Connections are freed before the context they were made from. Their sockets stay open,
        // as SSL_free does not close a descriptor given through SSL_set_fd.
        for (SSL* ssl : held) SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

LoopbackServer::LoopbackServer(std::optional<TestCertificate> certificate, Script script, Behaviour behaviour)
    : script_(std::move(script)), behaviour_(behaviour) {
    // A client that gives up mid-answer must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // Without a certificate tls_ stays null, and that alone makes the server speak plain HTTP and
    // url() return http.
    if (certificate) {
        tls_ = std::make_unique<Tls>();
        tls_->context = SSL_CTX_new(TLS_server_method());
        check(tls_->context != nullptr, "SSL_CTX_new");
        CertPtr cert = readCertificate(certificate->certificatePem);
        KeyPtr key = readKey(certificate->keyPem);
        // The context keeps its own references to the certificate and key, so the local pointers
        // may go at the end of this block.
        check(SSL_CTX_use_certificate(tls_->context, cert.get()) == 1, "SSL_CTX_use_certificate");
        check(SSL_CTX_use_PrivateKey(tls_->context, key.get()) == 1, "SSL_CTX_use_PrivateKey");
    }

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero lets the system pick a free one; getsockname() below reads it back, so servers
    // running side by side do not collide.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when a constructor throws, so the descriptors are closed
        // here.
        closeFd(listenFd_);
        closeFd(wakeFd_);
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the sockets, the script and the TLS context at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    // The flag is set before the wake-up, so the thread sees it when poll() returns. The join must
    // come before the cleanup, because the thread still adds to the held connections until it
    // ends.
    stopping_ = true;
    const std::uint64_t one = 1;
    // An eventfd takes writes of eight bytes, hence the 64-bit value.
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    tls_.reset();  // frees held TLS connections before their sockets close
    for (int& fd : heldFds_) closeFd(fd);
    closeFd(listenFd_);
    closeFd(wakeFd_);
}

std::string LoopbackServer::url(const std::string& path) const {
    // The path is appended as it stands, so it should start with a slash.
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Counts a connection as soon as it is accepted, so it includes those whose handshake fails or
// that send no complete request.
std::size_t LoopbackServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<SeenRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::run() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // An interrupted wait is simply repeated. The timeout of one second also bounds how long a
        // stop could go unnoticed without the wake-up.
        if (::poll(fds, 2, 1000) < 0) continue;
        if (fds[1].revents != 0 || stopping_) break;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard lock(mutex_);
            ++connections_;
        }
        if (behaviour_ == Behaviour::SilentAccept) {
            // The client gets its connection but no byte and no close; the socket stays open until
            // the destructor.
            heldFds_.push_back(fd);
            continue;
        }
        // Runs on this same thread, so the next client waits in the listen queue until this one is
        // finished or held.
        serve(fd);
    }
}

void LoopbackServer::serve(int fd) {
    const timeval wait{kSocketWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);

    SSL* ssl = nullptr;
    // closeFd() overwrites its argument with -1, so it gets a copy and fd keeps its value for the
    // other uses.
    int closeable = fd;
    // Ends a connection in order: the TLS close notice, then the TLS object, then the socket it
    // wrote to.
    auto finish = [&] {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ERR_clear_error();
        closeFd(closeable);
    };
    if (tls_) {
        ssl = SSL_new(tls_->context);
        if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
            if (ssl) SSL_free(ssl);  // no shutdown after a failed handshake
            ssl = nullptr;
            ERR_clear_error();
            closeFd(closeable);
            return;
        }
    }
    // Plain and TLS connections both give a positive byte count, or zero or less at end, error or
    // timeout, so the read loop needs one test.
    auto receive = [&](char* buffer, int size) -> int {
        return ssl ? SSL_read(ssl, buffer, size)
                   : static_cast<int>(::recv(fd, buffer, static_cast<std::size_t>(size), 0));
    };
    auto sendAll = [&](const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size() && !stopping_) {
            // Sends at most 16384 bytes at a time, the largest payload of one TLS record, and goes
            // on from what was accepted. An answer of 40000 bytes takes at least three calls, of
            // 16384, 16384 and 7232 bytes.
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 16384));
            const int n =
                ssl ? SSL_write(ssl, bytes.data() + sent, chunk)
                    : static_cast<int>(::send(fd, bytes.data() + sent, static_cast<std::size_t>(chunk), MSG_NOSIGNAL));
            if (n <= 0) return;  // the client went away or stalled
            sent += static_cast<std::size_t>(n);
        }
    };

    std::string head;
    char buffer[4096];
    // Searches the whole collected text each time, since the blank line may be split between two
    // reads. The size limit stops a client that sends without ever ending its head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_) {
        const int n = receive(buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    // A head that never completed is closed without an answer and does not appear in requests().
    if (head.find("\r\n\r\n") == std::string::npos) {
        finish();
        return;
    }
    SeenRequest request;
    request.head = head.substr(0, head.find("\r\n\r\n"));
    // The target lies between the first two spaces: "GET /a HTTP/1.1" gives "/a". Without both
    // spaces it stays empty and the request is still recorded.
    const std::size_t targetStart = head.find(' ');
    const std::size_t targetEnd = head.find(' ', targetStart + 1);
    if (targetStart != std::string::npos && targetEnd != std::string::npos) {
        request.target = head.substr(targetStart + 1, targetEnd - targetStart - 1);
    }
    {
        // Recorded before the answer is sent, so a client that has its answer will find its
        // request in requests(). The lock is released before the script runs, so the script may
        // call requests() itself.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // The script runs on the server thread, so whatever it shares with the test needs its own
    // synchronisation.
    const ScriptedReply reply = script_(request);
    // A silent reply leaves the connection open and unanswered. The socket and TLS object pass to
    // the held lists, so finish() must not run; the destructor frees them.
    if (reply.silent) {
        heldFds_.push_back(fd);
        if (ssl) tls_->held.push_back(ssl);
        return;
    }
    sendAll(reply.bytes);
    finish();
}

}  // namespace ostrelle_test
