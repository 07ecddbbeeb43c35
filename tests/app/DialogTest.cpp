// The real dialog on a private X server: what it shows, and how its controls
// change the destination and the universe. The USB table is a scripted one.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/Ids.h"
#include "app/VeldrinDlg.h"
#include "artnet/ArtPollPacket.h"
#include "sacn/E131Packet.h"
#include "tests/support/ArtnetArrivals.h"
#include "tests/support/Cadence.h"
#include "tests/support/FakeUsbStack.h"

namespace {

typedef FakeUsbStack::Bytes Bytes;

class DialogTest : public testing::Test {
  protected:
    void SetUp() override {
        m_file = std::string(getenv("XDG_CONFIG_HOME")) + "/VeldrinInterface.conf";
        std::remove(m_file.c_str());
        m_stack.presentInterfaces = 0;
        m_stack.responder = [](const Bytes& request) {
            const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
            return FakeUsbStack::Frame(code | 0x4000, Bytes(code == 0x0300 ? 512 : 192, 0));
        };
    }
    void TearDown() override {
        delete m_dialog;
        std::remove(m_file.c_str());
    }

    void Open() {
        m_dialog =
            new dxVeldrinDlg(NULL, wxID_ANY, "Veldrin Interface", wxDefaultPosition, wxDefaultSize);
        m_dialog->Show();
    }

    // Runs the toolkit's events, timers and idle processing until `done` or
    // the time is up.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            m_loop.YieldFor(wxEVT_CATEGORY_ALL);
            wxTheApp->ProcessIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    wxComboBox* AddressBox() { return static_cast<wxComboBox*>(m_dialog->FindWindow(ID_ADDRESS)); }
    wxTextCtrl* UniverseField() {
        return static_cast<wxTextCtrl*>(m_dialog->FindWindow(ID_UNIVERSE));
    }
    wxString Status() { return m_dialog->FindWindow(ID_STATUS)->GetLabel(); }
    dxBridgeEngine::Output Output() { return m_dialog->EngineState().output; }

    void Pick(unsigned index) {
        AddressBox()->SetSelection(static_cast<int>(index));
        wxCommandEvent pick(wxEVT_COMBOBOX, ID_ADDRESS);
        pick.SetEventObject(AddressBox());
        pick.SetInt(static_cast<int>(index));
        AddressBox()->GetEventHandler()->ProcessEvent(pick);
    }

    void PressEnterInAddressBox() {
        wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_ADDRESS);
        enter.SetEventObject(AddressBox());
        enter.SetString(AddressBox()->GetValue());
        AddressBox()->GetEventHandler()->ProcessEvent(enter);
    }

    wxGUIEventLoop m_loop;
    wxEventLoopActivator m_activator{&m_loop};
    FakeUsbStack m_stack;
    dxVeldrinDlg* m_dialog = nullptr;
    std::string m_file;
};

TEST_F(DialogTest, FirstRunShowsTheDefaultsAndNotConnected) {
    Open();
    EXPECT_EQ("127.0.0.1", AddressBox()->GetValue());
    EXPECT_EQ("FF", UniverseField()->GetValue());
    EXPECT_EQ(0x2FF, m_dialog->Universe());
    ASSERT_GE(AddressBox()->GetCount(), 2u);
    EXPECT_EQ("127.0.0.1", AddressBox()->GetString(0));
    EXPECT_EQ("255.255.255.255", AddressBox()->GetString(1));
    EXPECT_EQ(m_dialog->AddressChoices().size(), AddressBox()->GetCount());
    EXPECT_GE(m_dialog->GetSize().x, 200);
    EXPECT_GE(m_dialog->GetSize().y, 200);
    EXPECT_TRUE(RunUntil([&] { return Status() == "NOT Connected"; }, 3000)) << Status();
}

TEST_F(DialogTest, EveryTextIsWhollyShownAndTheStatusLineStaysCentred) {
    m_stack.presentInterfaces = 0;
    Open();
    ASSERT_TRUE(RunUntil([&] { return Status() == "NOT Connected"; }, 3000)) << Status();
    const wxRect client(m_dialog->GetClientSize());
    for (wxWindow* child : m_dialog->GetChildren()) {
        const wxRect rect = child->GetRect();
        EXPECT_TRUE(client.Contains(rect))
            << child->GetLabel() << " at " << rect.x << "," << rect.y << " " << rect.width << "x"
            << rect.height << " outside " << client.width << "x" << client.height;
        if (dynamic_cast<wxStaticText*>(child) != nullptr) {
            EXPECT_GE(rect.width, child->GetBestSize().x) << "cut off: " << child->GetLabel();
        }
    }
    const wxRect status = m_dialog->FindWindow(ID_STATUS)->GetRect();
    EXPECT_NEAR(client.width / 2.0, status.x + status.width / 2.0, 1.0)
        << "status at " << status.x << " width " << status.width;
}

TEST_F(DialogTest, StatusTurnsConnectedWhenTheInterfaceAppears) {
    m_stack.presentInterfaces = 1;
    Open();
    EXPECT_TRUE(RunUntil([&] { return Status() == "Connected"; }, 3000)) << Status();
    EXPECT_TRUE(m_dialog->EngineState().connected);
}

TEST_F(DialogTest, StoredSettingsAreShown) {
    std::ofstream(m_file) << "SendAddress=my-console.example\nSendUniverse=05\n";
    Open();
    EXPECT_EQ("my-console.example", AddressBox()->GetValue());
    EXPECT_EQ("05", UniverseField()->GetValue());
    EXPECT_EQ(0x205, m_dialog->Universe());
}

TEST_F(DialogTest, EveryChangeOfTheUniverseFieldTakesEffect) {
    Open();
    const struct {
        const char* text;
        UniverseCode code;
    } steps[] = {{"1", 0x201}, {"12", 0x212}, {"", 0x200}, {"--", 0x200}, {"a7", 0x2A7}};
    for (const auto& step : steps) {
        UniverseField()->SetValue(step.text);
        EXPECT_EQ(step.code, m_dialog->Universe()) << '"' << step.text << '"';
        // The engine sends on it from its next tick.
        EXPECT_TRUE(RunUntil([&] { return m_dialog->EngineState().universe == step.code; }, 1000))
            << '"' << step.text << '"';
    }
}

TEST_F(DialogTest, AddressChangesOnEnterOrPickNotWhileTyping) {
    Open();
    AddressBox()->SetValue("10.0.0.255");
    EXPECT_EQ("127.0.0.1", m_dialog->SendAddress());
    PressEnterInAddressBox();
    EXPECT_EQ("10.0.0.255", m_dialog->SendAddress());

    AddressBox()->SetSelection(1);
    wxCommandEvent pick(wxEVT_COMBOBOX, ID_ADDRESS);
    pick.SetEventObject(AddressBox());
    pick.SetInt(1);
    AddressBox()->GetEventHandler()->ProcessEvent(pick);
    EXPECT_EQ("255.255.255.255", m_dialog->SendAddress());
}

// Closing stops the engine and closes the interface, then saves.
TEST_F(DialogTest, DestroyingTheDialogClosesTheInterfaceAndSavesBothSettings) {
    m_stack.presentInterfaces = 1;
    Open();
    ASSERT_TRUE(RunUntil([&] { return Status() == "Connected"; }, 3000)) << Status();
    UniverseField()->SetValue("3c");
    AddressBox()->SetValue("192.0.2.255");
    PressEnterInAddressBox();
    delete m_dialog;
    m_dialog = nullptr;
    EXPECT_TRUE(m_stack.AllReleased()) << "the interface was left open";

    std::stringstream stored;
    stored << std::ifstream(m_file).rdbuf();
    EXPECT_NE(std::string::npos, stored.str().find("SendAddress=192.0.2.255")) << stored.str();
    EXPECT_NE(std::string::npos, stored.str().find("SendUniverse=3C")) << stored.str();
}

// A UDP socket on `address`:`port` of loopback; with `share`, others may bind
// the port too. -1 when the port cannot be had.
int BoundSocket(const char* address, uint16_t port, bool share) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    if (share) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool Port6454IsFree() {
    const int fd = BoundSocket("0.0.0.0", 6454, false);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

TEST_F(DialogTest, NodesChoiceTakesPartInArtNetAndTheOthersLeavePort6454Alone) {
    Open();
    const unsigned nodes = AddressBox()->GetCount() - 2;  // the entry before "sACN"
    ASSERT_EQ("nodes", m_dialog->AddressChoices()[nodes]);
    ASSERT_TRUE(RunUntil([&] { return Output() == dxBridgeEngine::Output::Address; }, 1000));
    EXPECT_TRUE(Port6454IsFree());

    Pick(nodes);
    EXPECT_EQ("nodes", m_dialog->SendAddress());
    ASSERT_TRUE(RunUntil([&] { return m_dialog->EngineState().nodesPortOpen; }, 1000));
    EXPECT_EQ(dxBridgeEngine::Output::Nodes, Output());
    EXPECT_FALSE(Port6454IsFree());

    // A controller on another loopback address polls us and hears back.
    const int peer = BoundSocket("127.0.0.2", 6454, true);
    ASSERT_GE(peer, 0);
    const std::vector<uint8_t> poll = BuildArtPoll();
    sockaddr_in us = {};
    us.sin_family = AF_INET;
    us.sin_port = htons(6454);
    inet_pton(AF_INET, "127.0.0.1", &us.sin_addr);
    ASSERT_EQ(
        static_cast<ssize_t>(poll.size()),
        sendto(peer, poll.data(), poll.size(), 0, reinterpret_cast<sockaddr*>(&us), sizeof(us)));
    uint8_t buffer[1024];
    ssize_t n = -1;
    ArtPollReply reply;
    ASSERT_TRUE(RunUntil(
        [&] {
            n = recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
            return n > 0 &&
                   ParseArtPollReply(buffer, static_cast<size_t>(n), &reply) == ArtnetParse::Ok;
        },
        3000));
    EXPECT_EQ("nodes (0)", AddressBox()->GetValue());  // none yet: nothing is sent
    EXPECT_EQ("Veldrin Interface", reply.shortName);
    EXPECT_EQ(0x7F000001u, reply.ipAddress);
    EXPECT_EQ(0x40, reply.portTypes[0]);
    EXPECT_EQ(0x0F, reply.subSwitch);
    EXPECT_EQ(0x0F, reply.swIn[0]);
    EXPECT_EQ(0, reply.goodInput[0]);  // no interface: no DMX coming in

    // It answers as a node that wants universe FF: the entry counts it.
    ArtPollReply node;
    node.shortName = "a node";
    node.numPorts = 1;
    node.portTypes[0] = 0x80;
    node.subSwitch = 0x0F;
    node.swOut[0] = 0x0F;
    const std::vector<uint8_t> nodeReply = BuildArtPollReply(node);
    sendto(peer, nodeReply.data(), nodeReply.size(), 0, reinterpret_cast<sockaddr*>(&us),
           sizeof(us));
    EXPECT_TRUE(RunUntil([&] { return AddressBox()->GetValue() == "nodes (1)"; }, 3000))
        << AddressBox()->GetValue();
    EXPECT_EQ("nodes", m_dialog->SendAddress());  // what is saved
    close(peer);

    Pick(0);
    EXPECT_EQ("127.0.0.1", m_dialog->SendAddress());
    EXPECT_TRUE(RunUntil([&] { return Output() == dxBridgeEngine::Output::Address; }, 1000));
    EXPECT_TRUE(Port6454IsFree());
}

// Another program holds port 6454 without sharing it: the entry says so,
// and once the port is free it is bound within the 5 s retry.
TEST_F(DialogTest, NodesEntrySaysThePortIsInUseUntilItIsFreed) {
    Open();
    int holder = BoundSocket("0.0.0.0", 6454, false);
    ASSERT_GE(holder, 0);
    Pick(AddressBox()->GetCount() - 2);
    EXPECT_TRUE(
        RunUntil([&] { return AddressBox()->GetValue() == "nodes (port 6454 in use)"; }, 1000))
        << AddressBox()->GetValue();
    EXPECT_EQ("nodes", m_dialog->SendAddress());
    close(holder);
    EXPECT_TRUE(RunUntil([&] { return AddressBox()->GetValue() == "nodes (0)"; }, 7000))
        << AddressBox()->GetValue();
    EXPECT_FALSE(Port6454IsFree());
}

// A socket that hears the multicast group of sACN universe `universe` on
// loopback (the tests run where loopback is the only network).
int SacnReceiver(uint16_t universe) {
    const int fd = BoundSocket("0.0.0.0", 5568, true);
    ip_mreq group = {};
    group.imr_multiaddr.s_addr = htonl(e131::MulticastGroup(universe));
    group.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The last entry sends sACN to the group of the universe in the field plus
// one; it is stored as "sACN", and leaving it ends the stream.
TEST_F(DialogTest, TheSacnEntrySendsToTheUniversesGroupAndEndsTheStreamOnLeaving) {
    m_stack.presentInterfaces = 1;
    const int receiver = SacnReceiver(0x05 + 1);
    ASSERT_GE(receiver, 0);
    Open();
    UniverseField()->SetValue("05");
    ASSERT_EQ("sACN", m_dialog->AddressChoices().Last());
    Pick(AddressBox()->GetCount() - 1);
    EXPECT_EQ("sACN", m_dialog->SendAddress());
    ASSERT_TRUE(RunUntil([&] { return Output() == dxBridgeEngine::Output::Sacn; }, 1000));

    uint8_t buffer[1024];
    dxE131Data data;
    auto next = [&] {
        const ssize_t n = recv(receiver, buffer, sizeof(buffer), MSG_DONTWAIT);
        return n > 0 && ParseE131Data(buffer, static_cast<size_t>(n), &data);
    };
    ASSERT_TRUE(RunUntil(next, 5000)) << "no sACN";
    EXPECT_EQ(6, data.universe);
    EXPECT_EQ(100, data.priority);
    EXPECT_EQ(0u, data.sourceName.find("Veldrin Interface on "));
    EXPECT_EQ(0, data.options);

    // The CID is kept with the settings.
    std::stringstream stored;
    stored << std::ifstream(m_file).rdbuf();
    EXPECT_NE(std::string::npos, stored.str().find("SacnCid=")) << stored.str();

    Pick(0);
    EXPECT_TRUE(RunUntil([&] { return Output() == dxBridgeEngine::Output::Address; }, 1000));
    int terminated = 0;
    while (RunUntil(next, 500)) terminated += (data.options & e131::kOptionStreamTerminated) != 0;
    EXPECT_EQ(3, terminated);
    close(receiver);
}

// The interface as the blocked-window test sees it: it records when each DMX
// exchange reached it, and from a chosen exchange on reports a new frame.
class ChangingInterface {
  public:
    typedef std::chrono::steady_clock Clock;

    Bytes Answer(const Bytes& request) {
        const uint16_t code = static_cast<uint16_t>(request[2] | (request[3] << 8));
        if (code != 0x0300) return FakeUsbStack::Frame(code | 0x4000, Bytes(192, 0));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_exchanges.push_back(Clock::now());
        const bool changed = m_changeAt != 0 && m_exchanges.size() >= m_changeAt;
        if (changed && m_changedAt == Clock::time_point()) m_changedAt = m_exchanges.back();
        return FakeUsbStack::Frame(0x4300, Bytes(512, changed ? 7 : 0));
    }
    // The frame changes `exchanges` exchanges from now.
    void ChangeAfter(size_t exchanges) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changeAt = m_exchanges.size() + exchanges;
    }
    Clock::time_point ChangedAt() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changedAt;
    }
    size_t ExchangesBetween(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return MeasureCadence(m_exchanges, from, to).exchanges;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_exchanges;
    size_t m_changeAt = 0;
    Clock::time_point m_changedAt;
};

// A handler that keeps the window's thread busy for 500 ms (as a slow paint
// or a modal box would) stops neither the cycle nor the DMX: the interface
// is still read every tick, and a change while the window is blocked leaves
// as a burst within a tick, not when the window is free again.
TEST_F(DialogTest, ABlockedWindowStopsNeitherTheCycleNorTheBurst) {
    typedef std::chrono::steady_clock Clock;
    ChangingInterface device;
    m_stack.presentInterfaces = 1;
    m_stack.responder = [&device](const Bytes& request) { return device.Answer(request); };
    UdpReceiver receiver("127.0.0.1", 6454);
    ASSERT_TRUE(receiver.IsOpen());
    Open();
    ASSERT_TRUE(RunUntil([&] { return Status() == "Connected"; }, 3000)) << Status();
    CollectArrivals(receiver, 300);  // the first burst

    std::vector<ArtnetArrival> arrivals;
    std::thread collector([&] { arrivals = CollectArrivals(receiver, 1000); });
    Clock::time_point blockedFrom, blockedTo;
    m_dialog->CallAfter([&] {
        blockedFrom = Clock::now();
        device.ChangeAfter(8);  // 200 ms into the block
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        blockedTo = Clock::now();
    });
    EXPECT_TRUE(RunUntil([&] { return blockedTo != Clock::time_point(); }, 3000));
    collector.join();

    // 20 ticks in 500 ms; a busy machine may skip a few.
    EXPECT_GE(device.ExchangesBetween(blockedFrom, blockedTo), 16u);
    const Clock::time_point changed = device.ChangedAt();
    ASSERT_NE(Clock::time_point(), changed) << "the interface was not read while blocked";
    std::vector<Clock::time_point> burst;
    for (const ArtnetArrival& a : arrivals) {
        if (a.bytes.size() == 530 && a.bytes[18] == 7) burst.push_back(a.at);
    }
    ASSERT_GE(burst.size(), 4u) << "no burst of the new frame";
    EXPECT_LT(burst[3], blockedTo) << "the burst waited for the window";
    // It leaves in the tick that saw the change; the receiving thread gets
    // one more tick of room.
    EXPECT_LT(burst[0] - changed, std::chrono::milliseconds(2 * 25))
        << Seconds(burst[0] - changed) << " s after the change";
}

}  // namespace
