# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT
# Builds a probe that includes a header its layer may not see, and passes
# where that fails to build for that header's sake.
# Usage: cmake -DBUILD_DIR=DIR -DPROBE=TARGET -DHEADER=layer/file.h -P layer_probe.cmake
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${PROBE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "${PROBE} built: its layer sees ${HEADER}")
endif()
string(FIND "${output}" "${HEADER}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PROBE} failed, but not for ${HEADER}:\n${output}")
endif()
