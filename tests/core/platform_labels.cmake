# Labels for tests that need something only some platforms have; a build for
# a platform without it leaves them out with ctest -LE (see tests/web/run).
#   glibc_only: Linux with glibc (/dev/full, glibc's allocator entry points)
#   needs_fork: starts another process
#   needs_dlopen: loads the shared core
set_tests_properties(FrontendPersist.FailedWriteOfTheImageKeepsTheOldFile
  PROPERTIES LABELS glibc_only)
set_tests_properties(FrontendStateTest.PlaysOnBitForBitAfterALoadInAFreshProcess
  PROPERTIES LABELS needs_fork)
set_tests_properties(FrontendReplay.RunAheadSecondInstanceShowsTheFrameAheadAndNeverWrites
  PROPERTIES LABELS needs_dlopen)
