// The page's updater service against a loopback update server, with packages signed at test time: a
// copy of a small program that prints its version stands as the installed executable, and a newer
// build of it is the package. Installs replace the copy; every refusal leaves it byte for byte.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "minisign_test_signer.hpp"
#include "ostrelle_test/file_modes.hpp"
#include "ostrelle_test/loopback_https_server.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/trusted_test_authority.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "updates/update_error.hpp"
#include "updates/updater_service.hpp"
#include "updates/updater_service_commands.hpp"

namespace ostrelle::shell::testing {
namespace {

using nlohmann::json;
using ostrelle_test::httpReply;
using ostrelle_test::ScriptedReply;
using ostrelle_test::SeenRequest;

// Drives the updater service directly and through its page commands, from the manifest over the
// signed package to the replaced executable. SetUp puts a copy of the installed program into a
// temporary folder, and startServer publishes a manifest and package that the server looks up
// afresh at each request, so tests change them between calls. install() calls the service and
// returns its error text; callFromPage sends a command through the dispatcher and collects the
// events and the answer in the order a page gets them. Refusals are then checked against the saved
// bytes, the file mode and the folder's contents.
constexpr const char* kManifestPath = "/latest.json";
constexpr const char* kPackagePath = "/ostrelle-1.2.0";
constexpr const char* kProgressEvent = "updater-progress-1";

// Binary, so the bytes compare exactly. A file that can't be opened reads as an empty string, the
// same as an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the program prints when run.
std::string outputOf(const std::filesystem::path& program) {
    std::string output;
    // The quotes keep a path with spaces in one piece for the shell. Standard error is merged in,
    // so if the program can't be run the shell's message ends up in the output and shows in the
    // failed comparison.
    if (FILE* pipe = ::popen(("'" + program.string() + "' 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// A manifest offering version with the package at url, signed by signatureFile (the manifest carries
// the Base64 of the file's text).
json manifestFor(const std::string& version, const std::string& url, const std::string& signatureFile) {
    // A braced list of pairs that each begin with a string becomes a JSON object, so these braces
    // nest as objects, not arrays. There is an entry for this platform only.
    return {{"version", version},
            {"notes", "Faster start-up"},
            {"pub_date", "2025-01-31T12:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", toBase64(signatureFile)}}}}}};
}

// Stands in for the GTK thread: tasks posted from any thread, run in the order posted by the test
// thread, like postToUiThread.
class FakeUiThread {
public:
    void post(std::function<void()> task) {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_all();
    }
    // Runs tasks until done() holds after one; false when none came for 10 s.
    bool runUntil(const std::function<bool()>& done) {
        // done() is asked before each task, so nothing runs if it already holds, and tasks behind
        // the one that fulfils it stay in the queue. The 10 s start again for each wait: they
        // limit the silence between tasks, not the whole run.
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                // The condition is checked before sleeping, so a task posted before the wait began
                // isn't missed.
                if (!posted_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty(); })) return false;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Run after the lock is released: a task may post another one, and post() takes the
            // same mutex, which would lock up if it were still held here.
            task();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

// What reached the page, in order: events as {"event": name, "payload": ...} and the call's answer as
// {"answer": Answer}.
struct PageLog {
    std::vector<json> seen;
    // Looks at the last entry only. callFromPage stops at the first moment this holds, so the
    // answer ends the log, and events that come after it aren't collected.
    bool answered() const { return !seen.empty() && seen.back().contains("answer"); }
};

// The answer goes to the page through the UI thread, as the WebKit responder sends it.
class UiThreadResponder final : public CommandResponder {
public:
    // Keeps references only, so the UI thread and the log must outlive the responder and the tasks
    // it posts.
    UiThreadResponder(FakeUiThread& ui, PageLog& page) : ui_(ui), page_(page) {}
    void resolve(std::string resultJson) override { give({true, std::move(resultJson)}); }
    void reject(std::string errorText) override { give({false, std::move(errorText)}); }

private:
    void give(Answer answer) {
        // Captures the page and a copy of the answer, not the responder itself, which may be gone
        // by the time the task runs.
        ui_.post([&page = page_, answer] { page.seen.push_back({{"answer", {answer.resolved, answer.text}}}); });
    }
    FakeUiThread& ui_;
    PageLog& page_;
};

// Takes CAP_DAC_OVERRIDE out of the calling thread's effective set while it lives, so a root test
// meets folder permissions as a user does (put back from the permitted set afterwards).
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Lowers a copy and keeps saved_ as read, for the destructor. CAP_DAC_OVERRIDE is
        // capability 1, so its bit is 1 << 1 = 2 in the first of the two 32-bit halves. Only the
        // effective set changes; a capability dropped from the permitted set as well couldn't be
        // taken back.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutPermissionOverride() { ::syscall(SYS_capset, &header_, saved_); }
    // A copy would put the capabilities back when it goes, while the original still counts on them
    // being lowered.
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

private:
    // The pid 0 stands for the calling thread. Capabilities belong to a thread, so the object must
    // be destroyed on the thread that made it, and work on other threads isn't affected.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

class UpdaterServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(installFolder_);
        // The tests replace or try to replace this file, so they work on a copy and the built
        // program stays as it is for the next test.
        std::filesystem::copy_file(INSTALLED_PROBE, installed_);
        // Set after the copy, because copy_file gives the new file the mode of its source.
        std::filesystem::permissions(installed_, kInstalledMode);
        // Proves that the copy runs and is the old release. If it fails here in SetUp, the test
        // body doesn't run.
        ASSERT_EQ(outputOf(installed_), "1.1.3\n");
        installedBytes_ = readFile(installed_);
        package_ = readFile(NEWER_PROBE);
    }

    // Serves manifest_ (at first: 1.2.0, the package signed by key_) and packageReply() (package_
    // unless changed) as they are when asked.
    void startServer() {
        // The handler looks at the members at each request, so a test can swap the manifest or the
        // reply without a new server. Nothing locks them: change them only while no request is
        // under way.
        server_ = trusted_.serve([this](const SeenRequest& request) -> ScriptedReply {
            if (request.target == kManifestPath) return httpReply(200, "OK", manifest_.dump());
            if (request.target == kPackagePath) return packageReply_ ? packageReply_() : httpReply(200, "OK", package_);
            return httpReply(404, "Not Found", "");
        });
        // Only now is the server's address known, and the manifest needs it for the package's url.
        manifest_ = manifestFor("1.2.0", packageUrl(), key_.signatureFile(package_));
    }
    std::string packageUrl() const { return server_->url(kPackagePath); }

    UpdaterServiceSettings settings() const {
        // The values are taken at the time of the call. A later change to packageClient_ doesn't
        // reach settings already handed out, and without a server the manifest address is empty.
        return {.manifestUrl = server_ ? server_->url(kManifestPath) : "",
                .publicKey = key_.publicKeySetting(),
                .installedExecutable = installed_,
                .packageClient = packageClient_};
    }

    // downloadAndInstall with the steps it reported; the error text, empty when it installed.
    std::string install(std::vector<DownloadEvent>* steps = nullptr) {
        // A new service for each install, so nothing carries over from one table row to the next
        // except the files. Only an UpdateError becomes text; another exception leaves install()
        // and fails the test.
        UpdaterService service(settings());
        try {
            service.downloadAndInstall([&](const DownloadEvent& step) {
                if (steps) steps->push_back(step);
            });
        } catch (const UpdateError& error) {
            return error.what();
        }
        return "";
    }

    // One call of a service command from view "main", answered through a fake UI thread that also
    // drains the event outbox of view outboxView: everything that page receives, in order.
    std::vector<json> callFromPage(const std::string& command, const json& args, UpdaterServiceSettings serviceSettings,
                                   const std::string& outboxView = "main") {
        // The UI thread and the log are declared first and so destroyed last, after the outbox and
        // the harness whose callbacks refer to them.
        FakeUiThread ui;
        PageLog page;
        // Declared before it is assigned because the second callback drains the outbox itself. It
        // captures the variable by reference and finds the pointer filled in by the time a drain
        // runs.
        std::shared_ptr<EventOutbox> outbox;
        outbox = std::make_shared<EventOutbox>([&](const std::string& script) { page.seen.push_back(eventOf(script)); },
                                               [&] { ui.post([&] { outbox->drain(); }); });
        // The page is reported as committed and ready before the command goes out, so events have
        // a page to go to from the start.
        outbox->pageCommitted();
        outbox->pageReady();
        CommandTable table;
        addUpdaterServiceCommands(table, std::make_shared<UpdaterService>(std::move(serviceSettings)),
                                  {{outboxView, outbox}});
        {
            // The harness lives in a scope of its own, so it is gone before the log is returned.
            // The wait stands inside that scope, since the command needs the harness until it has
            // answered.
            CommandHarness harness(nullptr, {}, std::move(table));
            harness.dispatcher.dispatch(command, args, CommandHarness::kCaller,
                                        std::make_unique<UiThreadResponder>(ui, page));
            // Not fatal: after a timeout the caller still gets what arrived, and its own size
            // checks must hold before it indexes the log.
            EXPECT_TRUE(ui.runUntil([&] { return page.answered(); })) << "no answer";
        }
        return page.seen;
    }

    // The payload of an event script, with its name.
    static json eventOf(const std::string& script) {
        const std::string prefix = "window.__ostrelleBridge.receive(";
        EXPECT_EQ(script.rfind(prefix, 0), 0u) << script;
        // Drops the prefix and the two closing characters ");", which leaves the argument:
        // receive({"event": "x"}); gives {"event": "x"}. If anything else is left around it, parse
        // throws.
        return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    }

    // An attempt counts as harmless only if the bytes and the mode are as before and no temporary
    // file is left beside the executable.
    void expectInstalledUntouched() const {
        EXPECT_EQ(readFile(installed_), installedBytes_) << "the installed executable changed";
        EXPECT_EQ(ostrelle_test::modeOf(installed_), kInstalledMode);
        EXPECT_EQ(ostrelle_test::temporaryLeftovers(installFolder_), std::vector<std::string>{});
    }
    std::size_t packageRequests() const {
        std::size_t count = 0;
        // Adds 1 for each request for the package path since the server started, so tables must
        // compare counts before and after a row. Packages published under another path aren't
        // counted.
        for (const auto& request : server_->requests()) count += request.target == kPackagePath;
        return count;
    }

    // Mode 0751, that is 0700 for the owner, 0050 for the group and 0001 for others. It is an
    // unusual mix, so a replacement that got a common default such as 0755 would be noticed.
    static constexpr auto kInstalledMode = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;

    ostrelle_test::TrustedTestAuthority trusted_;
    ostrelle_test::TempDir folder_;
    // Built from folder_ and in turn used for installed_, so these three must stay declared in
    // this order.
    const std::filesystem::path installFolder_ = folder_ / "bin";
    const std::filesystem::path installed_ = installFolder_ / "ostrelle";
    std::string installedBytes_;
    TestSigningKey key_;
    std::unique_ptr<ostrelle_test::LoopbackServer> server_;
    std::string package_;
    json manifest_;
    std::function<ScriptedReply()> packageReply_;
    HttpClient packageClient_{.timeout = std::chrono::seconds(10), .maxBodyBytes = 64 * 1024 * 1024};
};

TEST_F(UpdaterServiceTest, InstallsTheNewerSignedPackageWithItsProgressBeforeTheAnswer) {
    startServer();

    const std::vector<json> page =
        callFromPage("updater|download_and_install", {{"onEvent", kProgressEvent}}, settings());

    EXPECT_EQ(outputOf(installed_), "1.2.0\n") << "the installed executable is the new release";
    EXPECT_EQ(readFile(installed_), package_);
    EXPECT_EQ(ostrelle_test::modeOf(installed_), kInstalledMode) << "the installed file's mode carries over";
    EXPECT_EQ(ostrelle_test::temporaryLeftovers(installFolder_), std::vector<std::string>{});

    // Fatal, since the code below takes the last entry and reads the others by index.
    ASSERT_GE(page.size(), 4u) << "Started, at least one Progress, Finished and the answer";
    EXPECT_EQ(page.back(), json({{"answer", {true, "null"}}}));
    std::uint64_t received = 0;
    // The last entry is the answer, so the loop stops before it. With four entries, i = 0 must be
    // Started, i = 1 Progress and i = 2 Finished, because 2 + 2 equals the size.
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        SCOPED_TRACE(page[i].dump());
        EXPECT_EQ(page[i]["event"], kProgressEvent);
        const json& step = page[i]["payload"];
        if (i == 0) {
            EXPECT_EQ(step, json({{"event", "Started"}, {"data", {{"contentLength", package_.size()}}}}));
        } else if (i + 2 == page.size()) {
            EXPECT_EQ(step, json({{"event", "Finished"}}));
        } else {
            ASSERT_EQ(step["event"], "Progress");
            EXPECT_GT(step["data"]["chunkLength"].get<std::uint64_t>(), 0u);
            received += step["data"]["chunkLength"].get<std::uint64_t>();
        }
    }
    EXPECT_EQ(received, package_.size()) << "the pieces add up to the package";
}

TEST_F(UpdaterServiceTest, FollowsRedirectsOnlyToHttps) {
    startServer();
    struct Case {
        const char* name;
        std::string location;
        std::string refusal;  // empty: installs
    };
    const std::vector<Case> cases = {
        {"to plain http", "http://127.0.0.1:1" + std::string(kPackagePath), "Failed to fetch the update package from "},
        {"to the package over https", packageUrl(), ""},  // last: it replaces the installed executable
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Uses the same test authority as the package server, so the redirect target alone decides
        // the outcome, not the certificate.
        const auto mover = trusted_.serve(
            [&](const SeenRequest&) { return httpReply(302, "Found", "moved", "Location: " + row.location + "\r\n"); });
        // The signature covers the package's bytes and not its address, so it still fits when the
        // manifest names the redirecting server.
        manifest_ = manifestFor("1.2.0", mover->url("/download"), key_.signatureFile(package_));
        std::vector<DownloadEvent> steps;

        const std::string refusal = install(&steps);

        if (row.refusal.empty()) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(readFile(installed_), package_);
            ASSERT_FALSE(steps.empty());
            // The redirect's own body, "moved", has 5 bytes. A Started step that took its length
            // from there would give the page a wrong total.
            EXPECT_EQ(steps.front().contentLength, package_.size()) << "the package's length, not the redirect's";
        } else {
            EXPECT_EQ(refusal.rfind(row.refusal, 0), 0u) << refusal;
            expectInstalledUntouched();
            EXPECT_TRUE(steps.empty());
        }
    }
}

TEST_F(UpdaterServiceTest, RefusedPackagesLeaveTheInstalledExecutableUntouched) {
    startServer();
    const TestSigningKey otherKey;
    std::string tampered = package_;
    // Flips one bit in the middle. The length stays the same, so only the signature check can tell
    // the two packages apart.
    tampered[tampered.size() / 2] ^= 0x20;
    const std::string signature = key_.signatureFile(package_);
    struct Case {
        const char* name;
        json manifest;
        std::function<ScriptedReply()> packageReply;  // null: the package as signed
        std::string refusal;
        bool downloads;  // refused only once the package has arrived
    };
    json unsigned_ = manifestFor("1.2.0", packageUrl(), signature);
    unsigned_["platforms"]["linux-x86_64"].erase("signature");
    const std::string cut = package_.substr(0, package_.size() / 2);
    // The rows with downloads set to false fail on the manifest alone, before the package is asked
    // for. "package missing" is the exception: it does send a request, but to "/elsewhere", which
    // packageRequests() doesn't count. The two version rows carry a valid signature, so it is the
    // version that refuses them.
    const std::vector<Case> cases = {
        {"tampered package", manifestFor("1.2.0", packageUrl(), signature),
         [&] { return httpReply(200, "OK", tampered); }, "the signature does not match the package", true},
        {"signed by another key", manifestFor("1.2.0", packageUrl(), otherKey.signatureFile(package_)), nullptr,
         "signed with key " + keyIdText(otherKey.keyId()), true},
        {"legacy signature", manifestFor("1.2.0", packageUrl(), key_.signatureFile(package_, {.algorithm = "Ed"})),
         nullptr, "legacy \"Ed\" signature", true},
        {"missing signature", unsigned_, nullptr, "\"platforms.linux-x86_64.signature\" is missing", false},
        {"signature not a signature file", manifestFor("1.2.0", packageUrl(), "just words\n"), nullptr,
         "Invalid package signature: expected 4 lines", false},
        {"http package address", manifestFor("1.2.0", server_->url(kPackagePath).replace(0, 5, "http"), signature),
         nullptr, "must be an https:// address", false},
        {"older version", manifestFor("1.0.0", packageUrl(), signature), nullptr,
         "No update available: the update server offers 1.0.0 and 1.1.3 is running", false},
        {"the running version", manifestFor("1.1.3", packageUrl(), signature), nullptr, "No update available", false},
        {"package larger than announced", manifestFor("1.2.0", packageUrl(), signature),
         [&] {
             // The reply is made for the first half, so that is the length it announces, and the
             // other half is added behind it. For a package of 1000 bytes it announces 500 and
             // sends 1000. Only the announced part is taken as the body, and half a package
             // doesn't fit the signature.
             ScriptedReply reply = httpReply(200, "OK", cut);
             reply.bytes += package_.substr(cut.size());
             return reply;
         },
         "the signature does not match the package", true},
        {"package shorter than announced", manifestFor("1.2.0", packageUrl(), signature),
         [&] {
             // Announces the full length but sends 100 bytes less. The transfer itself fails, so
             // the refusal speaks of the fetch and not of the signature.
             ScriptedReply reply = httpReply(200, "OK", package_);
             reply.bytes.resize(reply.bytes.size() - 100);
             return reply;
         },
         "Failed to fetch the update package", true},
        {"package missing", manifestFor("1.2.0", server_->url("/elsewhere"), signature), nullptr,
         "Failed to fetch the update package from " + server_->url("/elsewhere") + ": HTTP status 404", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        manifest_ = row.manifest;
        packageReply_ = row.packageReply;
        const std::size_t packagesBefore = packageRequests();
        std::vector<DownloadEvent> steps;

        const std::string refusal = install(&steps);

        // Searched for anywhere in the text, because several rows give a piece from the middle of
        // the message.
        EXPECT_NE(refusal.find(row.refusal), std::string::npos) << refusal;
        expectInstalledUntouched();
        EXPECT_EQ(packageRequests() - packagesBefore, row.downloads ? 1u : 0u);
        // A download may fail before it reports a step. If there are steps, the first one must be
        // Started.
        if (row.downloads && !steps.empty()) {
            EXPECT_EQ(steps.front().kind, DownloadEvent::Kind::Started);
        }
    }
}

TEST_F(UpdaterServiceTest, PackagesBeyondTheSizeBoundAreRefusedWhileTheyArrive) {
    startServer();
    // One byte less than the package, the tightest bound that still refuses it. It must be set
    // before install(), which copies the client into the service's settings.
    packageClient_.maxBodyBytes = package_.size() - 1;
    struct Case {
        const char* name;
        std::function<ScriptedReply()> reply;
    };
    // With an announced length the excess is known from the header. In the second reply the end of
    // the connection marks the end of the body, so the bound can only be found exceeded by
    // counting the bytes that arrive.
    const std::vector<Case> cases = {
        {"announced", nullptr},
        {"not announced (connection close)",
         [&] {
             return ScriptedReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + package_, false};
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        packageReply_ = row.reply;
        std::vector<DownloadEvent> steps;

        const std::string refusal = install(&steps);

        EXPECT_NE(refusal.find("Failed to fetch the update package from " + packageUrl() +
                               ": Response body larger than " + std::to_string(packageClient_.maxBodyBytes) + " bytes"),
                  std::string::npos)
            << refusal;
        expectInstalledUntouched();
        EXPECT_TRUE(steps.empty() || steps.back().kind != DownloadEvent::Kind::Finished) << "never Finished";
    }
}

TEST_F(UpdaterServiceTest, AnUnwritableInstallFolderIsRefusedBeforeTheDownload) {
    startServer();
    // Mode 0500: the folder can be listed and entered, but no file can be created or replaced in
    // it.
    std::filesystem::permissions(installFolder_,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::string refusal;
    {
        const WithoutPermissionOverride asAUser;  // the install runs on this thread
        // A trial write. It succeeds where the process gets past the folder's mode in spite of the
        // lowered capability, and then the refusal can't be brought about and the test is skipped.
        if (std::ofstream(installFolder_ / "probe").is_open()) {
            std::filesystem::remove(installFolder_ / "probe");
            GTEST_SKIP() << "this process writes to read-only folders whatever their permissions";
        }
        refusal = install();
    }
    // Put back before the checks, so that the folder's contents can be deleted again when the test
    // ends.
    std::filesystem::permissions(installFolder_, std::filesystem::perms::owner_all);

    EXPECT_NE(refusal.find("Cannot install the update: the folder \"" + installFolder_.string() +
                           "\" of the installed executable is not writable (Permission denied)"),
              std::string::npos)
        << refusal;
    expectInstalledUntouched();
    EXPECT_EQ(packageRequests(), 0u) << "nothing downloaded that could not be installed";
}

TEST_F(UpdaterServiceTest, OneInstallAtATime) {
    startServer();
    std::promise<void> release;
    // A shared future, because the handler may be called more than once, and each call can wait on
    // it.
    std::shared_future<void> released = release.get_future().share();
    packageReply_ = [&] {
        released.wait();
        return httpReply(200, "OK", package_);
    };
    // One service for both installs, unlike install(), since the refusal depends on what this
    // object already has under way.
    UpdaterService service(settings());
    auto first = std::async(std::launch::async, [&] { service.downloadAndInstall([](const DownloadEvent&) {}); });
    // The package request shows that the first install has started and now hangs in the blocked
    // reply. Without this wait the second call could get in first.
    EXPECT_TRUE(ostrelle_test::waitUntil([&] { return packageRequests() == 1; }));

    try {
        // Made while the reply is still blocked, so it has to throw at once. If it waited its
        // turn, the test would hang, because release is set only afterwards.
        service.downloadAndInstall([](const DownloadEvent&) {});
        ADD_FAILURE() << "a second install ran while the first one did";
    } catch (const UpdateError& error) {
        EXPECT_STREQ(error.what(), "An update is already being installed");
    }
    release.set_value();
    // Waits for the first install and passes on what it threw: the refused second call mustn't
    // have disturbed it.
    EXPECT_NO_THROW(first.get());
    EXPECT_EQ(outputOf(installed_), "1.2.0\n");
}

TEST_F(UpdaterServiceTest, CheckAnswersTheOfferOrNull) {
    startServer();
    struct Case {
        const char* offered;
        json answer;
    };
    // An equal or older release answers null, the same as having no update, and not an error.
    const std::vector<Case> cases = {
        {"1.2.0",
         {{"version", "1.2.0"},
          {"currentVersion", "1.1.3"},
          {"date", "2025-01-31T12:00:00Z"},
          {"body", "Faster start-up"}}},
        {"1.1.3", nullptr},
        {"1.0.0", nullptr},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offered);
        manifest_ = manifestFor(row.offered, packageUrl(), key_.signatureFile(package_));
        const std::vector<json> page = callFromPage("updater|check", json::object(), settings());
        ASSERT_EQ(page.size(), 1u);
        // Fatal, because a rejected call carries an error text here, which the parse below would
        // choke on.
        ASSERT_EQ(page[0]["answer"][0], true) << page[0].dump();
        // The answer is JSON held in a string. Parsing it first makes the comparison independent
        // of the order and spacing of its members.
        EXPECT_EQ(json::parse(page[0]["answer"][1].get<std::string>()), row.answer);
    }
    manifest_ = manifestFor("1.2.0", packageUrl(), key_.signatureFile(package_));
    manifest_.erase("notes");
    manifest_.erase("pub_date");
    const std::vector<json> page = callFromPage("updater|check", json::object(), settings());
    ASSERT_EQ(page.size(), 1u);
    // The manifest reader gives empty strings for a missing note and date; the page must get null
    // for both.
    EXPECT_EQ(json::parse(page[0]["answer"][1].get<std::string>()),
              json({{"version", "1.2.0"}, {"currentVersion", "1.1.3"}, {"date", nullptr}, {"body", nullptr}}));
}

// The page shows its calm notice for failures that say "No versions available" or "Failed to fetch".
TEST_F(UpdaterServiceTest, FailuresThePageShowsAsNoUpdateInformation) {
    startServer();
    UpdaterServiceSettings noServer = settings();
    noServer.manifestUrl.clear();
    UpdaterServiceSettings unreachable = settings();
    unreachable.manifestUrl = "https://127.0.0.1:1/latest.json";
    UpdaterServiceSettings noManifest = settings();
    noManifest.manifestUrl = server_->url("/none.json");
    UpdaterServiceSettings packageUnreachable = settings();
    // The manifest can still be fetched, and only the package's address leads nowhere. The other
    // settings don't reach this manifest, so the change concerns the last row alone.
    manifest_ = manifestFor("1.2.0", "https://127.0.0.1:1/ostrelle", key_.signatureFile(package_));
    struct Case {
        const char* name;
        const char* command;
        const UpdaterServiceSettings& settings;
        std::string error;  // its beginning
    };
    const std::vector<Case> cases = {
        {"no update server: check", "updater|check", noServer, "No versions available"},
        {"no update server: install", "updater|download_and_install", noServer, "No versions available"},
        {"server unreachable: check", "updater|check", unreachable, "Failed to fetch the release manifest from "},
        {"server unreachable: install", "updater|download_and_install", unreachable,
         "Failed to fetch the release manifest"},
        {"no manifest published", "updater|check", noManifest,
         "Failed to fetch the release manifest from " + server_->url("/none.json") + ": HTTP status 404"},
        {"package unreachable", "updater|download_and_install", packageUnreachable,
         "Failed to fetch the update package from https://127.0.0.1:1/ostrelle: "},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The event name goes along with the check command too, which has to answer as usual with
        // this extra argument.
        const std::vector<json> page = callFromPage(row.command, {{"onEvent", kProgressEvent}}, row.settings);
        ASSERT_EQ(page.size(), 1u) << "no progress for a download that never started";
        EXPECT_EQ(page[0]["answer"][0], false);
        EXPECT_EQ(page[0]["answer"][1].get<std::string>().rfind(row.error, 0), 0u) << page[0].dump();
        expectInstalledUntouched();
    }
}

TEST_F(UpdaterServiceTest, InstallNeedsAnEventNameAndAPageToReportTo) {
    startServer();
    struct Case {
        const char* name;
        json args;
        std::string outboxView;
        std::string error;
    };
    // In the last row the event name is fine, but the only outbox belongs to view "other" while
    // the call comes from "main". Progress would have nowhere to go, so the install is refused
    // instead of running unseen.
    const std::vector<Case> cases = {
        {"no event name", json::object(), "main",
         "invalid args `onEvent` for command `updater|download_and_install`: command updater|download_and_install "
         "missing required key onEvent"},
        {"empty event name", {{"onEvent", ""}}, "main", "updater|download_and_install: onEvent must name an event"},
        {"calling view unknown",
         {{"onEvent", kProgressEvent}},
         "other",
         "updater|download_and_install: no page of view main to report progress to"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<json> page =
            callFromPage("updater|download_and_install", row.args, settings(), row.outboxView);
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0], json({{"answer", {false, row.error}}}));
    }
    expectInstalledUntouched();
    // Counted over all rows: the arguments are checked before a package is requested.
    EXPECT_EQ(packageRequests(), 0u);
}

}  // namespace
}  // namespace ostrelle::shell::testing
