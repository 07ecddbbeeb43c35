// The running bridge's status: its wire format, and the socket it goes over.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "headless/status/BridgeStatus.h"
#include "headless/status/StatusSocket.h"
#include "tests/support/TempDir.h"

namespace {

// Checks the status message as text, as JSON and on its way through a Unix socket. Example fills
// one status with awkward characters, which the first tests encode, decode and turn into JSON. The
// socket tests open a publisher on a path in a temporary directory, connect clients and then
// publish. Clients are taken in during Publish, so they must connect before the call whose message
// they are to get.
dxBridgeStatus Example() {
    dxBridgeStatus s;
    s.pid = 4321;
    s.connected = true;
    s.universe = 0x205;
    s.packetsPerSecond = 4;
    s.destination = "the nodes that want the universe:";
    // The backslash matters: it introduces escapes on the wire, so it must itself be written as
    // \x5c to read back unchanged.
    s.nodes = {"10.0.0.7 (x?FAKE)", "10.0.0.8 (back\\slash)"};
    s.log = {"line one", "a \x1b[2J line\nwith a break"};
    // The cast keeps the low byte: 0, 7, 14, 21 and so on, until i = 37 gives 259, stored as 3.
    for (int i = 0; i < 512; ++i) s.levels[i] = static_cast<uint8_t>(i * 7);
    return s;
}

TEST(BridgeStatusTest, AMessageReadsBackAsItWasWrittenOneFieldALine) {
    const dxBridgeStatus s = Example();
    const std::string text = EncodeStatus(s);
    // A find result of 0 means the message starts with this text. The newline inside the second
    // log entry appears as \x0a, which keeps that entry on one line.
    EXPECT_EQ(0u,
              text.find("veldrin-status 1\npid 4321\nconnected 1\nuniverse 05\n"
                        "packets-per-second 4.0\ndestination the nodes that want the universe:\n"
                        "node 10.0.0.7 (x?FAKE)\nnode 10.0.0.8 (back\\x5cslash)\nlog line one\n"
                        "log a \\x1b[2J line\\x0awith a break\nlevels 00070E15"))
        << text;
    dxBridgeStatus back;
    ASSERT_TRUE(DecodeStatus(text, &back));
    EXPECT_EQ(s.pid, back.pid);
    EXPECT_TRUE(back.connected);
    EXPECT_EQ(0x205, back.universe);
    EXPECT_EQ(s.nodes, back.nodes);
    EXPECT_EQ(s.log, back.log);
    EXPECT_EQ(0, std::memcmp(s.levels, back.levels, 512));
}

TEST(BridgeStatusTest, OtherVersionsAndJunkAreRefused) {
    dxBridgeStatus back;
    std::string text = EncodeStatus(Example());
    // The 16 characters replaced are exactly the header with its version, so the rest of the
    // message stays valid.
    text.replace(0, 16, "veldrin-status 2");
    EXPECT_FALSE(DecodeStatus(text, &back));
    // The version is filled in even though decoding fails, so a caller can tell which one it met.
    EXPECT_EQ(2, back.version);
    EXPECT_FALSE(DecodeStatus("hello", &back));
    EXPECT_FALSE(DecodeStatus("veldrin-status 1\nlevels 00\n", &back));  // levels cut short
    EXPECT_EQ(1, HelloVersion(ClientHello()));
    // A status header is not a client's hello, and 0 stands for no version found.
    EXPECT_EQ(0, HelloVersion("veldrin-status 1"));
}

TEST(BridgeStatusTest, JsonHasEveryFieldWithTextEscaped) {
    const std::string json = StatusAsJson(Example());
    EXPECT_EQ(0u, json.find("{\"version\": 1, \"pid\": 4321, \"connected\": true, \"universe\": "
                            "\"05\", \"packets_per_second\": 4.0, \"destination\": "))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"a \\u001b[2J line\\u000awith a break\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"10.0.0.8 (back\\\\slash)\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"levels\": [0, 7, 14, 21,")) << json;
}

class StatusSocketTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        // SetUp does not create the veldrin-bridge directory, so Open has to succeed without
        // finding it.
        m_path = m_dir + "/veldrin-bridge/status";
    }

    // A client of our own, saying `hello`.
    int RawClient(const std::string& hello) {
        // SOCK_SEQPACKET keeps message boundaries, so one recv gives one whole message. The caller
        // must close the descriptor returned.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and the last byte is left alone, so the path stays terminated.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        send(fd, hello.data(), hello.size(), 0);
        return fd;
    }

    TempDir m_temp{"veldrin-status"};
    std::string m_dir, m_path;
};

TEST_F(StatusSocketTest, SeveralClientsGetEachUpdateAndTheSocketIsForTheGroupOnly) {
    dxStatusPublisher publisher(m_path);
    std::string error;
    ASSERT_TRUE(publisher.Open(&error)) << error;
    struct stat info = {};
    ASSERT_EQ(0, stat(m_path.c_str(), &info));
    // The mask drops the file type bits and leaves the permissions: read and write for owner and
    // group, nothing for others.
    EXPECT_EQ(0660u, info.st_mode & 0777);

    dxStatusClient a, b;
    ASSERT_TRUE(a.Connect(m_path, &error)) << error;
    ASSERT_TRUE(b.Connect(m_path, &error)) << error;
    usleep(20000);
    publisher.Publish("first");  // takes them and their hellos
    publisher.Publish("second");
    std::string message;
    ASSERT_TRUE(a.Receive(&message, 1000));
    EXPECT_EQ("second", message);  // the newest waiting
    ASSERT_TRUE(b.Receive(&message, 1000));
    EXPECT_EQ("second", message);
    EXPECT_EQ(2u, publisher.Clients());

    // A second bridge on the same socket is refused while the first answers.
    dxStatusPublisher second(m_path);
    EXPECT_FALSE(second.Open(&error));
    EXPECT_EQ("another bridge answers there", error);
}

TEST_F(StatusSocketTest, AClientOfAnotherVersionIsToldAndOneThatNeverReadsIsDropped) {
    dxStatusPublisher publisher(m_path);
    std::string error;
    ASSERT_TRUE(publisher.Open(&error)) << error;
    const int other = RawClient("veldrin-monitor 9");
    const int silent = RawClient(ClientHello());
    usleep(20000);
    // 2000 messages of 4000 bytes make 8,000,000 bytes, meant to be more than the unread socket
    // can hold.
    const std::string big(4000, 'x');
    // Never blocks, however full the silent client's buffer gets.
    for (int i = 0; i < 2000; ++i) publisher.Publish(big);
    char buffer[256] = {};
    // The reply must already be waiting once Publish has returned; MSG_DONTWAIT makes a missing
    // one fail here instead of hanging the test.
    const ssize_t n = recv(other, buffer, sizeof(buffer) - 1, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ("error this bridge speaks status version 1, not 9", std::string(buffer));
    // Zero also means that the client with version 9 is not counted.
    EXPECT_EQ(0u, publisher.Clients()) << "the silent client was kept";
    close(other);
    close(silent);
}

}  // namespace
