// What the device listener is told when the start's walk over discovery's list meets
// discovery's own notices in every order: each listed renderer once, a departure only of one
// that was told, and never a departure before its arrival.
#include "renderer_cp/DeviceReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lontavo::mrcp::DeviceReports;

// One step: the notice or walk step, and whether the listener is to be told of it.
struct Step {
    char op;  // A added, R removed, B walk begins, E walk ends, F walk finds, W walk reported,
              // X new listener
    bool tell;
};

bool Apply(DeviceReports& reports, Step const& step) {
    const std::string udn = "uuid:5a1e0000-0000-4000-8000-0000000000aa+lo";
    switch (step.op) {
        case 'A':
            return reports.Added(udn);
        case 'R':
            return reports.Removed(udn);
        case 'F':
            return reports.WalkFound(udn);
        case 'W':
            return reports.WalkReported(udn);
        case 'B':
            reports.BeginWalk();
            return false;
        case 'E':
            reports.EndWalk();
            return false;
        default:
            reports.Reset();
            return false;
    }
}

TEST(DeviceReports, EachOrderOfWalkAndNoticesTellsOnce) {
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::size_t told;  // renderers held as listed at the end
    } const rows[] = {
        {"a notice alone, and a repeated one", {{'A', true}, {'A', true}}, 1},
        {"listed before the start: the walk alone", {{'B', false}, {'F', true}, {'W', false},
                                                     {'E', false}}, 1},
        {"its notice after the walk's report stands for it",
         {{'B', false}, {'F', true}, {'W', false}, {'E', false}, {'A', false}, {'A', true}}, 1},
        {"its notice during the walk's report",
         {{'B', false}, {'F', true}, {'A', false}, {'W', false}, {'E', false}, {'A', true}}, 1},
        {"its notice before the walk reaches it",
         {{'B', false}, {'A', true}, {'F', false}, {'E', false}}, 1},
        {"gone during the walk's report: told after it",
         {{'B', false}, {'F', true}, {'R', false}, {'W', true}, {'E', false}}, 0},
        {"gone and back during the walk's report",
         {{'B', false}, {'F', true}, {'R', false}, {'A', false}, {'W', false}, {'E', false},
          {'R', true}}, 0},
        {"gone before the walk reaches it", {{'B', false}, {'R', false}, {'F', false},
                                             {'E', false}}, 0},
        {"gone during an earlier walk, found by a later one",
         {{'B', false}, {'R', false}, {'E', false}, {'B', false}, {'F', true}, {'W', false},
          {'E', false}}, 1},
        {"a departure of one never told", {{'R', false}}, 0},
        {"told, gone, gone again", {{'A', true}, {'R', true}, {'R', false}}, 0},
        {"a new listener hears of it from the walk",
         {{'A', true}, {'X', false}, {'R', false}, {'A', true}, {'X', false}, {'B', false},
          {'F', true}, {'W', false}, {'E', false}}, 1},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceReports reports;
        int index = 0;
        for (Step const& step : row.steps) {
            EXPECT_EQ(step.tell, Apply(reports, step)) << "step " << index << " " << step.op;
            ++index;
        }
        EXPECT_EQ(row.told, reports.Told());
    }
}

}  // namespace
