// Discovery checked against an independent model of the id rules.
//
// A seeded random walk plugs and unplugs interfaces (duplicate members and
// paths that differ only in letter case among them), refuses opens for a
// number of times, switches the interface class, and runs Multi_Init, going
// past the 127-device cap and back. After every Multi_Init the result, the
// reported ids, the table's paths and nextDeviceId must equal the model's,
// and the table's invariants must hold.
//
// The short walk runs with the suite. A long one:
//   QUELVIX_MODEL_STEPS=1000000 [QUELVIX_MODEL_SEED=n] reliability_tests --gtest_filter='DiscoveryModel*'
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/host/library_state.h"
#include "tests/reliability/id_model.h"
#include "quelvix.h"
#include "sim/sim.h"
#include "tests/reliability/table_snapshot.h"

namespace {

constexpr int BASE_NAMES = 150;
// Phases of the walk: how often a plug rather than an unplug comes.
constexpr int PLUG_PERCENTS[4] = {97, 50, 10, 75};
// How many opens a refusal covers: -1 until cleared, 0 clears.
constexpr int REFUSALS[6] = {1, 2, 3, -1, 0, 0};
const GUID OTHER_CLASS = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

long EnvNumber(const char* name, long fallback) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : fallback;
}

// The simulated world as the test sees it: the Setup API's members in order,
// and how the next opens of each path end.
class World {
  public:
    struct Member {
        std::string path;
        bool otherClass;
    };

    void Plug(const std::string& path, bool otherClass) {
        qvsim::Plug(path, otherClass ? OTHER_CLASS : qvsim::DefaultClass());
        members_.push_back({path, otherClass});
    }

    void Unplug(const std::string& path) {
        qvsim::Unplug(path);
        std::vector<Member> kept;
        for (const Member& m : members_) {
            if (m.path != path) kept.push_back(m);
        }
        members_.swap(kept);
    }

    // `times` -1: until cleared; 0 clears.
    void Refuse(const std::string& path, int times) {
        qvsim::RefuseOpens(path, times == 0 ? 0 : ERROR_SHARING_VIOLATION, times);
        refusals_[path] = times;
    }

    bool Present(const std::string& path) const {
        for (const Member& m : members_) {
            if (m.path == path) return true;
        }
        return false;
    }

    // One open attempt of the path, as the simulator answers it.
    bool Opens(const std::string& path) {
        if (!Present(path)) return false;
        int& refused = refusals_[path];
        if (refused == 0) return true;
        if (refused > 0) --refused;
        return false;
    }

    const std::vector<Member>& Members() const { return members_; }

  private:
    std::vector<Member> members_;
    std::map<std::string, int> refusals_;
};

std::string PathFor(int base, bool upper) {
    char text[96];
    snprintf(text, sizeof text, upper ? "\\\\?\\USB#VID_1234&PID_5678#M%03d#{X}" : "\\\\?\\usb#vid_1234&pid_5678#m%03d#{x}",
             base);
    return text;
}

struct WalkStats {
    long inits = 0, emptyInits = 0, fullInits = 0, idsPastCap = 0, maxId = 0;
};

void Walk(uint32_t seed, long steps, WalkStats* stats) {
    RestoreLoadState();
    qvsim::Reset();
    std::mt19937 rng(seed);
    auto chance = [&](int percent) { return (int)(rng() % 100) < percent; };
    auto pick = [&](size_t n) { return (size_t)(rng() % n); };

    std::vector<std::string> pool;
    for (int i = 0; i < BASE_NAMES; ++i) {
        pool.push_back(PathFor(i, false));
        if (i % 3 == 0) pool.push_back(PathFor(i, true));
    }
    pool.push_back(std::string(255, 'L'));       // fits a path slot exactly
    const std::string tooLong(256, 'T');         // never listed
    pool.push_back(tooLong);

    World world;
    IdModel model;
    bool otherClassChosen = false;
    int plugPercent = 50;

    for (long step = 0; step < steps; ++step) {
        if (step % 700 == 0) plugPercent = PLUG_PERCENTS[pick(4)];
        const int action = (int)pick(100);
        if (action < 60) {
            if (chance(plugPercent)) {
                const std::string& path = pool[pick(pool.size())];
                world.Plug(path, chance(8));
            } else if (!world.Members().empty()) {
                world.Unplug(world.Members()[pick(world.Members().size())].path);
            }
        } else if (action < 70) {
            const std::string& path = pool[pick(pool.size())];
            if (path != tooLong) {
                // Only a device once plugged can refuse: the simulator reports any other path.
                const int times = REFUSALS[pick(6)];
                if (qvsim::Known(path)) world.Refuse(path, times);
            }
        } else if (action < 72) {
            otherClassChosen = chance(30);
            const GUID& g = otherClassChosen ? OTHER_CLASS : qvsim::DefaultClass();
            uint32_t words[4];
            memcpy(words, &g, sizeof words);
            ASSERT_EQ(Multi_SetGuid(words[0], words[1], words[2], words[3]), 0);
        } else {
            // Multi_Init, first in the model, then in the library.
            if (!model.Empty()) model.Prune([&](const std::string& path) { return world.Opens(path); });
            for (const World::Member& m : world.Members()) {
                if (m.otherClass != otherClassChosen) continue;
                if (m.path.size() > IdModel::LONGEST_PATH) continue;  // never opened
                if (world.Opens(m.path)) model.Enumerated(m.path);
            }

            std::vector<int32_t> ids(127, -7);
            int32_t count = -7;
            const int32_t result = Multi_Init(ids.data(), &count);
            ++stats->inits;
            const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            ASSERT_EQ(DeviceTableFault(), "") << where;
            ASSERT_EQ(ListedPaths(), model.Paths()) << where;
            ASSERT_EQ(NextDeviceId(), model.NextId()) << where;
            if (model.Empty()) {
                ++stats->emptyInits;
                ASSERT_EQ(result, -1) << where;
                ASSERT_EQ(count, -7) << where;
                ASSERT_EQ(ids, std::vector<int32_t>(127, -7)) << where;
            } else {
                ASSERT_EQ(result, 0) << where;
                const std::vector<int> expected = model.Ids();
                ASSERT_EQ(count, (int32_t)expected.size()) << where;
                ASSERT_EQ(std::vector<int>(ids.begin(), ids.begin() + count), expected) << where;
                if (count == 127) ++stats->fullInits;
                if (expected.back() >= 127) ++stats->idsPastCap;
                stats->maxId = std::max<long>(stats->maxId, expected.back());
            }
            const qvsim::Counts counts = qvsim::GetCounts();
            ASSERT_EQ(counts.openFiles, 0) << where;
            ASSERT_EQ(counts.openSets, 0) << where;
            ASSERT_EQ(counts.allocations, counts.releases) << where;
            ASSERT_TRUE(qvsim::Violations().empty()) << where;
        }
        qvsim::ClearTrace();
    }
}

TEST(DiscoveryModel, RandomWalkMatchesTheIdRules) {
    const long steps = EnvNumber("QUELVIX_MODEL_STEPS", 6000);
    const uint32_t seed = (uint32_t)EnvNumber("QUELVIX_MODEL_SEED", 20261223);
    WalkStats stats;
    Walk(seed, steps, &stats);
    RecordProperty("inits", std::to_string(stats.inits));
    printf("discovery model: seed %u, %ld steps, %ld Multi_Init (%ld empty, %ld with 127 devices, "
           "%ld with ids past 126, largest id %ld)\n",
           seed, steps, stats.inits, stats.emptyInits, stats.fullInits, stats.idsPastCap, stats.maxId);
    // The walk must have reached the edges it exists for.
    if (steps >= 3000) {
        EXPECT_GT(stats.emptyInits, 0);
        EXPECT_GT(stats.fullInits, 0);
        EXPECT_GT(stats.idsPastCap, 0);
    }
}

}  // namespace
