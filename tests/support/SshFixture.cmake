# The private sshd fixture (scripts/ssh-fixture.sh), shared by every test folder.
#
# tests/ssh registers the ctest fixture "ssh": ssh_fixture_start (FIXTURES_SETUP)
# and ssh_fixture_stop (FIXTURES_CLEANUP), with its state in
# ${CMAKE_BINARY_DIR}/ssh-fixture. A test that needs the server requires the
# fixture and finds it through LARKSPAN_SSH_FIXTURE, the path of the fixture's
# env file (read it with lk::test::SshFixture::get(), tests/support/ssh_fixture.h).
#
#   lk_discover_ssh_tests(files_tests LABELS files)    # a GoogleTest binary
#   lk_use_ssh_fixture(my_test other_test)             # tests made with add_test()
include(GoogleTest)

# Functions are global once defined; the variables are set again in every
# folder that includes this file.
set(LK_SSH_FIXTURE_DIR ${CMAKE_BINARY_DIR}/ssh-fixture)
set(LK_SSH_FIXTURE_ENV ${CMAKE_BINARY_DIR}/ssh-fixture/env)

# gtest_discover_tests for a binary whose tests use the fixture; LABELS as usual.
function(lk_discover_ssh_tests target)
  cmake_parse_arguments(arg "" "" "LABELS" ${ARGN})
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${arg_LABELS}"
      FIXTURES_REQUIRED ssh
      ENVIRONMENT "LARKSPAN_SSH_FIXTURE=${CMAKE_BINARY_DIR}/ssh-fixture/env")
endfunction()

# Makes the named add_test() tests require the fixture and see its env file.
function(lk_use_ssh_fixture)
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED ssh)
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT "LARKSPAN_SSH_FIXTURE=${CMAKE_BINARY_DIR}/ssh-fixture/env")
endfunction()
