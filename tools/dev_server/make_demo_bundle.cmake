# Makes the demo bundle's ZIP: a small launcher that begins with "MZ" and a few resources.
# Called with -DSTAGING=<folder> -DOUTPUT=<zip file> -DZIP=<zip program>.
file(REMOVE_RECURSE ${STAGING})
file(WRITE ${STAGING}/korvalis_launcher.exe
  "MZ KORVALIS demo launcher: a stand-in for the real one, built for development.\n")
file(WRITE ${STAGING}/resources/readme.txt "KORVALIS demo resources.\n")
file(WRITE ${STAGING}/resources/config/settings.json "{\"channel\": \"development\"}\n")
# Enough data that the progress bar moves in steps when the server sends it slowly.
string(RANDOM LENGTH 65536 blob)
file(WRITE ${STAGING}/resources/data/blob.bin "${blob}")
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${ZIP} -q -r -X ${OUTPUT} korvalis_launcher.exe resources
  WORKING_DIRECTORY ${STAGING}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zip failed: ${result}")
endif()
