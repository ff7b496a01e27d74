/*
 * Sorts each finished test into skipped, failed, known finding or held, and prints the totals when
 * the program ends. Test bodies reach the listener through a file-level pointer, so
 * InstallCaseTally has to run before the tests; until then RecordKnownFinding does nothing. A mark
 * stays in the listener until the next test starts, and OnTestEnd turns it into a list entry.
 */
#include "tests/faults/case_tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

class CaseTally : public ::testing::EmptyTestEventListener {
public:
    explicit CaseTally(std::string figure_file) : figure_file_(std::move(figure_file)) {}
    void MarkKnownFinding(const std::string& finding) { current_finding_ = finding; }

private:
    // A suite that ends before its figure leaves this in the file, never an old figure.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        // The temporary stream closes at the end of the statement, so this line is in the file
        // before the first test runs and survives a crash.
        if (!figure_file_.empty())
            std::ofstream(figure_file_) << "the fault suite did not finish\n";
    }

    void OnTestStart(const ::testing::TestInfo&) override { current_finding_.clear(); }

    // A failure outranks the mark: a marked case that fails is listed as failed, not as a finding.
    // Skipped cases leave before cases_ is raised, so cases_ equals held plus findings plus
    // failed.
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
        const std::string figure = Figure();
        std::printf("[ fault cases ] %s\n", figure.c_str());
        std::fflush(stdout);
        if (!figure_file_.empty()) std::ofstream(figure_file_) << figure << "\n";
    }

    // "42 cases, 41 held, 1 failed (3 more not on this system)"
    std::string Figure() const {
        // Groups with no entries are left out. With 42 cases run, 40 held, one finding and one
        // failure, the line reads "42 cases, 40 held, 1 known findings, 1 failed".
        std::string figure = std::to_string(cases_) + " cases, " + std::to_string(held_) + " held";
        if (!findings_.empty())
            figure += ", " + std::to_string(findings_.size()) + " known findings";
        if (!failed_.empty()) figure += ", " + std::to_string(failed_.size()) + " failed";
        if (!skipped_.empty())
            figure += " (" + std::to_string(skipped_.size()) + " more not on this system)";
        return figure;
    }

    std::string figure_file_;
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

void InstallCaseTally(const std::string& figure_file) {
    tally = new CaseTally(figure_file);  // the listener list owns it from here on
    ::testing::UnitTest::GetInstance()->listeners().Append(tally);
}
