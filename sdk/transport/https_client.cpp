#include "transport/https_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "logging/logger.hpp"

namespace ostrelle {
namespace {

// Where a transfer's body goes; the write callback refuses a block that would pass the bound.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* sink = static_cast<BodySink*>(userData);
    const std::size_t length = size * count;
    if (length > sink->limit - sink->body.size()) {
        sink->overflowed = true;
        return 0;  // anything short of length ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, length);
    return length;
}

std::string bodyTooLargeText(std::size_t limit) {
    return "Response body larger than " + std::to_string(limit) + " bytes";
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Sets every option of the request; the first option libcurl refuses is the answer, so a request
// that cannot be made safe is never made.
CURLcode configure(CURL* handle, const HttpClient& client, const std::string& url, BodySink& sink) {
    const long timeoutMs = static_cast<long>(client.timeout.count());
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
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink),
        // Refuses at once a body whose announced length is over the bound.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(client.maxBodyBytes)),
        // The system's certificate store (libcurl's default bundle on Linux).
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
    };
    for (CURLcode result : results) {
        if (result != CURLE_OK) return result;
    }
#if OSTRELLE_TEST_OVERRIDES
    if (const char* caFile = std::getenv("OSTRELLE_TEST_CA_FILE"); caFile && *caFile) {
        if (CURLcode result = curl_easy_setopt(handle, CURLOPT_CAINFO, caFile); result != CURLE_OK) return result;
    }
#endif
    return CURLE_OK;
}

}  // namespace

const HttpClient& ensureCurlGlobalInit() {
    static const HttpClient client = [] {
        if (const CURLcode result = curl_global_init(CURL_GLOBAL_ALL); result == CURLE_OK) {
            std::atexit([] { curl_global_cleanup(); });
        } else {
            logInfo(std::string("Failed to initialize CURL globally: ") + curl_easy_strerror(result));
        }
        return HttpClient{};
    }();
    return client;
}

HttpResponse httpRequest(const HttpClient& client, const std::string& url) {
    ensureCurlGlobalInit();
    HttpResponse response;
    EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        response.error = "Failed to initialize CURL";
        return response;
    }
    BodySink sink;
    sink.limit = client.maxBodyBytes;
    CURLcode result = configure(handle.get(), client, url, sink);
    if (result == CURLE_OK) result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        const bool tooLarge = sink.overflowed || result == CURLE_FILESIZE_EXCEEDED;
        response.error = tooLarge ? bodyTooLargeText(client.maxBodyBytes) : curl_easy_strerror(result);
        return response;
    }
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<std::int32_t>(status);
    response.body = std::move(sink.body);
    return response;
}

HttpResponse httpGet(const HttpClient& client, const std::string& url) { return httpRequest(client, url); }

}  // namespace ostrelle
