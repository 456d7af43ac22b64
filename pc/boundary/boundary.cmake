# The demo's side of the boundary (demo_side.h): veldra_demo_side(TARGET) makes
# every file of TARGET read demo_side.h first and find the refused headers
# (refused/) before the standard library's, so a use of the host's clock,
# random numbers, files, environment or threads fails the build.
set(VELDRA_BOUNDARY_DIR ${CMAKE_CURRENT_LIST_DIR})

function(veldra_demo_side target)
  target_include_directories(${target} BEFORE PRIVATE ${VELDRA_BOUNDARY_DIR}/refused)
  target_compile_options(${target} PRIVATE "SHELL:-include ${VELDRA_BOUNDARY_DIR}/demo_side.h")
endfunction()
