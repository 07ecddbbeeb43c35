// The running bridge's status: its wire format, and the socket it goes over.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/TempDir.h"
#include "views/status/BridgeStatus.h"
#include "views/status/JsonText.h"
#include "views/status/StatusSocket.h"

namespace {

// A bridge of two interfaces: one sending to the nodes, one with sACN too.
dxBridgeStatus Example() {
    // The two interfaces are opposites on purpose: left is a primary sending to found nodes with
    // no sACN settings, right is a backup with an Art-Net address, a sACN destination and no
    // nodes. Between them they fill the optional parts of the format, and fields left unset here
    // check the defaults. Many tests start from this value, so a change here moves the exact
    // strings they expect.
    dxBridgeStatus s;
    s.pid = 4321;
    s.uptimeSeconds = 3600;
    // The escape character and the line break are there because the wire format has one field a
    // line: a raw break inside a log entry would start a new field.
    s.log = {"line one", "a \x1b[2J line\nwith a break"};
    dxInterfaceStatus left;
    left.name = "stage-left";
    left.match = "serial:A1";
    left.connected = true;
    left.firmwareVersion = 0x1234;
    // Only the low byte of the universe shows on the wire and in the JSON: 0x205 gives 05, and
    // 0x215 below gives 15.
    left.universe = 0x205;
    left.packetsPerSecond = 4;
    left.artnetPerSecond = 3;
    left.sacnPerSecond = 1;
    left.artnetSent = 812;
    left.sacnSent = 95;
    left.refused = 2;
    left.artnet = "nodes";
    left.portOpen = true;
    left.summary = "the nodes that want the universe:";
    left.nodes = {{"10.0.0.7", "x?FAKE"}, {"10.0.0.8", "back\\slash"}};
    // The cast wraps the ramp at 256, so the levels run 0, 7, 14, 21 and on to 252, then 3 at
    // index 37. Neighbouring slots differ, which makes a shifted or swapped level show up.
    for (int i = 0; i < 512; ++i) left.levels[i] = static_cast<uint8_t>(i * 7);
    dxInterfaceStatus right;
    right.name = "caf\xe9";  // not UTF-8
    right.net = 3;
    right.universe = 0x215;
    right.artnet = "address";
    right.address = "desk.local";
    right.resolved = "10.0.0.2";
    right.sacnUniverse = 790;
    // The address follows from the universe, as sACN multicast does: 790 is 3 * 256 + 22, hence
    // 239.255.3.22.
    right.sacnDestination = "239.255.3.22";
    right.priority = 110;
    right.levels[511] = 255;
    right.backup = true;
    right.backupSending = true;
    right.takeovers = 3;
    // 12.5 survives being written with one decimal and is exact in binary, so the round trip can
    // be compared with plain equality.
    right.primaryHeardAgo = 12.5;
    right.primarySilentFor = 12.5;
    s.interfaces = {left, right};
    return s;
}

// Counts places rather than lines, and steps on by one character after each hit, so overlapping
// hits count too. A short word also matches inside a longer one, which callers have to bear in
// mind when they expect an exact number.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Checks the text itself first, then the round trip. The literal text matters because a matching
// mistake in writer and reader would still read back correctly, yet break a client built
// separately.
TEST(BridgeStatusTest, AMessageReadsBackAsItWasWrittenOneFieldALine) {
    const dxBridgeStatus s = Example();
    const std::string text = EncodeStatus(s);
    // Position 0 pins the header and the order of the fields, not just their presence. A backslash
    // in the data goes out as \x5c, so a name that really holds the characters \x0a can't be taken
    // for an escaped line break. Levels are two hex digits each: 0, 7, 14, 21 become 00070E15.
    EXPECT_EQ(0u, text.find("veldrin-status 2\npid 4321\nuptime 3600\nlog line one\n"
                            "log a \\x1b[2J line\\x0awith a break\ninterface stage-left\n"
                            "match serial:A1\nconnected 1\nfirmware 1234\nport-address 0 05\n"
                            "packets-per-second 4.0\nper-second 3.0 1.0\ndatagrams 812 95 2\n"
                            "artnet nodes\naddress \nresolved \n"
                            "port-open 1\nnode 10.0.0.7 x?FAKE\nnode 10.0.0.8 back\\x5cslash\n"
                            "summary the nodes that want the universe:\nlevels 00070E15"))
        << text;
    EXPECT_NE(std::string::npos, text.find("port-address 3 15\n")) << text;
    EXPECT_NE(std::string::npos, text.find("sacn 790 239.255.3.22 110\n")) << text;
    // The fields are sending, takeovers, seconds since the primary was heard, seconds it has been
    // silent, and whether it ended its stream.
    EXPECT_NE(std::string::npos, text.find("backup 1 3 12.5 12.5 0\n")) << text;
    EXPECT_EQ(1, Count(text, "backup ")) << "a primary has no backup line";
    dxBridgeStatus back;
    // A failed decode ends the test here, as the comparisons below would only report leftovers.
    // The size check before the loop does the same for the indexing.
    ASSERT_TRUE(DecodeStatus(text, &back));
    EXPECT_EQ(s.pid, back.pid);
    EXPECT_EQ(s.log, back.log);
    EXPECT_EQ(3600u, back.uptimeSeconds);
    ASSERT_EQ(2u, back.interfaces.size());
    for (size_t i = 0; i < 2; ++i) {
        const dxInterfaceStatus& a = s.interfaces[i];
        const dxInterfaceStatus& b = back.interfaces[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.match, b.match);
        EXPECT_EQ(a.connected, b.connected);
        EXPECT_EQ(a.firmwareVersion, b.firmwareVersion);
        EXPECT_EQ(a.artnetPerSecond, b.artnetPerSecond);
        EXPECT_EQ(a.sacnPerSecond, b.sacnPerSecond);
        EXPECT_EQ(a.artnetSent, b.artnetSent);
        EXPECT_EQ(a.sacnSent, b.sacnSent);
        EXPECT_EQ(a.refused, b.refused);
        EXPECT_EQ(a.net, b.net);
        EXPECT_EQ(a.universe, b.universe);
        EXPECT_EQ(a.artnet, b.artnet);
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.resolved, b.resolved);
        EXPECT_EQ(a.portOpen, b.portOpen);
        ASSERT_EQ(a.nodes.size(), b.nodes.size());
        for (size_t k = 0; k < a.nodes.size(); ++k) {
            EXPECT_EQ(a.nodes[k].address, b.nodes[k].address);
            EXPECT_EQ(a.nodes[k].name, b.nodes[k].name);
        }
        EXPECT_EQ(a.sacnUniverse, b.sacnUniverse);
        EXPECT_EQ(a.sacnDestination, b.sacnDestination);
        EXPECT_EQ(a.priority, b.priority);
        EXPECT_EQ(a.backup, b.backup);
        EXPECT_EQ(a.backupSending, b.backupSending);
        EXPECT_EQ(a.takeovers, b.takeovers);
        EXPECT_EQ(a.primaryHeardAgo, b.primaryHeardAgo);
        EXPECT_EQ(a.primarySilentFor, b.primarySilentFor);
        EXPECT_EQ(a.primaryEnded, b.primaryEnded);
        EXPECT_EQ(a.summary, b.summary);
        // The levels are a plain array of 512 bytes, so they are compared as one block; comparing
        // the array names would compare addresses.
        EXPECT_EQ(0, std::memcmp(a.levels, b.levels, 512));
    }
}

TEST(BridgeStatusTest, OtherVersionsAndJunkAreRefused) {
    dxBridgeStatus back;
    std::string text = EncodeStatus(Example());
    // The header with its version digit is 16 characters, so this changes the version alone and
    // leaves the body well formed. The refusal can then only come from the version.
    text.replace(0, 16, "veldrin-status 1");
    EXPECT_FALSE(DecodeStatus(text, &back));
    // The version is filled in even when the message is refused, which lets a caller tell a bridge
    // of another version from junk.
    EXPECT_EQ(1, back.version);
    EXPECT_FALSE(DecodeStatus("hello", &back));
    EXPECT_FALSE(DecodeStatus("veldrin-status 2\ninterface a\nlevels 00\n", &back));    // cut short
    EXPECT_FALSE(DecodeStatus("veldrin-status 2\ninterface a\ninterface b\n", &back));  // no levels
    EXPECT_FALSE(DecodeStatus("veldrin-status 2\npid 1\n", &back));  // no interface
    // A hello and a status message have different first words. Version 0 means the text is no
    // hello at all, as with the status header on the next line.
    EXPECT_EQ(2, HelloVersion(ClientHello()));
    EXPECT_EQ(0, HelloVersion("veldrin-status 2"));
}

// Fields hold data: an empty node list is [], no sACN is null, the words
// for people stand in "summary". Text is escaped and valid UTF-8 whatever
// the bytes were; the first interface also stands at the top.
TEST(BridgeStatusTest, JsonHoldsDataEscapedAndValidUtf8) {
    // The copy of the first interface at the top has its levels as decimal numbers, unlike the hex
    // pairs on the wire, and its universe as a hex string.
    const std::string json = StatusAsJson(Example());
    EXPECT_EQ(0u, json.find("{\"version\": 2, \"pid\": 4321, \"uptime_seconds\": 3600, "
                            "\"connected\": true, \"universe\": "
                            "\"05\", \"packets_per_second\": 4.0, \"levels\": [0, 7, 14, 21,"))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"a \\u001b[2J line\\u000awith a break\"")) << json;
    EXPECT_NE(std::string::npos,
              json.find("\"nodes\": [{\"address\": \"10.0.0.7\", \"name\": \"x?FAKE\"}, "
                        "{\"address\": \"10.0.0.8\", \"name\": \"back\\\\slash\"}]"))
        << json;
    // The lone byte E9 is no valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. The wire format
    // keeps the original byte, so the loss happens only on the way to JSON.
    EXPECT_NE(std::string::npos, json.find("\"name\": \"caf\xEF\xBF\xBD\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"nodes\": [], \"sacn\": {\"universe\": 790, "
                                           "\"destination\": \"239.255.3.22\", \"priority\": "
                                           "110, \"address_priority\": null}"))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"firmware\": \"12.34\"")) << json;
    EXPECT_NE(std::string::npos,
              json.find("\"artnet_packets_per_second\": 3.0, \"sacn_packets_per_second\": 1.0, "
                        "\"artnet_packets_sent\": 812, \"sacn_packets_sent\": 95, "
                        "\"datagrams_refused\": 2"))
        << json;
    // The port address joins net and universe into one number: 3 * 256 + 0x15 = 768 + 21 = 789.
    EXPECT_NE(std::string::npos,
              json.find("\"net\": 3, \"universe\": \"15\", \"port_address\": 789"))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"role\": \"primary\", \"backup\": null")) << json;
    // The expected text stops after "since " because a clock time follows, which differs from run
    // to run.
    EXPECT_NE(std::string::npos,
              json.find("\"role\": \"backup\", \"backup\": {\"sending\": true, \"takeovers\": 3, "
                        "\"primary_heard_seconds_ago\": 12.5, \"primary_silent_seconds\": 12.5, "
                        "\"primary_ended\": false, \"text\": \"sending (primary silent since "))
        << json;
    // ValidUtf8() leaves well-formed text as it is, so getting the same string back shows that no
    // malformed byte is left in the whole document.
    EXPECT_EQ(ValidUtf8(json), json);
}

// The host's name and an output's refused sends travel too, each a line
// of its own only when there is one.
TEST(BridgeStatusTest, TheHostAndRefusedSendsReadBack) {
    dxBridgeStatus s = Example();
    s.host = "foh-box";
    s.interfaces[1].refusing = "sACN: Network is unreachable";
    const std::string text = EncodeStatus(s);
    // The line breaks on both sides make sure that this is a whole line, not the tail of another
    // field.
    EXPECT_NE(std::string::npos, text.find("\nhost foh-box\n")) << text;
    EXPECT_EQ(1, Count(text, "refusing ")) << text;
    dxBridgeStatus back;
    ASSERT_TRUE(DecodeStatus(text, &back));
    EXPECT_EQ("foh-box", back.host);
    EXPECT_EQ("", back.interfaces[0].refusing);
    EXPECT_EQ("sACN: Network is unreachable", back.interfaces[1].refusing);
    // The JSON is made from the decoded status rather than from s, so a field lost on the wire
    // would be missing here too.
    const std::string json = StatusAsJson(back);
    EXPECT_NE(std::string::npos, json.find("\"host\": \"foh-box\"")) << json;
    EXPECT_NE(std::string::npos, json.find("\"refusing\": \"sACN: Network is unreachable\""))
        << json;
}

// The synchronization and an interface's address priority: on the wire
// only when on, and in the JSON as null while off.
TEST(BridgeStatusTest, SynchronizationAndAddressPriorityReadBack) {
    dxBridgeStatus s = Example();
    const std::string off = StatusAsJson(s);
    EXPECT_NE(std::string::npos,
              off.find("\"sync\": null, \"artsync\": null, \"sync_text\": \"off\""))
        << off;
    // "sync " is also the end of "artsync ", so a count of zero rules out both lines.
    EXPECT_EQ(0, Count(EncodeStatus(s), "sync "));
    s.syncUniverse = 7000;
    s.syncsSent = 812;
    s.artsync = true;
    s.artsyncsSent = 799;
    s.interfaces[1].addressPriority = "1-96:150";
    const std::string text = EncodeStatus(s);
    // The sync line holds universe, force and count. Force is 1 although the test never sets it:
    // it is on by default.
    EXPECT_NE(std::string::npos, text.find("\nsync 7000 1 812\nartsync 1 799\n")) << text;
    EXPECT_EQ(1, Count(text, "address-priority 1-96:150\n")) << text;
    dxBridgeStatus back;
    ASSERT_TRUE(DecodeStatus(text, &back));
    EXPECT_EQ(7000, back.syncUniverse);
    EXPECT_TRUE(back.syncForce);
    EXPECT_EQ(812u, back.syncsSent);
    EXPECT_TRUE(back.artsync);
    EXPECT_EQ(799u, back.artsyncsSent);
    EXPECT_EQ("", back.interfaces[0].addressPriority);
    EXPECT_EQ("1-96:150", back.interfaces[1].addressPriority);
    EXPECT_EQ("sACN sync universe 7000 (forced), ArtSync", SyncStatusText(back));
    const std::string json = StatusAsJson(back);
    EXPECT_NE(std::string::npos,
              json.find("\"sync\": {\"universe\": 7000, \"force\": true, \"sent\": 812}, "
                        "\"artsync\": {\"sent\": 799}"))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"address_priority\": \"1-96:150\"}")) << json;
    // With force off the words warn that receivers hold without the sync, and with ArtSync off its
    // part goes together with the comma.
    back.syncForce = false;
    back.artsync = false;
    EXPECT_EQ("sACN sync universe 7000 (receivers hold without it)", SyncStatusText(back));
}

// One state in words for every view: a backup that stands by never reads
// as connected and sending, nor an output the system refuses.
TEST(BridgeStatusTest, TheStateInWords) {
    // The rows also fix which state wins when several apply. A lost connection comes before
    // standing by, and standing by comes before a refusal, since a backup that sends nothing has
    // no current refusal to report. Only a connected interface that is sending can show the
    // refusal.
    const struct {
        const char* what;
        bool connected, backup, sending;
        const char* refusing;
        const char* words;
    } cases[] = {
        {"a primary", true, false, false, "", "Connected"},
        {"unplugged", false, false, false, "", "NOT Connected: last levels received"},
        {"unplugged backup", false, true, false, "", "NOT Connected: last levels received"},
        {"standing by", true, true, false, "", "Standing by \u2014 not sending"},
        {"standing by, refused before", true, true, false, "sACN: Network is unreachable",
         "Standing by \u2014 not sending"},
        {"a backup sending", true, true, true, "", "Connected"},
        {"refused", true, false, false, "sACN: Network is unreachable",
         "Sends refused \u2014 sACN: Network is unreachable"},
    };
    for (const auto& c : cases) {
        // A new status for each row keeps a flag or a refusal from the row before out of this one.
        dxInterfaceStatus i;
        i.connected = c.connected;
        i.backup = c.backup;
        i.backupSending = c.sending;
        i.refusing = c.refusing;
        EXPECT_EQ(c.words, StateText(i)) << c.what;
    }
}

// A backup's state in words, as every view shows it.
TEST(BridgeStatusTest, ABackupsStateInWords) {
    // The steps build on one status, so their order matters: each line of text depends on the
    // fields set before it. With no time set, the primary counts as never heard.
    dxInterfaceStatus i;
    i.backup = true;
    i.connected = true;
    EXPECT_EQ("standing by (waiting to hear the primary)", BackupText(i));
    i.backupSending = true;  // alone since it started
    EXPECT_EQ(
        "sending (no primary heard since start: is the primary sending to the nodes or to a "
        "broadcast address?)",
        BackupText(i));
    i.backupSending = false;
    // Shown with one decimal, so 0.23 reads as 0.2.
    i.primaryHeardAgo = 0.23;
    EXPECT_EQ("standing by \u2014 primary heard 0.2 s ago", BackupText(i));
    // It names its primary, as heard, with its name where it has one.
    i.primaryAddress = "10.0.0.1";
    EXPECT_EQ("standing by \u2014 primary 10.0.0.1 heard 0.2 s ago", BackupText(i));
    i.primaryName = "FOH desk A";
    EXPECT_EQ("standing by \u2014 primary 10.0.0.1 'FOH desk A' heard 0.2 s ago", BackupText(i));
    i.backupSending = true;
    i.primarySilentFor = 0;
    const std::string text = BackupText(i);
    EXPECT_EQ(0u, text.find("sending (primary silent since ")) << text;
    // The time of day can't be known beforehand, so only its length is checked: eight characters,
    // as in 00:00:00.
    EXPECT_EQ(text.size(), std::string("sending (primary silent since 00:00:00)").size()) << text;
    i.primaryEnded = true;
    // The ended flag outranks the silence set above, which is still in place.
    EXPECT_EQ(0u, BackupText(i).find("sending (primary ended its stream at ")) << BackupText(i);
}

// The other sources of a universe read back as they were written, a name
// with spaces and one that is empty among them, and as JSON.
TEST(BridgeStatusTest, OtherSourcesReadBackAndShowInJson) {
    dxBridgeStatus s = Example();
    // A reference into s, so what is set here is part of the status encoded below.
    dxInterfaceStatus& i = s.interfaces[0];
    i.backup = true;
    i.primaryAddress = "10.0.0.1";
    i.primaryName = "FOH desk A";
    i.primaryNamed = "10.0.0.1";
    dxSourceStatus panel;
    panel.protocol = "sacn";
    panel.address = "10.0.0.5";
    panel.cid = "01020304-0506-0708-090a-0b0c0d0e0f10";
    panel.name = "House panel";
    panel.priority = 100;
    panel.slots = "97-512:100";
    panel.role = "other";
    panel.outcome = "no overlap (per-address priority)";
    // This source leaves cid, name and slots empty, which the line format must carry without
    // shifting the fields after them. The outcome holds a semicolon and spaces for the same
    // reason.
    dxSourceStatus node;
    node.protocol = "artnet";
    node.address = "10.0.0.7";
    node.role = "other";
    node.outcome = "nodes merge the two; a third source is dropped";
    node.warn = true;
    node.heardAgo = 1.5;
    i.sources = {panel, node};
    dxBridgeStatus back;
    ASSERT_TRUE(DecodeStatus(EncodeStatus(s), &back));
    const dxInterfaceStatus& b = back.interfaces[0];
    EXPECT_EQ("10.0.0.1", b.primaryAddress);
    EXPECT_EQ("FOH desk A", b.primaryName);
    EXPECT_EQ("10.0.0.1", b.primaryNamed);
    ASSERT_EQ(2u, b.sources.size());
    for (size_t k = 0; k < 2; ++k) {
        const dxSourceStatus &was = i.sources[k], &is = b.sources[k];
        EXPECT_EQ(was.protocol, is.protocol);
        EXPECT_EQ(was.address, is.address);
        EXPECT_EQ(was.cid, is.cid);
        EXPECT_EQ(was.name, is.name);
        EXPECT_EQ(was.priority, is.priority);
        EXPECT_EQ(was.slots, is.slots);
        EXPECT_EQ(was.role, is.role);
        EXPECT_EQ(was.outcome, is.outcome);
        EXPECT_EQ(was.warn, is.warn);
        // The age goes through text, so it is compared with a tolerance instead of exactly.
        EXPECT_NEAR(was.heardAgo, is.heardAgo, 0.01);
    }
    const std::string json = StatusAsJson(back);
    EXPECT_NE(std::string::npos,
              json.find("\"sources\": [{\"protocol\": \"sacn\", \"address\": \"10.0.0.5\", "
                        "\"cid\": \"01020304-0506-0708-090a-0b0c0d0e0f10\", \"name\": \"House "
                        "panel\", \"priority\": 100, \"slots\": \"97-512:100\", \"role\": "
                        "\"other\""))
        << json;
    // An empty cid or slots becomes null, as there is none to give, while an empty name stays an
    // empty string.
    EXPECT_NE(std::string::npos, json.find("\"cid\": null, \"name\": \"\", \"priority\": 0, "
                                           "\"slots\": null"))
        << json;
    EXPECT_NE(std::string::npos, json.find("\"primary\": \"10.0.0.1\"")) << json;
}

TEST(BridgeStatusTest, InvalidUtf8BecomesTheReplacementCharacter) {
    // Each byte of a malformed sequence gets its own replacement character, not one for the
    // sequence: the surrogate's three bytes become three marks, nine bytes in all. Text can
    // therefore grow to three times its length, which matters to anyone sizing a buffer.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                            // é, well formed
        {"caf\xe9", "caf\xEF\xBF\xBD"},                            // Latin-1
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xf0\x9f\x8e\xad", "\xf0\x9f\x8e\xad"},                  // four bytes
        {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"cut \xe2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, ValidUtf8(c.in)) << c.in;
}

// Gives each test a socket path of its own in a temporary directory, so tests don't meet each
// other's sockets or that of a running bridge.
class StatusSocketTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp() makes the framework skip the test body, so no test goes on
        // with a path at the root of the file system.
        ASSERT_FALSE(m_temp.Path().empty());
        m_dir = m_temp.Path();
        // The path is only put together here; making the veldrin-bridge directory is left to the
        // publisher's Open().
        m_path = m_dir + "/veldrin-bridge/status";
    }

    // A client of our own, saying `hello`.
    int RawClient(const std::string& hello) {
        // SOCK_SEQPACKET keeps message boundaries, so one send is one hello and needs no
        // terminator. The caller owns the descriptor returned and has to close it.
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and the last byte is never written, so the path stays
        // terminated; a longer path would be cut.
        std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and doesn't compile in
        // a function that returns one.
        EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        send(fd, hello.data(), hello.size(), 0);
        return fd;
    }

    // Belongs to the fixture, so it outlives the publishers and clients, which are local to the
    // test bodies.
    TempDir m_temp{"veldrin-status"};
    std::string m_dir, m_path;
};

TEST_F(StatusSocketTest, SeveralClientsGetEachUpdateAndTheSocketIsForTheGroupOnly) {
    dxStatusPublisher publisher(m_path);
    std::string error;
    ASSERT_TRUE(publisher.Open(&error)) << error;
    struct stat info = {};
    ASSERT_EQ(0, stat(m_path.c_str(), &info));
    // The mask strips the file type bits. 0660 lets owner and group read and write, which
    // connecting needs, and gives others nothing.
    EXPECT_EQ(0660u, info.st_mode & 0777);

    dxStatusClient a, b;
    ASSERT_TRUE(a.Connect(m_path, &error)) << error;
    ASSERT_TRUE(b.Connect(m_path, &error)) << error;
    usleep(20000);
    // Both clients must have connected before this call, or they would miss the updates.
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
    // This client says a proper hello, so it is accepted, and then never reads.
    const int silent = RawClient(ClientHello());
    usleep(20000);
    const std::string big(4000, 'x');
    // Never blocks, however full the silent client's buffer gets.
    for (int i = 0; i < 2000; ++i) publisher.Publish(big);
    char buffer[256] = {};
    // The answer was sent during the calls above, so it is already waiting. MSG_DONTWAIT turns a
    // missing answer into a failure instead of a hang, and the spare zero byte ends the string.
    const ssize_t n = recv(other, buffer, sizeof(buffer) - 1, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ("error this bridge speaks status version 2, not 9", std::string(buffer));
    // Both descriptors are still open at this point, so the silent client was dropped for not
    // reading, not for hanging up. The client of version 9 isn't counted either.
    EXPECT_EQ(0u, publisher.Clients()) << "the silent client was kept";
    close(other);
    close(silent);
}

}  // namespace
