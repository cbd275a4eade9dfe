# Writes the header that builds the release feed's address and key into the
# program: release_feed_header(<file> <feed url> <key as 64 hex digits>).
# Shared by the configure step (the real feed) and the build step that makes
# the test key pair.
function(release_feed_header file feed key)
  if(NOT feed MATCHES "^https://[^\"\\\\ ]+/releases/$")
    message(FATAL_ERROR "the release feed must be an https address ending in /releases/: ${feed}")
  endif()
  if(NOT key MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "the release key must be written in hexadecimal digits: ${key}")
  endif()
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1, " key_bytes "${key}")
  set(text "// Made by the build from the release feed's settings; not a source file.\n#pragma once\n\n#define MORVANE_RELEASE_FEED \"${feed}\"\n#define MORVANE_RELEASE_KEY ${key_bytes}\n")
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()
