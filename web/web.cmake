# The web build (emcmake cmake -S . -B build-web, see scripts/web-build.sh):
# the demo, the model and the web host compiled with emscripten, the
# libraries built from Debian's sources, the unit tests for node, and the
# page in ${VELDRA_SITE_DIR}. The data files come from a native build.
set(VELDRA_WEB_DATA_DIR "" CACHE PATH "The demo directory of a native build (its generators made the data)")
if(NOT EXISTS "${VELDRA_WEB_DATA_DIR}/veldra.dat")
  message(FATAL_ERROR "VELDRA_WEB_DATA_DIR does not hold the native build's data files")
endif()
set(VELDRA_SITE_DIR ${CMAKE_BINARY_DIR}/site)

# The program's end unwinds to main with an exception, in a page as anywhere.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# clang's -Wconversion also warns where only the sign changes, which the
# native build's (GCC's) leaves to explicit -Wsign-conversion.
add_compile_options(-Wno-sign-conversion)

# emcc runs its JavaScript tools on node with Debian's own node modules
# (acorn), wherever the node it finds comes from.
if(IS_DIRECTORY /usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/third_party.cmake)

include(${PROJECT_SOURCE_DIR}/tests/googletest.cmake)

# The native build's data files (its programs left out).
file(GLOB VELDRA_WEB_DATA_SOURCES CONFIGURE_DEPENDS ${VELDRA_WEB_DATA_DIR}/*.*)

# Tests run under node; its built-in fetch would try to load the module's
# file by URL.
find_program(VELDRA_NODE node REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRA_NODE} --no-experimental-fetch)
