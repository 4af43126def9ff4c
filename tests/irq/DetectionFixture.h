#pragma once
// A window over a rack with a generic card, a change-of-state card with one group and one with
// two, and a helper card for selection tests.

#include "support/WorkerFixture.h"

#include <string>

class DetectionFixture : public WorkerFixture {
protected:
    static constexpr int generic = 0;
    static constexpr int cosOneGroup = 1;
    static constexpr int cosTwoGroups = 2;
    static constexpr int otherGeneric = 3;

    void SetUp() override;
    void TearDown() override;

    // Runs events until every worker started in this test has ended, its thread gone.
    bool awaitWorkersEnded();

    static std::string genericStart();
    static std::string cosStart();
};
