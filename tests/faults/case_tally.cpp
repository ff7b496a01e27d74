#include "tests/faults/case_tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

class CaseTally : public ::testing::EmptyTestEventListener {
public:
    void MarkKnownFinding(const std::string& finding) { current_finding_ = finding; }

private:
    void OnTestStart(const ::testing::TestInfo&) override { current_finding_.clear(); }

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult& result = *info.result();
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        if (result.Skipped()) {
            skipped_.push_back(name);
            return;
        }
        ++cases_;
        if (result.Failed()) {
            failed_.push_back(name);
        } else if (!current_finding_.empty()) {
            findings_.push_back(name + ": " + current_finding_);
        } else {
            ++held_;
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        for (const std::string& name : skipped_)
            std::printf("[ fault case ] not on this system: %s\n", name.c_str());
        for (const std::string& finding : findings_)
            std::printf("[ fault case ] known finding: %s\n", finding.c_str());
        for (const std::string& name : failed_)
            std::printf("[ fault case ] did not hold: %s\n", name.c_str());
        std::printf("[ fault cases ] %d cases, %d held", cases_, held_);
        if (!findings_.empty()) std::printf(", %zu known findings", findings_.size());
        if (!failed_.empty()) std::printf(", %zu failed", failed_.size());
        if (!skipped_.empty()) std::printf(" (%zu more not on this system)", skipped_.size());
        std::printf("\n");
        std::fflush(stdout);
    }

    int cases_ = 0;
    int held_ = 0;
    std::string current_finding_;
    std::vector<std::string> findings_;
    std::vector<std::string> skipped_;
    std::vector<std::string> failed_;
};

CaseTally* tally = nullptr;

}  // namespace

void RecordKnownFinding(const std::string& finding) {
    if (tally) tally->MarkKnownFinding(finding);
}

void InstallCaseTally() {
    tally = new CaseTally;  // the listener list owns it from here on
    ::testing::UnitTest::GetInstance()->listeners().Append(tally);
}
