// quiplark-relay started with no --upstream, as the starters start it: it
// finds the player's server on this computer's default ports by itself. The
// tests move the default ports to free ones (QUIPLARK_RELAY_DISCOVERY_PORTS)
// where stand-ins answer as the local servers do, as a web page, as a server
// that wants a key, not at all, or are closed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "relay/setup/server_discovery.h"
#include "tests/relay/plugin_request.h"
#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Something else on a server's port: a web page for every request.
class WebPage {
public:
    // The port is known before the thread starts and is not written again, so port() can be read
    // from the test's thread without a lock.
    WebPage() {
        // The pattern matches the path of every GET, and the page is an ordinary successful
        // answer. The relay therefore has to look at what the body holds to tell that this is no
        // model server.
        server_.Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html></html>", "text/html"); });
        port_ = server_.bind_to_any_port("127.0.0.1");  // listening from here: callers wait in the backlog
        // listen_after_bind blocks until the server is stopped, so it needs a thread of its own.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // Stopping comes first: it makes listen_after_bind return, and join would wait for that
    // without end.
    ~WebPage() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A port that takes connections and never answers: the kernel accepts them into the backlog.
class SilentPort {
public:
    // The address leaves its port at zero, so the kernel picks a free one at bind, and getsockname
    // then reads back which. Nothing here calls accept, so a caller can connect and send but gets
    // no byte in return.
    SilentPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(socket_, 16);
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
        // The kernel gives the port in network byte order; it has to be turned round before it is
        // printed in a port list.
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_;
    int port_ = 0;
};

int closedPort() {
    TestUpstream gone;
    const int port = gone.port();
    gone.stop();
    return port;
}

// Ports 8001 and 8002 become "8001,8002", and an empty list gives an empty string. The order
// matters, since the relay tells which server a port belongs to by its place in the list.
std::string portList(const std::vector<int>& ports) {
    std::string list;
    for (int port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
    return list;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The stand-ins' ports in place of the default ones, and the starter (if
// any) named, for this test's relays only.
class RelayDiscoveryTest : public ::testing::Test {
protected:
    // A fresh one for each test, so the requests it has recorded come from that test's relays
    // alone.
    TestUpstream upstream;

    // Call this before starting the relay, which gets these variables from the test's environment.
    // A later call overwrites the ports, but leaving out the starter keeps the one set earlier.
    void askOnly(const std::vector<int>& ports, const char* starter = nullptr) {
        setenv(relay::kDiscoveryPortsVariable, portList(ports).c_str(), 1);
        if (starter) setenv("QUIPLARK_STARTER", starter, 1);
    }
    // The variables belong to the whole test process, so left in place they would reach the relays
    // of the tests that run next.
    void TearDown() override {
        unsetenv(relay::kDiscoveryPortsVariable);
        unsetenv("QUIPLARK_STARTER");
    }

    // Searches from the newest request back, since other requests, such as the look at the model
    // list, are recorded as well. With no completion it returns a JSON null, on which at() throws,
    // so the calling test fails instead of passing unnoticed.
    json lastCompletion() const {
        const std::vector<UpstreamRequest> requests = upstream.requests();
        for (auto request = requests.rbegin(); request != requests.rend(); ++request)
            if (request->path == "/v1/chat/completions") return json::parse(request->text);
        return nullptr;
    }
};

// With --check the relay sends a completion of its own, so the model and scale it announces can be
// compared with what really reached the server.
TEST_F(RelayDiscoveryTest, AnOllamaAtItsPortIsFoundWithItsFirstChatModelAndAScaleItTakes) {
    askOnly({upstream.port()});
    const ProcessResult result = runRelay({"--check"}, std::nullopt);
    const std::vector<std::string> lines = linesOf(result.out);
    // Guards the reads of lines[0] to lines[3] below; a shorter output stops the test here and is
    // printed.
    ASSERT_GE(lines.size(), 4u) << result.out << result.err;
    EXPECT_EQ(lines[0], "no server named, so the relay asked this computer's usual ports: found Ollama at " + upstream.url() +
                            "; it has 5 models: llama3.2, slow, stall, cut, big");
    EXPECT_EQ(lines[1], "model \"llama3.2\" taken, the first of its chat models; choose another with --model NAME");
    EXPECT_EQ(lines[2], "temperature scale 0.02 taken: the plugin's 1 to 100 go as 0.02 to 2, the range this server takes; "
                        "choose another with --temperature-scale F");
    EXPECT_TRUE(holds(lines[3], "checking the upstream " + upstream.url())) << lines[3];
    EXPECT_EQ(lines.back(), "ready: the plugin's completions will be answered") << result.out;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lastCompletion().at("model"), "llama3.2");
    // This is a temperature of 1 after the scale: 1 * 0.02.
    EXPECT_EQ(lastCompletion().at("temperature"), 0.02);
}

TEST_F(RelayDiscoveryTest, TheFirstPortThatAnswersAsAServerIsTakenPastWhatElseIsThere) {
    WebPage page;
    SilentPort silent;
    TestUpstream keyed("sk-test-discovery-3b1f");
    // Ollama's port closed, LM Studio's a web page, llama.cpp's silent, text-generation-webui's wanting a key.
    askOnly({closedPort(), page.port(), silent.port(), keyed.port(), upstream.port()});
    // A steady clock, so that a change of the system time during the run can't upset the measured
    // duration.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runRelay({"--check"}, std::nullopt);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(linesOf(result.out).at(0), "no server named, so the relay asked this computer's usual ports: found vLLM at " +
                                             upstream.url() + "; it has 5 models: llama3.2, slow, stall, cut, big")
        << result.out;
    EXPECT_EQ(result.status, 0) << result.out;
    // The silent port is waited for its short bound only, not the minute of a completion.
    EXPECT_LT(took, relay::kDiscoveryBound + 8s);
}

// The message has to list each port asked with the server expected there, then say what was wrong
// at those where something answered. The closed port gets no remark of its own beyond being
// listed.
TEST_F(RelayDiscoveryTest, NothingFoundSaysWhatItAskedAndHowToNameAServerAndStops) {
    WebPage page;
    TestUpstream keyed("sk-test-discovery-3b1f");
    const int closed = closedPort();
    askOnly({closed, page.port(), keyed.port()});
    const std::string asked = "no model server found: asked 127.0.0.1 at " + std::to_string(closed) + " (Ollama), " +
                              std::to_string(page.port()) + " (LM Studio), " + std::to_string(keyed.port()) +
                              " (llama.cpp's server or LocalAI)";
    // Both ways of starting must say the same and end with status 1, but --check reports on
    // standard output and a normal start on standard error.
    for (const bool checking : {true, false}) {
        SCOPED_TRACE(checking ? "--check" : "the start");
        const ProcessResult result = runRelay(checking ? std::vector<std::string>{"--check"} : std::vector<std::string>{}, std::nullopt);
        const std::string said = checking ? result.out : result.err;
        EXPECT_TRUE(holds(said, asked)) << said;
        EXPECT_TRUE(holds(said, "; at " + std::to_string(page.port()) + " something answers, but not as an OpenAI-compatible server"))
            << said;
        EXPECT_TRUE(holds(said, "; at " + std::to_string(keyed.port()) + " it wants a key: name its variable with --api-key-env VAR"))
            << said;
        EXPECT_TRUE(holds(said, "Start your model server (with a model loaded), or name it with --upstream URL")) << said;
        EXPECT_FALSE(holds(result.out, "listening on")) << result.out;
        EXPECT_TRUE(result.exited && result.status == 1);
    }
}

// A player who uses a starter edits its lines and types no flags, so the advice must name those
// lines in the starter given.
TEST_F(RelayDiscoveryTest, StartedFromAStarterItNamesTheStartersLines) {
    askOnly({closedPort()}, "start-relay.bat");
    const ProcessResult result = runRelay({"--check"}, std::nullopt);
    EXPECT_TRUE(holds(result.out, "or name it with the line set UPSTREAM= in start-relay.bat")) << result.out;
    // The flag must not turn up anywhere in the output, not just be missing from the advice.
    EXPECT_FALSE(holds(result.out, "--upstream")) << result.out;

    // The second half replaces both variables, this time with a server that is found, to see the
    // advice on the model and the scale.
    askOnly({upstream.port()}, "start-relay.sh");
    const std::string found = runRelay({"--check"}, std::nullopt).out;
    EXPECT_TRUE(holds(found, "choose another with the line MODEL= in start-relay.sh")) << found;
    EXPECT_TRUE(holds(found, "choose another with the line TEMPERATURE_SCALE= in start-relay.sh")) << found;
}

// The server is in second place, hence LM Studio. Finding it must not replace the model and scale
// given on the command line.
TEST_F(RelayDiscoveryTest, AModelAndScaleGivenAreKeptAndTheRelayServesTheServerFound) {
    askOnly({closedPort(), upstream.port()});
    RelayProcess relay({"--model", "slow", "--temperature-scale", "0.01", "--upstream-timeout", "200"});
    ASSERT_TRUE(relay.waitUntilListening()) << relay.err();
    EXPECT_TRUE(holds(relay.err(), "found LM Studio at " + upstream.url())) << relay.err();
    // The lines that announce a model or scale chosen by the relay contain this word, so its
    // absence shows that neither was chosen.
    EXPECT_FALSE(holds(relay.err(), "taken")) << relay.err();
    httplib::Client client("127.0.0.1", relay.port());
    // The answer itself is not looked at; the test is about what the server received.
    client.Post("/v1/chat/completions", relay_fixture::kPluginBody, "application/json");
    EXPECT_EQ(lastCompletion().at("model"), "slow");
    // The plugin's body has temperature 50, and 50 * 0.01 is 0.5; the relay's own scale of 0.02
    // would have given 1.
    EXPECT_EQ(lastCompletion().at("temperature"), 0.5);
    relay.stop();
}

}  // namespace
}  // namespace quiplark_test
