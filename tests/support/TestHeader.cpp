// Compiles GoogleTest's precompiled header for the test executables; gtest_main gives it a
// main that finds no tests.
