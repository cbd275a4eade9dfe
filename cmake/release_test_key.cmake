# Run at build time (cmake -P): makes an Ed25519 key pair for the end-to-end
# update test in the build folder, and the header of a program that trusts it.
#   -DFOLDER=<where> -DFEED=<test feed url> -DOPENSSL=<openssl command>
include(${CMAKE_CURRENT_LIST_DIR}/release_feed_header.cmake)
file(MAKE_DIRECTORY "${FOLDER}")
set(private "${FOLDER}/release_test_key.pem")
set(public "${FOLDER}/release_test_key.der")
execute_process(COMMAND "${OPENSSL}" genpkey -algorithm ed25519 -out "${private}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "openssl could not make the test key pair")
endif()
execute_process(COMMAND "${OPENSSL}" pkey -in "${private}" -pubout -outform DER -out "${public}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "openssl could not write the test public key")
endif()
file(READ "${public}" der HEX)
# The raw key is the last 32 bytes of its DER form.
string(LENGTH "${der}" length)
math(EXPR start "${length} - 64")
string(SUBSTRING "${der}" ${start} 64 key)
release_feed_header("${FOLDER}/release_feed.h" "${FEED}" "${key}")
