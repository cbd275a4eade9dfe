# The release feed and the key releases are signed with are build constants.
# The default key's private half was destroyed when it was made: a build that
# wants to take releases sets its own with -DMORVANE_RELEASE_KEY=<hex>.
include(${CMAKE_CURRENT_LIST_DIR}/release_feed_header.cmake)
set(MORVANE_RELEASE_FEED "https://morvane.dev/releases/" CACHE STRING
    "https address of the release feed, ending in /releases/")
set(MORVANE_RELEASE_KEY "e27cc3201058ed683010f5b833a6ae79f2324d7e304f2e99c76d828b62d4b6db" CACHE STRING
    "raw Ed25519 public key of the releases, 64 hexadecimal digits")
if(NOT MORVANE_RELEASE_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "MORVANE_RELEASE_KEY must be hexadecimal digits")
endif()
# A key of another length is built in as it is: the program then reports
# "the public key is not one" at each check rather than trusting anything.
release_feed_header(${CMAKE_BINARY_DIR}/release_feed/release_feed.h "${MORVANE_RELEASE_FEED}" "${MORVANE_RELEASE_KEY}")

# The end-to-end test's program differs from the real one only in these two
# constants: a feed that the test reaches through its own proxy, and a key
# pair made at build time in the build folder (never in the sources).
set(MORVANE_TEST_RELEASE_FEED "https://127.0.0.1:9/releases/" CACHE STRING
    "release feed of the update test's program; the test's proxy answers for it")
set(MORVANE_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/release_test_feed)
find_program(OPENSSL_COMMAND openssl REQUIRED)
add_custom_command(
  OUTPUT ${MORVANE_TEST_KEY_DIR}/release_feed.h ${MORVANE_TEST_KEY_DIR}/release_test_key.pem
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${MORVANE_TEST_KEY_DIR} -DFEED=${MORVANE_TEST_RELEASE_FEED}
          -DOPENSSL=${OPENSSL_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/release_test_key.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/release_test_key.cmake ${CMAKE_CURRENT_LIST_DIR}/release_feed_header.cmake
  COMMENT "Making the update test's release key pair")
