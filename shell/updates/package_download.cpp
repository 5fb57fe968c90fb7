/*
 * Streams a package from the HTTPS client to a sink and reports progress as it goes.
 * PackageReceiver gets the status and the pieces during the transfer and keeps the first failure's
 * exception; once httpStream returns, downloadPackage() turns what was recorded into an exception
 * or a Finished event.
 */
#include "updates/package_download.hpp"

#include <exception>

#include "updates/update_error.hpp"

namespace ostrelle::shell {
namespace {

// Runs inside libcurl's callbacks, so nothing may be thrown through them: a throw is kept and the
// transfer stopped.
class PackageReceiver final : public HttpBodyReceiver {
public:
    PackageReceiver(const PackageSink& sink, const DownloadProgress& progress) : sink_(sink), progress_(progress) {}

    bool begin(std::int32_t statusCode, std::optional<std::uint64_t> contentLength) override {
        statusCode_ = statusCode;
        // Stopping here keeps the body of an error page out of the sink.
        if (statusCode != 200) return false;
        return guarded([&] { progress_({DownloadEvent::Kind::Started, contentLength, 0}); });
    }
    bool receive(std::string_view piece) override {
        return guarded([&] {
            // The sink goes first, so a piece it throws on is not reported as progress.
            sink_(piece);
            progress_({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
        });
    }

    std::int32_t statusCode() const { return statusCode_; }
    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    template <class Step>
    bool guarded(Step step) {
        try {
            step();
            return true;
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    }

    // References to the caller's functions, which must outlive the receiver.
    const PackageSink& sink_;
    const DownloadProgress& progress_;
    std::int32_t statusCode_ = 0;
    std::exception_ptr failure_;
};

}  // namespace

void downloadPackage(const HttpClient& client, const std::string& url, const PackageSink& sink,
                     const DownloadProgress& progress) {
    PackageReceiver receiver(sink, progress);
    const HttpStreamResult result = httpStream(client, url, receiver);
    // Comes before the other checks, so the caller sees the original exception rather than the
    // stopped transfer's error.
    receiver.rethrowFailure();
    const std::string failed = "Failed to fetch the update package from " + url + ": ";
    // Status 0 means begin() did not run, which leaves the explanation to result.error.
    if (receiver.statusCode() != 0 && receiver.statusCode() != 200) {
        throw UpdateError(failed + "HTTP status " + std::to_string(receiver.statusCode()));
    }
    if (!result.error.empty()) throw UpdateError(failed + result.error);
    progress({DownloadEvent::Kind::Finished, std::nullopt, 0});
}

}  // namespace ostrelle::shell
