/*
 * Runs single GET requests through libcurl and passes the body to a receiver block by block.
 * httpStream creates a handle per request, configures it, performs the transfer and turns the
 * outcome into a status or an error text; httpRequest is the same transfer with a receiver that
 * collects the body in memory. During a transfer BodyStream links libcurl's callback to
 * httpStream: the callback records why it stopped, and httpStream reads that afterwards. Across
 * requests only the extra authorities path and libcurl's global state are shared.
 */
#include "transport/https_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include <curl/curl.h>

#include "logging/logger.hpp"
#include "transport/process_setting.hpp"

namespace ostrelle {
namespace {

// The file of trustExtraCertificateAuthorities; empty: the system's store alone.
ProcessSetting<std::string>& extraAuthoritiesFile() {
    // Constructed on first use, so a call made while other static objects are still being
    // initialised finds it ready.
    static ProcessSetting<std::string> path;
    return path;
}

// One transfer's way to its receiver: the write callback refuses a block that would pass the client's
// bound or the announced length, and tells the receiver the answer's status before the first block.
struct BodyStream {
    CURL* handle = nullptr;
    HttpBodyReceiver* receiver = nullptr;
    std::size_t limit = 0;
    std::optional<std::uint64_t> announced{};
    // Never exceeds limit, nor announced when there is one, since passBody checks a block before
    // adding it. The unsigned subtractions there rely on this.
    std::uint64_t received = 0;
    bool begun = false;
    // Needed because libcurl reports each refusal by the callback as the same CURLE_WRITE_ERROR.
    enum class Stop { None, TooLarge, BeyondAnnounced, ByReceiver } stop = Stop::None;
};

std::int32_t responseCode(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<std::int32_t>(status);
}

// begun is set before the receiver is asked, so begin is called at most once per transfer, even
// when it refuses. libcurl gives a length of -1 when none is known, and announced then stays
// empty.
bool beginBody(BodyStream& stream) {
    stream.begun = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(stream.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
        stream.announced = static_cast<std::uint64_t>(length);
    }
    if (stream.receiver->begin(responseCode(stream.handle), stream.announced)) return true;
    stream.stop = BodyStream::Stop::ByReceiver;
    return false;
}

std::size_t passBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& stream = *static_cast<BodyStream*>(userData);
    const std::size_t length = size * count;
    // Anything short of length ends the transfer with CURLE_WRITE_ERROR.
    if (!stream.begun && !beginBody(stream)) return 0;
    // Comparing with the room left avoids a sum that could overflow. With a limit of 1048576 and
    // 1048000 bytes received, 576 remain, so a block of 600 is refused whole and the receiver sees
    // none of it.
    if (length > stream.limit - stream.received) {
        stream.stop = BodyStream::Stop::TooLarge;
        return 0;
    }
    // This catches only a body that runs over its announced length; one that ends early is
    // reported by libcurl itself.
    if (stream.announced && length > *stream.announced - stream.received) {
        stream.stop = BodyStream::Stop::BeyondAnnounced;
        return 0;
    }
    stream.received += length;
    if (!stream.receiver->receive(std::string_view(data, length))) {
        stream.stop = BodyStream::Stop::ByReceiver;
        return 0;
    }
    return length;
}

// httpRequest's receiver: the whole body in memory.
class BodyCollector final : public HttpBodyReceiver {
public:
    // The status is ignored, so the body of an error answer such as a 404 is collected like any
    // other.
    bool begin(std::int32_t, std::optional<std::uint64_t>) override { return true; }
    bool receive(std::string_view piece) override {
        body.append(piece);
        return true;
    }
    std::string body;
};

std::string bodyTooLargeText(std::size_t limit) {
    return "Response body larger than " + std::to_string(limit) + " bytes";
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Sets every option of the request; the first option libcurl refuses is the answer, so a request
// that cannot be made safe is never made.
CURLcode configure(CURL* handle, const HttpClient& client, const std::string& url, BodyStream& stream) {
    const long timeoutMs = static_cast<long>(client.timeout.count());
    // With a timeout of 2000 ms and the default connect timeout of 3000 ms, connecting gets 2000
    // ms.
    const long connectMs = static_cast<long>(std::min(client.connectTimeout, client.timeout).count());
    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L),
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs),
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs),
        // Connection threads call this: no signals for time-outs.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &passBody),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &stream),
        // Refuses at once a body whose announced length is over the bound.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(client.maxBodyBytes)),
        // The system's certificate store (libcurl's default bundle on Linux).
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
    };
    // All the options above have been attempted by now, in order; the loop looks for the first
    // failure among the stored results.
    for (CURLcode result : results) {
        if (result != CURLE_OK) return result;
    }
    if (const std::string caFile = extraAuthoritiesFile().get(); !caFile.empty()) {
        // libcurl copies the text: the local may go.
        if (CURLcode result = curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str()); result != CURLE_OK) {
            return result;
        }
    }
    return CURLE_OK;
}

}  // namespace

void trustExtraCertificateAuthorities(std::string path) { extraAuthoritiesFile().set(std::move(path)); }

const HttpClient& ensureCurlGlobalInit() {
    // The static's initialiser runs once, and other threads wait for it. A failed initialisation
    // is logged and not tried again, and the client is returned all the same.
    static const HttpClient kClient = [] {
        if (const CURLcode result = curl_global_init(CURL_GLOBAL_ALL); result == CURLE_OK) {
            std::atexit([] { curl_global_cleanup(); });
        } else {
            logInfo(std::string("Failed to initialize CURL globally: ") + curl_easy_strerror(result));
        }
        return HttpClient{};
    }();
    return kClient;
}

HttpStreamResult httpStream(const HttpClient& client, const std::string& url, HttpBodyReceiver& receiver) {
    ensureCurlGlobalInit();
    HttpStreamResult result;
    EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        result.error = "Failed to initialize CURL";
        return result;
    }
    BodyStream stream{.handle = handle.get(), .receiver = &receiver, .limit = client.maxBodyBytes};
    CURLcode code = configure(handle.get(), client, url, stream);
    if (code == CURLE_OK) code = curl_easy_perform(handle.get());
    // libcurl does not call passBody when there is no body, so begin is called here. A refusal is
    // turned into a write error to take the same failure path as one made during the transfer.
    if (code == CURLE_OK && !stream.begun && !beginBody(stream)) code = CURLE_WRITE_ERROR;  // an empty body
    if (code != CURLE_OK) {
        using Stop = BodyStream::Stop;
        // An announced length over the bound makes libcurl give up before passBody runs, so stop
        // is still None and only the code tells.
        if (stream.stop == Stop::TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.error = bodyTooLargeText(client.maxBodyBytes);
        } else if (stream.stop == Stop::BeyondAnnounced) {
            result.error = "Response body longer than its announced " + std::to_string(*stream.announced) + " bytes";
        } else if (stream.stop == Stop::ByReceiver) {
            result.error = "Transfer stopped by its receiver";
        } else {
            result.error = curl_easy_strerror(code);
        }
        // statusCode stays 0 here even if a status line had arrived, so a broken transfer can't
        // pass for a completed one.
        return result;
    }
    result.statusCode = responseCode(handle.get());
    return result;
}

HttpResponse httpRequest(const HttpClient& client, const std::string& url) {
    BodyCollector collector;
    HttpStreamResult result = httpStream(client, url, collector);
    HttpResponse response;
    response.statusCode = result.statusCode;
    response.error = std::move(result.error);
    // Pieces collected before a failure are dropped, so a caller never gets a partial body.
    if (response.error.empty()) response.body = std::move(collector.body);
    return response;
}

HttpResponse httpGet(const HttpClient& client, const std::string& url) { return httpRequest(client, url); }

}  // namespace ostrelle
