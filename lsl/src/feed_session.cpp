#include "feed_session.hpp"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "feed_request.hpp"
#include "peer_query.hpp"
#include "sample_blocks.hpp"
#include "sample_codec.hpp"
#include "socket_util.hpp"
#include "text_util.hpp"
#include "udp_messages.hpp"

namespace ostrelle::lsl {
namespace {

constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// Reads until the request is complete: one line for "LSL:fullinfo", two for "LSL:shortinfo",
// up to the blank line for a stream feed. Nullopt when the peer leaves, the request is too long
// or it is not complete within timeout.
std::optional<std::string> readRequest(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string request;
    char buffer[4096];
    for (;;) {
        const auto firstLineEnd = request.find('\n');
        if (firstLineEnd != std::string::npos) {
            const std::string_view method = requestMethod(request);
            if (method.substr(0, 15) == "LSL:streamfeed/") {
                if (request.find("\r\n\r\n") != std::string::npos || request.find("\n\n") != std::string::npos)
                    return request;
            } else if (method == "LSL:shortinfo") {
                if (request.find('\n', firstLineEnd + 1) != std::string::npos) return request;
            } else {
                return request;
            }
        }
        if (request.size() >= kMaxRequestBytes) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (received <= 0) return std::nullopt;
        request.append(buffer, static_cast<std::size_t>(received));
    }
}

// Waits until the peer closes the connection or it is shut down.
void waitForClose(int fd) {
    char buffer[256];
    for (;;) {
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received == 0 || (received < 0 && errno != EINTR)) return;
    }
}

// A sender woken by a push must not take the pushing thread's processor from it: the push would
// wait for the sender's write. Batch threads do not preempt on wake-up.
void letPushersRunFirst() {
    const sched_param unused{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &unused);
}

bool sendBatch(int fd, const BlockChain& batch) {
    for (const SampleBlock* block = batch.front(); block; block = block->next) {
        if (!sendAll(fd, block->begin(), block->size())) return false;
    }
    return true;
}

void serveFeed(TcpConnection& connection, const FeedRequest& request, const FeedContext& context) {
    const int fd = connection.fd();
    const FeedAnswer answer = answerFeedRequest(request, context.uid);
    if (!answer.accepted) {
        sendAll(fd, answer.header.data(), answer.header.size());
        return;
    }
    std::shared_ptr<ConsumerQueue> queue;
    if (request.maxBufferLength > 0) {
        const auto wanted = static_cast<std::size_t>(request.maxBufferLength);
        queue = std::make_shared<ConsumerQueue>(encodedSampleSize(context.channelCount),
                                                std::min(wanted, context.outletBufferSamples));
        // Registered before the handshake goes out, so every sample pushed after it reaches the consumer.
        if (!context.consumers.add(queue)) return;
        connection.feedFrom(queue);  // so that a consumer that goes away ends the wait for samples
    }
    std::vector<std::byte> pending(answer.header.size());
    std::transform(answer.header.begin(), answer.header.end(), pending.begin(),
                   [](char c) { return static_cast<std::byte>(c); });
    const auto patterns = testPatterns(context.channelCount);
    pending.insert(pending.end(), patterns.begin(), patterns.end());
    if (!sendAll(fd, pending.data(), pending.size())) {
        if (queue) context.consumers.remove(queue);
        return;
    }
    if (!queue) {  // the consumer wants no data
        waitForClose(fd);
        return;
    }
    letPushersRunFirst();
    BlockChain batch;
    while (queue->waitAndTakeAll(batch) && sendBatch(fd, batch)) {
    }
    context.consumers.remove(queue);
}

}  // namespace

void serveConnection(TcpConnection& connection, const FeedContext& context) {
    const int fd = connection.fd();
    const auto request = readRequest(fd, context.requestTimeout);
    if (!request) return;
    const std::string_view method = requestMethod(*request);
    if (method == "LSL:fullinfo") {
        sendAll(fd, context.fullinfo.data(), context.fullinfo.size());
    } else if (method == "LSL:shortinfo") {
        const std::string_view rest = afterFirstLine(*request);
        const std::string query(trim(rest.substr(0, rest.find('\n'))));
        if (isBoundedQuery(query) && context.info.matches(query))
            sendAll(fd, context.shortinfo.data(), context.shortinfo.size());
    } else if (const auto feed = parseFeedRequest(*request)) {
        serveFeed(connection, *feed, context);
    }
    // Anything else, including the legacy unversioned stream feed, is closed unanswered.
}

}  // namespace ostrelle::lsl
