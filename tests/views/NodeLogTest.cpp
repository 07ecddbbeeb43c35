// The node lines of the headless log, under a flood of forged replies.

#include <gtest/gtest.h>

#include "views/log/NodeLog.h"

namespace {

typedef dxArtnetNode::Event Event;
typedef dxNodeLog::Clock Clock;
using std::chrono::milliseconds;

// The address is a plain number with the first octet in its top byte, so 0x0A4D0002 is told as
// 10.77.0.2. `left` is the node count the event carries, which the log reads to tell when none
// remains or how full the table is.
Event MakeEvent(Event::Kind kind, uint32_t address, size_t left, const std::string& name = "n") {
    dxKnownNode node;
    node.address = address;
    node.shortName = name;
    return Event{kind, node, left};
}

class NodeLogTest : public testing::Test {
  protected:
    NodeLogTest() { m_log.SetUniverse("0:0:5"); }

    std::vector<std::string> m_lines;
    // Declared after m_lines because its callback appends there: members are destroyed in reverse
    // order, so the vector outlives the log that writes to it.
    dxNodeLog m_log{[this](const std::string& line) { m_lines.push_back(line); }};
    // One fixed base for the times passed to Report and Flush, so minutes of log time pass without
    // sleeping.
    Clock::time_point m_now = Clock::now();
};

TEST_F(NodeLogTest, OneLinePerNodeFoundOrLostAndOneWhenNoneIsLeft) {
    m_log.Report(MakeEvent(Event::Kind::Found, 0x0A4D0002, 1, "test node"), m_now);
    // With 0 left this one event gives two lines, the lost node and then the notice that nothing
    // is sent.
    m_log.Report(MakeEvent(Event::Kind::Lost, 0x0A4D0002, 0), m_now);
    m_log.Report(MakeEvent(Event::Kind::Lost, 0x0A4D0003, 0), m_now);  // said once only
    EXPECT_EQ(
        (std::vector<std::string>{"node 10.77.0.2 (test node) wants universe 0:0:5; sending to it",
                                  "node 10.77.0.2 stopped answering",
                                  "no node wants universe 0:0:5 any more; nothing is sent",
                                  "node 10.77.0.3 stopped answering"}),
        m_lines);
}

TEST_F(NodeLogTest, AFloodOfChangesGivesTenLinesThenOneSummaryPerWindow) {
    // Events come 1 ms apart, so all 5000 fall within one window; ten are told and 5000 - 10 =
    // 4,990 are left for the summary.
    for (uint32_t i = 0; i < 5000; ++i) {
        m_log.Report(MakeEvent(Event::Kind::Found, 0x0A4D0100 + i, 1), m_now + milliseconds(i));
        m_log.Flush(m_now + milliseconds(i));
    }
    // 5 s in: ten lines, the rest held back.
    EXPECT_EQ(10u, m_lines.size());
    m_log.Flush(m_now + std::chrono::seconds(10));
    ASSERT_EQ(11u, m_lines.size());
    EXPECT_EQ("… and 4,990 more nodes found or lost", m_lines.back());
    // A quiet window after it says nothing more.
    m_log.Flush(m_now + std::chrono::seconds(30));
    EXPECT_EQ(11u, m_lines.size());
}

TEST_F(NodeLogTest, AFullTableIsToldAtMostOnceAMinuteWithItsCount) {
    // Reports at 0 to 119 s give a line at 0 s and one at 60 s; a third would need a report at 120
    // s. Flush is not called, so Report alone has to write both.
    for (int i = 0; i < 120; ++i) {
        m_log.Report(MakeEvent(Event::Kind::TurnedAway, 0x0A4D0100 + i, 64, "x"),
                     m_now + std::chrono::seconds(i));
    }
    ASSERT_EQ(2u, m_lines.size());
    EXPECT_EQ(
        "node table full (64 nodes want universe 0:0:5): new nodes are ignored, the first "
        "10.77.1.0 (x)",
        m_lines[0]);
    EXPECT_EQ(
        "node table still full (64 nodes): 60 replies from new nodes ignored since the "
        "last report",
        m_lines[1]);
}

TEST(ThousandsTest, GroupsOfThree) {
    EXPECT_EQ("0", WithThousandsSeparators(0));
    EXPECT_EQ("999", WithThousandsSeparators(999));
    EXPECT_EQ("4,980", WithThousandsSeparators(4980));
    EXPECT_EQ("1,000,000", WithThousandsSeparators(1000000));
}

}  // namespace
