#pragma once

namespace velkor::test {

// Every test that links the widget test support fails when it ends with more crash records than it
// declared: a crash record means an error no code handled, which a passing test must not hide.
// A test that drives a crash route on purpose declares how many it makes.
void expectCrashRecords(int count);

// Installed by the test main: checks each test's count when it ends.
void installCrashRecordCheck();

} // namespace velkor::test
