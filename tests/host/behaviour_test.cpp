// The simulator's device-behaviour seam (sim/behaviour.h): a table put in
// place decides what a listing lists, how opens and requests end, and what
// is left over, passing the rest to the scripted devices below; a Reset
// releases it and the scripted devices are back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelvix.h"
#include "sim/behaviour.h"
#include "sim/sim.h"
#include "tests/host/library_state.h"

namespace {

const std::string kPath = "\\\\?\\usb#vid_1234&pid_5678#seam#{77f49320-16ef-11d2-ad51-006097b514dd}";

struct Seen {
    int lists = 0, opens = 0, requests = 0, releases = 0;
};

// Lists kPath alone, refuses opens of PIPE02, ends reads with "seam" and
// passes everything else to the scripted devices.
DWORD List(void* context, std::vector<qvsim::Member>* members) {
    ++((Seen*)context)->lists;
    *members = {{kPath, qvsim::DefaultClass()}};
    return 0;
}
DWORD Open(void* context, const std::string& path, const std::string& name) {
    ++((Seen*)context)->opens;
    if (name == "PIPE02") return ERROR_ACCESS_DENIED;
    return qvsim::ScriptedBehaviour().Open(qvsim::ScriptedBehaviour().context, path, name);
}
void Request(void* context, const qvsim::RequestView& request, qvsim::RequestEnd* end) {
    ++((Seen*)context)->requests;
    if (request.op != qvsim::RequestView::Op::Read) {
        return qvsim::ScriptedBehaviour().Request(qvsim::ScriptedBehaviour().context, request, end);
    }
    end->outcome = qvsim::Outcome::Completes(4, {'s', 'e', 'a', 'm'});
    end->decided = true;
}
void Leftovers(void*, std::vector<std::string>* lines) { lines->push_back("the seam's own leftover"); }
void Release(void* context) { ++((Seen*)context)->releases; }

TEST(DeviceBehaviour, DecidesWhatTheDevicesDoUntilReset) {
    RestoreLoadState();
    qvsim::Reset();
    qvsim::Plug(kPath);
    qvsim::Plug(kPath + "-not-listed");
    Seen seen;
    const qvsim::DeviceBehaviour table = {&seen, List, Open, Request, Leftovers, Release};
    qvsim::SetDeviceBehaviour(&table);

    int32_t ids[127];
    int32_t count = 0;
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    EXPECT_EQ(count, 1);  // the table's listing, not the two plugged
    char buffer[16] = {};
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 1000), 4);
    EXPECT_EQ(std::string(buffer, 4), "seam");
    EXPECT_EQ(Multi_WriteData(0, 2, "x", 1, 1000), -1);  // its open refused
    uint8_t answer = 0;
    EXPECT_EQ(Multi_Vender_Read(0, &answer), 0);
    EXPECT_EQ(answer, 0x5A);  // the scripted device below answered
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{"the seam's own leftover"});
    EXPECT_EQ(seen.lists, 1);
    EXPECT_GE(seen.opens, 3);
    EXPECT_EQ(seen.requests, 2);  // the read and the vendor request
    EXPECT_EQ(seen.releases, 0);

    qvsim::Reset();
    EXPECT_EQ(seen.releases, 1);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
    qvsim::Plug(kPath);
    qvsim::PutPipeData(kPath, 1, {'o', 'w', 'n'});
    RestoreLoadState();
    ASSERT_EQ(Multi_Init(ids, &count), 0);
    EXPECT_EQ(Multi_ReadData(0, 1, buffer, sizeof buffer, 1000), 3);  // the scripted device's own bytes
    EXPECT_EQ(seen.lists, 1);
}

TEST(DeviceBehaviour, ATableSetInPlaceOfAnotherReleasesIt) {
    qvsim::Reset();
    Seen first, second;
    const qvsim::DeviceBehaviour one = {&first, List, Open, Request, Leftovers, Release};
    const qvsim::DeviceBehaviour two = {&second, List, Open, Request, Leftovers, Release};
    qvsim::SetDeviceBehaviour(&one);
    qvsim::SetDeviceBehaviour(&two);
    EXPECT_EQ(first.releases, 1);
    qvsim::SetDeviceBehaviour(nullptr);
    EXPECT_EQ(second.releases, 1);
    EXPECT_EQ(qvsim::Leftovers(), std::vector<std::string>{});
}

}  // namespace
