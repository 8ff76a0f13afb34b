/*
 * Starts the test program through RunQtTests and returns its exit code.
 */
#include "common/QtTestMain.h"

int main(int argc, char** argv) { return kavus::test::RunQtTests(argc, argv); }
