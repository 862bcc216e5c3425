// The main of test binaries that ctest runs whole, as one test. GoogleTest
// exits 0 when every test skipped (a peer missing, say), which ctest would
// count as passed: this main exits 77 then, which those tests declare as
// their SKIP_RETURN_CODE.
#include <gtest/gtest.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.test_to_run_count() > 0 &&
        run.skipped_test_count() == run.test_to_run_count())
        return 77;
    return status;
}
